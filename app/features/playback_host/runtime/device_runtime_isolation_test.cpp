// Two player runtimes in one process, built over the real providers of
// identity, credential, storage and logging: neither sees the other's.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/async/testing/settle.h"
#include "core/di/di.h"
#include "core/logging/logging_providers.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/network/identity/device_identity.h"
#include "core/network/rpc/device_runtime_transport.h"
#include "core/network/rpc/service_providers.h"
#include "core/network/testing/fake_http_client.h"
#include "core/network/testing/memory_credential_sink.h"
#include "core/storage/device_runtime_storage.h"
#include "core/storage/storage_providers.h"
#include "features/playback_host/runtime/device_runtime.h"
#include "features/playback_host/runtime/device_runtime_eager_providers.h"
#include "features/playback_host/runtime/device_runtime_output_rebind_admission.h"
#include "features/playback_host/runtime/device_runtime_provider_handles.h"
#include "features/playback_host/runtime/device_runtime_providers.h"
#include "features/playback_host/runtime/runtime_credential_adapters.h"
#include "features/playback_host/runtime/testing/runtime_test_doubles.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/data/queue/playback_queue_snapshot_store.h"
#include "gen/service_clients.h"

namespace yosk::playback_host {
namespace {


// What a test needs from a started player. The two transports are kept beside the runtime so that
// their closing can be observed after shutdown.
struct Player {
  std::shared_ptr<DeviceRuntime> runtime;
  std::shared_ptr<network::DeviceRuntimeTransport> main;
  std::shared_ptr<network::DeviceRuntimeTransport> gateway;
};

// Holds what both players share: event loop, HTTP client, credential store, logger, transfer
// coordinator and host services. Everything specific to a player is made in startPlayer, so any
// mixing seen by a test has to come through these shared objects or the process environment.
class DeviceRuntimeIsolationTest : public ::testing::Test {
 protected:
  DeviceRuntimeIsolationTest() {
    // The old value is copied before setenv can invalidate the pointer. Members are already
    // initialised when this body runs, so dataHome is ready to use.
    if (const char* old = std::getenv("XDG_DATA_HOME")) previousDataHome = old;
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    // Installation is process-wide, so the destructor has to undo it before another test installs
    // its own logger.
    logging::AppLogger::install(logger);
  }
  ~DeviceRuntimeIsolationTest() override {
    // Runs work still queued while the logger is installed and the members are alive; after this
    // body they are destroyed.
    loop.runUntilIdle();
    logging::AppLogger::uninstall();
    if (previousDataHome) {
      ::setenv("XDG_DATA_HOME", previousDataHome->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }

  // Assembles one player and returns once its start has settled. The steps depend on each other:
  // credential, transports, overrides, build, bind, start. The credential generation varies per
  // player, while the runtime generation is 9 for both.
  Player startPlayer(const std::string& deviceId, const std::string& token, std::int64_t generation) {
    // The stored record and the credential made from it get the same token and generation, under
    // the same device id.
    sink->records[deviceId] = {token, generation};
    auto credential = network::DeviceRuntimeCredential::create(deviceId, generation, store, token);
    auto transports = network::DeviceRuntimeConnectClientFactory(http, "https://api.test").createTransports(credential);
    const DeviceRuntimeIdentity identity("host-1", deviceId, "cust-1", "zone-1", "Bar " + deviceId, "Bar", "branch-1",
                                         "Old Town", "windows", "/data/" + deviceId + ".json", generation, 9);
    network::PairedDeviceInfo paired;
    paired.deviceId = deviceId;
    // Taken from the identity so the two can't drift apart; for dev-a it is "Bar dev-a".
    paired.name = identity.deviceName();
    paired.status = "active";

    // The handles and the admission exist before the container does, because the first is passed
    // to build and the second is part of the overrides. Both get their container through bind
    // further down.
    auto handles = DeviceRuntimeProviderHandles::create(transports.main, transports.gateway);
    auto admission = std::make_shared<DeviceRuntimeOutputRebindAdmission>();
    // A copy of the host's list, so what is pushed below stays with this player. It brings in the
    // shared transfer coordinator.
    std::vector<di::Override> overrides = host.overrides();
    overrides.push_back(deviceRuntimeOutputRebindAdmissionProvider.overrideWithValue(admission));
    // Selects this player's storage folder and keys; the provider's default is no namespace, which
    // would put both players in the same place.
    overrides.push_back(storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::optional<std::string>(deviceId)));
    for (auto& o : deviceRuntimeLoggingOverrides(identity)) overrides.push_back(std::move(o));
    // The cast gives the override a pointer to the interface type instead of the concrete adapter.
    overrides.push_back(network::deviceTokenStoreProvider.overrideWithValue(
        std::static_pointer_cast<network::DeviceTokenStore>(std::make_shared<RuntimeDeviceTokenStore>(credential))));
    overrides.push_back(network::pairedDeviceStoreProvider.overrideWithValue(std::static_pointer_cast<network::PairedDeviceStore>(
        std::make_shared<testing::MemoryValueStore<network::PairedDeviceInfo>>(paired))));
    // Ordinary calls and the device service share the main transport, while the gateway has its
    // own. Both were created from this player's credential, which is how its token reaches the
    // wire.
    overrides.push_back(network::connectTransportProvider.overrideWithValue(std::static_pointer_cast<rpc::Transport>(transports.main)));
    overrides.push_back(network::deviceServiceClientProvider.overrideWithValue(std::static_pointer_cast<rpc::Transport>(transports.main)));
    overrides.push_back(network::deviceGatewayTransportProvider.overrideWithValue(
        std::static_pointer_cast<rpc::Transport>(transports.gateway)));

    // Names the player to the shared coordinator. For dev-a the parts are host-1, dev-a, 9 and 3;
    // for dev-b they are host-1, dev-b, 9 and 5.
    auto port = std::make_shared<player::cache::TransferParticipantPort>(
        player::cache::TransferParticipant{"host-1", deviceId, 9, generation});
    // The overrides are moved in here, so additions have to come before this call.
    auto runtime = DeviceRuntime::build({player::stopPlaybackOnUnpairProvider}, host, identity, std::move(overrides),
                                        handles->handles(), port);
    // Both binds come before start, so that code running during the start already finds a
    // container behind the handles and the admission.
    handles->bind(runtime->container());
    admission->bind(runtime->container());
    auto started = runtime->start();
    // Drives the loop until the start finishes, so callers can check the state straight away.
    async::testing::settle(loop, started);
    return {runtime, transports.main, transports.gateway};
  }

  // Declared first and therefore destroyed last, after the members below that may still refer to
  // it.
  async::ManualEventLoop loop;
  std::filesystem::path dataHome = std::filesystem::temp_directory_path() / ("runtime-isolation-" + std::to_string(::getpid()));
  std::optional<std::string> previousDataHome;
  std::shared_ptr<logging::testing::RecordingLogSink> logSink = std::make_shared<logging::testing::RecordingLogSink>();
  // Created with the host's provenance, not a player's, so a record filed under a device must have
  // got that from the player's own overrides. It uses logSink, which has to be declared above it.
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(
      logging::LogProvenance::host("host-1"), std::vector<std::shared_ptr<logging::LogSink>>{logSink});
  std::shared_ptr<network::testing::MemoryCredentialSink> sink = std::make_shared<network::testing::MemoryCredentialSink>();
  // Wraps the sink declared just above; swapping the two would pass a pointer that isn't
  // initialised yet.
  std::shared_ptr<network::ProvisionedDeviceRuntimeCredentialStore> store =
      std::make_shared<network::ProvisionedDeviceRuntimeCredentialStore>(sink);
  std::shared_ptr<network::testing::FakeHttpClient> http = std::make_shared<network::testing::FakeHttpClient>();
  std::shared_ptr<player::cache::TrackTransferCoordinator> coordinator =
      std::make_shared<player::cache::TrackTransferCoordinator>();
  // The same coordinator goes in twice, once inside the host's transfer object and once as the
  // provider's value, so both paths lead to one instance. It must be declared after coordinator.
  HostServices host{std::make_shared<HostTransferCoordinator>(coordinator),
                    {player::cache::trackTransferCoordinatorProvider.overrideWithValue(coordinator)}};
};

// Runs two players side by side and compares what each container yields, area by area, then stops
// one and checks that the other is untouched. Tokens, generations and device ids all differ, so a
// value from the wrong player shows up as a mismatch.
TEST_F(DeviceRuntimeIsolationTest, TwoPlayersNeverSeeEachOthersCredentialStorageOrLogs) {
  // Declared before the players so that errors raised during start, use and shutdown are all
  // collected; they are checked at the very end.
  async::testing::UncaughtTrap trap;
  auto a = startPlayer("dev-a", "ydt_alpha", 3);
  auto b = startPlayer("dev-b", "ydt_bravo", 5);
  // Fatal, because the rest of the test uses the containers and only makes sense for players that
  // are ready.
  ASSERT_TRUE(std::holds_alternative<DeviceRuntimeReady>(a.runtime->state()));
  ASSERT_TRUE(std::holds_alternative<DeviceRuntimeReady>(b.runtime->state()));
  auto& ca = *a.runtime->container();
  auto& cb = *b.runtime->container();

  // Credential: each player's token controller and its calls on the wire.
  auto tokenA = async::testing::settle(loop, ca.read(network::deviceTokenControllerProvider.future()));
  auto tokenB = async::testing::settle(loop, cb.read(network::deviceTokenControllerProvider.future()));
  EXPECT_EQ(tokenA, "ydt_alpha");
  EXPECT_EQ(tokenB, "ydt_bravo");
  music::v1::ListDevicesRequest request;
  // Both calls are issued before the loop runs, so they are in flight together. The exchanges are
  // expected in call order: index 0 belongs to the first player, index 1 to the second.
  auto callA = music::v1::DeviceServiceClient(ca.read(network::deviceServiceClientProvider)).listDevices(request);
  auto callB = music::v1::DeviceServiceClient(cb.read(network::deviceServiceClientProvider)).listDevices(request);
  loop.runUntilIdle();
  // Guards the indexing below.
  ASSERT_EQ(http->exchanges.size(), 2u);
  EXPECT_EQ(http->exchanges[0]->request.headers.get("authorization"), "Device ydt_alpha");
  EXPECT_EQ(http->exchanges[1]->request.headers.get("authorization"), "Device ydt_bravo");
  // Only the request headers matter here. The open exchanges are settled so that no call is left
  // pending, and the results are dropped.
  http->settleAll();
  loop.runUntilIdle();
  callA.ignore();
  callB.ignore();

  // Storage keys and folders.
  const auto nsA = ca.read(storage::deviceRuntimeStorageNamespaceProvider);
  const auto nsB = cb.read(storage::deviceRuntimeStorageNamespaceProvider);
  EXPECT_EQ(nsA, "dev-a");
  EXPECT_EQ(nsB, "dev-b");
  // The queue and the playhead each have a key ending in the device id, so players sharing one
  // key-value store don't overwrite each other.
  EXPECT_EQ(player::PlaybackQueueSnapshotStore::storageKeys(*nsA),
            (std::vector<std::string>{"yosk.player.queue.dev-a", "yosk.player.playhead.dev-a"}));
  EXPECT_EQ(player::PlaybackQueueSnapshotStore::storageKeys(*nsB),
            (std::vector<std::string>{"yosk.player.queue.dev-b", "yosk.player.playhead.dev-b"}));
  const auto filesA = storage::deviceRuntimeStorageDirectoryForNamespace(nsA, "reporting");
  const auto filesB = storage::deviceRuntimeStorageDirectoryForNamespace(nsB, "reporting");
  EXPECT_EQ(filesA, dataHome / "yosk-zuv" / "devices" / storage::deviceRuntimeStorageSegment("dev-a") / "reporting");
  EXPECT_EQ(filesB, dataHome / "yosk-zuv" / "devices" / storage::deviceRuntimeStorageSegment("dev-b") / "reporting");
  // Both folders end in "reporting", so the parents are compared to show that the separation lies
  // in the device segment.
  EXPECT_NE(filesA.parent_path(), filesB.parent_path());

  // Log provenance: each player's records carry its own and land in its own log.
  ca.read(logging::deviceRuntimeLoggerProvider).info("playback_host.runtime", "from a");
  // Written only after the first player's record, and both are read back later, so a mix-up in
  // either direction would show.
  cb.read(logging::deviceRuntimeLoggerProvider).info("playback_host.runtime", "from b");
  const auto provA = logging::LogProvenance::device("host-1", "dev-a");
  const auto provB = logging::LogProvenance::device("host-1", "dev-b");
  EXPECT_EQ(ca.read(logging::telemetryDeviceProvenanceProvider), provA);
  EXPECT_EQ(cb.read(logging::telemetryDeviceProvenanceProvider), provB);
  const auto recentA = logger->recent(provA);
  const auto recentB = logger->recent(provB);
  // Exactly one record each: a message from the other player, or one filed under this device
  // during start, would raise the count. It also guards the indexing below.
  ASSERT_EQ(recentA.size(), 1u);
  ASSERT_EQ(recentB.size(), 1u);
  EXPECT_EQ(recentA[0].message, "from a");
  EXPECT_EQ(recentB[0].message, "from b");

  // Host-wide objects are the same instances; the participants are not.
  EXPECT_EQ(ca.read(player::cache::trackTransferCoordinatorProvider), coordinator);
  EXPECT_EQ(cb.read(player::cache::trackTransferCoordinatorProvider), coordinator);
  // Compares the participants' values, which differ in device id and credential generation even
  // though host and runtime generation match.
  EXPECT_NE(ca.read(player::cache::transferParticipantPortProvider)->participant(),
            cb.read(player::cache::transferParticipantPortProvider)->participant());

  // Stopping one closes its own transports and leaves the other running.
  async::testing::settle(loop, a.runtime->shutdown());
  EXPECT_TRUE(a.main->isClosed());
  EXPECT_TRUE(a.gateway->isClosed());
  EXPECT_FALSE(b.main->isClosed());
  EXPECT_FALSE(b.gateway->isClosed());
  EXPECT_TRUE(std::holds_alternative<DeviceRuntimeReady>(b.runtime->state()));
  EXPECT_EQ(sink->records.count("dev-b"), 1u);
  // Stopped before the trap is checked, so errors from this shutdown count as well.
  async::testing::settle(loop, b.runtime->shutdown());
  // Shutting down built nothing the players had not built themselves.
  EXPECT_TRUE(trap.errors.empty()) << trap.errors.front();
}

// Compares names and order as one list, so adding, removing or moving an eager provider needs the
// same change here.
TEST(DeviceRuntimeEagerProviders, OnlyThoseThatExistInThisBuildInTheirOrder) {
  std::vector<std::string> names;
  for (const auto& p : deviceRuntimeEagerProviders()) names.push_back(p.name());
  EXPECT_EQ(names, (std::vector<std::string>{"stopPlaybackOnUnpairProvider", "deviceControlProvider",
                                             "audioEngineProvider", "nowPlayingNotifierProvider",
                                             "stationPlaybackControllerProvider", "localScheduleEvaluatorProvider",
                                             "reportingServiceProvider", "liveLogSessionProvider",
                                             "supportSessionStateProvider", "healthDiagnosticsCoordinatorProvider",
                                             "telemetryLogSinkProvider", "telemetryRevocationProvider",
                                             "playbackIssueDisplayControllerProvider"}));
}

}  // namespace
}  // namespace yosk::playback_host
