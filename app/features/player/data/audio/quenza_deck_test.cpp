// The deck over a real AudioPlayer on a fake platform, on the virtual clock:
// a play succeeds only once the position moves, every other end of a start
// is a fixed error, and the volume reaching the player is the cube root of
// the deck volume times the track gain.
#include "features/player/data/audio/quenza_deck.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/logging/testing/recording_log_sink.h"
#include "features/playback_host/routing/windows_audio_session_name.h"
#include "features/player/data/loudness/track_gain_store.h"
#include "features/player/platform/audio_session.h"
#include "features/player/platform/testing/fake_audio_session.h"
#include "quenza_mpvlink/quenza_mpvlink.h"
#include "quenza_mpvlink/testing/fake_mpv_handle.h"
#include "quenza_platform_interface/testing/fake_quenza_platform.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using quenza::AudioPlayer;
using quenza::AudioSource;
using quenza::ProcessingStateMessage;
using quenza::testing::FakeQuenzaPlatform;

using testing::FakeAudioSession;

// Folds the three states of a future into one string, so a test can compare a start that still
// waits ("pending"), one that succeeded ("ok") and one that failed (its message) with the same
// check.
std::string outcomeOf(const async::Future<void>& f) {
  if (!f.isCompleted()) return "pending";
  return f.hasError() ? async::testing::UncaughtTrap::message(f.errorPtr()) : "ok";
}

// Differs from the host provenance the logger itself is built with, so a record that carries it
// shows that the deck logged through its scoped logger.
const logging::LogProvenance kPlayer = logging::LogProvenance::device("host-1", "dev-1");

class QuenzaDeckTest : public ::testing::Test {
 public:
  // The body runs after every member below is built, so the session, sink and logger it registers
  // already exist here.
  QuenzaDeckTest() : platform(std::make_shared<FakeQuenzaPlatform>()) {
    quenza::QuenzaPlatform::setInstance(platform);
    AudioPlayer::resetPlatformForTesting();
    AudioSession::setInstance(session);
    logger->addSink(sink);
  }
  // A test may have disposed its deck already: dispose() then hands back its stored future, so the
  // second call is harmless. The loop runs before the last check so that an error raised while the
  // decks close is still counted.
  ~QuenzaDeckTest() override {
    for (auto& d : decks) d->dispose();
    loop.runUntilIdle();
    AudioPlayer::resetPlatformForTesting();
    AudioSession::setInstance(nullptr);
    EXPECT_EQ(uncaught.errors, std::vector<std::string>{});
  }

  // A deck whose player already holds a native player (routing is another
  // test's business) and a loaded three-minute source.
  std::shared_ptr<QuenzaDeck> loadedDeck() {
    auto player = AudioPlayer::create();
    auto activated =
        player->setAudioSourceWithWindowsActivation(AudioSource::uri("file:///music/a.flac"), {"k1", "pulse/yosk_test_a", 1});
    loop.runUntilIdle();
    // 180,000,000 microseconds are the three minutes. The future can be read here because the loop
    // ran until the load was done.
    EXPECT_EQ(activated.get(), quenza::Micros(180'000'000));
    // The null adapter makes play() skip the route check and setSource() go straight to the
    // player. The deck is created after the load, so the state it seeds itself with is already the
    // loaded one.
    auto deck = QuenzaDeck::create(player, logger->scoped(kPlayer), nullptr);
    decks.push_back(deck);
    return deck;
  }
  std::shared_ptr<QuenzaDeck> freshDeck() {
    auto deck = QuenzaDeck::create(AudioPlayer::create(), logger->scoped(kPlayer), nullptr);
    decks.push_back(deck);
    return deck;
  }
  // Looked up on each call rather than kept, because the table tests below load a new deck, with a
  // new native player, for every case.
  std::shared_ptr<quenza::testing::FakeAudioPlayerPlatform> native() { return platform->last; }
  std::vector<std::string> volumeWrites() const {
    std::vector<std::string> out;
    // The log holds other calls too. rfind with position 0 can match only at the start of an
    // entry, so this is a prefix test.
    for (const auto& e : platform->log)
      if (e.rfind("setVolume(", 0) == 0) out.push_back(e);
    return out;
  }

  // Declared first and therefore destroyed last, after the decks and the platform that run on it.
  async::ManualEventLoop loop;
  async::testing::UncaughtTrap uncaught;
  std::shared_ptr<FakeQuenzaPlatform> platform;
  std::shared_ptr<FakeAudioSession> session = std::make_shared<FakeAudioSession>();
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  std::vector<std::shared_ptr<QuenzaDeck>> decks;
};

TEST(DeckValuesTest, PhaseNamesAndTheCubeRootCurve) {
  EXPECT_EQ(toString(DeckProcessingPhase::idle), "DeckProcessingPhase.idle");
  EXPECT_EQ(toString(DeckProcessingPhase::completed), "DeckProcessingPhase.completed");
  EXPECT_EQ(deckProcessingPhaseName(DeckProcessingPhase::buffering), "buffering");
  EXPECT_STREQ(PlaybackEndedBeforeAudio().what(), "playback ended before producing audio");
  // The input is volume times gain, so it may lie above 1: 8 gives 2 and is not cut off. Anything
  // at or below zero gives 0, where a plain cube root of -1 would give -1.
  const std::vector<std::pair<double, double>> curve = {
      {-1, 0}, {0, 0}, {0.125, 0.5}, {1, 1}, {8, 2}, {0.001, 0.1}, {0.027, 0.3}};
  for (const auto& [v, want] : curve) EXPECT_DOUBLE_EQ(cubeRootVolumeCurve(v), want) << v;
  // EXPECT_DOUBLE_EQ above accepts a result a few units in the last place away, so
  // 0.49999999999999994 would pass there as 0.5. These two values are compared without any
  // tolerance.
  EXPECT_EQ(cubeRootVolumeCurve(1), 1.0);      // exactly
  EXPECT_EQ(cubeRootVolumeCurve(0.125), 0.5);  // exactly
}

TEST_F(QuenzaDeckTest, PlaySucceedsOnlyOnceThePositionMoves) {
  auto deck = loadedDeck();
  auto played = deck->play();
  loop.runUntilIdle();
  // The session was asked exactly once, and to become active. runStart() waits for that answer
  // before it calls the player's play().
  EXPECT_EQ(session->requests, std::vector<bool>{true});
  EXPECT_EQ(outcomeOf(played), "pending");  // playing, but no position beyond the start yet
  EXPECT_TRUE(deck->player()->playing());
  // One millisecond short of the first tick. A start that took the playing flag alone for audio
  // would already read "ok" here.
  loop.advance(199ms);
  EXPECT_EQ(outcomeOf(played), "pending");
  loop.advance(1ms);  // the first position tick of a three-minute track
  EXPECT_EQ(outcomeOf(played), "ok");
  EXPECT_EQ(sink->records.size(), 0u);
}

TEST_F(QuenzaDeckTest, APlayerStuckBufferingNeverStarts) {
  auto deck = loadedDeck();
  native()->emit(ProcessingStateMessage::buffering, 0us, 180s);
  auto played = deck->play();
  // A start has no time limit of its own: while the position stands at 0 and nothing fails, it
  // stays open, even after thirty seconds.
  loop.advance(30s);
  EXPECT_EQ(outcomeOf(played), "pending");
  native()->emit(ProcessingStateMessage::ready, 0us, 180s);
  loop.advance(200ms);
  EXPECT_EQ(outcomeOf(played), "ok");
}

TEST_F(QuenzaDeckTest, AnAlreadyPlayingPlayerStartsAtTheNextPositionBeyondTheStart) {
  auto deck = loadedDeck();
  // Plays the player behind the deck's back, so the deck's own start begins at a position well
  // past zero.
  auto direct = deck->player()->play();
  loop.advance(1s);
  const auto before = deck->position();
  EXPECT_GT(before, 900ms);
  auto played = deck->play();
  loop.runUntilIdle();
  // runStart() notes the position when it begins listening and asks for a strictly greater one. A
  // start that compared with zero instead would succeed here at once, on audio that was heard
  // before it.
  EXPECT_EQ(outcomeOf(played), "pending");
  loop.advance(200ms);
  EXPECT_EQ(outcomeOf(played), "ok");
}

TEST_F(QuenzaDeckTest, EveryEndOfAStartBeforeAudioIsItsFixedError) {
  struct Case {
    const char* name;
    // Either step may be null when a case doesn't need it; the loop below tests each one before
    // calling it.
    std::function<void(QuenzaDeckTest&)> before;           // before play()
    std::function<void(QuenzaDeckTest&, QuenzaDeck&)> during;  // while the start waits
    std::string error;
  };
  // Builds a step that reports one processing state at position 0, so the report itself can't be
  // taken for audio. The state is captured by value because the step runs long after emit has
  // returned.
  auto emit = [](ProcessingStateMessage s) {
    return [s](QuenzaDeckTest& t, QuenzaDeck&) {
      t.native()->emit(s, 0us, 180s);
    };
  };
  // Pause, stop and dispose share one message because all three go through cancelPendingStart().
  // With the session held, the cancelled start is what ends the wait, and its error must not be
  // replaced by "not granted": runStart() sets that one only on a start that is still open. A
  // refused session gives the fixed message, while a failed one passes on its own error.
  const std::vector<Case> cases = {
      {"pause", nullptr, [](QuenzaDeckTest&, QuenzaDeck& d) { d.pause(); }, "the start was cancelled"},
      {"stop", nullptr, [](QuenzaDeckTest&, QuenzaDeck& d) { d.stop(); }, "the start was cancelled"},
      {"dispose", nullptr, [](QuenzaDeckTest&, QuenzaDeck& d) { d.dispose(); }, "the start was cancelled"},
      {"pause while the session is asked", [](QuenzaDeckTest& t) { t.session->hold = true; },
       [](QuenzaDeckTest&, QuenzaDeck& d) { d.pause(); }, "the start was cancelled"},
      {"session refused", [](QuenzaDeckTest& t) { t.session->grant = false; }, nullptr,
       "the audio session was not granted"},
      {"session failed",
       [](QuenzaDeckTest& t) { t.session->failure = std::make_exception_ptr(PlatformError("session", "no session")); },
       nullptr, "no session"},
      {"the platform stops playing",
       nullptr,
       [](QuenzaDeckTest& t, QuenzaDeck&) {
         // Only the playing flag changes. No gate holds the play in this case, so it has settled
         // by now and the playing listener fails the start directly instead of leaving that to the
         // play's completion.
         quenza::PlayerDataMessage m;
         m.playing = false;
         t.native()->emitData(m);
       },
       "playback stopped before producing audio"},
      {"the source completes", nullptr, emit(ProcessingStateMessage::completed),
       "playback ended before producing audio"},
      {"already completed",
       [](QuenzaDeckTest& t) { t.native()->emit(ProcessingStateMessage::completed, 180s, 180s); }, nullptr,
       "playback ended before producing audio"},
  };
  // The session is reset by assigning to the object, not by replacing the pointer, because the
  // registered instance must stay the same one. Without the reset, a hold, refusal or failure set
  // by one case would reach the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *session = FakeAudioSession();
    auto deck = loadedDeck();
    if (c.before) c.before(*this);
    auto played = deck->play();
    // Brings the start to the point where it waits, so that the step below acts on a running start
    // and not on one that has yet to begin.
    loop.runUntilIdle();
    if (c.during) c.during(*this, *deck);
    loop.runUntilIdle();
    EXPECT_EQ(outcomeOf(played), c.error);
    loop.advance(1s);  // a later position changes nothing
    EXPECT_EQ(outcomeOf(played), c.error);
    // An end before audio is told only through the future of play(); the deck logs and publishes a
    // failing play only after a start that succeeded.
    EXPECT_EQ(sink->records.size(), 0u);
    deck->dispose();
    loop.runUntilIdle();
  }
}

TEST_F(QuenzaDeckTest, APlayThatFailsBeforeAudioFailsWithItsOwnError) {
  // The player drops its playing flag on the way to failing its play; the
  // real cause must still win over "playback stopped before producing audio".
  struct Case {
    const char* name;
    // False refuses the play as soon as it reaches the platform. True holds it at the gate and
    // fails it 100 ms later, when the start has long been listening.
    bool answerLate;
  };
  for (const auto& c : std::vector<Case>{{"refused at once", false}, {"refused while the start waits", true}}) {
    SCOPED_TRACE(c.name);
    auto deck = loadedDeck();
    auto error = std::make_exception_ptr(PlatformError("decoder", "decoder failed"));
    if (c.answerLate) {
      platform->gates.hold("play");
    } else {
      platform->gates.alwaysFail("play", error);
    }
    auto played = deck->play();
    loop.runUntilIdle();
    if (c.answerLate) {
      // Half of the 200 ms to the first position tick, so the start can't have succeeded before
      // the play is made to fail.
      loop.advance(100ms);
      EXPECT_EQ(outcomeOf(played), "pending");
      platform->gates.fail("play", error);
      loop.runUntilIdle();
    }
    // While the play is unsettled, a dropped playing flag is only noted in the watch. The play's
    // completion then fails the start with the play's own error, and since a start completes once,
    // the noted stop can't replace it.
    EXPECT_EQ(outcomeOf(played), "decoder failed");
    EXPECT_FALSE(deck->player()->playing());
    EXPECT_EQ(sink->records.size(), 0u);  // not a failure after audio
    // Both cases share one platform, so a rule left on the gate would also apply to the play of
    // the next case.
    platform->gates.clear("play");
    deck->dispose();
    loop.runUntilIdle();
  }
}

TEST_F(QuenzaDeckTest, APlayerWithNothingToPlayOrAlreadyGoneNeverStarts) {
  // Nothing loaded: the player's play completes at once and the player is idle.
  auto idle = freshDeck();
  auto played = idle->play();
  loop.runUntilIdle();
  // The play itself ended without an error here. It is the idle state found at its completion that
  // turns it into a failure; otherwise the start would wait for a position that never comes.
  EXPECT_EQ(outcomeOf(played), "playback ended before producing audio");

  // The player was disposed under the deck: its streams have ended.
  auto gone = loadedDeck();
  // Disposes the player directly, so the deck's own dispose() has not run and its play() still
  // gets as far as listening. The ended streams then close the start.
  gone->player()->dispose();
  loop.runUntilIdle();
  auto late = gone->play();
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(late), "the player closed before producing audio");
}

TEST_F(QuenzaDeckTest, AnErrorAfterTheFirstAudioIsLoggedAndPublishedOnce) {
  auto deck = loadedDeck();
  std::vector<std::string> failures;
  auto sub = deck->failureStream().listen(
      [&](const DeckFailure& f) { failures.push_back(async::testing::UncaughtTrap::message(f.error)); });
  platform->gates.hold("play");  // the platform accepts the play late
  auto played = deck->play();
  loop.advance(200ms);
  // From here on the start is complete, so the error below can't change the result of play() and
  // needs the failure stream to be noticed.
  ASSERT_EQ(outcomeOf(played), "ok");  // audio came out before the platform answered
  platform->gates.fail("play", std::make_exception_ptr(PlatformError("decoder", "decoder failed")));
  loop.runUntilIdle();
  EXPECT_EQ(failures, std::vector<std::string>{"decoder failed"});
  // An ASSERT, because the lines below read the first record and must not run when there is none.
  ASSERT_EQ(sink->summaries(), std::vector<std::string>{"W player.deck playback stopped with an error"});
  EXPECT_EQ(sink->records[0].provenance, kPlayer);
  EXPECT_EQ(sink->records[0].error, "decoder failed");
}

TEST_F(QuenzaDeckTest, ASourceReadFailureIsTheDecksFailureOncePerSourceOnceTheSourceIsHeard) {
  auto deck = loadedDeck();
  std::vector<std::string> failures;
  auto sub = deck->failureStream().listen(
      [&](const DeckFailure& f) { failures.push_back(async::testing::UncaughtTrap::message(f.error)); });
  auto failed = [](const char* what) { return std::make_exception_ptr(std::runtime_error(what)); };
  // libmpv's read-ahead meets the damaged chunk before the first audio.
  deck->player()->reportSourceError(failed("chunk 3 failed authentication"));
  // The start that would make this source heard has not happened, so the deck keeps the error and
  // publishes nothing yet.
  loop.runUntilIdle();
  EXPECT_EQ(failures, std::vector<std::string>{});
  auto played = deck->play();
  loop.advance(200ms);
  ASSERT_EQ(outcomeOf(played), "ok");
  // The kept error is published when the start succeeds, and it is taken out of the deck at the
  // same moment, so a later start can't publish it again.
  EXPECT_EQ(failures, std::vector<std::string>{"chunk 3 failed authentication"});
  // It asks the broken range again: still one failure.
  deck->player()->reportSourceError(failed("chunk 3 again"));
  // Dropped because the deck already marked this source as failed; only setSource() clears that
  // mark.
  loop.runUntilIdle();
  EXPECT_EQ(failures, std::vector<std::string>{"chunk 3 failed authentication"});
  ASSERT_EQ(sink->summaries(), std::vector<std::string>{"W player.deck the source failed while playing"});
  EXPECT_EQ(sink->records[0].error, "chunk 3 failed authentication");

  // A later source fails while it plays.
  auto loading = deck->setSource(AudioSource::uri("file:///music/b.flac"));
  loop.runUntilIdle();
  ASSERT_EQ(outcomeOf(loading), "ok");
  auto again = deck->play();
  loop.advance(200ms);
  ASSERT_EQ(outcomeOf(again), "ok");
  // This source was loaded with all failure state reset and has been heard, so its error is
  // published directly instead of being kept.
  deck->player()->reportSourceError(failed("chunk 5 failed authentication"));
  loop.runUntilIdle();
  EXPECT_EQ(failures, (std::vector<std::string>{"chunk 3 failed authentication", "chunk 5 failed authentication"}));

  // The failure of a source replaced before it was heard is not the next one's.
  deck->pause();
  auto replaced = deck->setSource(AudioSource::uri("file:///music/c.flac"));
  loop.runUntilIdle();
  deck->player()->reportSourceError(failed("c failed"));
  // Loading d clears the error kept for c. Were it left in place, the successful start of d below
  // would publish it and make the count three.
  auto next = deck->setSource(AudioSource::uri("file:///music/d.flac"));
  loop.runUntilIdle();
  auto third = deck->play();
  loop.advance(200ms);
  ASSERT_EQ(outcomeOf(third), "ok");
  EXPECT_EQ(failures.size(), 2u);
}

TEST_F(QuenzaDeckTest, APlayEndedByTheDecksOwnStopIsNoFailure) {
  auto deck = loadedDeck();
  std::vector<std::string> failures;
  auto sub = deck->failureStream().listen(
      [&](const DeckFailure& f) { failures.push_back(async::testing::UncaughtTrap::message(f.error)); });
  platform->gates.hold("play");
  auto played = deck->play();
  loop.advance(200ms);
  ASSERT_EQ(outcomeOf(played), "ok");
  // The engine stops the deck to recover its source; the native player goes
  // with the stop, and the play it was still answering fails.
  deck->stop();
  // The completion compares the stop count taken when the play began, 0, with the present one, 1.
  // They differ, so the error is neither logged nor published, although the start had produced
  // audio.
  platform->gates.fail("play", std::make_exception_ptr(StateError("The Windows output route is invalid.")));
  // stop() also marks the source as unheard, so a late read error is kept aside rather than
  // published.
  deck->player()->reportSourceError(std::make_exception_ptr(std::runtime_error("the stopped source's request")));
  loop.runUntilIdle();
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(sink->summaries(), std::vector<std::string>{});
}

TEST_F(QuenzaDeckTest, TheFailureStreamEndsWithTheDeck) {
  auto deck = loadedDeck();
  bool ended = false;
  auto sub = deck->failureStream().listen([](const DeckFailure&) {}, {}, [&] { ended = true; });
  auto d1 = deck->dispose();
  // Returns the future stored by the first call, so both callers see the same end and the player
  // is disposed by the deck only once.
  auto d2 = deck->dispose();
  loop.runUntilIdle();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(deck->player()->disposed());
  EXPECT_EQ(outcomeOf(d1), "ok");
  EXPECT_EQ(outcomeOf(d2), "ok");
}

TEST_F(QuenzaDeckTest, ASecondPlayReplacesTheTrackedStartAndBothComplete) {
  auto deck = loadedDeck();
  auto first = deck->play();
  // Takes over as the tracked start without cancelling the first. When the first ends,
  // clearPendingStart() compares pointers, so it can't untrack this one.
  auto second = deck->play();
  loop.advance(200ms);
  EXPECT_EQ(outcomeOf(first), "ok");
  EXPECT_EQ(outcomeOf(second), "ok");
  // A pause cancels the tracked start; the earlier one ends through its own
  // watch of the player.
  auto third = deck->play();
  auto fourth = deck->play();
  loop.runUntilIdle();
  deck->pause();
  loop.runUntilIdle();
  // Only the tracked start is cancelled by the pause. The third sees the playing flag go from true
  // to false and ends with the message for that instead.
  EXPECT_EQ(outcomeOf(fourth), "the start was cancelled");
  EXPECT_EQ(outcomeOf(third), "playback stopped before producing audio");
}

TEST_F(QuenzaDeckTest, StateFollowsThePlayerAndReplaysToNewListeners) {
  auto deck = loadedDeck();
  std::vector<DeckState> heard;
  auto sub = deck->stateStream().listen([&](const DeckState& s) { heard.push_back(s); });
  loop.runUntilIdle();
  // One entry only: the player's own replay equals the seeded state, and the deck adds a state
  // only when it differs from the current one.
  ASSERT_EQ(heard, (std::vector<DeckState>{{DeckProcessingPhase::ready, false}}));
  auto played = deck->play();
  loop.advance(200ms);
  native()->emit(ProcessingStateMessage::completed, 180s, 180s);
  // Completion changes the phase but leaves the playing flag true, so the two must be read
  // together to tell whether sound is coming out.
  EXPECT_EQ(heard, (std::vector<DeckState>{{DeckProcessingPhase::ready, false},
                                           {DeckProcessingPhase::ready, true},
                                           {DeckProcessingPhase::completed, true}}));
  std::vector<DeckState> late;
  auto lateSub = deck->stateStream().listen([&](const DeckState& s) { late.push_back(s); });
  loop.runUntilIdle();
  // A late listener gets the current state alone, not the ones that led to it.
  EXPECT_EQ(late, (std::vector<DeckState>{{DeckProcessingPhase::completed, true}}));
  EXPECT_EQ(deck->duration(), 180s);
}

TEST_F(QuenzaDeckTest, VolumeWritesFollowTheCubeRootOfVolumeTimesGain) {
  auto deck = loadedDeck();
  auto player = deck->player();
  // Creating and loading the player may already have written a volume, so the test counts from
  // here.
  const auto writesAtStart = volumeWrites().size();
  auto writes = [&] { return volumeWrites().size() - writesAtStart; };

  // Both clamp to the initial 1.0: nothing is written.
  deck->setVolume(1.0);
  deck->setVolume(1.7);
  loop.runUntilIdle();
  EXPECT_EQ(writes(), 0u);
  // Clamped to 0, which differs from the current 1.0 and is written. The setVolume(0) further down
  // clamps to the same value and is skipped.
  deck->setVolume(-0.2);
  loop.runUntilIdle();
  EXPECT_EQ(writes(), 1u);
  EXPECT_EQ(player->volume(), 0.0);
  EXPECT_EQ(deck->volume(), 0.0);
  deck->setVolume(0);
  loop.runUntilIdle();
  EXPECT_EQ(writes(), 1u);

  deck->setVolume(0.125);
  loop.runUntilIdle();
  deck->setTrackGain(0);  // written although nothing changed
  loop.runUntilIdle();
  // One write for the mute, one for 0.125 and one for the gain. A gain of 0 dB is a factor of 1,
  // so the last sends the cube root of 0.125 again.
  EXPECT_EQ(writes(), 3u);
  EXPECT_EQ(player->volume(), 0.5);
  EXPECT_EQ(deck->trackGain(), 1.0);

  struct Case {
    double volume, gainDb, sent;
  };
  // The value sent is the cube root of volume times 10^(gain/20). For volume 1 and 6 dB the factor
  // is 10^0.3, about 1.995, and its cube root about 1.259. The product is not clamped, and a
  // volume of 0 stays silent under any gain.
  const std::vector<Case> cases = {
      {1.0, 6, std::cbrt(std::pow(10.0, 0.3))},    // about 1.259: no clamp above 1
      {1.0, kMaxTrackGainDb, 1.2589254117941673},  // the store's highest gain
      {1.0, kMinTrackGainDb, 0.3981071705534972},  // and its lowest
      {0.5, -6, std::cbrt(0.5 * std::pow(10.0, -0.3))},
      {0.0, 6, 0.0},
  };
  for (const auto& c : cases) {
    deck->setVolume(c.volume);
    loop.runUntilIdle();  // the volume counts once its write landed
    // Written even when the gain is unchanged, so each case ends with a write made from its own
    // volume and gain.
    deck->setTrackGain(c.gainDb);
    loop.runUntilIdle();
    EXPECT_NEAR(player->volume(), c.sent, 1e-12) << c.volume << " " << c.gainDb;
  }
  // A volume change keeps the gain.
  deck->setTrackGain(6);
  loop.runUntilIdle();
  deck->setVolume(0.125);
  loop.runUntilIdle();
  // The cube root of a product is the product of the cube roots: 0.5 for the volume times about
  // 1.259 for the gain, roughly 0.629.
  EXPECT_NEAR(player->volume(), 0.5 * std::cbrt(std::pow(10.0, 0.3)), 1e-12);
}

TEST_F(QuenzaDeckTest, TheVolumeIsRememberedOnlyOnceItsWriteLanded) {
  auto deck = loadedDeck();
  platform->gates.hold("setVolume");
  auto pending = deck->setVolume(0.5);
  loop.runUntilIdle();
  // Until the held write lands the deck still reports 1.0. Remembering 0.5 early would make a
  // repeated request for 0.5 return without writing, even if the first write then failed.
  EXPECT_EQ(deck->volume(), 1.0);
  platform->gates.release("setVolume");
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(pending), "ok");
  EXPECT_EQ(deck->volume(), 0.5);

  platform->gates.alwaysFail("setVolume", std::make_exception_ptr(PlatformError("x", "volume refused")));
  auto failed = deck->setVolume(0.25);
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(failed), "volume refused");
  // The refused write reaches the caller as an error and leaves the last volume that landed, so
  // asking for 0.25 again would write again.
  EXPECT_EQ(deck->volume(), 0.5);
}

// Routed decks, over the libmpv adapter on a fake handle.
class RoutedQuenzaDeckTest : public ::testing::Test {
 protected:
  RoutedQuenzaDeckTest()
      : mpv(std::make_shared<quenza_mpvlink::QuenzaMpvlink>(
            [this]() -> std::unique_ptr<quenza_mpvlink::MpvHandle> {
              auto s = std::make_shared<quenza_mpvlink::testing::FakeMpvState>();
              s->autopilot = true;
              // The fake device carries the same name as the endpoint reserved below, so the route
              // has a device to match.
              s->devices = {{kSink, "Sink A"}};
              s->readBack["current-ao"] = "pulse";
              return std::make_unique<quenza_mpvlink::testing::FakeMpvHandle>(s);
            },
            registry)) {
    quenza::QuenzaPlatform::setInstance(mpv);
    AudioPlayer::resetPlatformForTesting();
    AudioSession::setInstance(session);
    const auto endpoint = playback_host::WindowsEndpointId::parse(kSink);
    // The endpoint is reserved as present and then verified, which gives the device a current
    // route before any deck asks for one. The stale route test takes it away again by reporting
    // the endpoint missing.
    store.reserve({dev, endpoint}, {endpoint, playback_host::WindowsEndpointPresence::present});
    store.verifyAndContinue(dev, {endpoint});
    adapter = playback_host::WindowsRouteAdapter::create(playback_host::windowsAudioSessionName("Bar"), dev, store,
                                                         registry);
  }
  ~RoutedQuenzaDeckTest() override {
    // The decks go first, while the adapter they load through still exists.
    for (auto& d : decks) d->dispose();
    adapter->dispose();
    loop.runUntilIdle();
    AudioPlayer::resetPlatformForTesting();
    AudioSession::setInstance(nullptr);
    EXPECT_EQ(uncaught.errors, std::vector<std::string>{});
  }
  std::shared_ptr<QuenzaDeck> deck(QuenzaDeck::WindowsRouteRole role) {
    decks.push_back(QuenzaDeck::create(AudioPlayer::create(), logger->scoped(kPlayer), adapter, role));
    return decks.back();
  }

  static constexpr const char* kSink = "pulse/yosk_test_a";
  async::ManualEventLoop loop;
  async::testing::UncaughtTrap uncaught;
  // The registry and store stand above the platform and adapter that are built with them. Members
  // are built in this order and destroyed in reverse, so both outlive their users.
  quenza_mpvlink::WindowsRouteRegistry registry;
  playback_host::OutputRoutingStore store;
  playback_host::PlaybackHostDeviceId dev = playback_host::PlaybackHostDeviceId::parse("dev-1");
  std::shared_ptr<quenza_mpvlink::QuenzaMpvlink> mpv;
  std::shared_ptr<playback_host::WindowsRouteAdapter> adapter;
  std::shared_ptr<FakeAudioSession> session = std::make_shared<FakeAudioSession>();
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  std::vector<std::shared_ptr<QuenzaDeck>> decks;
};

TEST_F(RoutedQuenzaDeckTest, SourcesGoThroughTheRouteUnderTheDecksRole) {
  auto selected = deck(QuenzaDeck::WindowsRouteRole::selected);
  auto standby = deck(QuenzaDeck::WindowsRouteRole::standby);
  EXPECT_EQ(selected->windowsRouteRole(), QuenzaDeck::WindowsRouteRole::selected);
  auto a = selected->setSource(AudioSource::uri("file:///music/a.flac"));
  auto b = standby->setSource(AudioSource::uri("file:///music/b.flac"));
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(a), "ok");
  EXPECT_EQ(outcomeOf(b), "ok");
  EXPECT_TRUE(selected->player()->nativeActive());
  EXPECT_TRUE(adapter->crossfadeQualified());  // one selected and one standby route
  // A second source of a deck goes without a new activation.
  auto pending = registry.pendingCount();
  auto again = selected->setSource(AudioSource::uri("file:///music/c.flac"));
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(again), "ok");
  // The count of pending activations is as it was before the load, so the second source used the
  // route the first one set up.
  EXPECT_EQ(registry.pendingCount(), pending);
}

TEST_F(RoutedQuenzaDeckTest, AStaleRouteFailsPlayBeforeTheSessionIsTouched) {
  auto selected = deck(QuenzaDeck::WindowsRouteRole::selected);
  auto loaded = selected->setSource(AudioSource::uri("file:///music/a.flac"));
  loop.runUntilIdle();
  ASSERT_EQ(outcomeOf(loaded), "ok");
  store.reportAvailability(
      {playback_host::WindowsEndpointId::parse(kSink), playback_host::WindowsEndpointPresence::missing});
  auto played = selected->play();
  // Checked before the loop runs: play() tests the route itself and returns a failed future
  // without starting anything.
  EXPECT_EQ(outcomeOf(played), "The Device has no current verified Windows route.");  // at once
  loop.runUntilIdle();
  EXPECT_TRUE(session->requests.empty());
  EXPECT_FALSE(selected->player()->playing());
}

TEST_F(RoutedQuenzaDeckTest, AFreshRoutedDeckCannotPlayWithoutItsRoute) {
  auto fresh = deck(QuenzaDeck::WindowsRouteRole::selected);
  auto played = fresh->play();
  loop.runUntilIdle();
  // Nothing was loaded, so no activation was ever issued for this player, and the route check
  // refuses it although the device's endpoint is verified.
  EXPECT_EQ(outcomeOf(played), "The player has no current acknowledged Windows route.");
  EXPECT_TRUE(session->requests.empty());
}

}  // namespace
}  // namespace yosk::player
