/*
 * Runs one player's whole runtime, with its remote-control link, against a scripted transport and
 * checks what the service would receive and what the fakes were asked to do. startPlayer collects
 * the provider overrides and then listens on the link's provider, which builds the link; connect
 * and send put frames into the newest Subscribe stream, and time moves only when a test advances
 * the loop. The fakes write into one shared log, so the order of calls across ports can be
 * compared. The take helpers and dispatchLog empty what they return, so a check sees only what
 * happened since the last one. Cases without the fixture test the pure functions and the follow-up
 * state of schedule slots through tables.
 */
#include "features/gateway/application/device_control.h"

#include <gtest/gtest.h>

#include "core/async/testing/recorder.h"
#include "features/gateway/application/gateway_providers.h"
#include "features/gateway/application/live_log_providers.h"
#include "features/gateway/application/testing/remote_control_fakes.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/application/playback_options_controller.h"
#include "features/player/application/testing/now_playing_rig.h"
#include "features/player/application/volume_controller.h"
#include "gen/testing/fake_transport.h"
#include "gen/timestamps.h"

namespace yosk::gateway {
namespace {

namespace v1 = music::v1;
using namespace std::chrono_literals;
using player::PlaybackIntent;
using player::VenueLoopMode;
using rpc::testing::FakeTransport;
using testing::EventLog;

// The default origin is the customer's, which is neither the schedule's nor support's, so a
// command built without an origin takes the plain route: no queue, no armed slot and no wait for a
// reconcile, unless its type is a support session type.
v1::DeviceCommand command(v1::CommandType type, v1::CommandOrigin origin = v1::COMMAND_ORIGIN_CUSTOMER_ADMIN) {
  v1::DeviceCommand c;
  c.set_type(type);
  c.set_origin(origin);
  return c;
}

// Loop and shuffle are both filled in whatever the paths say, so a test can send a value that the
// mask does not name and check that it is ignored. With no paths the mask is still created,
// because mutable_ access sets the submessage; that is how an empty mask differs from no mask. The
// command is taken by value, so a shared base stays unchanged.
v1::DeviceCommand withMode(v1::DeviceCommand c, v1::LoopMode loop, bool shuffle, std::vector<std::string> paths) {
  c.mutable_play_mode()->set_loop(loop);
  c.mutable_play_mode()->set_shuffle(shuffle);
  auto* mask = c.mutable_play_mode_update_mask();
  for (auto& p : paths) mask->add_paths(p);
  return c;
}

// A player's runtime with its remote-control link over a real GatewayClient
// on a scripted transport: what it publishes is what the service receives.
class DeviceControlTest : public player::testing::NowPlayingRig {
 protected:
  // The order matters: the subscription goes before the container it points into, and the
  // container goes before the calls are answered, so that the loops below also meet calls which
  // the disposal leaves open.
  ~DeviceControlTest() override {
    control = {};
    container.reset();
    // The service ends the streams it opened, so that no read is left waiting.
    for (const auto& c : subscribes()) {
      if (c->streamAnswer.isCompleted()) c->messages.close();
    }
    // Every unary call still open gets an empty answer (consent reports included).
    for (const auto& c : gateway->calls()) {
      if (c->method->kind == rpc::MethodKind::unary && !c->unaryAnswer.isCompleted()) c->reply("");
    }
    // Lets the continuations of these answers run now, while the fakes and the log still exist;
    // the fixture's members are destroyed only after this body.
    loop.runUntilIdle();
  }

  // Starts the player with that token and its link.
  void startPlayer(std::optional<std::string> token = "dt-1") {
    // The token must be in the store before start(), so that the link finds it when it is built.
    // With nullopt the player starts unpaired.
    tokens->token = std::move(token);
    // Assigned and not appended, so a test that starts several players in turn begins each time
    // from moreOverrides alone and does not pile up the overrides of the last start.
    extraOverrides = moreOverrides;
    // The casts here and below give each provider the interface type it holds, while the fixture
    // keeps its own pointer to the fake to script it and read it back.
    extraOverrides.push_back(network::deviceGatewayServiceClientProvider.overrideWithValue(
        std::static_pointer_cast<rpc::Transport>(gateway)));
    extraOverrides.push_back(
        network::deviceTokenStoreProvider.overrideWithValue(std::static_pointer_cast<network::DeviceTokenStore>(tokens)));
    // Without the ports their providers keep their defaults, and the dispatch then reports the
    // matching commands as not available on this device.
    if (withPorts) {
      extraOverrides.push_back(remoteSchedulePortProvider.overrideWithValue(
          std::static_pointer_cast<RemoteSchedulePort>(schedule)));
      extraOverrides.push_back(
          remoteStationPortProvider.overrideWithValue(std::static_pointer_cast<RemoteStationPort>(stations)));
      extraOverrides.push_back(remoteDiagnosticsPortProvider.overrideWithValue(
          std::static_pointer_cast<RemoteDiagnosticsPort>(diagnostics)));
      extraOverrides.push_back(
          remoteHealthPortProvider.overrideWithValue(std::static_pointer_cast<RemoteHealthPort>(health)));
    }
    // A real session, made anew for each start, whose publishes are answered at once with success.
    // What a test reads from isRunning() therefore comes from the commands and the teardown. The
    // logger is fetched through the last callback when it is needed, not captured here.
    liveLog = std::make_shared<LiveLogSession>(
        logging::LogProvenance::device("host-1", "dev-1"), std::nullopt,
        [](const std::vector<v1::LogLine>&, std::int32_t) {
          return async::Future<GatewayLogPublishResult>::value({true, true});
        },
        [] { return true; }, [](const std::string&) { return true; }, [this] { return logger; });
    extraOverrides.push_back(liveLogSessionProvider.overrideWithValue(liveLog));
    extraOverrides.push_back(
        logging::telemetryDeviceProvenanceProvider.overrideWithValue(logging::LogProvenance::device("host-1", "dev-1")));
    // Off by default, because with a support port the build and each connection start a reconcile
    // that stays open until the test completes it, and support commands wait for that.
    if (withSupport) {
      extraOverrides.push_back(
          remoteSupportPortProvider.overrideWithValue(std::static_pointer_cast<RemoteSupportPort>(support)));
    }
    // The first tracks tell the commands apart: from ch-1 a skip leads from t1 to t2, and a change
    // to ch-2 leads to u1.
    repository->add(player::testing::channel("ch-1", {"t1", "t2", "t3"}));
    repository->add(player::testing::channel("ch-2", {"u1", "u2"}));
    start();
    // Listening is what builds the link, so this comes after start(). The subscription is kept in
    // control for the life of the player; a test that starts another player drops it first.
    control = container->listen(deviceControlProvider, [this](const auto&, const RemoteControlState& s) {
      remoteStates.push_back(s);
    });
    loop.runUntilIdle();
  }
  // Plays ch-1 and lets the service see the connection.
  void startPlaying() {
    // Playing comes before the connection, and all that both caused is then drained: published
    // states, fake calls and log records. A test's first take thus shows only its own doing. The
    // keep-awake requests are not drained here.
    startPlayer();
    playing(repository->channels["ch-1"]);
    connect();
    takePublishes();
    log->clear();
    sink->records.clear();
  }
  std::shared_ptr<DeviceControl> deviceControl() { return container->read(deviceControlProvider.notifier()); }

  // Compares the addresses of the method descriptions, so the argument must be the service's own
  // info object; an equal copy would match nothing. The result keeps the order of the transport's
  // list, on which takePublishes relies.
  std::vector<std::shared_ptr<FakeTransport::Call>> callsOf(const rpc::MethodInfo& method) const {
    std::vector<std::shared_ptr<FakeTransport::Call>> out;
    for (const auto& c : gateway->calls()) {
      if (c->method == &method) out.push_back(c);
    }
    return out;
  }
  std::vector<std::shared_ptr<FakeTransport::Call>> subscribes() const {
    return callsOf(v1::DeviceGatewayService::Subscribe.info);
  }
  // The states the service received since the last take.
  std::vector<v1::DeviceState> takePublishes() {
    // publishesSeen counts the publish calls already handed out, over the whole life of the
    // fixture. With 3 seen and 5 in the list, the calls at index 3 and 4 are returned and the
    // count becomes 5. Taking also answers every publish still open, so it acts as the service as
    // well as reading.
    std::vector<v1::DeviceState> out;
    const auto calls = callsOf(v1::DeviceGatewayService::PublishState.info);
    for (std::size_t i = publishesSeen; i < calls.size(); ++i) {
      v1::PublishStateRequest request;
      EXPECT_TRUE(request.ParseFromString(calls[i]->request));
      out.push_back(request.state());
    }
    publishesSeen = calls.size();
    answerPublishes();
    return out;
  }
  void answerPublishes() {
    for (const auto& c : callsOf(v1::DeviceGatewayService::PublishState.info)) {
      // Answered calls stay in the transport's list and are met again on every pass, hence the
      // check before the reply.
      if (!c->unaryAnswer.isCompleted()) c->reply(v1::PublishStateResponse().SerializeAsString());
    }
  }
  // The first frame of a connection: a keepalive.
  void connect() {
    // Needs a player started with a token: without one there is no stream, and back() of an empty
    // vector is undefined. After a reconnect the newest stream is the live one, so older streams
    // are left alone.
    subscribes().back()->open();
    subscribes().back()->messages.add(v1::SubscribeResponse().SerializeAsString());
    loop.runUntilIdle();
  }
  void send(const v1::DeviceCommand& c) {
    // Needs an earlier connect(), since it does not open the stream. On return, a command that
    // waits for nothing has finished; one that waits for a promise held by a test is still pending
    // and completes in a later run of the loop.
    v1::SubscribeResponse frame;
    *frame.mutable_command() = c;
    subscribes().back()->messages.add(frame.SerializeAsString());
    loop.runUntilIdle();
  }
  // Exchanges the contents and not the pointer, because the fakes hold the same vector and must go
  // on writing into it.
  std::vector<std::string> takeLog() { return std::exchange(*log, {}); }
  // Each entry is the level's label and the message, such as "W remote SET_STATION failed". The
  // records of other tags are left out of the result but cleared along with the rest.
  std::vector<std::string> dispatchLog() {
    std::vector<std::string> out;
    for (const auto& r : sink->records) {
      if (r.tag == kDispatchLogTag) out.push_back(std::string(logging::logLevelLabel(r.level)) + " " + r.message);
    }
    sink->records.clear();
    return out;
  }
  // Goes through the controller and not through the store's field, so that the running link learns
  // of the change. startPlayer may write the field directly because nothing is listening yet.
  void saveToken(const std::string& token) {
    auto saving = container->read(network::deviceTokenControllerProvider.notifier())->save(token);
    loop.runUntilIdle();
  }
  void clearToken() {
    auto clearing = container->read(network::deviceTokenControllerProvider.notifier())->clear();
    loop.runUntilIdle();
  }
  player::PlayerVolume volume() { return container->read(player::volumeControllerProvider); }
  player::PlayerPlaybackOptions options() { return container->read(player::playerPlaybackOptionsProvider); }

  testing::KeepAwakeHost keepAwake{loop};
  std::shared_ptr<FakeTransport> gateway = std::make_shared<FakeTransport>();
  std::shared_ptr<testing::MemoryTokenStore> tokens = std::make_shared<testing::MemoryTokenStore>();
  // One log for all the port fakes, which makes the order between different ports visible. It has
  // to stay declared above them: members are built in declaration order, and each fake takes this
  // pointer in its initialiser.
  EventLog log = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<testing::FakeSchedulePort> schedule = std::make_shared<testing::FakeSchedulePort>(log);
  std::shared_ptr<testing::FakeStationPort> stations = std::make_shared<testing::FakeStationPort>(log);
  std::shared_ptr<testing::FakeDiagnosticsPort> diagnostics = std::make_shared<testing::FakeDiagnosticsPort>(log);
  std::shared_ptr<testing::FakeHealthPort> health = std::make_shared<testing::FakeHealthPort>(log);
  std::shared_ptr<testing::FakeSupportPort> support = std::make_shared<testing::FakeSupportPort>(log);
  std::shared_ptr<LiveLogSession> liveLog;
  // Added to the player's overrides by startPlayer().
  std::vector<di::Override> moreOverrides;
  // This flag and the next are read only by startPlayer, so a test has to set them before the
  // start.
  bool withPorts = true;
  bool withSupport = false;
  di::ProviderSubscription control;
  std::vector<RemoteControlState> remoteStates;
  std::size_t publishesSeen = 0;
};

// --- The link follows the device token ---

TEST_F(DeviceControlTest, WithoutATokenNothingRunsAndSavingOneOpensTheLinkUntilItIsCleared) {
  startPlayer(std::nullopt);
  // A running heartbeat would have published twice in this time, at 15 s and at 30 s.
  loop.advance(31s);
  EXPECT_TRUE(subscribes().empty());
  EXPECT_TRUE(takePublishes().empty());
  // A player that starts unpaired still sends one explicit off, even though it never asked for on.
  EXPECT_EQ(keepAwake.take(), (std::vector<std::string>{"dev-1 off"}));
  EXPECT_FALSE(deviceControl()->isActive());

  saveToken("dt-1");
  EXPECT_EQ(subscribes().size(), 1u);
  EXPECT_EQ(keepAwake.take(), (std::vector<std::string>{"dev-1 on"}));
  auto first = takePublishes();
  ASSERT_EQ(first.size(), 1u) << "the first state goes out at once";
  EXPECT_EQ(first[0].app_version(), "0.17.1");
  EXPECT_EQ(first[0].client_instance_id(), container->read(gatewayClientProvider)->clientInstanceId());
  // The steps of 14 999 ms and 1 ms pin the interval to exactly 15 000 ms after the first state:
  // nothing one millisecond early, and one state on time.
  loop.advance(14'999ms);
  EXPECT_TRUE(takePublishes().empty());
  loop.advance(1ms);
  EXPECT_EQ(takePublishes().size(), 1u) << "heartbeat, although nothing changed";
  loop.advance(15s);
  EXPECT_EQ(takePublishes().size(), 1u);

  clearToken();
  EXPECT_EQ(keepAwake.take(), (std::vector<std::string>{"dev-1 off"}));
  EXPECT_TRUE(subscribes().back()->options.signal.aborted()) << "the stream is closed";
  // The aborted stream remains in the transport's list, so a reopened one shows only as a larger
  // count. The 60 s that follow also span four heartbeat intervals.
  const auto opened = subscribes().size();
  loop.advance(60s);
  EXPECT_TRUE(takePublishes().empty());
  EXPECT_EQ(subscribes().size(), opened) << "and not reopened";
}

// A second player in the same process, with just enough of a runtime for its link.
class IdleNowPlaying : public player::NowPlayingNotifier {
 public:
  // Settles at once without a track, which spares the second runtime a channel repository and a
  // working engine.
  async::Future<player::NowPlaying> build() override { return async::Future<player::NowPlaying>::value({}); }
};

// Both runtimes reach the same keep-awake host, so its list holds the requests of both players,
// told apart by the id in front. A release that ignored the id would end the request of the player
// that is still paired.
TEST_F(DeviceControlTest, EachPlayerAsksAndReleasesTheKeepAwakeUnderItsOwnId) {
  auto otherGateway = std::make_shared<FakeTransport>();
  auto otherTokens = std::make_shared<testing::MemoryTokenStore>("dt-2");
  auto other = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
      logging::deviceRuntimeLoggerProvider.overrideWithValue(
          logger->scoped(logging::LogProvenance::device("host-1", "dev-2"))),
      logging::telemetryDeviceProvenanceProvider.overrideWithValue(logging::LogProvenance::device("host-1", "dev-2")),
      storage::sharedPreferencesProvider.overrideWithValue(prefs),
      storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::optional<std::string>("dev-2")),
      network::deviceGatewayServiceClientProvider.overrideWithValue(std::static_pointer_cast<rpc::Transport>(otherGateway)),
      network::deviceTokenStoreProvider.overrideWithValue(std::static_pointer_cast<network::DeviceTokenStore>(otherTokens)),
      player::audioEngineProvider.overrideWith([](di::Ref) {
        // Nothing completes this promise, so the second player's engine stays unready for the
        // whole test; its link has to open and close without one.
        return async::Promise<std::shared_ptr<player::PlaybackEngine>>().future();
      }),
      player::nowPlayingNotifierProvider.overrideWith([] { return std::make_shared<IdleNowPlaying>(); }),
  });
  auto otherControl = other->listen(deviceControlProvider, [](const auto&, const auto&) {});
  loop.runUntilIdle();
  EXPECT_EQ(keepAwake.take(), (std::vector<std::string>{"dev-2 on"}));

  startPlayer();
  EXPECT_EQ(keepAwake.take(), (std::vector<std::string>{"dev-1 on"}));
  clearToken();
  EXPECT_EQ(keepAwake.take(), (std::vector<std::string>{"dev-1 off"})) << "the other player's request stays";

  // A runtime that goes while paired releases its request too.
  otherControl = {};
  other.reset();
  // takePublishes serves only the fixture's own gateway, so the other player's publishes are
  // answered here, and the teardown is not left waiting for them. None of them was answered
  // before, which is why no check for a completed answer is needed.
  for (const auto& c : otherGateway->calls()) {
    if (c->method == &v1::DeviceGatewayService::PublishState.info) c->reply(v1::PublishStateResponse().SerializeAsString());
  }
  loop.runUntilIdle();
  EXPECT_EQ(keepAwake.take(), (std::vector<std::string>{"dev-2 off"}));
}

// --- What is published, and when ---

TEST_F(DeviceControlTest, OnlyMaterialChangesPublishAtOnceAndAPositionTickWaitsForTheHeartbeat) {
  startPlaying();  // the last heartbeat went out at 0 s
  for (int second = 1; second <= 5; ++second) {
    engine->emitPosition(std::chrono::seconds(second));
    loop.advance(1s);
  }
  EXPECT_TRUE(takePublishes().empty()) << "position alone is not material";
  // The 5 s of ticks and these 10 s make 15 s since the last heartbeat, so exactly one is due. It
  // carries the position of the last tick, 5 s, as 5000 ms.
  loop.advance(10s);
  auto heartbeat = takePublishes();
  ASSERT_EQ(heartbeat.size(), 1u);
  EXPECT_EQ(heartbeat[0].position_ms(), 5000);
  EXPECT_TRUE(heartbeat[0].playing());

  // No time is advanced for the pause or for the station change below, so a state that arrives
  // cannot come from the heartbeat timer.
  notifier()->pause();
  loop.runUntilIdle();
  auto paused = takePublishes();
  ASSERT_EQ(paused.size(), 1u);
  EXPECT_FALSE(paused[0].playing());
  EXPECT_EQ(paused[0].track_id(), "t1");
  EXPECT_EQ(paused[0].channel_id(), "ch-1");

  // A station change publishes at once; a stop empties the station fields.
  stations->set({.stationId = "st-1", .stationVersion = 4, .blockId = "b-1", .chainLocalDate = "2026-12-28", .stopReason = std::nullopt});
  loop.runUntilIdle();
  auto station = takePublishes();
  ASSERT_EQ(station.size(), 1u);
  EXPECT_EQ(station[0].station_id(), "st-1");
  EXPECT_EQ(station[0].station_version(), 4);
}

TEST_F(DeviceControlTest, AVolumeDragPublishesOnceHalfASecondAfterItsLastChange) {
  startPlaying();
  loop.advance(1s);
  // Sets 20, 23, 26 and so on up to 80, one step every 100 ms from 1.0 s to 3.0 s. Every gap is
  // shorter than the 500 ms debounce, so each change starts the wait again and none of the values
  // in between is published.
  for (int step = 0; step <= 20; ++step) {
    auto setting = container->read(player::volumeControllerProvider.notifier())->setLevel(20 + step * 3);
    loop.advance(100ms);
  }
  // The last change came at 3.0 s.
  loop.advance(399ms);
  // The loop's last step had already let 100 ms pass, so this is 499 ms after the last change, one
  // millisecond before the state is due.
  EXPECT_TRUE(takePublishes().empty());
  loop.advance(1ms);
  auto states = takePublishes();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].volume(), 80) << "the engine's volume at that moment";
  // This ends at 8.5 s, well before the 15 s heartbeat, so any state found here would be a second
  // publish of the drag.
  loop.advance(5s);
  EXPECT_TRUE(takePublishes().empty());
}

TEST_F(DeviceControlTest, APlayerWhoseEngineIsNotReadyReportsFullVolume) {
  // Has to happen before the start, so that the runtime comes up without an engine whose volume
  // could be read.
  engine = nullptr;
  startPlayer();
  auto states = takePublishes();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].volume(), 100);
  EXPECT_FALSE(states[0].playing());
}

// Each case checks the fields that its own inputs decide; the checks in the loop below hold for
// every case, whatever its inputs.
TEST(BuildDeviceState, FillsEveryFieldFromWhatThePlayerReads) {
  const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1'766'900'000));
  player::NowPlaying playing;
  playing.track = player::testing::track("t9", "ch-3");
  // This is 12 345.999 ms. The state must report 12 345, while rounding to the nearest millisecond
  // would give 12 346.
  playing.position = std::chrono::microseconds(12'345'999);
  playing.intent = PlaybackIntent::playing;
  player::NowPlaying pausedWithoutTrack;
  const StationPlaybackState station{.stationId = "st-1", .stationVersion = 7, .blockId = "b-2",
                                     .chainLocalDate = "2026-12-28", .stopReason = std::nullopt};
  // Keeps the id, version, block and date of the running station and adds only the stop reason, so
  // the empty fields expected of this case can come from nothing but the reason.
  auto stopped = station;
  stopped.stopReason = "ended";
  struct Case {
    const char* name;
    std::string clientId;
    // Null stands for a now-playing state that has not settled. Otherwise it points to one of the
    // locals above, which outlive the table.
    const player::NowPlaying* settled;
    player::PlayerPlaybackOptions options;
    StationPlaybackState station;
    SupportStateView support;
    int volume;
    std::function<void(const v1::DeviceState&)> check;
  };
  const std::vector<Case> cases = {
      {"not settled", "cid", nullptr, {}, {}, {}, 100,
       [](const v1::DeviceState& s) {
         EXPECT_EQ(s.track_id(), "");
         EXPECT_EQ(s.track_title(), "");
         EXPECT_FALSE(s.playing());
         EXPECT_EQ(s.position_ms(), 0);
         EXPECT_EQ(s.volume(), 100);
         // Default options are reported as loop ALL, and a default support view as ENDED without a
         // session id.
         EXPECT_EQ(s.play_mode().loop(), v1::LOOP_MODE_ALL);
         EXPECT_EQ(s.support_session_state(), v1::SUPPORT_SESSION_STATE_ENDED);
         EXPECT_EQ(s.active_support_session_id(), "");
       }},
      {"playing, position floored to milliseconds", "cid", &playing,
       {.loopMode = VenueLoopMode::one, .shuffleEnabled = true}, station, {}, 35,
       [](const v1::DeviceState& s) {
         EXPECT_EQ(s.track_id(), "t9");
         EXPECT_EQ(s.track_title(), "Title t9");
         EXPECT_TRUE(s.playing());
         EXPECT_EQ(s.position_ms(), 12'345);
         EXPECT_EQ(s.play_mode().loop(), v1::LOOP_MODE_ONE);
         EXPECT_TRUE(s.play_mode().shuffle());
         EXPECT_EQ(s.station_id(), "st-1");
         EXPECT_EQ(s.station_version(), 7);
         EXPECT_EQ(s.station_block_id(), "b-2");
         EXPECT_EQ(s.station_local_date(), "2026-12-28");
       }},
      {"paused without a track", "cid", &pausedWithoutTrack, {.loopMode = VenueLoopMode::off}, {}, {}, 0,
       [](const v1::DeviceState& s) {
         EXPECT_EQ(s.track_id(), "");
         EXPECT_FALSE(s.playing());
         EXPECT_EQ(s.play_mode().loop(), v1::LOOP_MODE_OFF);
       }},
      {"a stopped station reports nothing of it", "cid", nullptr, {}, stopped, {}, 50,
       [](const v1::DeviceState& s) {
         EXPECT_EQ(s.station_id(), "");
         EXPECT_EQ(s.station_version(), 0);
         EXPECT_EQ(s.station_block_id(), "");
         EXPECT_EQ(s.station_local_date(), "");
       }},
      {"an active support lease", "cid", nullptr, {}, {},
       {.phase = SupportPhase::active, .sessionId = "ss-1", .leaseSessionId = "ss-1"}, 50,
       [](const v1::DeviceState& s) {
         EXPECT_EQ(s.active_support_session_id(), "ss-1");
         EXPECT_EQ(s.support_session_state(), v1::SUPPORT_SESSION_STATE_ACTIVE);
       }},
      {"restoring without a lease", "cid", nullptr, {}, {},
       {.phase = SupportPhase::restoring, .sessionId = "ss-1", .leaseSessionId = std::nullopt}, 50,
       [](const v1::DeviceState& s) {
         // The view does name session ss-1, but the reported id follows the lease, which is absent
         // here. In the case before, both are set and the id is reported.
         EXPECT_EQ(s.active_support_session_id(), "");
         EXPECT_EQ(s.support_session_state(), v1::SUPPORT_SESSION_STATE_RESTORING);
       }},
      {"no client instance id: no support sessions", "", nullptr, {}, {}, {.phase = SupportPhase::pending, .sessionId = std::nullopt, .leaseSessionId = std::nullopt}, 50,
       [](const v1::DeviceState& s) {
         // Without a client instance id the player does not offer support sessions, yet the phase
         // is still reported as it is.
         EXPECT_FALSE(s.supports_support_sessions());
         EXPECT_EQ(s.support_session_state(), v1::SUPPORT_SESSION_STATE_PENDING);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = buildDeviceState(c.clientId, "ch-now", c.settled, c.options, at, c.station, c.support, c.volume);
    EXPECT_EQ(s.device_id(), "");
    EXPECT_EQ(s.channel_id(), "ch-now");
    EXPECT_FALSE(s.offline());
    // The system clock can be finer than the microseconds of the converted timestamp, so the
    // expected time is floored to the same unit before the two are compared.
    EXPECT_EQ(v1::toDateTime(s.reported_at()), std::chrono::floor<std::chrono::microseconds>(at));
    EXPECT_EQ(s.app_version(), "0.17.1");
    EXPECT_EQ(s.client_instance_id(), c.clientId);
    EXPECT_EQ(s.supports_support_sessions(), !c.clientId.empty());
    EXPECT_TRUE(s.supports_partial_play_mode());
    c.check(s);
  }
  // 55.5 percent goes up to 56. The 12.5 below tells two rules apart: halves away from zero give
  // 13, halves to the even number would give 12.
  EXPECT_EQ(volumePercentOf(0.555), 56);
  EXPECT_EQ(volumePercentOf(0.125), 13) << "halves away from zero";
  EXPECT_EQ(volumePercentOf(0.0), 0);
}

// This comparison separates a change that goes out at once from one that waits for the heartbeat.
// Each row changes a single field in a fresh copy of the base, to a value the base does not have;
// a row that repeated the base's value would prove nothing about a material field.
TEST(BuildDeviceState, OnlyMaterialFieldsMakeAStateNew) {
  v1::DeviceState base;
  base.set_channel_id("ch-1");
  base.set_track_id("t1");
  base.set_volume(50);
  base.set_client_instance_id("cid");
  // The very first state therefore counts as new, even if all its fields were at their defaults.
  EXPECT_FALSE(DeviceControl::isSameMaterial(std::nullopt, base)) << "nothing published yet";
  EXPECT_TRUE(DeviceControl::isSameMaterial(base, base));
  struct Case {
    const char* field;
    std::function<void(v1::DeviceState&)> change;
    bool material;
  };
  const std::vector<Case> cases = {
      {"channelId", [](auto& s) { s.set_channel_id("ch-2"); }, true},
      {"trackId", [](auto& s) { s.set_track_id("t2"); }, true},
      {"playing", [](auto& s) { s.set_playing(true); }, true},
      {"volume", [](auto& s) { s.set_volume(51); }, true},
      {"offline", [](auto& s) { s.set_offline(true); }, true},
      {"loop", [](auto& s) { s.mutable_play_mode()->set_loop(v1::LOOP_MODE_ONE); }, true},
      {"shuffle", [](auto& s) { s.mutable_play_mode()->set_shuffle(true); }, true},
      {"stationId", [](auto& s) { s.set_station_id("st"); }, true},
      {"stationVersion", [](auto& s) { s.set_station_version(2); }, true},
      {"stationLocalDate", [](auto& s) { s.set_station_local_date("2026-12-29"); }, true},
      {"supportsSupportSessions", [](auto& s) { s.set_supports_support_sessions(true); }, true},
      {"supportsPartialPlayMode", [](auto& s) { s.set_supports_partial_play_mode(true); }, true},
      {"clientInstanceId", [](auto& s) { s.set_client_instance_id("other"); }, true},
      {"activeSupportSessionId", [](auto& s) { s.set_active_support_session_id("ss"); }, true},
      {"supportSessionState", [](auto& s) { s.set_support_session_state(v1::SUPPORT_SESSION_STATE_ACTIVE); }, true},
      {"positionMs", [](auto& s) { s.set_position_ms(9000); }, false},
      {"reportedAt", [](auto& s) { s.mutable_reported_at()->set_seconds(99); }, false},
      {"appVersion", [](auto& s) { s.set_app_version("0.18.0"); }, false},
      {"stationBlockId", [](auto& s) { s.set_station_block_id("b-9"); }, false},
      {"trackTitle", [](auto& s) { s.set_track_title("Other"); }, false},
  };
  for (const auto& c : cases) {
    auto next = base;
    c.change(next);
    EXPECT_EQ(DeviceControl::isSameMaterial(base, next), !c.material) << c.field;
  }
}

// --- Teardown ---

TEST_F(DeviceControlTest, TheTeardownStopsEverythingAtOnceAndKeepsAPairedSessionForTheNextStart) {
  withSupport = true;
  startPlayer();
  // Completes the reconcile that the build started; the connection that follows starts another
  // one.
  support->reconciles.back().complete(true);
  connect();
  support->current = {.phase = SupportPhase::active, .sessionId = "ss-1", .leaseSessionId = "ss-1"};
  takePublishes();
  takeLog();
  keepAwake.take();
  // The temporary log carries the same session id as the active support session, which ties it to
  // the session that the teardown finds.
  liveLog->startTemporary(60s, "ss-1");
  // Without this check the later expectation that the log has stopped would also pass if it had
  // never run.
  ASSERT_TRUE(liveLog->isTemporarySession("ss-1"));

  auto closing = deviceControl()->closeRuntimeStreams();
  // Read before the loop runs again, so the abort has to happen inside the call itself and not in
  // a later step of the teardown.
  EXPECT_TRUE(subscribes().back()->options.signal.aborted()) << "the stream stops at once";
  loop.runUntilIdle();
  EXPECT_TRUE(closing.isCompleted());
  EXPECT_FALSE(closing.hasError()) << "the failed purge is ignored";
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"support close admission", "support drain", "health purge ss-1"}))
      << "the session stays while the token does";
  EXPECT_FALSE(liveLog->isRunning()) << "its temporary live log is stopped";
  EXPECT_EQ(keepAwake.take(), (std::vector<std::string>{"dev-1 off"}));
  EXPECT_TRUE(deviceControl()->closeRuntimeStreams().isSameAs(closing)) << "later calls get the same teardown";
  loop.advance(30s);
  EXPECT_TRUE(takePublishes().empty()) << "no heartbeat after the teardown";
  // A state change after the teardown publishes nothing either.
  notifier()->pause();
  loop.runUntilIdle();
  EXPECT_TRUE(takePublishes().empty());
}

TEST_F(DeviceControlTest, LosingTheTokenEndsAnActiveSupportSessionWithoutRestoringItsPlayback) {
  withSupport = true;
  startPlayer();
  support->reconciles.back().complete(true);
  support->current = {.phase = SupportPhase::active, .sessionId = "ss-1", .leaseSessionId = "ss-1"};
  takeLog();
  clearToken();
  // The first three steps are the same as when the token stays. Losing the token adds the end of
  // the session and then the discard, in that order, and no step that restores.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"support close admission", "support drain", "health purge ss-1",
                                                 "support end ss-1", "support discard ss-1"}));
}

TEST_F(DeviceControlTest, ALinkWhoseBuildFailsLeavesNothingRunningAndReleasesTheKeepAwake) {
  // Declared before the start, so that it is in place when the build fails and the errors land in
  // its list.
  async::testing::UncaughtTrap trap;
  // Must be added before startPlayer, which copies this list into the player's overrides.
  moreOverrides.push_back(gatewayClientProvider.overrideWith([](di::Ref) -> std::shared_ptr<GatewayClient> {
    throw StateError("no gateway here");
  }));
  startPlayer();
  // The gateway's provider and the link's both hold the failure.
  EXPECT_EQ(trap.errors, (std::vector<std::string>{"no gateway here", "no gateway here"}));
  // The request is made before the gateway client is read, so the failure finds it already sent
  // and has to take it back.
  EXPECT_EQ(keepAwake.take(), (std::vector<std::string>{"dev-1 on", "dev-1 off"}));
  loop.advance(30s);
  EXPECT_TRUE(subscribes().empty());
  EXPECT_TRUE(takePublishes().empty());
}

TEST_F(DeviceControlTest, TheFirstFrameOfEveryConnectionRunsTheReconnectStepsInOrder) {
  withSupport = true;
  startPlayer();
  takeLog();
  // The start itself may already have reported the consent, so the test compares the count with
  // this one and not with a fixed number.
  const auto reportsBefore = callsOf(v1::DeviceGatewayService::ReportDeviceTelemetryConsent.info).size();
  connect();
  EXPECT_EQ(callsOf(v1::DeviceGatewayService::ReportDeviceTelemetryConsent.info).size(), reportsBefore + 1)
      << "the consent is reported on every connection";
  // The executor is closed and drained before the reconcile starts. The schedule and station steps
  // then follow although this test never completes the reconcile, so they depend on its start and
  // not on its result.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"support close admission", "support drain", "support reconcile",
                                                 "schedule refresh", "station reconcile", "station connectivity"}));
  EXPECT_EQ(support->reconciles.size(), 2u) << "the first of the build and the connection's own";
  send(command(v1::COMMAND_TYPE_SKIP));  // later frames of the connection run nothing of it
  EXPECT_EQ(takeLog(), std::vector<std::string>{});
}

// --- Dispatch ---

TEST_F(DeviceControlTest, EveryCommandTypeActsOnTheRealPlayer) {
  startPlaying();
  struct Row {
    const char* name;
    v1::DeviceCommand command;
    std::function<void()> check;
  };
  auto withChannel = [](v1::DeviceCommand c, std::string id) {
    c.set_channel_id(std::move(id));
    return c;
  };
  auto withVolume = [](v1::DeviceCommand c, int v) {
    c.set_volume(v);
    return c;
  };
  auto withReason = [](v1::DeviceCommand c, std::string r) {
    c.set_reason(std::move(r));
    return c;
  };
  // The version is 64 bits wide: one row sends 8 589 934 592, which is 2 to the power of 33 and
  // would become 0 if it were cut to 32 bits.
  auto withStation = [](v1::DeviceCommand c, std::string id, std::int64_t version) {
    c.set_station_id(std::move(id));
    c.set_station_version(version);
    return c;
  };
  // 60 seconds start the live log, and the row with 0 seconds stops the one that the row before it
  // started.
  auto withLiveLog = [](v1::DeviceCommand c, int seconds) {
    c.set_live_log_seconds(seconds);
    return c;
  };
  auto intent = [this] { return now().intent; };
  // The rows run in order on one player, and each starts from what the earlier ones left. The
  // shuffle row, for example, expects loop one to be kept from the loop row, and the play after
  // the takeover needs the pause that the takeover made. Moving or removing a row can change the
  // result of a later one.
  const std::vector<Row> rows = {
      {"PAUSE", command(v1::COMMAND_TYPE_PAUSE), [&] { EXPECT_EQ(intent(), PlaybackIntent::paused); }},
      {"PLAY", command(v1::COMMAND_TYPE_PLAY), [&] { EXPECT_EQ(intent(), PlaybackIntent::playing); }},
      {"SKIP", command(v1::COMMAND_TYPE_SKIP), [&] { EXPECT_EQ(currentId(), "t2"); }},
      {"SET_VOLUME", withVolume(command(v1::COMMAND_TYPE_SET_VOLUME), 30),
       [&] { EXPECT_DOUBLE_EQ(volume().level, 0.3); }},
      {"SET_CHANNEL", withChannel(command(v1::COMMAND_TYPE_SET_CHANNEL), "ch-2"),
       [&] {
         EXPECT_EQ(notifier()->currentChannelId(), "ch-2");
         EXPECT_EQ(currentId(), "u1");
       }},
      {"SET_MODE loop", withMode(command(v1::COMMAND_TYPE_SET_MODE), v1::LOOP_MODE_ONE, true, {"loop"}),
       [&] {
         EXPECT_EQ(options().loopMode, VenueLoopMode::one);
         EXPECT_FALSE(options().shuffleEnabled) << "shuffle is not in the mask";
       }},
      {"SET_MODE shuffle", withMode(command(v1::COMMAND_TYPE_SET_MODE), v1::LOOP_MODE_OFF, true, {"shuffle"}),
       [&] {
         EXPECT_TRUE(options().shuffleEnabled);
         EXPECT_EQ(options().loopMode, VenueLoopMode::one) << "loop is not in the mask";
       }},
      {"TAKEOVER", withReason(command(v1::COMMAND_TYPE_TAKEOVER), "Manager took over"),
       [&] {
         EXPECT_EQ(intent(), PlaybackIntent::paused);
         EXPECT_EQ(container->read(deviceControlProvider).takeoverReason, "Manager took over");
       }},
      {"PLAY after TAKEOVER", command(v1::COMMAND_TYPE_PLAY),
       [&] {
         EXPECT_EQ(intent(), PlaybackIntent::playing);
         EXPECT_EQ(container->read(deviceControlProvider).takeoverReason, "Manager took over") << "the notice stays";
       }},
      {"SCHEDULE_UPDATED", command(v1::COMMAND_TYPE_SCHEDULE_UPDATED),
       [&] { EXPECT_EQ(takeLog(), std::vector<std::string>{"schedule refresh"}); }},
      {"REQUEST_DIAGNOSTICS", command(v1::COMMAND_TYPE_REQUEST_DIAGNOSTICS),
       [&] { EXPECT_EQ(takeLog(), std::vector<std::string>{"diagnostics request"}); }},
      {"STATION_UPDATED", withStation(command(v1::COMMAND_TYPE_STATION_UPDATED), "st-1", 8'589'934'592),
       [&] { EXPECT_EQ(takeLog(), std::vector<std::string>{"station updated st-1 8589934592"}); }},
      {"SET_STATION", withStation(command(v1::COMMAND_TYPE_SET_STATION), "st-2", 0),
       [&] { EXPECT_EQ(takeLog(), std::vector<std::string>{"station play st-2"}); }},
      {"SET_LIVE_LOG", withLiveLog(command(v1::COMMAND_TYPE_SET_LIVE_LOG), 60),
       [&] { EXPECT_TRUE(liveLog->isRunning()); }},
      {"SET_LIVE_LOG 0", withLiveLog(command(v1::COMMAND_TYPE_SET_LIVE_LOG), 0),
       [&] { EXPECT_FALSE(liveLog->isRunning()); }},
      {"an unknown type", command(static_cast<v1::CommandType>(0)),
       [&] { EXPECT_EQ(takeLog(), std::vector<std::string>{}); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    send(row.command);
    row.check();
  }
  // Each change the commands made reached the service in a state.
  const auto states = takePublishes();
  // An assertion that ends the test, because back() on an empty vector is undefined.
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back().channel_id(), "ch-2");
  // The rows advance no time, so the 500 ms wait after the volume change has not run out. The 30
  // arrived with a state that a later change published.
  EXPECT_EQ(states.back().volume(), 30);
  EXPECT_EQ(states.back().play_mode().loop(), v1::LOOP_MODE_ONE);
  EXPECT_TRUE(states.back().play_mode().shuffle());
  // No row left a dispatch record, and that includes the unknown command type, which is dropped
  // silently.
  EXPECT_EQ(dispatchLog(), std::vector<std::string>{});

  deviceControl()->dismissTakeover();
  EXPECT_EQ(container->read(deviceControlProvider).takeoverReason, std::nullopt);
}

TEST_F(DeviceControlTest, CommandsOfFeaturesThatDoNotRunHereAreLoggedAndDoNothing) {
  // Set before the start, which then leaves the four port providers alone. withSupport is false
  // already, so support is absent as well.
  withPorts = false;
  startPlaying();
  for (auto c : {command(v1::COMMAND_TYPE_SCHEDULE_UPDATED), command(v1::COMMAND_TYPE_SET_STATION),
                 command(v1::COMMAND_TYPE_REQUEST_DIAGNOSTICS), command(v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION)}) {
    send(c);
  }
  EXPECT_EQ(dispatchLog(), (std::vector<std::string>{
                               "I remote SCHEDULE_UPDATED ignored: schedules are not available on this Device",
                               "I remote SET_STATION ignored: stations are not available on this Device",
                               "I remote REQUEST_DIAGNOSTICS ignored: diagnostics are not available on this Device",
                               "I remote REQUEST_SUPPORT_SESSION ignored: support sessions are not available on this "
                               "Device",
                           }));
  // Without a schedule no slot is known: the channel is applied by its id.
  auto slot = command(v1::COMMAND_TYPE_SET_CHANNEL, v1::COMMAND_ORIGIN_SCHEDULE);
  slot.set_schedule_slot_key("slot-1");
  slot.set_channel_id("ch-2");
  send(slot);
  EXPECT_EQ(notifier()->currentChannelId(), "ch-2");
}

TEST(DecodePlayModeUpdate, OnlyAWellFormedMaskDecodes) {
  struct Case {
    const char* name;
    v1::DeviceCommand command;
    std::optional<PlayModeUpdate> expected;
  };
  const auto base = command(v1::COMMAND_TYPE_SET_MODE);
  // This command and the next are built by hand because withMode always sets both the mode and the
  // mask, and each of these lacks one of them.
  auto noMask = base;
  noMask.mutable_play_mode()->set_shuffle(true);
  auto noMode = base;
  noMode.mutable_play_mode_update_mask()->add_paths("shuffle");
  // Decoding is all or nothing: loop together with an unknown path gives no update, not the loop
  // alone. An unspecified loop value does no harm while the mask leaves loop out, as in the first
  // row, but once the mask names loop it rejects the whole update, even with a valid shuffle
  // beside it.
  const std::vector<Case> cases = {
      {"shuffle only", withMode(base, v1::LOOP_MODE_UNSPECIFIED, true, {"shuffle"}),
       PlayModeUpdate{std::nullopt, true}},
      {"loop only", withMode(base, v1::LOOP_MODE_ALL, true, {"loop"}), PlayModeUpdate{VenueLoopMode::all, std::nullopt}},
      {"both", withMode(base, v1::LOOP_MODE_OFF, false, {"shuffle", "loop"}), PlayModeUpdate{VenueLoopMode::off, false}},
      {"loop one", withMode(base, v1::LOOP_MODE_ONE, false, {"loop"}), PlayModeUpdate{VenueLoopMode::one, std::nullopt}},
      {"a repeated path", withMode(base, v1::LOOP_MODE_ALL, false, {"loop", "loop"}), std::nullopt},
      {"another path", withMode(base, v1::LOOP_MODE_ALL, false, {"volume"}), std::nullopt},
      {"a known and an unknown path", withMode(base, v1::LOOP_MODE_ALL, false, {"loop", "volume"}), std::nullopt},
      {"loop unspecified", withMode(base, v1::LOOP_MODE_UNSPECIFIED, true, {"loop", "shuffle"}), std::nullopt},
      {"an empty mask", withMode(base, v1::LOOP_MODE_ALL, true, {}), std::nullopt},
      {"no mask", noMask, std::nullopt},
      {"no play mode", noMode, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decodePlayModeUpdate(c.command), c.expected) << c.name;
}

TEST_F(DeviceControlTest, ASetModeThatDoesNotDecodeLeavesTheOptionsAlone) {
  startPlaying();
  const auto before = options();
  // Both commands carry shuffle true, and this one also loop ONE, so an update applied in part
  // would show in the options.
  send(withMode(command(v1::COMMAND_TYPE_SET_MODE), v1::LOOP_MODE_ONE, true, {"loop", "loop"}));
  send(withMode(command(v1::COMMAND_TYPE_SET_MODE), v1::LOOP_MODE_UNSPECIFIED, true, {"loop"}));
  EXPECT_EQ(options(), before);
  EXPECT_EQ(dispatchLog(), std::vector<std::string>{}) << "ignored without a message";
}

TEST(ScheduledSlotFollowUps, WhatTheNextScheduleVolumeAndPlayDo) {
  struct Case {
    // With nullopt no slot was armed at all.
    std::optional<ScheduledSlotOutcome> armed;
    bool volumeIgnored;
    ScheduledPlayDisposition play;
  };
  // An unknown slot acts as if nothing had been armed, because its channel is then applied by id
  // and the volume and play sent with it must still count. An applied or a skipped slot both
  // swallow the volume and differ only in the play.
  const std::vector<Case> cases = {
      {std::nullopt, false, ScheduledPlayDisposition::resume},
      {ScheduledSlotOutcome::applied, true, ScheduledPlayDisposition::ensurePlaying},
      {ScheduledSlotOutcome::skipped, true, ScheduledPlayDisposition::drop},
      {ScheduledSlotOutcome::unknownSlot, false, ScheduledPlayDisposition::resume},
  };
  for (const auto& c : cases) {
    ScheduledSlotFollowUps f;
    if (c.armed) f.arm(*c.armed);
    EXPECT_EQ(f.takeVolume(), c.volumeIgnored);
    EXPECT_FALSE(f.takeVolume()) << "taken once";
    EXPECT_EQ(f.takePlay(), c.play);
    EXPECT_EQ(f.takePlay(), ScheduledPlayDisposition::resume) << "the play forgets the slot";
  }
  // Here the play comes without a volume before it. It still ends the slot, so a schedule volume
  // that arrives afterwards takes effect.
  ScheduledSlotFollowUps f;
  f.arm(ScheduledSlotOutcome::applied);
  EXPECT_EQ(f.takePlay(), ScheduledPlayDisposition::ensurePlaying);
  EXPECT_FALSE(f.takeVolume()) << "the play cleared the volume too";
}

// Every case sends the same three schedule commands, the slot, volume 40 and a play, to a player
// at level 100, muted and paused. A level of 1.0 means that the volume was ignored and 0.4 that it
// acted, and the intent shows whether the play did. The player stays muted in all four, so a
// schedule's volume changes the level without unmuting.
TEST_F(DeviceControlTest, AScheduleSlotsVolumeAndPlayFollowWhatTheEvaluatorDid) {
  struct Case {
    const char* name;
    std::string key;  // empty: a slot the service sent without a key
    std::optional<ScheduledSlotOutcome> outcome;
    std::vector<std::string> scheduleCalls;
    double level;
    bool muted;
    PlaybackIntent intent;
    std::string channel;
  };
  const std::vector<Case> cases = {
      {"applied: the slot's volume stays and the player is made to play", "slot-a", ScheduledSlotOutcome::applied,
       {"schedule apply slot-a 2026-12-28"}, 1.0, true, PlaybackIntent::playing, "ch-1"},
      {"skipped: volume and play are ignored", "slot-b", ScheduledSlotOutcome::skipped,
       {"schedule apply slot-b 2026-12-28"}, 1.0, true, PlaybackIntent::paused, "ch-1"},
      {"unknown to the evaluator: by id, level kept muted, resumed", "slot-c", std::nullopt,
       {"schedule apply slot-c 2026-12-28"}, 0.4, true, PlaybackIntent::playing, "ch-2"},
      {"no key: by id without asking the evaluator", "", std::nullopt, {}, 0.4, true, PlaybackIntent::playing,
       "ch-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startPlaying();
    auto full = container->read(player::volumeControllerProvider.notifier())->setLevel(100);
    auto muting = container->read(player::volumeControllerProvider.notifier())->setMuted(true);
    notifier()->pause();
    loop.runUntilIdle();
    // slot-c gets no outcome, so the evaluator is asked about it and does not know it. The slot
    // without a key is not looked up at all, which is why its list of schedule calls is empty.
    if (c.outcome) schedule->outcomes[c.key] = *c.outcome;
    auto slot = command(v1::COMMAND_TYPE_SET_CHANNEL, v1::COMMAND_ORIGIN_SCHEDULE);
    slot.set_channel_id("ch-2");
    slot.set_schedule_slot_key(c.key);
    slot.set_schedule_occurrence_date("2026-12-28");
    auto volume40 = command(v1::COMMAND_TYPE_SET_VOLUME, v1::COMMAND_ORIGIN_SCHEDULE);
    volume40.set_volume(40);
    send(slot);
    send(volume40);
    send(command(v1::COMMAND_TYPE_PLAY, v1::COMMAND_ORIGIN_SCHEDULE));
    // Longer than the 500 ms volume debounce, so nothing is still waiting when the results are
    // read.
    loop.advance(1s);
    EXPECT_EQ(takeLog(), c.scheduleCalls);
    EXPECT_DOUBLE_EQ(volume().level, c.level);
    EXPECT_EQ(volume().muted, c.muted);
    EXPECT_EQ(now().intent, c.intent);
    // An applied slot is the evaluator's to carry out, so the link does not switch to ch-2 itself.
    // The fake evaluator records the call and changes no channel, hence ch-1 in that case.
    EXPECT_EQ(notifier()->currentChannelId(), c.channel);
    // Dropped before fresh(), so that no subscription to this case's link reaches into the next
    // one.
    control = {};
    fresh();
  }
}

TEST_F(DeviceControlTest, CommandsOfOtherOriginsLeaveAnArmedSlotAlone) {
  startPlaying();
  notifier()->pause();
  loop.runUntilIdle();
  schedule->outcomes["slot-a"] = ScheduledSlotOutcome::applied;
  auto slot = command(v1::COMMAND_TYPE_SET_CHANNEL, v1::COMMAND_ORIGIN_SCHEDULE);
  slot.set_schedule_slot_key("slot-a");
  send(slot);
  // The customer's volume and play must go past the armed slot in both directions: they are
  // neither ignored because of it nor counted as its volume and play.
  auto admin30 = command(v1::COMMAND_TYPE_SET_VOLUME);
  admin30.set_volume(30);
  send(admin30);
  EXPECT_DOUBLE_EQ(volume().level, 0.3) << "a customer's volume goes to the notifier at once";
  send(command(v1::COMMAND_TYPE_PLAY));
  EXPECT_EQ(now().intent, PlaybackIntent::playing);
  // The slot is still armed: the schedule's own volume is ignored.
  auto schedule50 = command(v1::COMMAND_TYPE_SET_VOLUME, v1::COMMAND_ORIGIN_SCHEDULE);
  schedule50.set_volume(50);
  send(schedule50);
  // A level of 0.5 would mean that one of the customer's commands had used up the slot.
  EXPECT_DOUBLE_EQ(volume().level, 0.3);
}

TEST_F(DeviceControlTest, WhileTheEvaluatorHoldsScheduleCommandsAreIgnoredAndTheSlotForgotten) {
  startPlaying();
  schedule->outcomes["slot-a"] = ScheduledSlotOutcome::applied;
  auto slot = command(v1::COMMAND_TYPE_SET_CHANNEL, v1::COMMAND_ORIGIN_SCHEDULE);
  slot.set_schedule_slot_key("slot-a");
  send(slot);
  takeLog();
  // From here the evaluator holds. A pause and the slot itself arrive from the schedule, and
  // neither may act, while the customer's pause does.
  schedule->hold = true;
  send(command(v1::COMMAND_TYPE_PAUSE, v1::COMMAND_ORIGIN_SCHEDULE));
  send(slot);
  EXPECT_EQ(now().intent, PlaybackIntent::playing) << "the schedule's pause is ignored";
  EXPECT_EQ(takeLog(), std::vector<std::string>{}) << "the slot is not applied";
  send(command(v1::COMMAND_TYPE_PAUSE));
  EXPECT_EQ(now().intent, PlaybackIntent::paused) << "a customer's pause still acts";
  schedule->hold = false;
  // Sent after the hold has ended. Had the slot armed at the beginning survived, this volume would
  // be swallowed as the applied slot's own and the level would stay as it was.
  auto volume40 = command(v1::COMMAND_TYPE_SET_VOLUME, v1::COMMAND_ORIGIN_SCHEDULE);
  volume40.set_volume(40);
  send(volume40);
  EXPECT_DOUBLE_EQ(volume().level, 0.4) << "the hold forgot the armed slot";
}

TEST_F(DeviceControlTest, ScheduleCommandsRunInArrivalOrderAndAFailureOnlyEndsItsOwn) {
  async::testing::UncaughtTrap trap;
  startPlaying();
  // Not a statement without effect: the map access creates the entry, and with it a promise that
  // keeps the evaluator's answer for this slot open until the test completes it.
  schedule->held["slot-slow"];
  auto slow = command(v1::COMMAND_TYPE_SET_CHANNEL, v1::COMMAND_ORIGIN_SCHEDULE);
  slow.set_schedule_slot_key("slot-slow");
  auto failing = command(v1::COMMAND_TYPE_SET_STATION, v1::COMMAND_ORIGIN_SCHEDULE);
  failing.set_station_id("st-closed");
  // Makes the station command fail when its turn comes, between the slow slot and the pause, to
  // show that the queue goes on after an error.
  stations->playError = std::make_exception_ptr(std::runtime_error("audio admission is closed"));
  send(slow);
  send(failing);
  send(command(v1::COMMAND_TYPE_PAUSE, v1::COMMAND_ORIGIN_SCHEDULE));
  EXPECT_EQ(takeLog(), std::vector<std::string>{"schedule apply slot-slow"}) << "the others wait their turn";
  EXPECT_EQ(now().intent, PlaybackIntent::playing);
  send(command(v1::COMMAND_TYPE_SKIP));
  EXPECT_EQ(currentId(), "t2") << "a customer's command does not wait for the schedule's";
  // Drops the state that the customer's skip published, so the count below covers only the
  // schedule commands that were waiting.
  takePublishes();

  // Answers the slot at the head of the queue, which lets the two commands behind it run one after
  // the other.
  schedule->held["slot-slow"].complete(ScheduledSlotOutcome::applied);
  loop.runUntilIdle();
  EXPECT_EQ(takeLog(), std::vector<std::string>{"station play st-closed"});
  EXPECT_EQ(now().intent, PlaybackIntent::paused) << "the pause ran after the failed command";
  EXPECT_EQ(dispatchLog(), std::vector<std::string>{"W remote SET_STATION failed"});
  EXPECT_EQ(trap.errors, std::vector<std::string>{}) << "nothing reaches the crash handler";
  const auto states = takePublishes();
  // The single state is the pause's.
  ASSERT_EQ(states.size(), 1u) << "the failed command published nothing";
  EXPECT_FALSE(states[0].playing());
}

TEST_F(DeviceControlTest, SupportCommandsWaitForTheReconcileAndGoToTheSupportMachinery) {
  withSupport = true;
  startPlaying();  // the connection's reconcile is still running
  // One reconcile is the build's and one the connection's. Only the second is completed below and
  // the first stays open, yet the commands get through, so they wait for the newest reconcile
  // alone.
  ASSERT_EQ(support->reconciles.size(), 2u);
  auto request = command(v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION);  // of the customer-admin origin
  send(request);
  send(command(v1::COMMAND_TYPE_PLAY, v1::COMMAND_ORIGIN_YOSK_SUPPORT));
  EXPECT_EQ(takeLog(), std::vector<std::string>{}) << "both wait for the reconcile";
  support->reconciles.back().complete(true);
  loop.runUntilIdle();
  // The session command goes to the support controller although a customer sent it, and the
  // ordinary play goes to the executor because of its support origin. Both keep the order in which
  // they arrived.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"support controller COMMAND_TYPE_REQUEST_SUPPORT_SESSION",
                                                 "support execute COMMAND_TYPE_PLAY"}));

  // The end closes the executor's admission and waits for its drain first.
  support->drainHeld.emplace();
  send(command(v1::COMMAND_TYPE_END_SUPPORT_SESSION, v1::COMMAND_ORIGIN_YOSK_SUPPORT));
  // The controller's entry is still absent here, because the drain is held open by the promise; it
  // appears only after the drain completes.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"support close admission", "support drain"}));
  support->drainHeld->complete();
  loop.runUntilIdle();
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"support controller COMMAND_TYPE_END_SUPPORT_SESSION"}));
  // Later drains are not held any more; the next connection begins with one of its own.
  support->drainHeld.reset();

  // After a failed reconcile of the next connection only the support origin
  // still reaches the executor.
  subscribes().back()->messages.close();
  // Gives the link time to open a new stream after the service ended the last. connect() acts on
  // the newest stream, so the new one must be there before it is called.
  loop.advance(1s);
  connect();
  takeLog();
  // With false the reconcile completes but reports failure, unlike an open one, on which commands
  // would go on waiting.
  support->reconciles.back().complete(false);
  // This session command has the customer's origin and is dropped. The next has the support origin
  // and goes to the executor and not to the controller, which received the end command of that
  // same origin after a good reconcile.
  send(command(v1::COMMAND_TYPE_SUPPORT_SESSION_ACTIVATED));
  send(command(v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION, v1::COMMAND_ORIGIN_YOSK_SUPPORT));
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"support execute COMMAND_TYPE_REQUEST_SUPPORT_SESSION"}));
}

TEST(IsSupportGatewayCommand, TheSupportOriginOrASessionType) {
  struct Case {
    v1::CommandType type;
    v1::CommandOrigin origin;
    bool support;
  };
  // Either condition is enough, and the rows test each without the other: a play, which is no
  // session type, under three origins, then the three session types under origins that are not
  // support's.
  const std::vector<Case> cases = {
      {v1::COMMAND_TYPE_PLAY, v1::COMMAND_ORIGIN_YOSK_SUPPORT, true},
      {v1::COMMAND_TYPE_PLAY, v1::COMMAND_ORIGIN_CUSTOMER_ADMIN, false},
      {v1::COMMAND_TYPE_PLAY, v1::COMMAND_ORIGIN_SCHEDULE, false},
      {v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION, v1::COMMAND_ORIGIN_CUSTOMER_ADMIN, true},
      {v1::COMMAND_TYPE_SUPPORT_SESSION_ACTIVATED, v1::COMMAND_ORIGIN_UNSPECIFIED, true},
      {v1::COMMAND_TYPE_END_SUPPORT_SESSION, v1::COMMAND_ORIGIN_SCHEDULE, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeviceControl::isSupportGatewayCommand(command(c.type, c.origin)), c.support)
        << v1::CommandType_Name(c.type) << " " << v1::CommandOrigin_Name(c.origin);
  }
}

}  // namespace
}  // namespace yosk::gateway
