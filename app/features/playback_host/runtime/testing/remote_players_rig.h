#pragma once
// Two players in one process against the service double, each a runtime
// built and started through the real DeviceRuntimeFactory: its own device
// token in the host's secure storage (in memory here), its own transports,
// its remote-control link with its gateway stream to the double (heartbeat
// shortened to kHeartbeat), and real libmpv decks routed to a null sink of
// its own through the host's output routing. The double knows both
// players by their tokens and offers one channel of tone tracks, the first
// channel a fresh player selects. The host's cache stack, preferences and
// the players' own folders (their report queues) sit in the rig's temporary
// folder. The loop is Qt's, in real time: network and audio need it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/logging/logging_providers.h"
#include "core/network/http/qt_http_client.h"
#include "core/network/rpc/device_runtime_transport.h"
#include "core/platform/audio_output_platform.h"
#include "core/storage/durable_windows_preferences_store.h"
#include "core/storage/storage_providers.h"
#include "features/gateway/application/device_control.h"
#include "features/gateway/application/gateway_providers.h"
#include "features/gateway/application/testing/remote_control_fakes.h"
#include "features/playback_host/data/secure_device_credential_sink.h"
#include "features/playback_host/runtime/device_runtime_factory.h"
#include "features/playback_host/runtime/host_owned_device_logout.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/application/testing/now_playing_rig.h"
#include "features/player/data/audio/testing/double_audio_rig.h"
#include "features/player/data/cache/cache_providers.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/player/platform/media_session/no_op_media_session_service.h"
#include "testing/pulse/monitor_recorder.h"
#include "testing/pulse/tone_analysis.h"

namespace yosk::playback_host::testing {

// One player of the rig: who it is at the double and which sink is its own.
struct RemotePlayer {
  const char* deviceId;
  const char* token;
  const char* sink;
};
inline constexpr RemotePlayer kRemotePlayers[] = {
    {"dev-remote-a", "ydt_remote_a", "remote_players_a"},
    {"dev-remote-b", "ydt_remote_b", "remote_players_b"},
};
inline constexpr std::size_t kPlayerA = 0;
inline constexpr std::size_t kPlayerB = 1;

// The channel both players select first; its first track is what a player
// that starts plays.
inline constexpr const char* kRemoteChannel = "ch-remote-tones";
inline constexpr const char* kFirstTrack = "t-remote-440";
inline constexpr double kFirstTrackHz = 440;

// Shorter than the service's 15 s, so that a test waits for a heartbeat or two.
inline constexpr std::chrono::milliseconds kHeartbeat{3'000};

inline constexpr const char* kHostId = "host-remote";
inline constexpr const char* kCustomerId = "0b6f8a3e-5c1d-4f2a-9e7b-3d4c5b6a7f80";
inline constexpr const char* kBranchId = "1c7a9b4f-6d2e-4a3b-8f8c-4e5d6c7b8a91";

class RemotePlayersRig : public player::testing::DoubleAudioRig {
 protected:
  // The base rig's own route adapter (for a device of its own) stays unused.
  RemotePlayersRig() : DoubleAudioRig({kRemotePlayers[0].sink, kRemotePlayers[1].sink}, "remote-rig") {}

  void SetUp() override {
    DoubleAudioRig::SetUp();
    if (HasFatalFailure()) return;
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    seedDouble();
    auto opened = network::testing::enter(
        [this] { return storage::DurableWindowsPreferencesStore::open(dir_ / "prefs"); });
    ASSERT_TRUE(network::testing::await(opened));
    ASSERT_EQ(network::testing::UncaughtMessage(opened.errorPtr()), "no error");
    prefs_ = std::make_shared<storage::SharedPreferences>(opened.get());
    ASSERT_NO_FATAL_FAILURE(openCacheStack());

    for (std::size_t i = 0; i < std::size(kRemotePlayers); ++i) {
      const auto& player = kRemotePlayers[i];
      ASSERT_TRUE(settle(network::testing::enter([&] { return credentials_->write(credentialOf(player)); })));
      const auto device = PlaybackHostDeviceId::parse(player.deviceId);
      const auto endpoint = WindowsEndpointId::parse(sink(i).endpoint());
      routing_->reserve({device, endpoint}, {endpoint, WindowsEndpointPresence::present});
      routing_->verifyAndContinue(device, {endpoint});
    }
    factory_ = std::make_unique<DeviceRuntimeFactory>(
        network::DeviceRuntimeConnectClientFactory(std::make_shared<network::QtHttpClient>(), double_.baseUrl()),
        provisionedDeviceRuntimeCredentialStore(credentials_), routing_, media_,
        [](const DeviceRuntimeIdentity& identity) {
          return std::make_shared<player::cache::TransferParticipantPort>(player::cache::TransferParticipant{
              identity.hostId(), identity.deviceId(), identity.runtimeGeneration(), identity.credentialGeneration()});
        },
        std::vector<di::Override>{
            hostDeviceSignOutProvider.overrideWithValue(
                HostDeviceSignOut([](const std::string&) { return async::Future<void>::value(); })),
            hostPendingRevokeRetryProvider.overrideWithValue(
                HostPendingRevokeRetry([] { return async::Future<void>::value(); })),
        });
    services_ = std::make_unique<HostServices>(std::make_shared<HostTransferCoordinator>(coordinator_),
                                               hostOverrides());

    for (const auto& player : kRemotePlayers) {
      const auto d = descriptorOf(player);
      auto built = network::testing::enter([&] { return factory_->create(d, "/devices/" + d.deviceId(), *services_); });
      ASSERT_TRUE(settle(built)) << player.deviceId << " was not built";
      runtimes_.push_back(built.get());
      auto started = network::testing::enter([&] { return runtimes_.back()->start(); });
      ASSERT_TRUE(settle(started));
      ASSERT_TRUE(std::holds_alternative<DeviceRuntimeReady>(runtimes_.back()->state()))
          << player.deviceId << " is " << deviceRuntimeStateName(runtimes_.back()->state());
    }
  }

  void TearDown() override {
    for (auto& runtime : runtimes_) {
      auto stopped = network::testing::enter([&] { return runtime->shutdown(); });
      EXPECT_TRUE(network::testing::await(stopped, std::chrono::seconds(15))) << runtime->deviceId() << " did not stop";
      if (stopped.isCompleted() && stopped.hasError())
        ADD_FAILURE() << runtime->deviceId() << ": " << network::testing::UncaughtMessage(stopped.errorPtr());
    }
    // What libmpv still holds of the decks goes with the base rig.
    spinFor(std::chrono::milliseconds(300));
    runtimes_.clear();
    DoubleAudioRig::TearDown();
    ::unsetenv("XDG_DATA_HOME");
  }

  di::ProviderContainer& container(std::size_t player) { return *runtimes_.at(player)->container(); }

  // Shuts the player's runtime down and builds and starts a new one for it,
  // as the next process would.
  void restartPlayer(std::size_t player) {
    auto stopped = network::testing::enter([&] { return runtimes_.at(player)->shutdown(); });
    ASSERT_TRUE(network::testing::await(stopped, std::chrono::seconds(15))) << "the player did not stop";
    ASSERT_FALSE(stopped.hasError()) << network::testing::UncaughtMessage(stopped.errorPtr());
    const auto d = descriptorOf(kRemotePlayers[player]);
    auto built = network::testing::enter([&] { return factory_->create(d, "/devices/" + d.deviceId(), *services_); });
    ASSERT_TRUE(settle(built)) << "the player was not built again";
    runtimes_.at(player) = built.get();
    auto started = network::testing::enter([&] { return runtimes_.at(player)->start(); });
    ASSERT_TRUE(settle(started));
    ASSERT_TRUE(std::holds_alternative<DeviceRuntimeReady>(runtimes_.at(player)->state()));
  }
  std::shared_ptr<player::NowPlayingNotifier> notifier(std::size_t player) {
    return container(player).read(player::nowPlayingNotifierProvider.notifier());
  }
  // The player's settled now-playing value; none while it loads or failed.
  std::optional<player::NowPlaying> nowPlaying(std::size_t player) {
    const auto value = container(player).read(player::nowPlayingNotifierProvider);
    if (const auto* settled = value.settled()) return *settled;
    return std::nullopt;
  }
  std::shared_ptr<gateway::GatewayClient> gatewayClient(std::size_t player) {
    return container(player).read(gateway::gatewayClientProvider);
  }

  // Everything the players logged, for a failure message.
  std::string logText() const {
    std::string text;
    for (const auto& line : log_->summaries()) text += line + "\n";
    return text;
  }

  // --- The double ---------------------------------------------------------------------------------------------

  nlohmann::json control(std::string_view op, const nlohmann::json& body = nlohmann::json::object()) {
    return nlohmann::json::parse(double_.control(op, body.dump()));
  }
  // The tokens of the players whose Subscribe streams are open, sorted.
  std::vector<std::string> openStreams() {
    std::vector<std::string> out;
    const auto state = control("state");
    for (const auto& s : state["streamPlayers"]) out.push_back(s.value("token", ""));
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<std::string> allTokens() {
    std::vector<std::string> out;
    for (const auto& p : kRemotePlayers) out.emplace_back(p.token);
    std::sort(out.begin(), out.end());
    return out;
  }
  // How many Subscribe streams the player has opened so far.
  int subscribeCalls(std::size_t player) {
    const std::string authorization = std::string("Device ") + kRemotePlayers[player].token;
    int n = 0;
    const auto state = control("state");
    for (const auto& r : state["requests"]) {
      if (r.value("call", "") == "DeviceGatewayService/Subscribe" &&
          r["headers"].value("authorization", "") == authorization)
        ++n;
    }
    return n;
  }
  // A frame without a command on every open stream: it keeps them under the
  // clients' idle limit and completes each connection.
  void keepAlive() { control("push", {{"frames", nlohmann::json::array({nlohmann::json::object()})}}); }
  // The states the player published, oldest first.
  std::vector<nlohmann::json> publishedStates(std::size_t player) {
    const auto answer = control("gatewayRequests", {{"player", kRemotePlayers[player].token},
                                                    {"call", "DeviceGatewayService/PublishState"}});
    std::vector<nlohmann::json> out;
    for (const auto& r : answer["requests"]) out.push_back(r["request"].value("state", nlohmann::json::object()));
    return out;
  }
  void pushCommand(std::size_t player, const nlohmann::json& command) {
    control("push", {{"player", kRemotePlayers[player].token}, {"commands", nlohmann::json::array({command})}});
  }

  // --- The sinks ----------------------------------------------------------------------------------------------

  // Both players' sinks recorded from now on, once both monitors deliver (a
  // fresh sink's monitor starts after a while).
  std::array<std::unique_ptr<yosk::testing::MonitorRecorder>, 2> recordSinks(std::chrono::milliseconds limit) {
    std::array<std::unique_ptr<yosk::testing::MonitorRecorder>, 2> recorders;
    for (std::size_t i = 0; i < recorders.size(); ++i)
      recorders[i] = std::make_unique<yosk::testing::MonitorRecorder>(sink(i).name(), limit);
    EXPECT_TRUE(network::testing::spinUntil(
        [&] {
          return std::all_of(recorders.begin(), recorders.end(),
                             [](const auto& r) { return r->delivering() || r->done(); });
        },
        std::chrono::seconds(10)))
        << "the sinks' monitors did not deliver";
    return recorders;
  }

  // What one sink's recording holds: its loudest 100 ms, the seconds of sound
  // in it and the share of that sound's energy at the first track's tone.
  struct Heard {
    double peakRms = 0;
    double soundSeconds = 0;
    double toneShare = 0;
  };
  static Heard heard(yosk::testing::MonitorRecorder& recorder) {
    using yosk::testing::MonitorRecorder;
    constexpr double kSound = 300;
    Heard h;
    h.peakRms = recorder.peakRms();
    h.soundSeconds = 0.1 * recorder.windowsAbove(kSound);
    const auto levels = yosk::testing::toneLevels(recorder.samples(), MonitorRecorder::kRate, kFirstTrackHz,
                                                  kFirstTrackHz, std::chrono::milliseconds(100));
    double tone = 0, total = 0;
    for (std::size_t i = 0; i < levels.total.size(); ++i) {
      if (levels.total[i] < kSound * kSound) continue;
      tone += levels.first[i];
      total += levels.total[i];
    }
    h.toneShare = total > 0 ? tone / total : 0;
    return h;
  }

  bool audible(std::size_t player) {
    const auto now = nowPlaying(player);
    return now && now->isAudible;
  }

  // Records 3 s more, stops both recorders and checks that A's first track
  // reached A's sink and nothing reached B's.
  void expectOnlyAHeard(std::array<std::unique_ptr<yosk::testing::MonitorRecorder>, 2>& sinks) {
    spinFor(std::chrono::seconds(3));
    for (auto& recorder : sinks) recorder->stop();
    ASSERT_TRUE(network::testing::spinUntil([&] { return sinks[0]->done() && sinks[1]->done(); },
                                            std::chrono::seconds(5)));
    ASSERT_EQ(sinks[0]->error(), "");
    ASSERT_EQ(sinks[1]->error(), "");
    const auto a = heard(*sinks[kPlayerA]);
    const auto b = heard(*sinks[kPlayerB]);
    std::printf("A: peak %.0f, %.1f s of sound, %.0f%% at 440 Hz; B: peak %.0f, %.1f s of sound\n", a.peakRms,
                a.soundSeconds, 100 * a.toneShare, b.peakRms, b.soundSeconds);
    EXPECT_GE(a.soundSeconds, 2.0) << "A's tone did not reach A's sink";
    EXPECT_GT(a.toneShare, 0.9) << "A's sink did not hear A's first track";
    EXPECT_LT(b.peakRms, 30.0) << "sound reached B's sink";
  }

 private:
  void seedDouble() {
    struct Tone {
      const char* id;
      const char* file;
      int hz;
    };
    const Tone tones[] = {{kFirstTrack, "tone_440hz_20s.flac", 440}, {"t-remote-1000", "tone_1000hz_20s.flac", 1000}};
    auto tracks = nlohmann::json::array();
    auto audio = nlohmann::json::object();
    for (const auto& tone : tones) {
      tracks.push_back({{"id", tone.id},
                        {"title", std::to_string(tone.hz) + " Hz"},
                        {"artist", "Yosk Test Tones"},
                        {"album", "Tones"},
                        {"durationMs", 20'000}});
      audio[tone.id] = {{"file", tone.file}};
    }
    auto devices = nlohmann::json::array();
    auto tokens = nlohmann::json::object();
    for (const auto& p : kRemotePlayers) {
      devices.push_back({{"id", p.deviceId},
                         {"zoneId", std::string("zone-") + p.deviceId},
                         {"name", std::string("Player ") + p.deviceId},
                         {"platform", "windows"},
                         {"status", "DEVICE_STATUS_ACTIVE"}});
      tokens[p.token] = p.deviceId;
    }
    control("seed", {{"devices", devices},
                     {"deviceTokens", tokens},
                     {"tracks", tracks},
                     {"channels",
                      {{{"id", kRemoteChannel},
                        {"name", "Remote tones"},
                        {"featured", true},
                        {"saved", true},
                        {"trackCount", tracks.size()}}}},
                     {"channelTracks", {{kRemoteChannel, tracks}}},
                     {"audio", audio}});
  }

  static DeviceScopedCredential credentialOf(const RemotePlayer& p) {
    return DeviceScopedCredential(
        DeviceProvisioningMetadata(p.deviceId, std::string("zone-") + p.deviceId, std::string("Bar ") + p.deviceId,
                                   kBranchId, "Centre", std::string("Player ") + p.deviceId, "windows", "active",
                                   kCustomerId, "Cafe Lotus", 3),
        p.token);
  }

  static DeviceRuntimeDescriptor descriptorOf(const RemotePlayer& p) {
    return DeviceRuntimeDescriptor({
        .generation = 1,
        .hostId = kHostId,
        .deviceId = p.deviceId,
        .zoneId = std::string("zone-") + p.deviceId,
        .deviceName = std::string("Player ") + p.deviceId,
        .zoneName = std::string("Bar ") + p.deviceId,
        .branchId = kBranchId,
        .branchName = "Centre",
        .platform = "windows",
        .customerContext = VerifiedCustomerContext(kCustomerId, "Cafe Lotus", 1'700'000'000'000),
        .namespaceReferences = DeviceNamespaceReferences::forNewDevice(p.deviceId),
        .status = DeviceRuntimeStatus::active,
    });
  }

  // The host-wide objects every player container shares.
  std::vector<di::Override> hostOverrides() {
    std::vector<di::Override> overrides{
        storage::sharedPreferencesProvider.overrideWithValue(prefs_),
        logging::appLoggerProvider.overrideWithValue(logger_),
        player::cache::contentKeyVaultProvider.overrideWithValue(vault_),
        player::cache::trackCacheManagerProvider.overrideWithValue(cache_),
        player::cache::trackTransferCoordinatorProvider.overrideWithValue(coordinator_),
        platform::audioOutputPlatformProvider.overrideWithValue(
            std::static_pointer_cast<platform::AudioOutputPlatform>(output_)),
        gateway::deviceHeartbeatIntervalProvider.overrideWithValue(kHeartbeat),
    };
    if (auto reporter = playReporterOverride()) overrides.push_back(std::move(*reporter));
    for (auto& o : moreHostOverrides()) overrides.push_back(std::move(o));
    return overrides;
  }

 protected:
  // Where every player's plays go; none means the player's own reporting service.
  virtual std::optional<di::Override> playReporterOverride() { return std::nullopt; }
  // Further objects every player container shares (a test's clock, for one).
  virtual std::vector<di::Override> moreHostOverrides() { return {}; }

  std::shared_ptr<storage::SharedPreferences> prefs_;
  std::shared_ptr<SecureDeviceCredentialSink> credentials_ = std::make_shared<SecureDeviceCredentialSink>(secrets_);
  std::shared_ptr<OutputRoutingStore> routing_ = std::make_shared<OutputRoutingStore>();
  std::shared_ptr<player::YoskAudioHandler> media_ =
      std::make_shared<player::YoskAudioHandler>(std::make_shared<player::NoOpMediaSessionService>());
  std::shared_ptr<player::testing::FakeOutputPlatform> output_ = std::make_shared<player::testing::FakeOutputPlatform>();
  std::unique_ptr<DeviceRuntimeFactory> factory_;
  std::unique_ptr<HostServices> services_;
  std::vector<std::shared_ptr<DeviceRuntime>> runtimes_;

  // The host's end of the keep-awake channel that each remote-controlled player asks.
  gateway::testing::KeepAwakeHost keepAwake_{loop_};
};

}  // namespace yosk::playback_host::testing
