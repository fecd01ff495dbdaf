/*
 * Puts players from the real DeviceRuntimeFactory on one test loop, where a test decides when each
 * step runs. A test makes a descriptor, passes it to build() or started(), and both settle the
 * factory's future and keep the runtime for teardown. The players' requests collect in
 * http->exchanges; serviceCalls() filters them and answerGatewayCalls() replies to the published
 * states. Credentials, routing, media and transfers are shared pointers held by both the rig and
 * the factory, so a test can inspect or change them while players run. The destructor shuts down
 * whatever was built before the members go.
 */
#pragma once
// Real player runtimes built through the factory on the virtual clock: the
// host's credential records in memory, the player's service calls on a fake
// HTTP client, and fakes around each player's now-playing notifier.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/async/testing/settle.h"
#include "core/logging/logging_providers.h"
#include "core/network/testing/fake_http_client.h"
#include "core/platform/audio_output_platform.h"
#include "core/storage/storage_providers.h"
#include "core/storage/testing/temp_dir.h"
#include "features/gateway/application/testing/remote_control_fakes.h"
#include "features/playback_host/runtime/device_runtime_factory.h"
#include "features/playback_host/runtime/device_runtime_ports.h"
#include "features/playback_host/runtime/host_owned_device_logout.h"
#include "features/player/application/testing/fake_playback_engine.h"
#include "features/player/application/testing/now_playing_rig.h"
#include "features/player/data/audio/engine/audio_engine_provider.h"
#include "features/player/data/prefetch/prefetch_providers.h"
#include "features/player/data/repository/player_repository.h"
#include "features/player/platform/media_session/no_op_media_session_service.h"
#include "features/reporting/domain/play_reporter.h"

namespace yosk::playback_host::testing {

// An exception_ptr can't be read directly, so the error is thrown again and caught. Null gives "no
// error"; something not derived from std::exception passes through the catch and reaches the
// caller.
inline std::string textOf(const std::exception_ptr& error) {
  if (!error) return "no error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// The host's credential records; counts reads, so a refusal before any
// read shows.
class FakeCredentialSink : public network::DeviceCredentialSink {
 public:
  async::Future<std::optional<network::DeviceRuntimeStoredCredential>> readRuntimeCredential(
      const std::string& id) override {
    // Counted before the lookup, so a read for an unknown id counts too.
    ++reads;
    auto it = records.find(id);
    // A missing record is a successful answer holding nullopt, not a failed future.
    return async::Future<std::optional<network::DeviceRuntimeStoredCredential>>::value(
        it == records.end() ? std::nullopt : std::optional(it->second));
  }
  async::Future<void> clear(const std::string& id) override {
    // With clearsLeft at 1, the first clear erases its record and leaves 0; the second returns the
    // error and its record stays. A negative value is never counted down, so it sets no limit.
    if (clearsLeft == 0) return async::Future<void>::error(StateError("secure storage is locked"));
    if (clearsLeft > 0) --clearsLeft;
    // Erasing an id without a record does nothing, so clearing twice still succeeds.
    records.erase(id);
    return async::Future<void>::value();
  }
  std::map<std::string, network::DeviceRuntimeStoredCredential> records;
  int reads = 0;
  // Clears that succeed before every later one fails; -1: all succeed.
  int clearsLeft = -1;
};

// Names follow from the id: "d1" gives zone "zone-d1", "Player d1" and "Bar d1". Host, branch and
// customer are the same for every id, so two descriptors look like two players of one host.
inline DeviceRuntimeDescriptor descriptor(const std::string& id, std::int64_t generation = 1,
                                   DeviceRuntimeStatus status = DeviceRuntimeStatus::active) {
  std::optional<VerifiedCustomerContext> customer;
  // The unverified legacy status alone goes without a customer; any other status carries the fixed
  // one.
  if (status != DeviceRuntimeStatus::legacyIdentityUnverified) {
    customer = VerifiedCustomerContext("cust-1", "Cafe Lotus", 1'700'000'000'000);
  }
  return DeviceRuntimeDescriptor({
      .generation = generation,
      .hostId = "host-1",
      .deviceId = id,
      .zoneId = "zone-" + id,
      .deviceName = "Player " + id,
      .zoneName = "Bar " + id,
      .branchId = "branch-1",
      .branchName = "Centre",
      .platform = "windows",
      .customerContext = customer,
      .namespaceReferences = DeviceNamespaceReferences::forNewDevice(id),
      .status = status,
  });
}

// The loop, logger and preferences used below come from the inherited fixture, so they exist
// before this rig's members and outlive them. Member order matters here: factory and services are
// initialised from members declared above them.
class DeviceRuntimeFactoryRig : public ::testing::Test, protected player::testing::QueuePrefsFixture {
 protected:
  // Declared first, so it is destroyed after the rig's other members.
  storage::testing::TempDir dataHome;
  DeviceRuntimeFactoryRig() {
    // The players' own folders (their report queues) live in the rig's folder.
    ::setenv("XDG_DATA_HOME", (dataHome.path() / "data").c_str(), 1);
    // The logger is installed for the rig's lifetime and taken out again in the destructor.
    logging::AppLogger::install(logger);
    credentials->records["d1"] = {"ydt_one", 1};
    credentials->records["d2"] = {"ydt_two", 1};
  }
  // Every shutdown is started before the loop runs, and its result is ignored, since a test may
  // have broken or stopped a runtime already. Open exchanges are settled next, so that a shutdown
  // waiting for a reply can go on. The runtimes are released only after that.
  ~DeviceRuntimeFactoryRig() override {
    for (auto& runtime : runtimes) runtime->shutdown().ignore();
    http->settleAll();
    loop.runUntilIdle();
    runtimes.clear();
    // Runs what releasing the runtimes has queued, while the logger is still installed.
    loop.runUntilIdle();
    logging::AppLogger::uninstall();
    ::unsetenv("XDG_DATA_HOME");
  }

  // What the host container shares here, and the fakes a player needs
  // around its now-playing notifier.
  std::vector<di::Override> sharedOverrides() {
    // Values given by overrideWithValue are made once per call of this method, so players built
    // from the same services share one repository, output platform and reporter. The engine and
    // the prefetch bindings are made inside callbacks, a new object at each run.
    return {
        storage::sharedPreferencesProvider.overrideWithValue(prefs),
        player::audioEngineProvider.overrideWith([](di::Ref) {
          return async::Future<std::shared_ptr<player::PlaybackEngine>>::value(
              std::make_shared<player::testing::FakePlaybackEngine>());
        }),
        player::playerRepositoryProvider.overrideWithValue(
            std::static_pointer_cast<player::PlayerRepository>(std::make_shared<player::testing::FakeRepository>())),
        platform::audioOutputPlatformProvider.overrideWithValue(std::static_pointer_cast<platform::AudioOutputPlatform>(
            std::make_shared<player::testing::FakeOutputPlatform>())),
        reporting::playReporterProvider.overrideWithValue(std::static_pointer_cast<reporting::PlayReporter>(
            std::make_shared<player::testing::RecordingPlayReporter>())),
        // The fake service answers no reporting calls: a shutdown has no reports to drain here.
        deviceRuntimeReportingPortProvider.overrideWithValue(std::shared_ptr<DeviceRuntimeReportingPort>()),
        player::prefetch::prefetchRunwayBindingProvider.overrideWith([](di::Ref) {
          return async::Future<std::shared_ptr<player::prefetch::PrefetchRunwayBinding>>::value(
              std::make_shared<player::testing::StillPrefetch>());
        }),
        player::prefetch::queuePrefetchBindingProvider.overrideWith([](di::Ref) {
          // Makes its own StillPrefetch, separate from the runway binding's.
          return async::Future<std::shared_ptr<player::prefetch::QueuePrefetchBinding>>::value(
              std::make_shared<player::testing::StillPrefetch>());
        }),
    };
  }

  // A path where the host files a player's descriptor.
  static std::string descriptorPath(const DeviceRuntimeDescriptor& d) {
    // Player "d1" at generation 1 gives "/playback_host/devices/d1/descriptor.1.json". The rig
    // only passes this text to the factory and writes no file there.
    return "/playback_host/devices/" + d.deviceId() + "/descriptor." + std::to_string(d.generation()) + ".json";
  }

  std::shared_ptr<DeviceRuntime> build(const DeviceRuntimeDescriptor& d) {
    auto runtime = async::testing::settle(loop, factory.create(d, descriptorPath(d), services));
    // The rig's own reference lets the destructor shut the player down even when the test has
    // dropped its pointer.
    runtimes.push_back(runtime);
    return runtime;
  }
  // The player's own service calls, without its gateway stream and state publishes.
  std::vector<std::shared_ptr<network::testing::FakeExchange>> serviceCalls() const {
    std::vector<std::shared_ptr<network::testing::FakeExchange>> out;
    for (const auto& e : http->exchanges) {
      // Matches the service part of the URL, so each method of the gateway service is left out.
      // Finished and aborted exchanges of other services stay in, in the order of http->exchanges.
      if (e->request.url.find("/yosk.music.v1.DeviceGatewayService/") == std::string::npos) out.push_back(e);
    }
    return out;
  }
  // Answers the gateway's unary calls still open (the published states).
  void answerGatewayCalls() {
    for (const auto& e : http->exchanges) {
      // Other gateway calls are passed over, so the Subscribe stream is not ended here.
      if (e->request.url.find("/yosk.music.v1.DeviceGatewayService/PublishState") == std::string::npos) continue;
      if (e->aborted || e->canceled) continue;
      // The reply has no body: zero bytes are a valid protobuf message with all fields at their
      // defaults.
      e->respond(200, {{"content-type", "application/proto"}});
      e->end();
    }
    // Lets the players take in the replies before the test goes on.
    loop.runUntilIdle();
  }

  // Returns once start() has settled; the state reached is left for the test to check.
  std::shared_ptr<DeviceRuntime> started(const DeviceRuntimeDescriptor& d) {
    auto runtime = build(d);
    async::testing::settle(loop, runtime->start());
    return runtime;
  }

  // The host's end of the keep-awake channel that each remote-controlled player asks.
  gateway::testing::KeepAwakeHost keepAwake{loop};
  std::shared_ptr<FakeCredentialSink> credentials = std::make_shared<FakeCredentialSink>();
  std::shared_ptr<network::testing::FakeHttpClient> http = std::make_shared<network::testing::FakeHttpClient>();
  std::shared_ptr<OutputRoutingStore> routing = std::make_shared<OutputRoutingStore>();
  std::shared_ptr<player::YoskAudioHandler> media =
      std::make_shared<player::YoskAudioHandler>(std::make_shared<player::NoOpMediaSessionService>());
  std::shared_ptr<player::cache::TrackTransferCoordinator> transfers =
      std::make_shared<player::cache::TrackTransferCoordinator>();
  DeviceRuntimeFactory factory{network::DeviceRuntimeConnectClientFactory(http, "https://api.test"),
                               std::make_shared<network::ProvisionedDeviceRuntimeCredentialStore>(credentials),
                               routing,
                               media,
                               [](const DeviceRuntimeIdentity& identity) {
                                 // Each call makes a new port, keyed by host, device and both
                                 // generations, so a rebuilt player with a new generation is a
                                 // different participant.
                                 return std::make_shared<player::cache::TransferParticipantPort>(
                                     player::cache::TransferParticipant{identity.hostId(), identity.deviceId(),
                                                                        identity.runtimeGeneration(),
                                                                        identity.credentialGeneration()});
                               },
                               {hostDeviceSignOutProvider.overrideWithValue(HostDeviceSignOut(
                                    [this](const std::string& id) {
                                      // Records the id and completes at once, so a sign-out never
                                      // waits on the host. The callback holds the rig's address
                                      // and is valid only while the rig lives.
                                      signedOut.push_back(id);
                                      return async::Future<void>::value();
                                    })),
                                hostPendingRevokeRetryProvider.overrideWithValue(HostPendingRevokeRetry([this] {
                                  ++revokeRetries;
                                  return async::Future<void>::value();
                                }))}};
  // Reads transfers and the inherited preferences, so it must stay below transfers.
  HostServices services{std::make_shared<HostTransferCoordinator>(transfers), sharedOverrides()};
  // Holds every runtime from build(), in build order, including those already shut down.
  std::vector<std::shared_ptr<DeviceRuntime>> runtimes;
  // What the players asked of the host's sign-out callbacks.
  std::vector<std::string> signedOut;
  int revokeRetries = 0;
};

}  // namespace yosk::playback_host::testing
