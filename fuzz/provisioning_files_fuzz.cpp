// The host's provisioning operation and identity records as read from the
// secure storage: the pending provisioning operation (its codec and its
// store), the host's installation identity and a player's pairing. Each
// store refuses a damaged record with its own failure and nothing else; what
// reads writes back to a record that reads the same.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/async/manual_event_loop.h"
#include "core/network/identity/device_identity.h"
#include "core/network/testing/memory_secure_storage.h"
#include "core/utils/errors.h"
#include "features/playback_host/data/host_installation_identity.h"
#include "features/playback_host/data/local_provisioning_operation.h"
#include "features/playback_host/data/secure_provisioning_operation_store.h"

namespace ph = yosk::playback_host;
using yosk::async::ManualEventLoop;
using yosk::network::testing::MemorySecureStorage;

namespace {

// Each store check plants the input in its own in-memory secure storage, reads it through the real
// store and compares it after a write or a repeated read. This helper runs the loop until idle and
// returns the completed future unopened, so the caller chooses where get may throw. The first read
// is opened inside a try block that accepts the named failures; later writes and reads are opened
// outside it, so a failure there ends the run.
template <class T>
yosk::async::Future<T> settle(ManualEventLoop& loop, yosk::async::Future<T> future) {
  loop.runUntilIdle();
  if (!future.isCompleted()) std::abort();
  return future;
}

// The first text written may differ from the input, for instance in spacing, so the comparison is
// between the first and the second writing.
void operationCodec(const std::string& text) {
  std::string written;
  try {
    written = ph::LocalProvisioningOperation::fromJson(text).toJson();
  } catch (const yosk::FormatError&) {
    return;
  }
  if (ph::LocalProvisioningOperation::fromJson(written).toJson() != written) std::abort();
}

void operationStore(ManualEventLoop& loop, const std::string& text) {
  auto storage = std::make_shared<MemorySecureStorage>();
  ph::SecureProvisioningOperationStore store(storage, ph::kHostSetupProvisioningScope);
  // The store itself names the entry, so the text lands where its read looks for it.
  storage->entries[store.entryName()] = text;
  auto read = settle(loop, store.read());
  std::optional<ph::LocalProvisioningOperation> operation;
  try {
    operation = read.get();
  } catch (const ph::ProvisioningOperationStoreException&) {
    return;
  }
  // An empty result means there is no pending operation, and so nothing to write back.
  if (!operation) return;
  // The write is settled and opened before the next read starts, so that read sees the finished
  // record and a failed write is not missed.
  settle(loop, store.write(*operation)).get();
  const auto again = settle(loop, store.read()).get();
  if (!again || again->toJson() != operation->toJson()) std::abort();
}

void installationIdentity(ManualEventLoop& loop, const std::string& text) {
  auto storage = std::make_shared<MemorySecureStorage>();
  storage->entries[ph::kHostInstallationEntry] = text;
  ph::SecureHostInstallationIdentityStore store(storage);
  auto read = settle(loop, store.read());
  std::optional<ph::HostInstallationIdentity> identity;
  try {
    identity = read.get();
  } catch (const ph::HostInstallationIdentityException&) {
    return;
  } catch (const yosk::ArgumentError&) {
    return;
  }
  if (!identity) return;
  // An identity that reads must carry a secret of exactly the fixed length; a shorter or longer
  // one should have been refused.
  if (identity->installationSecret().size() != ph::kInstallationSecretBytes) std::abort();
  // The same name: nothing changes, and what is stored still reads the same.
  const auto kept = settle(loop, store.readOrCreate(identity->name())).get();
  if (kept.id() != identity->id() || kept.installationSecret() != identity->installationSecret()) std::abort();
}

void pairing(ManualEventLoop& loop, const std::string& text) {
  // The store below is given no storage, so the scoped one has to be in place before it is made
  // and stay until the last read.
  yosk::network::testing::ScopedMemorySecureStorage scoped;
  scoped.storage->entries[yosk::network::kPairedDeviceKey] = text;
  yosk::network::SecurePairedDeviceStore store;
  auto read = settle(loop, store.read());
  std::optional<yosk::network::PairedDeviceInfo> info;
  try {
    info = read.get();
  } catch (const yosk::FormatError&) {
    return;
  }
  if (!info) return;
  settle(loop, store.write(*info)).get();
  // Two optionals are compared, and info holds a value here, so a second read that finds nothing
  // aborts too.
  if (settle(loop, store.read()).get() != info) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The loop is new for each input, so no task left from an earlier input can run in this one.
  ManualEventLoop loop(std::chrono::system_clock::now());
  operationCodec(text);
  operationStore(loop, text);
  installationIdentity(loop, text);
  pairing(loop, text);
  return 0;
}
