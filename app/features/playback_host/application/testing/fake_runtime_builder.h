/*
 * Lets a test steer how runtimes are built and then reach into them. A controller gets the
 * function from `builder()`; each call records the build, then fails, answers at once or waits for
 * `release()`, with `make()` assembling the runtime from the descriptor. The recorded handles are
 * the same object the runtime uses, so changing them alters a runtime that is already running.
 * `descriptor()` and `manifest()` supply matching input: the manifest hashes the descriptors, so
 * they must be final before it is made.
 */
#pragma once
// Runtimes without a player behind them for the roster's and the
// coordinator's tests: real DeviceRuntime objects over fake handles, built
// by a builder that can hold or fail a build, with the player providers the
// coordinator reads (now playing, volume) replaced by fakes a test drives.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/utils/errors.h"
#include "features/playback_host/domain/device_runtime_descriptor.h"
#include "features/playback_host/domain/host_manifest.h"
#include "features/playback_host/runtime/device_runtime.h"
#include "features/playback_host/runtime/device_runtime_builder.h"
#include "features/playback_host/runtime/device_runtime_identity.h"
#include "features/playback_host/runtime/device_runtime_ports.h"
#include "features/playback_host/runtime/device_runtime_service_handles.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/application/volume_controller.h"

namespace yosk::playback_host::testing {

// A now-playing state the test sets.
class FakeNowPlaying : public player::NowPlayingNotifier {
 public:
  async::Future<player::NowPlaying> build() override { return async::Future<player::NowPlaying>::value({}); }
  void set(player::NowPlaying value) { setState(di::AsyncValue<player::NowPlaying>::data(std::move(value))); }
  // Together with `fail`, this covers the states in which a reader has no now-playing value to
  // work with.
  void load() { setState(di::AsyncValue<player::NowPlaying>::loading()); }
  void fail() { setState(di::AsyncValue<player::NowPlaying>::error(std::make_exception_ptr(StateError("no queue")))); }
  // Resuming after a rebuilt output: counted, and playing from then on.
  async::Future<bool> startWhenEngineReady() override {
    // The playing state is set before `onResume` runs, so a callback that looks at the player
    // already sees it playing. The state is replaced as a whole, and whatever `set` put there
    // earlier is lost.
    ++resumes;
    player::NowPlaying playing;
    playing.intent = player::PlaybackIntent::playing;
    set(playing);
    if (onResume) onResume();
    return async::Future<bool>::value(true);
  }
  int resumes = 0;
  std::function<void()> onResume;
};

// A volume the test sets.
class FakeVolume : public player::VolumeController {
 public:
  player::PlayerVolume build() override { return {}; }
  void set(player::PlayerVolume value) { setState(value); }
};

// Every role of a runtime without a player behind it; the shutdown step
// `failing` fails when set.
class FakeRuntimeHandles final : public DeviceRuntimeAdmissionOwner,
                                 public DeviceRuntimePlaybackOwner,
                                 public DeviceRuntimeReportingOwner,
                                 public DeviceRuntimeProtectionOwner,
                                 public DeviceRuntimeStreamOwner,
                                 public DeviceRuntimeTransportPort,
                                 public DeviceRuntimeLogger {
 public:
  // Takes the descriptor's generation, which it later reports as the credential generation, so the
  // runtime's identity and its transport role agree.
  explicit FakeRuntimeHandles(std::int64_t generation) : generation_(generation) {}
  void closeAdmissions() override {}
  async::Future<void> releaseSlots() override { return async::Future<void>::value(); }
  void requestStopAndMute() override {}
  async::Future<void> drainSources() override { return async::Future<void>::value(); }
  async::Future<void> persistRetryIntent() override { return async::Future<void>::value(); }
  async::Future<void> drain() override { return async::Future<void>::value(); }
  async::Future<void> releaseAll() override { return async::Future<void>::value(); }
  // The flag is read when the step runs, so a test can set it through the recorded build after the
  // runtime has started.
  async::Future<void> closeStreams() override {
    if (failStreams) return async::Future<void>::error(StateError("streams stuck"));
    return async::Future<void>::value();
  }
  std::int64_t credentialGeneration() const override { return generation_; }
  async::Future<void> close() override { return async::Future<void>::value(); }
  void runtimeFailed(std::exception_ptr, std::optional<std::string>) override {}

  bool failStreams = false;

 private:
  std::int64_t generation_;
};

// Builds real runtimes over fake handles. A build is held (until release)
// while `hold` is set, or fails once with the error queued for its player.
class FakeRuntimeBuilder {
 public:
  // One entry for each call of the builder, kept in call order, including those that fail.
  struct Build {
    std::string deviceId;
    DeviceRuntimeStartReason reason;
    std::shared_ptr<FakeRuntimeHandles> handles;
  };

  DeviceRuntimeBuilder builder() {
    // Captures this object by pointer, so the fake must outlive the controllers that hold the
    // function.
    return [this](const DeviceRuntimeDescriptor& d, const HostServices& services) {
      auto handles = std::make_shared<FakeRuntimeHandles>(d.generation());
      // Recorded before the failure check, so a failed attempt counts too: a failure followed by a
      // retry of d1 leaves two entries for d1.
      builds.push_back({d.deviceId(), services.startReason(), handles});
      // A queued failure is looked at before `hold`, so it is answered at once even while other
      // builds wait. The error is copied out before the erase, which invalidates the iterator, and
      // the next build of this player goes through.
      if (auto failure = failNext.find(d.deviceId()); failure != failNext.end()) {
        auto error = failure->second;
        failNext.erase(failure);
        return async::Future<std::shared_ptr<DeviceRuntime>>::error(error);
      }
      auto runtime = make(d, services, handles);
      if (!hold) return async::Future<std::shared_ptr<DeviceRuntime>>::value(runtime);
      async::Promise<std::shared_ptr<DeviceRuntime>> promise;
      // The runtime already exists at this point; only its delivery waits. The closure keeps both
      // the runtime and the promise until it is called.
      held.push_back([promise, runtime] { promise.complete(runtime); });
      return promise.future();
    };
  }

  void release() {
    // The flag is cleared and the list moved out before any promise is completed, so a completion
    // that starts another build neither waits again nor changes the list being walked.
    hold = false;
    auto pending = std::move(held);
    for (auto& complete : pending) complete();
  }

  static std::shared_ptr<DeviceRuntime> make(const DeviceRuntimeDescriptor& d, const HostServices& services,
                                             const std::shared_ptr<FakeRuntimeHandles>& h) {
    // The descriptor must carry a customer context, because its customer id is read here without a
    // check. The descriptor's generation fills both generation fields, so a descriptor of
    // generation 3 gives 3 and 3.
    DeviceRuntimeIdentity identity(d.hostId(), d.deviceId(), d.customerContext()->customerId(), d.zoneId(),
                                   d.deviceName(), d.zoneName(), d.branchId(), d.branchName(), d.platform(),
                                   "/host/devices/" + d.deviceId() + "/descriptor.json", d.generation(),
                                   d.generation());
    // A single object takes eight roles and is shared by them, so one recorded pointer reaches
    // each of them.
    DeviceRuntimeServiceHandles handles{h, h, h, h, h, h, h, h, {}};
    auto port = std::make_shared<player::cache::TransferParticipantPort>(
        player::cache::TransferParticipant{d.hostId(), d.deviceId(), d.generation(), d.generation()});
    // The overrides are factories, so the fakes are created by the container that reads them and
    // two players do not share their state.
    std::vector<di::Override> players{
        player::nowPlayingNotifierProvider.overrideWith([] { return std::make_shared<FakeNowPlaying>(); }),
        player::volumeControllerProvider.overrideWith([] { return std::make_shared<FakeVolume>(); }),
    };
    return DeviceRuntime::build({}, services, identity, std::move(players), std::move(handles), std::move(port));
  }

  std::vector<Build> builds;
  std::map<std::string, std::exception_ptr> failNext;
  bool hold = false;
  std::vector<std::function<void()>> held;
};

// The defaults agree with those of `manifest()`: same host, customer and verification time. A test
// that changes one of them here has to change it there as well.
inline DeviceRuntimeDescriptor descriptor(const std::string& id, std::int64_t generation = 1,
                                   const std::string& host = "host-1", const std::string& customer = "cust-1") {
  return DeviceRuntimeDescriptor({
      .generation = generation,
      .hostId = host,
      .deviceId = id,
      .zoneId = "zone-1",
      .deviceName = "Player " + id,
      .zoneName = "Bar",
      .branchId = "branch-1",
      .branchName = "Centre",
      .platform = "windows",
      .customerContext = VerifiedCustomerContext(customer, "Cafe Lotus", 1'700'000'000'000),
      .namespaceReferences = DeviceNamespaceReferences::forNewDevice(id),
      .status = DeviceRuntimeStatus::active,
  });
}

inline HostManifest manifest(std::int64_t generation, const std::vector<DeviceRuntimeDescriptor>& players,
                      const std::string& host = "host-1", const std::string& customer = "cust-1",
                      UsageMode mode = UsageMode::multi) {
  std::vector<DeviceDescriptorReference> references;
  // Generation and hash are taken from the descriptor itself, so the reference always fits the
  // player passed in.
  for (const auto& d : players) references.emplace_back(d.deviceId(), d.generation(), descriptorSha256(d));
  // The first player is the selected one, so the order of the list matters; an empty list leaves
  // the selection unset.
  std::optional<std::string> selected;
  if (!players.empty()) selected = players.front().deviceId();
  return HostManifest({
      .generation = generation,
      .hostId = host,
      .customerContext = VerifiedCustomerContext(customer, "Cafe Lotus", 1'700'000'000'000),
      .usageMode = mode,
      .selectedDeviceId = selected,
      .descriptorReferences = references,
  });
}

}  // namespace yosk::playback_host::testing
