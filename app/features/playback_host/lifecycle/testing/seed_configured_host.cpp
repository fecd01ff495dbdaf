// Leaves a configured host in the app data of $XDG_DATA_HOME, as a finished
// setup would: the installation identity, each player's credential in the
// sealed secure storage, the manifest with the players' descriptors, and
// each player bound to its own PulseAudio sink; with --crossfade, each
// player's crossfade choice on. The service double must know the same
// players by their tokens.
//   yosk_seed_host [--crossfade] <computer name> <device id>:<token>:<sink> ...
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/storage/backed_up_windows_secure_storage.h"
#include "core/storage/durable_windows_preferences_store.h"
#include "core/storage/shared_preferences.h"
#include "core/storage/storage_providers.h"
#include "features/playback_host/data/device_scoped_credential.h"
#include "features/playback_host/data/host_installation_identity.h"
#include "features/playback_host/data/secure_device_credential_sink.h"
#include "features/playback_host/domain/host_manifest.h"
#include "features/playback_host/lifecycle/testing/host_data_paths.h"
#include "features/playback_host/routing/output_routing_binding_repository.h"
#include "features/playback_host/storage/host_manifest_store.h"
#include "features/settings/domain/crossfade_setting.h"

namespace {

using namespace yosk;
using namespace yosk::playback_host;

// The customer id goes into the credentials, the descriptors and the manifest, and the branch id
// into the first two, so the seeded records agree with each other.
constexpr const char* kCustomerId = "0b6f8a3e-5c1d-4f2a-9e7b-3d4c5b6a7f80";
constexpr const char* kBranchId = "1c7a9b4f-6d2e-4a3b-8f8c-4e5d6c7b8a91";
constexpr std::int64_t kVerifiedAt = 1'700'000'000'000;

// One command-line player after splitting at the colons.
struct Player {
  std::string id, token, sink;
};

// Runs the loop until it is idle and takes the result. A future still pending then is an error
// rather than something to wait for; writes that wait on a timer go through flushed() instead.
template <class T>
T settle(async::ManualEventLoop& loop, async::Future<T> future) {
  loop.runUntilIdle();
  if (!future.isCompleted()) throw std::runtime_error("a store did not answer");
  if constexpr (std::is_void_v<T>) {
    future.get();
  } else {
    return future.get();
  }
}

// A write lands after the preferences' debounce: let the virtual clock run.
bool flushed(async::ManualEventLoop& loop, async::Future<bool> written) {
  // At most 100 steps of 50 ms, so 5 seconds of virtual time. A write still pending after that and
  // a write that answered false both come back as false.
  for (int i = 0; i < 100 && !written.isCompleted(); ++i) loop.advance(std::chrono::milliseconds(50));
  return written.isCompleted() && written.get();
}

void turnCrossfadeOn(async::ManualEventLoop& loop, const std::filesystem::path& appSupport,
                     const std::vector<Player>& players) {
  auto store = settle(loop, storage::DurableWindowsPreferencesStore::open(appSupport));
  storage::SharedPreferences preferences(store);
  for (const auto& p : players) {
    // The setting is stored under a key of its own for each player, so one player's choice does
    // not stand for the others.
    auto writing = preferences.setBool(
        storage::namespacedPreferenceKey(settings::kCrossfadeKey, std::optional<std::string>(p.id)), true);
    if (!flushed(loop, std::move(writing))) throw std::runtime_error("the crossfade choice was not stored");
  }
  if (!flushed(loop, store->flush())) throw std::runtime_error("the preferences were not flushed");
}

// The order follows the data: the identity comes first because its id goes into every descriptor
// and the manifest, and the descriptors must be complete before the manifest can refer to them.
// The crossfade choice is written last and depends on nothing but the player ids.
int seed(const std::string& computerName, const std::vector<Player>& players, bool crossfade) {
  async::ManualEventLoop loop;
  const playback_host::testing::HostDataPaths paths;
  std::shared_ptr<storage::SecureStoragePlatform> secure = storage::installBackedUpSecureStorage();
  SecureHostInstallationIdentityStore identities(secure);
  const auto identity = settle(loop, identities.readOrCreate(computerName));
  SecureDeviceCredentialSink credentials(secure);
  std::vector<DeviceRuntimeDescriptor> descriptors;
  std::vector<DeviceDescriptorReference> references;
  std::vector<OutputBinding> bindings;
  for (const auto& p : players) {
    // The names derived from the id must match those in the descriptor below: p1 gives zone-p1,
    // Bar p1 and Player p1 in both.
    settle(loop, credentials.write(DeviceScopedCredential(
                     DeviceProvisioningMetadata(p.id, "zone-" + p.id, "Bar " + p.id, kBranchId, "Centre",
                                                "Player " + p.id, "windows", "active", kCustomerId, "Cafe Lotus", 3),
                     p.token)));
    DeviceRuntimeDescriptor descriptor({
        .generation = 1,
        .hostId = identity.id(),
        .deviceId = p.id,
        .zoneId = "zone-" + p.id,
        .deviceName = "Player " + p.id,
        .zoneName = "Bar " + p.id,
        .branchId = kBranchId,
        .branchName = "Centre",
        .platform = "windows",
        .customerContext = VerifiedCustomerContext(kCustomerId, "Cafe Lotus", kVerifiedAt),
        .namespaceReferences = DeviceNamespaceReferences::forNewDevice(p.id),
        .outputBindingReference = "binding-" + p.id,
        .status = DeviceRuntimeStatus::active,
    });
    // The reference carries a hash of the finished descriptor, so any change to the descriptor has
    // to happen before this line.
    references.emplace_back(descriptor.deviceId(), descriptor.generation(), descriptorSha256(descriptor));
    // A sink named bar is bound as the endpoint pulse/bar.
    bindings.push_back({PlaybackHostDeviceId::parse(p.id), WindowsEndpointId::parse("pulse/" + p.sink)});
    // Moved last, because the reference above still reads it.
    descriptors.push_back(std::move(descriptor));
  }
  // front() needs at least one player; main's argument check sees to that.
  HostManifest::Fields fields{
      .generation = 1,
      .hostId = identity.id(),
      .customerContext = VerifiedCustomerContext(kCustomerId, "Cafe Lotus", kVerifiedAt),
      .usageMode = UsageMode::multi,
      .selectedDeviceId = players.front().id,
      .descriptorReferences = references,
  };
  // Read back from the descriptors, so the manifest names the same binding reference, such as
  // binding-p1, as the descriptor does.
  for (const auto& d : descriptors) fields.bindingReferences.emplace_back(d.deviceId(), *d.outputBindingReference());
  HostManifestStore manifests(paths.appSupport);
  settle(loop, manifests.commit(descriptors, HostManifest(fields)));
  OutputRoutingBindingRepository routes(paths.outputBindings());
  settle(loop, routes.save(OutputRoutingSnapshot(1, bindings)));
  if (crossfade) turnCrossfadeOn(loop, paths.appSupport, players);
  // The host id is the only thing printed to standard output; messages go to standard error, so a
  // script can capture the id directly.
  std::printf("%s\n", identity.id().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  // The flag is recognised in first position only; anywhere later it is read as a computer name or
  // a player.
  const bool crossfade = argc > 1 && std::string(argv[1]) == "--crossfade";
  if (crossfade) ++first;
  // A name and at least one player must follow: argc of 3 without the flag, 4 with it.
  if (argc < first + 2) {
    std::fprintf(stderr, "usage: %s [--crossfade] <computer name> <device id>:<token>:<sink> ...\n", argv[0]);
    return 2;
  }
  std::vector<Player> players;
  for (int i = first + 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Splitting at the first and the last colon lets a token contain colons: p1:a:b:bar gives a =
    // 2 and b = 6, so id p1, token a:b and sink bar. With a single colon both searches find the
    // same one, and the argument is rejected.
    const auto a = arg.find(':'), b = arg.rfind(':');
    if (a == std::string::npos || a == b) {
      std::fprintf(stderr, "not <device id>:<token>:<sink>: %s\n", argv[i]);
      return 2;
    }
    players.push_back({arg.substr(0, a), arg.substr(a + 1, b - a - 1), arg.substr(b + 1)});
  }
  try {
    return seed(argv[first], players, crossfade);
  } catch (const std::exception& e) {
    // Exit code 1 means the seeding itself failed; 2 is kept for wrong arguments.
    std::fprintf(stderr, "seeding failed: %s\n", e.what());
    return 1;
  }
}
