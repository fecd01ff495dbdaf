// The preview output over a real AudioPlayer on the scriptable fake platform
// (taking part in routing as libmpv's backend does), a real route adapter,
// the real source factory over a fake repository and a fake HTTP client, on
// the virtual clock: which request wins, what is released when, which
// failures are told, and what dispose leaves behind.
#include "features/player/data/audio/preview/quenza_channel_preview_output.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/network/testing/fake_http_client.h"
#include "features/playback_host/routing/windows_audio_session_name.h"
#include "features/player/data/audio/testing/source_test_support.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/testing/fake_stream_authorization_repository.h"
#include "features/player/platform/testing/fake_audio_session.h"
#include "quenza_mpvlink/testing/routed_fake_quenza_platform.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using cache::testing::FakeStreamAuthorizationRepository;
using network::testing::FakeHttpClient;
using playback_host::WindowsRouteRole;
using quenza::ProcessingStateMessage;
using testing::errorText;

constexpr const char* kSink = "pulse/yosk_test_a";
// Failures have to be logged with this device provenance. The logger itself carries only the
// host's, so a match proves that the scoped logger was used.
const logging::LogProvenance kPlayer = logging::LogProvenance::device("host-1", "dev-1");

std::string urlOf(const std::string& trackId) { return "https://audio.example/" + trackId + ".mp3?sig=s"; }

// An absent url gives the track's usual address, while an empty one is kept as it is, since the
// optional then holds a value. The empty-URL case depends on that difference.
cache::StreamAuthorization authorizationOf(const std::string& trackId, std::optional<std::string> url = {}) {
  cache::StreamAuthorization a;
  a.trackId = trackId;
  a.url = url ? *url : urlOf(trackId);
  a.contentType = "audio/mpeg";
  return a;
}

// Reads the future as it stands and does not run the loop, so a test can tell a play that failed
// at once from one that needed more turns.
std::string outcomeOf(const async::Future<void>& f) {
  if (!f.isCompleted()) return "pending";
  return f.hasError() ? errorText(f.errorPtr()) : "ok";
}

// The real factory, recording each source it built and each release of one.
class RecordingSourceFactory : public ChannelPreviewSourceFactory {
 public:
  // One record is shared by the built list and the release callback handed to the output, so the
  // count stays readable after the output has let the source go.
  struct Built {
    std::string trackId;
    std::shared_ptr<HttpAudioSource> source;
    int releases = 0;
  };

  RecordingSourceFactory(std::shared_ptr<cache::StreamAuthorizationRepository> repository, QualityReader quality,
                         HttpClientFactory clients)
      : ChannelPreviewSourceFactory(std::move(repository), std::move(quality), std::move(clients)) {}

  // Lets the real factory build, then swaps its release callback for one that counts first and
  // forwards second. A record is added only once a build succeeds, so built follows the order of
  // completion, and a refused authorisation leaves no entry.
  async::Future<PreparedPreviewSource> build(std::string trackId) override {
    auto building = ChannelPreviewSourceFactory::build(trackId);
    return building.then([this, trackId](const PreparedPreviewSource& prepared) {
      auto record = std::make_shared<Built>(Built{trackId, prepared.source});
      built.push_back(record);
      return PreparedPreviewSource{prepared.source, [record, release = prepared.cancelAndDrain] {
                                     // Counted on every call, so a second release of the same
                                     // source shows up as 2 instead of being hidden.
                                     ++record->releases;
                                     return release();
                                   }};
    });
  }
  void dispose() override {
    // Counted before forwarding, so a test can prove that repeated disposals of the output reach
    // the factory once.
    ++disposals;
    ChannelPreviewSourceFactory::dispose();
  }

  std::vector<std::shared_ptr<Built>> built;
  int disposals = 0;
};

// The members are public because the case tables hold functions that take the fixture by
// reference. A TEST_F body belongs to a derived class, and from there protected members cannot be
// reached through a reference to the base.
class ChannelPreviewOutputTest : public ::testing::Test {
 public:
  // The fakes go in before the first output is made, because platform and session are process-wide
  // instances and not arguments of the output.
  ChannelPreviewOutputTest() {
    quenza::QuenzaPlatform::setInstance(platform);
    quenza::AudioPlayer::resetPlatformForTesting();
    AudioSession::setInstance(session);
    logger->addSink(sink);
    const auto endpoint = playback_host::WindowsEndpointId::parse(kSink);
    // Reserving and then verifying gives the device a current route to kSink. Without one a play
    // fails, as the "route is gone" case shows once the endpoint is reported missing.
    store.reserve({dev, endpoint}, {endpoint, playback_host::WindowsEndpointPresence::present});
    store.verifyAndContinue(dev, {endpoint});
    adapter = playback_host::WindowsRouteAdapter::create(playback_host::windowsAudioSessionName("Bar"), dev, store,
                                                         registry);
    faultSub = adapter->faults().listen([this](const playback_host::WindowsRouteFault&) { ++faults; });
    output = newOutput();
  }
  // Outputs go first, while the route adapter is still there, and the loop then runs so that their
  // disposals finish before the platform is reset. Uncaught errors are checked last, which takes
  // in those raised by the teardown itself. An output that its test has already disposed of may be
  // disposed of again.
  ~ChannelPreviewOutputTest() override {
    for (auto& o : outputs) o->dispose();
    adapter->dispose();
    client->settleAll();
    loop.runUntilIdle();
    quenza::AudioPlayer::resetPlatformForTesting();
    AudioSession::setInstance(nullptr);
    EXPECT_EQ(uncaught.errors, std::vector<std::string>{});
  }

  // Gives each output its own factory, so built starts empty and index 0 is the first source of
  // this output. The recorded events start afresh too, but the platform log, the session requests
  // and the log sink carry on across outputs. The caller has to store the result in output before
  // play() can use it.
  std::shared_ptr<QuenzaChannelPreviewOutput> newOutput() {
    factory = std::make_shared<RecordingSourceFactory>(
        repository, [] { return AudioQuality::mp3320; },
        [this] { return async::Future<std::shared_ptr<network::HttpClient>>::value(client); });
    // The route adapter and the master volume are passed as readers, not as values: a test may
    // change routed or master after the output exists, and the next play sees the change.
    auto o = QuenzaChannelPreviewOutput::create(
        factory, [this] { return routed ? adapter : nullptr; }, [this] { return master; }, logger->scoped(kPlayer));
    events.clear();
    eventsEnded = false;
    eventSub = o->events().listen([this](const ChannelPreviewOutputEvent& e) { events.push_back(e); }, {},
                                  [this] { eventsEnded = true; });
    outputs.push_back(o);
    return o;
  }

  // A play whose authorisation is answered at once.
  async::Future<void> play(const std::string& trackId) {
    // The answer is queued before the play asks for it. The returned future can still be pending
    // once the loop is idle, as it is when the init gate is held.
    repository->ready.push_back(authorizationOf(trackId));
    auto played = output->play(trackId);
    loop.runUntilIdle();
    return played;
  }
  // Opens a response on a built source, as the player's proxy would.
  network::testing::FakeExchange& reading(RecordingSourceFactory::Built& built) {
    // Asks for bytes 0 up to but not including 1000, which the answer calls 0-999. Only 100 of the
    // promised 1000 bytes are pushed, so the response stays open and a later release can be seen
    // as a cancel.
    pendingReads.push_back(built.source->request(0, 1000));
    loop.runUntilIdle();
    auto& exchange = client->last();
    exchange.respond(206, {{"content-range", "bytes 0-999/5000"}, {"content-length", "1000"}});
    exchange.push(std::string(100, 'a'));
    loop.runUntilIdle();
    return exchange;
  }
  // The native player made last. In a test with several outputs it belongs to the current one only
  // after that output has played.
  std::shared_ptr<quenza::testing::FakeAudioPlayerPlatform> native() { return platform->last; }
  // The argument is the log's size taken before the action under test, so what comes back is just
  // what the action added. It must not exceed the present size.
  std::vector<std::string> logAfter(std::size_t from) const {
    return {platform->log.begin() + static_cast<std::ptrdiff_t>(from), platform->log.end()};
  }

  // Members are destroyed in reverse order, so the loop, declared first, outlives everything that
  // may still have work on it.
  async::ManualEventLoop loop;
  async::testing::UncaughtTrap uncaught;
  quenza_mpvlink::WindowsRouteRegistry registry;
  playback_host::OutputRoutingStore store;
  playback_host::PlaybackHostDeviceId dev = playback_host::PlaybackHostDeviceId::parse("dev-1");
  // The registry has to be declared above, as this initialiser uses it. The constructor hands the
  // same registry to the route adapter, so both sides of the routing share it.
  std::shared_ptr<quenza_mpvlink::testing::RoutedFakeQuenzaPlatform> platform =
      std::make_shared<quenza_mpvlink::testing::RoutedFakeQuenzaPlatform>(registry);
  std::shared_ptr<playback_host::WindowsRouteAdapter> adapter;
  async::Subscription faultSub;
  int faults = 0;
  std::shared_ptr<testing::FakeAudioSession> session = std::make_shared<testing::FakeAudioSession>();
  std::shared_ptr<FakeStreamAuthorizationRepository> repository = std::make_shared<FakeStreamAuthorizationRepository>();
  std::shared_ptr<FakeHttpClient> client = std::make_shared<FakeHttpClient>();
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger =
      std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  bool routed = true;
  double master = 1.0;
  std::shared_ptr<RecordingSourceFactory> factory;
  std::shared_ptr<QuenzaChannelPreviewOutput> output;
  // Keeps each output made, also those since replaced in output, so that the destructor can
  // dispose of them.
  std::vector<std::shared_ptr<QuenzaChannelPreviewOutput>> outputs;
  std::vector<ChannelPreviewOutputEvent> events;
  bool eventsEnded = false;
  async::Subscription eventSub;
  std::vector<async::Future<quenza::StreamAudioResponse>> pendingReads;
};

TEST_F(ChannelPreviewOutputTest, APlayStartsTheTrackOnThePlayersRouteAtTheCurvedMasterVolume) {
  // The curve is a cube root: 0.5 * 0.5 * 0.5 is 0.125, so a master volume of 0.125 has to reach
  // the player as 0.5. Both numbers are exact in binary, which allows the plain comparison below.
  master = 0.125;
  auto played = play("t-1");
  EXPECT_EQ(outcomeOf(played), "ok");
  auto player = output->audioPlayer();
  ASSERT_TRUE(player);
  EXPECT_EQ(adapter->roleOf(*player), WindowsRouteRole::diagnostic);
  ASSERT_EQ(platform->inits.size(), 1u);
  EXPECT_EQ(platform->inits[0].windowsOutputEndpointId, kSink);
  ASSERT_EQ(native()->loads.size(), 1u);
  EXPECT_EQ(native()->loads[0].audioSource.uri, factory->built[0]->source->proxyUri());
  EXPECT_EQ(player->volume(), 0.5);  // exactly
  EXPECT_TRUE(player->playing());
  EXPECT_EQ(session->requests, std::vector<bool>{true});
  EXPECT_TRUE(output->holdsSource());
  // The native player is at the preview's volume before the track is loaded.
  const auto& log = platform->log;
  auto load = std::find(log.begin(), log.end(), "load");
  // The ranges below end or begin at load, so the test has to stop here if there was none: load +
  // 1 would then lie past the end.
  ASSERT_NE(load, log.end());
  // The search ends before load and returns load when it finds nothing, so this fails when the
  // volume came later or not at all.
  EXPECT_NE(std::find(log.begin(), load, "setVolume(0.50)"), load);
  EXPECT_EQ(std::vector<std::string>(load + 1, log.end()), std::vector<std::string>{"play"});
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(sink->records.empty());
  EXPECT_EQ(faults, 0);

  // Every play reads the master volume again; later tracks reuse the route.
  // The player still counts as playing (a finished track leaves it so), so
  // the next track sounds as soon as it is loaded: its volume comes first.
  native()->emit(ProcessingStateMessage::completed, 180s, 180s);
  loop.runUntilIdle();
  ASSERT_TRUE(player->playing());
  struct Case {
    double master, sent;
    const char* written;
  };
  // The cube root of 0.027 is 0.3, and a negative master volume is cut to 0. Each expected volume
  // differs from the one before it, starting from 0.5, so a stale value cannot pass.
  const std::vector<Case> cases = {
      {1.0, 1.0, "setVolume(1.00)"}, {0.0, 0.0, "setVolume(0.00)"}, {0.027, 0.3, "setVolume(0.30)"},
      {-0.5, 0.0, "setVolume(0.00)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.master);
    master = c.master;
    const auto before = platform->log.size();
    EXPECT_EQ(outcomeOf(play("t-2")), "ok");
    EXPECT_DOUBLE_EQ(player->volume(), c.sent);
    // The whole list is compared: the volume, then the load, and no play entry, because the player
    // still counts as playing from the earlier track.
    EXPECT_EQ(logAfter(before), (std::vector<std::string>{c.written, "load"}));
  }
  // Five plays have gone by, and the native player made for the first has served them all.
  EXPECT_EQ(platform->inits.size(), 1u);
  EXPECT_EQ(output->audioPlayer(), player);
}

TEST_F(ChannelPreviewOutputTest, APlayOvertakenBeforeItsSourceIsBuiltReleasesItAndEndsQuietly) {
  // Calls the output directly instead of the play() helper, so both authorisations stay open and
  // the test decides when each is answered.
  auto first = output->play("t-1");
  auto second = output->play("t-2");
  loop.runUntilIdle();
  ASSERT_EQ(repository->calls.size(), 2u);
  // The older request is answered when it has already been overtaken. Its source still gets built,
  // so it has to be released without ever being set on the player, and the play ends without an
  // error.
  repository->calls[0]->answer.complete(authorizationOf("t-1"));
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(first), "ok");
  ASSERT_EQ(factory->built.size(), 1u);
  EXPECT_EQ(factory->built[0]->releases, 1) << "the overtaken source was not released";
  EXPECT_TRUE(platform->inits.empty()) << "the overtaken track reached the player";
  EXPECT_FALSE(output->holdsSource());

  repository->calls[1]->answer.complete(authorizationOf("t-2"));
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(second), "ok");
  ASSERT_EQ(factory->built.size(), 2u);
  EXPECT_EQ(factory->built[1]->releases, 0);
  EXPECT_EQ(output->audioPlayer()->audioSource(), factory->built[1]->source);
  ASSERT_EQ(native()->loads.size(), 1u);
  EXPECT_TRUE(events.empty());
}

TEST_F(ChannelPreviewOutputTest, APlayOvertakenWhileItsRouteIsActivatingLetsTheNewerTrackPlay) {
  platform->gates.hold("init");  // the first track's native player is still being made
  auto first = play("t-1");
  EXPECT_EQ(outcomeOf(first), "pending");
  auto second = play("t-2");
  // Checked with init still held: the newer play releases the older source at once and does not
  // wait for that activation to end.
  EXPECT_EQ(factory->built[0]->releases, 1);
  platform->gates.release("init");
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(first), "ok");
  EXPECT_EQ(outcomeOf(second), "ok");
  auto player = output->audioPlayer();
  EXPECT_EQ(player->audioSource(), factory->built[1]->source);
  EXPECT_TRUE(player->playing());
  // This throws when the player has no current route, so it shows that the overtaken activation
  // did not take down the route the newer track uses.
  EXPECT_NO_THROW(adapter->requireCurrentRoute(*player));
  EXPECT_EQ(factory->built[1]->releases, 0);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(sink->records.empty());
  EXPECT_EQ(faults, 0);
}

TEST_F(ChannelPreviewOutputTest, ThePlayingTrackIsReleasedBeforeTheNextIsBuiltAndItsLateFailureIsDropped) {
  platform->gates.hold("play");  // the first track's play answers late
  // The result is "ok" although the native play is still held: the output's future does not wait
  // for it, so a later failure has to be told in another way.
  ASSERT_EQ(outcomeOf(play("t-1")), "ok");
  auto& firstResponse = reading(*factory->built[0]);

  auto second = output->play("t-2");
  loop.runUntilIdle();
  // Released (its open response dropped) before the next track was asked for.
  EXPECT_TRUE(firstResponse.canceled);
  EXPECT_EQ(factory->built[0]->releases, 1);
  // Requests answered at once are recorded too, so t-1 is entry 0 and t-2 is entry 1. The latter
  // is still open, which proves that the release above did not wait for the next source.
  ASSERT_EQ(repository->calls.size(), 2u);
  repository->calls[1]->answer.complete(authorizationOf("t-2"));
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(second), "ok");
  EXPECT_EQ(native()->loads.size(), 2u);
  EXPECT_EQ(output->audioPlayer()->audioSource(), factory->built[1]->source);

  // The first track's play now fails: that request was overtaken.
  platform->gates.failOldest("play", std::make_exception_ptr(PlatformError("decoder", "decoder failed")));
  loop.runUntilIdle();
  // The failure belongs to t-1, but t-2 is the current track by now. Publishing it would make
  // listeners give up a track that is fine.
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(sink->records.empty());
}

TEST_F(ChannelPreviewOutputTest, FailuresOfTheCurrentTrackAreLoggedAndPublished) {
  struct Case {
    const char* name;
    std::function<void(ChannelPreviewOutputTest&)> before;  // before the play
    std::function<void(ChannelPreviewOutputTest&)> after;   // once it plays
  };
  const std::vector<Case> cases = {
      {"the player's play fails",
       [](ChannelPreviewOutputTest& t) {
         // Set before the play, because the native play is called in the course of it. The gate is
         // cleared at the end of each case so that the next output can start.
         t.platform->gates.alwaysFail("play", std::make_exception_ptr(PlatformError("decoder", "preview broke")));
       },
       nullptr},
      {"the playback events fail", nullptr,
       [](ChannelPreviewOutputTest& t) {
         // Breaks the playback event stream after the play has completed, when no caller is
         // waiting on a future that could carry the error.
         t.native()->emitError(std::make_exception_ptr(cache::AudioHttpFailure(503)));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The sink is shared by the outputs of both cases, and newOutput() does not clear it.
    sink->records.clear();
    output = newOutput();
    if (c.before) c.before(*this);
    // The play itself succeeds in both cases; the failure arrives as an event and a log record
    // instead.
    EXPECT_EQ(outcomeOf(play("t-1")), "ok");
    if (c.after) c.after(*this);
    loop.runUntilIdle();
    EXPECT_EQ(events, std::vector<ChannelPreviewOutputEvent>{ChannelPreviewOutputEvent::trackFailed});
    ASSERT_EQ(sink->summaries(), std::vector<std::string>{"W player.preview channel preview playback failed"});
    EXPECT_EQ(sink->records[0].provenance, kPlayer);
    // Only the first case sets before, so it can select the expected text. The platform error is
    // logged by its message, without its code.
    EXPECT_EQ(sink->records[0].error, c.before ? "preview broke" : "AudioHttpFailure: HTTP 503");
    platform->gates.clear("play");
    output->dispose();
    loop.runUntilIdle();
  }
}

TEST_F(ChannelPreviewOutputTest, TheEndOfTheTrackIsTrackCompleted) {
  ASSERT_EQ(outcomeOf(play("t-1")), "ok");
  native()->emit(ProcessingStateMessage::completed, 180s, 180s);
  loop.runUntilIdle();
  // Exactly one event may follow the completed state, and a normal end writes nothing to the log.
  EXPECT_EQ(events, std::vector<ChannelPreviewOutputEvent>{ChannelPreviewOutputEvent::trackCompleted});
  EXPECT_TRUE(sink->records.empty());
}

TEST_F(ChannelPreviewOutputTest, StopLeavesNothingPlayingAndNoSourceHeld) {
  // While a track plays.
  ASSERT_EQ(outcomeOf(play("t-1")), "ok");
  auto& response = reading(*factory->built[0]);
  auto player = output->audioPlayer();
  auto stopped = output->stop();
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(stopped), "ok");
  EXPECT_FALSE(player->playing());
  // Stopping goes further than a pause: the native player is given up as well.
  EXPECT_FALSE(player->nativeActive());
  EXPECT_TRUE(response.canceled);
  EXPECT_EQ(factory->built[0]->releases, 1);
  EXPECT_FALSE(output->holdsSource());

  // Right after a play whose source is still being built.
  auto played = output->play("t-2");
  // No loop turn lies between play and stop, so the stop has to overtake a request that has barely
  // begun. The authorisation is answered afterwards, and the source built from it must be released
  // without reaching the player.
  auto stoppedAgain = output->stop();
  loop.runUntilIdle();
  repository->calls.back()->answer.complete(authorizationOf("t-2"));
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(stoppedAgain), "ok");
  EXPECT_EQ(outcomeOf(played), "ok");
  ASSERT_EQ(factory->built.size(), 2u);
  EXPECT_EQ(factory->built[1]->releases, 1);
  EXPECT_FALSE(output->holdsSource());
  EXPECT_FALSE(player->playing());
  EXPECT_EQ(platform->inits.size(), 1u) << "the stopped track reached the player";
}

TEST_F(ChannelPreviewOutputTest, APlayThatCannotStartFailsAndTheTrackBeforeItIsReleased) {
  struct Case {
    const char* name;
    std::function<void(ChannelPreviewOutputTest&)> answer;  // answers the second track's authorisation
    std::string error;
  };
  // The last call is the one for t-2, because t-1 was asked for and answered earlier in the same
  // case.
  auto refuse = [](ChannelPreviewOutputTest& t) {
    t.repository->calls.back()->answer.completeError(std::make_exception_ptr(cache::AudioHttpFailure(403)));
  };
  auto withUrl = [](std::string url) {
    return [url](ChannelPreviewOutputTest& t) {
      t.repository->calls.back()->answer.complete(authorizationOf("t-2", url));
    };
  };
  // A URL without a scheme and an empty one are treated alike, as missing, and the message names
  // the track instead of the URL.
  const std::vector<Case> cases = {
      {"the authorisation is refused", refuse, "AudioHttpFailure: HTTP 403"},
      {"the URL has no scheme", withUrl("/t-2.mp3"), "missing stream url for t-2"},
      {"the URL is empty", withUrl(""), "missing stream url for t-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    output = newOutput();
    ASSERT_EQ(outcomeOf(play("t-1")), "ok");
    auto& response = reading(*factory->built[0]);
    auto played = output->play("t-2");
    loop.runUntilIdle();
    c.answer(*this);
    loop.runUntilIdle();
    EXPECT_EQ(outcomeOf(played), c.error);
    EXPECT_TRUE(response.canceled);
    // The old track is given up as soon as the new one is asked for, so a refused successor leaves
    // silence and does not bring the former track back.
    EXPECT_EQ(factory->built[0]->releases, 1);
    EXPECT_FALSE(output->holdsSource());
    // The play's own future carries this error, so it is not published as an event too.
    EXPECT_TRUE(events.empty());
    output->dispose();
    loop.runUntilIdle();
  }
}

TEST_F(ChannelPreviewOutputTest, WithoutItsRouteOrAnAudioSessionThePreviewDoesNotPlay) {
  struct Case {
    const char* name;
    std::function<void(ChannelPreviewOutputTest&)> before;
    std::string error;
    // Whether the output still holds the source after the failed play. It is true in all three
    // cases, because the source was set before the failure came.
    bool sourceHeld;
  };
  const std::vector<Case> cases = {
      {"no route adapter: straight to a player without its native player",
       [](ChannelPreviewOutputTest& t) { t.routed = false; },
       "This AudioPlayer requires Windows activation at first source load.", true},
      {"the session is refused", [](ChannelPreviewOutputTest& t) { t.session->grant = false; },
       "the audio session was not granted for the preview", true},
      {"the route is gone",
       [](ChannelPreviewOutputTest& t) {
         // Nothing restores the endpoint afterwards, unlike routed and grant, which each round
         // resets. This case therefore has to stay last.
         t.store.reportAvailability(
             {playback_host::WindowsEndpointId::parse(kSink), playback_host::WindowsEndpointPresence::missing});
       },
       "The Device has no current verified Windows route.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    routed = true;
    session->grant = true;
    output = newOutput();
    c.before(*this);
    // The cases share one platform, so native players are compared with the count before this play
    // and not with zero.
    const auto initsBefore = platform->inits.size();
    auto played = play("t-1");
    EXPECT_EQ(outcomeOf(played), c.error);
    EXPECT_EQ(output->holdsSource(), c.sourceHeld);
    if (output->audioPlayer()) {
      EXPECT_FALSE(output->audioPlayer()->playing());
    }
    // The source set stays until the next stop.
    auto stopped = output->stop();
    loop.runUntilIdle();
    EXPECT_EQ(outcomeOf(stopped), "ok");
    EXPECT_FALSE(output->holdsSource());
    EXPECT_EQ(factory->built[0]->releases, 1);
    // When the session is refused, the route has already been activated, so a native player may
    // exist. The other two cases fail before one is made.
    if (c.error != "the audio session was not granted for the preview") {
      EXPECT_EQ(platform->inits.size(), initsBefore) << "a native player was made without a route";
    }
  }
  // One request over three plays: the session is asked only after the source has been set on the
  // player, and the two routing cases fail before that.
  EXPECT_EQ(session->requests, std::vector<bool>{true}) << "only the refused session was asked";
}

TEST_F(ChannelPreviewOutputTest, DisposeReleasesEverythingOnceAndRefusesLaterPlays) {
  ASSERT_EQ(outcomeOf(play("t-1")), "ok");
  auto& response = reading(*factory->built[0]);
  auto player = output->audioPlayer();
  // Left unanswered, so its build is still open when dispose runs. Asking for t-2 also makes the
  // output let go of t-1.
  auto pending = output->play("t-2");  // still being built when dispose comes
  loop.runUntilIdle();

  auto first = output->dispose();
  auto second = output->dispose();
  // Both calls are made before the loop runs, so the second finds the first under way and has to
  // join it instead of starting another disposal.
  EXPECT_TRUE(first.isSameAs(second));
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(first), "ok");
  EXPECT_TRUE(player->disposed());
  EXPECT_EQ(output->audioPlayer(), nullptr);
  EXPECT_TRUE(response.canceled);
  EXPECT_FALSE(output->holdsSource());
  EXPECT_EQ(factory->disposals, 1);
  EXPECT_TRUE(client->closed);
  EXPECT_TRUE(eventsEnded);

  // The play that was under way ends quietly and releases what it built.
  repository->calls.back()->answer.complete(authorizationOf("t-2"));
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(pending), "ok");
  ASSERT_EQ(factory->built.size(), 2u);
  EXPECT_EQ(factory->built[1]->releases, 1);
  // Still only the load of t-1. The platform keeps the native player it made last, so its record
  // can be read after the disposal.
  EXPECT_EQ(native()->loads.size(), 1u);

  const auto asked = repository->calls.size();
  EXPECT_EQ(outcomeOf(output->play("t-3")), "the preview output was disposed");  // at once
  loop.runUntilIdle();
  // The unchanged count shows that the refused play did not get as far as asking for an
  // authorisation.
  EXPECT_EQ(repository->calls.size(), asked);
  EXPECT_EQ(outcomeOf(output->dispose()), "ok");
  EXPECT_EQ(factory->disposals, 1);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(sink->records.empty());
}

TEST_F(ChannelPreviewOutputTest, DisposeBeforeAnyPlayEndsTheEvents) {
  auto disposed = output->dispose();
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(disposed), "ok");
  EXPECT_TRUE(eventsEnded);
  EXPECT_EQ(factory->disposals, 1);
  // Disposing of an unused output must not create a native player just to close it.
  EXPECT_TRUE(platform->inits.empty());
}

}  // namespace
}  // namespace yosk::player
