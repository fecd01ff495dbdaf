// The audio engine over two fake decks and the real crossfade coordinator, on
// the virtual clock: which lease each load adopts and releases, what reaches
// the decks and the media session, recovery once per source generation,
// draining, output faults, and the replaceable engine's guard, rebind steps and dispose.
#include "features/player/data/audio/engine/audio_engine.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/async/testing/settle.h"
#include "core/logging/testing/recording_log_sink.h"
#include "features/player/data/audio/engine/replaceable_audio_engine.h"
#include "features/player/data/audio/engine/testing/fake_deck_engine.h"
#include "features/player/data/audio/testing/fake_deck.h"
#include "features/player/domain/testing/player_tracks.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using async::testing::settle;
using async::testing::settleError;
using async::testing::UncaughtTrap;
using testing::FakeDeck;
using testing::Preparation;

const logging::LogProvenance kPlayer = logging::LogProvenance::device("host-1", "dev-1");

std::string messageOf(const std::exception_ptr& e) { return UncaughtTrap::message(e); }

// Matches by identity: the deck must hold the very source object of a lease that the script made.
// The result is empty when it holds none of them.
std::string sourceTrackOf(const FakeDeck& deck, const testing::ScriptedSourcePreparation& prep) {
  for (const auto& lease : prep.made()) {
    if (lease->source() == deck.source()) return lease->trackId();
  }
  return "";
}

// One engine with the fakes it runs over, plus the loop and the logs the tests read. Further
// engines can be added with makeEngine; the deck lists and the engine list share one index, so
// deck() and standby() are those of the first engine.
class EngineRig {
 public:
  EngineRig() {
    logger->addSink(sink);
    registry = std::make_shared<QueueProjectionConsumerRegistry>(logger->scoped(kPlayer));
  }
  // Callbacks given to the engines capture this, so a copied rig would leave them pointing at the
  // first one.
  EngineRig(const EngineRig&) = delete;
  EngineRig& operator=(const EngineRig&) = delete;
  // Disposes what a test left open, the replaceable engine before the engines behind it. Engines a
  // test has disposed are disposed again here, which must be harmless. Failures are ignored
  // because some tests script a failing dispose; the loop has to run before the uncaught errors
  // are compared.
  ~EngineRig() {
    if (replaceable) replaceable->dispose().ignore();
    for (auto& e : engines) e->dispose().ignore();
    loop.runUntilIdle();
    EXPECT_EQ(uncaught.errors, std::vector<std::string>{});
  }

  std::shared_ptr<AudioEngine> makeEngine(std::shared_ptr<testing::FakeOutputRoute> withRoute) {
    auto selected = std::make_shared<FakeDeck>("selected" + std::to_string(engines.size()));
    auto standby = std::make_shared<FakeDeck>("standby" + std::to_string(engines.size()));
    selectedDecks.push_back(selected);
    standbyDecks.push_back(standby);
    auto with = fakeDeckCollaborators(selected, standby, withRoute, prep, session, registry, logger->scoped(kPlayer));
    with.removeCachedTrack = [this](const std::string& id) {
      // Recorded before the hold, so a test can see that the removal was asked for while it is
      // still pending.
      removedFromCache.push_back(id);
      if (holdCacheRemoval) return heldRemoval.future();
      return async::Future<void>::value();
    };
    // Reads the flag at each call, so a test can change it after the engine was built.
    with.crossfadeEnabled = [this] { return crossfadeOn; };
    auto made = AudioEngine::create(std::move(with));
    engines.push_back(made);
    return made;
  }
  // With routed false the route stays null and the engine has no output to qualify or to fault.
  void build(bool routed = true) {
    if (routed) route = std::make_shared<testing::FakeOutputRoute>();
    engine = makeEngine(route);
    incidentSubscription =
        engine->incidentOutcomeStream().listen([this](const PlaybackIncidentOutcome& o) { incidents.push_back(o); });
    loop.runUntilIdle();
  }
  FakeDeck& deck() { return *selectedDecks.front(); }
  FakeDeck& standby() { return *standbyDecks.front(); }

  // Each step is settled before the next, so tests begin with the track installed, playing and
  // wanted.
  void loadAndPlay(const std::string& id, std::int64_t epoch) {
    settle(loop, engine->load(testing::trackWithId(id), epoch));
    settle(loop, engine->play());
    engine->applyIntent(PlaybackIntent::playing);
    loop.runUntilIdle();
  }
  // The failure event a deck error of the current source gives.
  EngineTrackFailure failureOf(const std::string& id, std::int64_t epoch, std::int64_t generation,
                               PlaybackSourceType type) {
    // Recovery compares this evidence with the current source, so a test has to pass the epoch and
    // generation that the playing lease was bound with, or expect no outcome.
    AudioSourceFailure source;
    source.trackId = id;
    source.selectionEpoch = epoch;
    source.sourceGeneration = generation;
    source.sourceType = type;
    source.stage = AudioFailureStage::decoder;
    source.cause = AudioFailureCause::decoder;
    return EngineTrackFailure{id, epoch, std::make_exception_ptr(std::runtime_error("decoder")), source, {}};
  }
  // Builds the queue as the current track followed by its successors: publish(1, "t1", {"t2"})
  // gives the queue t1, t2 with t2 as the successor.
  void publish(std::int64_t generation, std::string current, std::vector<std::string> successors) {
    EffectiveQueueProjection p;
    p.generation = generation;
    p.currentTrackId = current;
    p.queue.push_back(testing::trackWithId(current));
    for (const auto& id : successors) {
      p.successors.push_back(testing::trackWithId(id));
      p.queue.push_back(testing::trackWithId(id));
    }
    registry->publish(p);
    loop.runUntilIdle();
  }
  void at(Micros position) {
    deck().setPosition(position);
    loop.runUntilIdle();
  }
  // t1 plays (3 minutes) with crossfade on; t2 is announced as its successor.
  void announceSuccessor() {
    crossfadeOn = true;
    build();
    // Subscribed before a position is reported, so the announcement cannot be missed.
    dues = engine->transitionDueStream().listen([this](const CrossfadeTransitionDue& d) { announced.push_back(d); });
    publish(1, "t1", {"t2"});
    loadAndPlay("t1", 1);
    deck().setDuration(180s);
    // Of the 180 s these positions leave 80, 30 and 3 s. Tests expect one announcement from the
    // three reports together.
    at(100s);
    at(150s);
    at(177s);
  }
  int recoveryLogs() const {
    int n = 0;
    for (const auto& r : sink->records) n += r.tag == "player.recovery";
    return n;
  }

  // Declared before the objects that run on it, so it is destroyed after them.
  async::ManualEventLoop loop;
  UncaughtTrap uncaught;
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger =
      std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  std::shared_ptr<QueueProjectionConsumerRegistry> registry;
  testing::ScriptedSourcePreparation prep;
  std::shared_ptr<testing::RecordingDeviceMediaSession> session =
      std::make_shared<testing::RecordingDeviceMediaSession>();
  std::shared_ptr<testing::FakeOutputRoute> route;
  std::vector<std::shared_ptr<FakeDeck>> selectedDecks;
  std::vector<std::shared_ptr<FakeDeck>> standbyDecks;
  std::vector<std::shared_ptr<AudioEngine>> engines;
  std::shared_ptr<AudioEngine> engine;
  // Null in tests of the plain engine; the destructor checks for that.
  std::shared_ptr<ReplaceableAudioEngine> replaceable;
  async::Subscription incidentSubscription;
  std::vector<PlaybackIncidentOutcome> incidents;
  std::vector<std::string> removedFromCache;
  // While set, a removal stays pending until heldRemoval is completed, which stops a recovery
  // between removing the cached track and loading it again.
  bool holdCacheRemoval = false;
  async::Promise<void> heldRemoval;
  bool crossfadeOn = false;
  async::Subscription dues;
  std::vector<CrossfadeTransitionDue> announced;
};

// --- load ---

TEST(AudioEngineLoadTest, InstallsTheSourceAndPublishesTheItemWithoutStarting) {
  EngineRig rig;
  rig.build();
  settle(rig.loop, rig.engine->load(testing::trackWithId("t1"), 4));
  EXPECT_EQ(sourceTrackOf(rig.deck(), rig.prep), "t1");
  EXPECT_EQ(rig.deck().count("play"), 0u);
  ASSERT_EQ(rig.session->items.size(), 1u);
  EXPECT_EQ(rig.session->items[0].id, "t1");
  EXPECT_EQ(rig.session->items[0].title, "Title of t1");
  ASSERT_EQ(rig.prep.calls().size(), 1u);
  EXPECT_EQ(rig.prep.calls()[0].purpose, PreparedSourcePurpose::active);
  // An ordinary load may use the cache. Recovery of a damaged cache hit is the case that asks to
  // bypass it.
  EXPECT_FALSE(rig.prep.calls()[0].bypassCache);
  // The media session heard "loading" while the load ran.
  bool sawLoading = false;
  // Loading is a passing state, so the whole record is searched; the last transport has to have
  // left it again.
  for (const auto& t : rig.session->transports) sawLoading |= t.processingState == MediaProcessingState::loading;
  EXPECT_TRUE(sawLoading);
  EXPECT_NE(rig.session->transports.back().processingState, MediaProcessingState::loading);
}

TEST(AudioEngineLoadTest, ANewerLoadCancelsTheFirstWhichCompletesNormally) {
  EngineRig rig;
  rig.build();
  // This kind of stall gives way to cancellation, so the first load can end without a call to
  // finish.
  rig.prep.script("t1", Preparation::stall);
  auto first = rig.engine->load(testing::trackWithId("t1"), 1);
  rig.loop.runUntilIdle();
  auto second = rig.engine->load(testing::trackWithId("t2"), 2);
  settle(rig.loop, second);
  settle(rig.loop, first);  // no error
  EXPECT_TRUE(rig.prep.calls()[0].token->isRequested());
  EXPECT_EQ(sourceTrackOf(rig.deck(), rig.prep), "t2");
  // The one install belongs to t2: the cancelled load did not reach the deck.
  EXPECT_EQ(rig.deck().count("setSource"), 1u);
  EXPECT_EQ(rig.prep.releases("t2"), 0);
}

TEST(AudioEngineLoadTest, APreparationFinishingAfterANewerLoadIsReleasedAndTouchesNoDeck) {
  EngineRig rig;
  rig.build();
  // The preparation goes on in spite of the cancel and delivers a lease once t2 has already taken
  // over.
  rig.prep.script("t1", Preparation::stallIgnoringCancel);
  auto first = rig.engine->load(testing::trackWithId("t1"), 1);
  rig.loop.runUntilIdle();
  settle(rig.loop, rig.engine->load(testing::trackWithId("t2"), 2));
  // A copy of the deck's calls, to show that the late lease adds none.
  auto callsBefore = rig.deck().calls();
  rig.prep.finish("t1");
  settle(rig.loop, first);
  EXPECT_EQ(rig.prep.releases("t1"), 1);
  EXPECT_EQ(rig.deck().calls(), callsBefore);
  EXPECT_EQ(sourceTrackOf(rig.deck(), rig.prep), "t2");
}

TEST(AudioEngineLoadTest, AnInstallFailureReleasesBothLeasesAndReportsTheFailure) {
  EngineRig rig;
  rig.build();
  settle(rig.loop, rig.engine->load(testing::trackWithId("t1"), 1));
  // The second load fails after its preparation, when the engine has both the old lease and the
  // new one to give back. Each must be released exactly once.
  rig.deck().answer("setSource", FakeDeck::Answer::fail, "cannot open");
  auto error = settleError(rig.loop, rig.engine->load(testing::trackWithId("t2"), 2));
  EXPECT_EQ(messageOf(error), "cannot open");
  EXPECT_EQ(rig.prep.releases("t1"), 1);
  EXPECT_EQ(rig.prep.releases("t2"), 1);
}

TEST(AudioEngineLoadTest, APreparationFailureOfTheCurrentLoadStopsTheDecksAndReleasesTheOldLease) {
  EngineRig rig;
  rig.build();
  settle(rig.loop, rig.engine->load(testing::trackWithId("t1"), 1));
  // t2 produces no lease here, so the old one is the only lease to release. The decks are stopped
  // too, because the track they play is no longer the selected one.
  rig.prep.script("t2", Preparation::fail);
  auto stopsBefore = rig.deck().count("stop");
  auto error = settleError(rig.loop, rig.engine->load(testing::trackWithId("t2"), 2));
  EXPECT_EQ(messageOf(error), "preparation failed for t2");
  EXPECT_GT(rig.deck().count("stop"), stopsBefore);
  EXPECT_EQ(rig.prep.releases("t1"), 1);
}

TEST(AudioEngineLoadTest, PlayWaitsForAudioAndFailsAfterThirtySecondsWithTheDeckPaused) {
  EngineRig rig;
  rig.build();
  settle(rig.loop, rig.engine->load(testing::trackWithId("t1"), 1));
  // The deck accepts the play but reports no audio, so the limit of the engine is what ends the
  // wait.
  rig.deck().answer("play", FakeDeck::Answer::stall);
  auto playing = rig.engine->play();
  // 29 s is still inside the limit of 30 s; the 2 s added below bring the clock to 31 s, past it.
  rig.loop.advance(29s);
  EXPECT_FALSE(playing.isCompleted());
  rig.loop.advance(2s);
  rig.loop.runUntilIdle();
  ASSERT_TRUE(playing.isCompleted());
  EXPECT_TRUE(playing.hasError());
  // The error has been checked through hasError; ignoring the future keeps it from being counted
  // as uncaught.
  playing.ignore();
  EXPECT_GE(rig.deck().count("pause"), 1u);
}

TEST(AudioEngineLoadTest, ACompletionReleasesTheLeaseOnlyWhileNoNewerLoadRuns) {
  EngineRig rig;
  rig.build();
  rig.loadAndPlay("t1", 1);
  std::vector<EngineTrackCompletion> completions;
  auto sub = rig.engine->completionStream().listen([&](const EngineTrackCompletion& c) { completions.push_back(c); });
  // No other load is running, so the completion gives the lease back at once.
  rig.deck().endEarly();
  rig.loop.runUntilIdle();
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0], (EngineTrackCompletion{"t1", 1, 1}));
  EXPECT_EQ(rig.prep.releases("t1"), 1);

  rig.loadAndPlay("t2", 2);
  // With t3 still being prepared, the completion of t2 must leave the lease alone: the running
  // load is the one that will replace and release it.
  rig.prep.script("t3", Preparation::stall);
  auto third = rig.engine->load(testing::trackWithId("t3"), 3);
  rig.loop.runUntilIdle();
  rig.deck().endEarly();
  rig.loop.runUntilIdle();
  EXPECT_EQ(rig.prep.releases("t2"), 0);
  // A newer load cancels the stalled t3, which lets its future finish before the rig goes.
  settle(rig.loop, rig.engine->load(testing::trackWithId("t4"), 4));
  settle(rig.loop, third);
}

TEST(AudioEngineLoadTest, SnapshotsMapTheSelectedDecksReports) {
  EngineRig rig;
  rig.build();
  rig.loadAndPlay("t1", 7);
  std::vector<EnginePlaybackSnapshot> seen;
  auto sub = rig.engine->snapshotStream().listen([&](const EnginePlaybackSnapshot& s) { seen.push_back(s); });
  rig.loop.runUntilIdle();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), (EnginePlaybackSnapshot{"t1", 7, PlaybackProcessingState::ready, true, 1}));
  struct Case {
    DeckState state;
    PlaybackProcessingState expected;
    bool playing;
  };
  // A deck that is buffering is not reported as playing although its own flag is true. A completed
  // deck maps to idle, since the end of a track travels on the completion stream.
  for (const auto& c : {Case{{DeckProcessingPhase::buffering, true}, PlaybackProcessingState::buffering, false},
                        Case{{DeckProcessingPhase::loading, false}, PlaybackProcessingState::loading, false},
                        Case{{DeckProcessingPhase::completed, false}, PlaybackProcessingState::idle, false},
                        Case{{DeckProcessingPhase::ready, false}, PlaybackProcessingState::ready, false}}) {
    rig.deck().setState(c.state);
    rig.loop.runUntilIdle();
    EXPECT_EQ(seen.back().processingState, c.expected) << deckProcessingPhaseName(c.state.phase);
    EXPECT_EQ(seen.back().playing, c.playing) << deckProcessingPhaseName(c.state.phase);
  }
}

TEST(AudioEngineLoadTest, ADeckFailureAfterAudioIsReportedWithItsSourcesEvidence) {
  EngineRig rig;
  rig.build();
  // Binds the lease to generation 3, the number the failure has to carry further down.
  rig.prep.bindAs("t1", 3, PlaybackSourceType::downloadThrough);
  rig.loadAndPlay("t1", 2);
  std::vector<EngineTrackFailure> failures;
  auto sub = rig.engine->failureStream().listen([&](const EngineTrackFailure& f) { failures.push_back(f); });
  rig.loop.runUntilIdle();
  rig.deck().failAfterAudio(std::make_exception_ptr(std::runtime_error("decoder gave up")));
  rig.loop.runUntilIdle();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].trackId, "t1");
  EXPECT_EQ(failures[0].selectionEpoch, 2);
  ASSERT_TRUE(failures[0].sourceFailure.has_value());
  EXPECT_EQ(failures[0].sourceFailure->sourceGeneration, 3);
  EXPECT_EQ(failures[0].sourceFailure->stage, AudioFailureStage::decoder);
  // The event recovers its own source.
  auto outcome = settle(rig.loop, rig.engine->recover(failures[0]));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->disposition, PlaybackIncidentDisposition::recovered);
}

// --- transitions ---

TEST(AudioEngineTransitionTest, ASelectionTheCoordinatorCannotPrepareIsFalseAndCancelsPreparations) {
  // Crossfade is off, so the selection cannot be prepared and the answer is false. The load in
  // flight is cancelled all the same, and its future still completes without an error.
  EngineRig rig;
  rig.build();  // crossfade off
  rig.loadAndPlay("t1", 1);
  rig.prep.script("t2", Preparation::stall);
  auto loading = rig.engine->load(testing::trackWithId("t2"), 2);
  rig.loop.runUntilIdle();
  EXPECT_FALSE(settle(rig.loop, rig.engine->crossfadeToSelection(testing::trackWithId("t3"), 1, 3)));
  EXPECT_TRUE(rig.prep.calls().back().token->isRequested());
  settle(rig.loop, loading);
}

TEST(AudioEngineTransitionTest, ACommitForAnotherSuccessorIsFalseAndMovesNoCounter) {
  struct Case {
    std::string successor;
    bool loadSurvives;
  };
  // The due names t2. A commit for t9 does not match it and is refused before anything moves, so
  // the t3 load stays current and installs. A commit for t2 matches and supersedes that load, then
  // fails because no standby was prepared: t3 is released on arrival and the deck keeps t1.
  for (const auto& c : {Case{"t9", true}, Case{"t2", false}}) {
    EngineRig rig;
    rig.build();
    rig.loadAndPlay("t1", 1);
    // Ignores the cancel, so the lease arrives after the commit in both cases and its fate shows
    // whether the load was still current.
    rig.prep.script("t3", Preparation::stallIgnoringCancel);
    auto loading = rig.engine->load(testing::trackWithId("t3"), 2);
    rig.loop.runUntilIdle();
    // Made by hand: with crossfade off the engine announces none.
    CrossfadeTransitionDue due{"t1", 1, "t2", 1};
    EXPECT_FALSE(settle(rig.loop, rig.engine->commitCrossfadeTransition(due, 3, testing::trackWithId(c.successor))));
    rig.prep.finish("t3");
    settle(rig.loop, loading);
    // A load still current adopts its lease; one a commit superseded releases it.
    EXPECT_EQ(rig.prep.releases("t3"), c.loadSurvives ? 0 : 1) << c.successor;
    EXPECT_EQ(sourceTrackOf(rig.deck(), rig.prep), c.loadSurvives ? "t3" : "t1") << c.successor;
  }
}

TEST(AudioEngineTransitionTest, ACommittedTransitionAdoptsTheStandbyAndReleasesTheOldLeaseAfterTheFade) {
  EngineRig rig;
  rig.announceSuccessor();
  ASSERT_EQ(rig.announced.size(), 1u);
  ASSERT_FALSE(rig.prep.calls().empty());
  EXPECT_EQ(rig.prep.calls().back().trackId, "t2");
  // The successor was prepared for the standby deck before the commit, so committing needs no
  // further preparation.
  EXPECT_EQ(rig.prep.calls().back().purpose, PreparedSourcePurpose::standby);
  EXPECT_TRUE(settle(rig.loop, rig.engine->commitCrossfadeTransition(rig.announced[0], 2, testing::trackWithId("t2"))));
  EXPECT_EQ(rig.session->items.back().id, "t2");
  EXPECT_EQ(rig.prep.releases("t1"), 0);  // still fading out
  // The old lease has to last as long as its deck is audible. The clock goes past the fade, after
  // which it is released once.
  rig.loop.advance(4s);
  rig.loop.runUntilIdle();
  EXPECT_EQ(rig.prep.releases("t1"), 1);
  EXPECT_EQ(rig.prep.releases("t2"), 0);
  // The promoted lease is the current one: a stop-and-release gives it back.
  EXPECT_EQ(settle(rig.loop, rig.engine->stopAndReleaseAudio()), (AudioEngineReleaseSnapshot{true, true}));
  EXPECT_EQ(rig.prep.releases("t2"), 1);
}

TEST(AudioEngineTransitionTest, ASelectionPreparedOnTheStandbyDeckIsCrossfadedInto) {
  EngineRig rig;
  rig.announceSuccessor();
  // The standby deck was prepared for the announced t2 by now; the selection of t5 takes its place
  // and is crossfaded into.
  EXPECT_TRUE(settle(rig.loop, rig.engine->crossfadeToSelection(testing::trackWithId("t5"), 1, 3)));
  EXPECT_EQ(rig.session->items.back().id, "t5");
  rig.loop.advance(4s);
  rig.loop.runUntilIdle();
  EXPECT_EQ(rig.prep.releases("t1"), 1);
  EXPECT_EQ(rig.prep.releases("t5"), 0);
}

// --- recovery ---

struct RecoveryCase {
  const char* name;
  PlaybackSourceType type;
  PlaybackIncidentDisposition disposition;
  // Whether a second preparation is expected after the one of the first load.
  bool reloaded;
  // Also the expected bypassCache of the reload: a track just removed from the cache must not be
  // taken from there again.
  bool removedFromCache;
};

TEST(AudioEngineRecoveryTest, DispositionsBySourceType) {
  for (const auto& c : {RecoveryCase{"cache hit", PlaybackSourceType::cacheHit, PlaybackIncidentDisposition::recovered,
                                     true, true},
                        RecoveryCase{"download through", PlaybackSourceType::downloadThrough,
                                     PlaybackIncidentDisposition::recovered, true, false},
                        RecoveryCase{"direct", PlaybackSourceType::direct, PlaybackIncidentDisposition::notEligible,
                                     false, false}}) {
    EngineRig rig;
    rig.build();
    // Generation 5 is the source that plays and fails; the binding further down gives its
    // replacement generation 6.
    rig.prep.bindAs("t1", 5, c.type);
    rig.loadAndPlay("t1", 1);
    rig.prep.bindAs("t1", 6, c.type);
    auto plays = rig.deck().count("play");
    auto outcome = settle(rig.loop, rig.engine->recover(rig.failureOf("t1", 1, 5, c.type)));
    ASSERT_TRUE(outcome.has_value()) << c.name;
    EXPECT_EQ(outcome->disposition, c.disposition) << c.name;
    // Two calls are the first load and the reload. A direct source is not eligible and keeps the
    // count at one.
    EXPECT_EQ(rig.prep.calls().size(), c.reloaded ? 2u : 1u) << c.name;
    if (c.reloaded) {
      EXPECT_EQ(rig.prep.calls().back().bypassCache, c.removedFromCache) << c.name;
    }
    EXPECT_EQ(rig.removedFromCache.size(), c.removedFromCache ? 1u : 0u) << c.name;
    EXPECT_EQ(rig.deck().count("play"), plays + (c.reloaded ? 1 : 0)) << c.name;
    // The failed source's lease is given back in each case, the direct one included, where nothing
    // takes its place.
    EXPECT_EQ(rig.prep.releases("t1"), 1) << c.name;
    // One incident and one log record per failure, whatever the disposition.
    EXPECT_EQ(rig.incidents.size(), 1u) << c.name;
    EXPECT_EQ(rig.recoveryLogs(), 1) << c.name;
  }
}

TEST(AudioEngineRecoveryTest, ASourceFailureOfTheTrackCrossfadedIntoIsRecoveredOnItsDeck) {
  for (const bool committed : {true, false}) {
    SCOPED_TRACE(committed ? "an announced transition" : "a selection crossfaded into");
    EngineRig rig;
    // Bound before the successor is announced, because the preparation for the standby deck is
    // what picks up generation 7.
    rig.prep.bindAs("t2", 7, PlaybackSourceType::cacheHit);
    rig.announceSuccessor();
    ASSERT_EQ(rig.announced.size(), 1u);
    ASSERT_TRUE(settle(rig.loop, committed ? rig.engine->commitCrossfadeTransition(rig.announced[0], 2,
                                                                                    testing::trackWithId("t2"))
                                           : rig.engine->crossfadeToSelection(testing::trackWithId("t2"), 1, 2)));
    // Lets the fade end, so the deck of t1 has no more part in the recovery.
    rig.loop.advance(4s);
    rig.loop.runUntilIdle();
    // The next preparation of t2 is the reload, which gets a generation of its own.
    rig.prep.bindAs("t2", 8, PlaybackSourceType::cacheHit);
    // The deck has already played for the crossfade, so the reload is counted from here.
    const auto plays = rig.standby().count("play");
    auto outcome = settle(rig.loop, rig.engine->recover(rig.failureOf("t2", 2, 7, PlaybackSourceType::cacheHit)));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->disposition, PlaybackIncidentDisposition::recovered);
    EXPECT_EQ(rig.removedFromCache, std::vector<std::string>{"t2"});
    EXPECT_EQ(rig.prep.calls().back().trackId, "t2");
    EXPECT_TRUE(rig.prep.calls().back().bypassCache);
    // The promoted deck is the selected one now: it plays the reload.
    EXPECT_EQ(rig.standby().count("play"), plays + 1);
  }
}

TEST(AudioEngineRecoveryTest, RepeatedFailuresOfOneSourceGenerationRecoverOnce) {
  EngineRig rig;
  rig.build();
  rig.loadAndPlay("t1", 1);
  // The replacement comes back with the same source generation and fails the
  // same way: the key is already spent.
  auto first = rig.engine->recover(rig.failureOf("t1", 1, 1, PlaybackSourceType::downloadThrough));
  auto again = rig.engine->recover(rig.failureOf("t1", 1, 1, PlaybackSourceType::downloadThrough));
  // A second report of the same source while the recovery runs gets the same future and starts
  // nothing.
  EXPECT_TRUE(first.isSameAs(again));
  settle(rig.loop, first);
  for (int i = 0; i < 3; ++i) {
    auto later = rig.engine->recover(rig.failureOf("t1", 1, 1, PlaybackSourceType::downloadThrough));
    // A finished recovery keeps answering for its source generation. Without that, a replacement
    // that fails in the same way would be reloaded without end.
    EXPECT_TRUE(later.isSameAs(first));
    settle(rig.loop, later);
  }
  // The first load and a single reload, although the failure was reported five times.
  EXPECT_EQ(rig.prep.calls().size(), 2u);
  EXPECT_EQ(rig.incidents.size(), 1u);
  EXPECT_EQ(rig.recoveryLogs(), 1);
}

TEST(AudioEngineRecoveryTest, AFailingReplacementWithANewGenerationIsRecoveredOnceMore) {
  EngineRig rig;
  rig.build();
  rig.loadAndPlay("t1", 1);
  // The replacement comes back as generation 2, so its failure counts as a new one and can be
  // recovered; that reload is bound as generation 3.
  rig.prep.bindAs("t1", 2, PlaybackSourceType::cacheHit);
  auto first = settle(rig.loop, rig.engine->recover(rig.failureOf("t1", 1, 1, PlaybackSourceType::cacheHit)));
  EXPECT_EQ(first->disposition, PlaybackIncidentDisposition::recovered);
  rig.prep.bindAs("t1", 3, PlaybackSourceType::cacheHit);
  auto second = rig.engine->recover(rig.failureOf("t1", 1, 2, PlaybackSourceType::cacheHit));
  // A late report of generation 1 still gets the answer of its own recovery, which is a different
  // future from that of generation 2.
  EXPECT_FALSE(second.isSameAs(rig.engine->recover(rig.failureOf("t1", 1, 1, PlaybackSourceType::cacheHit))));
  EXPECT_EQ(settle(rig.loop, second)->disposition, PlaybackIncidentDisposition::recovered);
  EXPECT_EQ(rig.incidents.size(), 2u);
  EXPECT_EQ(rig.removedFromCache, (std::vector<std::string>{"t1", "t1"}));
}

TEST(AudioEngineRecoveryTest, AFailureThatIsNotTheCurrentSourcesGivesNoOutcome) {
  EngineRig rig;
  rig.build();
  rig.loadAndPlay("t1", 1);
  // The playing source is t1, epoch 1, generation 1. The four calls differ from it in the
  // generation, the track, the epoch in the evidence, and by having no evidence at all. Each gives
  // an empty result, reports no incident and leaves the lease in place.
  EXPECT_FALSE(settle(rig.loop, rig.engine->recover(rig.failureOf("t1", 1, 2, PlaybackSourceType::cacheHit))));
  EXPECT_FALSE(settle(rig.loop, rig.engine->recover(rig.failureOf("t0", 1, 1, PlaybackSourceType::cacheHit))));
  auto otherEpoch = rig.failureOf("t1", 1, 1, PlaybackSourceType::cacheHit);
  // Changed in the evidence alone; the event itself still names epoch 1, so a check of the event
  // would not be enough.
  otherEpoch.sourceFailure->selectionEpoch = 2;
  EXPECT_FALSE(settle(rig.loop, rig.engine->recover(otherEpoch)));
  auto noEvidence = rig.failureOf("t1", 1, 1, PlaybackSourceType::cacheHit);
  noEvidence.sourceFailure.reset();
  EXPECT_FALSE(settle(rig.loop, rig.engine->recover(noEvidence)));
  EXPECT_TRUE(rig.incidents.empty());
  EXPECT_EQ(rig.prep.releases("t1"), 0);
}

TEST(AudioEngineRecoveryTest, APauseDuringRecoverySupersedesItWithoutStartingTheDecks) {
  EngineRig rig;
  rig.build();
  rig.loadAndPlay("t1", 1);
  // Suspends the recovery after it asked for the cache removal and before it prepares a
  // replacement, which is where the pause arrives.
  rig.holdCacheRemoval = true;
  auto recovering = rig.engine->recover(rig.failureOf("t1", 1, 1, PlaybackSourceType::cacheHit));
  rig.loop.runUntilIdle();
  settle(rig.loop, rig.engine->pause());
  // Counted after the pause: a resumed recovery that started the deck would undo what the listener
  // has just asked for.
  auto plays = rig.deck().count("play");
  rig.heldRemoval.complete();
  auto outcome = settle(rig.loop, recovering);
  EXPECT_EQ(outcome->disposition, PlaybackIncidentDisposition::superseded);
  EXPECT_EQ(rig.deck().count("play"), plays);
  // Still the first load alone: a superseded recovery does not prepare a replacement.
  EXPECT_EQ(rig.prep.calls().size(), 1u);
}

TEST(AudioEngineRecoveryTest, AFailedReloadIsExhausted) {
  EngineRig rig;
  rig.build();
  rig.loadAndPlay("t1", 1);
  // Scripted after the first load, so it is the reload that fails.
  rig.prep.script("t1", Preparation::fail);
  auto outcome = settle(rig.loop, rig.engine->recover(rig.failureOf("t1", 1, 1, PlaybackSourceType::cacheHit)));
  EXPECT_EQ(outcome->disposition, PlaybackIncidentDisposition::exhausted);
  EXPECT_EQ(rig.incidents.size(), 1u);
}

TEST(AudioEngineRecoveryTest, AReplacementWhoseStartFailsIsDiscardedEvenWhenItsDeckWillNotStop) {
  EngineRig rig;
  rig.build();
  rig.loadAndPlay("t1", 1);
  // The hold leaves room to script the deck after the failed source was stopped. A failing stop
  // set earlier would hit that stop and not the cleanup of the replacement.
  rig.holdCacheRemoval = true;
  auto recovering = rig.engine->recover(rig.failureOf("t1", 1, 1, PlaybackSourceType::cacheHit));
  rig.loop.runUntilIdle();
  // The failed source is stopped; the replacement installs but cannot start
  // and its deck refuses to stop.
  rig.deck().answer("play", FakeDeck::Answer::fail, "no start");
  rig.deck().answer("stop", FakeDeck::Answer::fail, "no stop");
  rig.heldRemoval.complete();
  auto outcome = settle(rig.loop, recovering);
  EXPECT_EQ(outcome->disposition, PlaybackIncidentDisposition::exhausted);
  EXPECT_EQ(rig.prep.calls().size(), 2u);
  // One release for the failed source and one for the replacement, even though the deck refused to
  // stop.
  EXPECT_EQ(rig.prep.releases("t1"), 2);
  bool logged = false;
  for (const auto& r : rig.sink->records)
    logged |= r.tag == "player.engine" && r.message == "replacement deck cleanup failed";
  EXPECT_TRUE(logged);
  // The deck stops again, so the release can drain. The count stays at two afterwards, which shows
  // that no lease was still held.
  rig.deck().answer("stop", FakeDeck::Answer::complete);
  EXPECT_EQ(settle(rig.loop, rig.engine->stopAndReleaseAudio()), (AudioEngineReleaseSnapshot{true, true}));
  EXPECT_EQ(rig.prep.releases("t1"), 2);
}

// --- release and admission ---

TEST(AudioEngineReleaseTest, AReleaseWaitsForALoadInFlightAndReportsTheDrain) {
  EngineRig rig;
  rig.build();
  rig.loadAndPlay("t1", 1);
  // The load does not give way to cancellation, so the release has something to wait for.
  rig.prep.script("t2", Preparation::stallIgnoringCancel);
  auto loading = rig.engine->load(testing::trackWithId("t2"), 2);
  rig.loop.runUntilIdle();
  auto releasing = rig.engine->stopAndReleaseAudio();
  // A second call during the release joins the first and gets the same future.
  EXPECT_TRUE(releasing.isSameAs(rig.engine->stopAndReleaseAudio()));
  rig.loop.runUntilIdle();
  EXPECT_FALSE(releasing.isCompleted());
  rig.prep.finish("t2");
  auto snapshot = settle(rig.loop, releasing);
  settle(rig.loop, loading);
  EXPECT_EQ(snapshot, (AudioEngineReleaseSnapshot{true, true}));
  EXPECT_EQ(rig.prep.releases("t1"), 1);
  // The lease delivered during the release goes straight back and is not installed.
  EXPECT_EQ(rig.prep.releases("t2"), 1);
  EXPECT_FALSE(rig.session->transports.back().playing);
}

TEST(AudioEngineReleaseTest, ALoadAdmittedAgainDuringTheReleaseIsWaitedForAndReleased) {
  EngineRig rig;
  rig.build();
  rig.loadAndPlay("t1", 1);
  // Holds the release inside its stop, so admission can be opened again while it is still running.
  rig.deck().answer("stop", FakeDeck::Answer::stall);
  auto releasing = rig.engine->stopAndReleaseAudio();
  rig.loop.runUntilIdle();
  rig.engine->reopenAudioAdmission();
  rig.prep.script("t2", Preparation::stallIgnoringCancel);
  auto loading = rig.engine->load(testing::trackWithId("t2"), 2);
  rig.loop.runUntilIdle();
  // The answer is changed before the held stop is let go; otherwise the next stop would stall as
  // well.
  rig.deck().answer("stop", FakeDeck::Answer::complete);
  rig.deck().releaseStalled("stop");
  rig.loop.runUntilIdle();
  // The stops are done, yet the release is not: it now waits for the load of t2 that was admitted
  // in between.
  EXPECT_FALSE(releasing.isCompleted());
  rig.prep.finish("t2");
  EXPECT_EQ(settle(rig.loop, releasing), (AudioEngineReleaseSnapshot{true, true}));
  settle(rig.loop, loading);
  EXPECT_EQ(rig.prep.releases("t2"), 1);
}

TEST(AudioEngineReleaseTest, ClosedAdmissionRefusesPlayingUntilReopened) {
  EngineRig rig;
  rig.build();
  rig.loadAndPlay("t1", 1);
  settle(rig.loop, rig.engine->stopAndReleaseAudio());
  auto calls = rig.prep.calls().size();
  // Refused quietly: the load and the seek complete without an error, the crossfade answers false,
  // and no preparation is asked for.
  settle(rig.loop, rig.engine->load(testing::trackWithId("t2"), 2));
  settle(rig.loop, rig.engine->seek(10s));
  EXPECT_FALSE(settle(rig.loop, rig.engine->crossfadeToSelection(testing::trackWithId("t3"), 1, 3)));
  EXPECT_EQ(rig.prep.calls().size(), calls);
  auto pauses = rig.deck().count("pause");
  // Pausing still reaches the deck, since it cannot start any audio.
  settle(rig.loop, rig.engine->pause());
  EXPECT_EQ(rig.deck().count("pause"), pauses + 1);
  rig.engine->reopenAudioAdmission();
  settle(rig.loop, rig.engine->load(testing::trackWithId("t2"), 2));
  EXPECT_EQ(sourceTrackOf(rig.deck(), rig.prep), "t2");
}

TEST(AudioEngineReleaseTest, AFailedLeaseReleaseIsLoggedNotRaised) {
  EngineRig rig;
  rig.build();
  // The failure is set on the lease releases. The engine has to finish its drain regardless and
  // report it as complete.
  rig.prep.failReleases = true;
  rig.loadAndPlay("t1", 1);
  EXPECT_EQ(settle(rig.loop, rig.engine->stopAndReleaseAudio()), (AudioEngineReleaseSnapshot{true, true}));
  bool logged = false;
  for (const auto& r : rig.sink->records)
    logged |= r.tag == "player.engine" && r.message == "prepared lease cleanup failed for t1";
  EXPECT_TRUE(logged);
}

// --- output faults ---

TEST(AudioEngineOutputFaultTest, AFaultLeavesTheEngineFaultedForGood) {
  EngineRig rig;
  rig.build();
  rig.loadAndPlay("t1", 1);
  int heard = 0;
  auto sub = rig.engine->outputRouteFaultStream().listen([&](const auto&) { ++heard; });
  rig.route->fault();
  // Checked before the loop runs, so the fault must be delivered inside the call and not queued.
  EXPECT_EQ(heard, 1);  // synchronously
  rig.loop.runUntilIdle();
  EXPECT_TRUE(rig.engine->outputFaulted());
  EXPECT_EQ(rig.prep.releases("t1"), 1);
  // After a fault the engine keeps its intent at paused, whatever is asked for.
  rig.engine->applyIntent(PlaybackIntent::playing);
  EXPECT_EQ(rig.engine->intent(), PlaybackIntent::paused);
  EXPECT_FALSE(rig.session->transports.back().playing);
  // Unlike after a release, reopening has no effect here, so the load below completes without
  // preparing anything.
  rig.engine->reopenAudioAdmission();
  EXPECT_FALSE(rig.engine->admissionOpen());
  auto calls = rig.prep.calls().size();
  settle(rig.loop, rig.engine->load(testing::trackWithId("t2"), 2));
  EXPECT_EQ(rig.prep.calls().size(), calls);
  EXPECT_EQ(settle(rig.loop, rig.engine->stopAndReleaseAudio()), (AudioEngineReleaseSnapshot{true, true}));
  // The engine is already faulted; a second fault is not announced again.
  rig.route->fault();
  EXPECT_EQ(heard, 1);
}

TEST(AudioEngineOutputFaultTest, DisposeReleasesEverythingAndTheRouteLast) {
  EngineRig rig;
  rig.build();
  rig.loadAndPlay("t1", 1);
  settle(rig.loop, rig.engine->dispose());
  EXPECT_EQ(rig.prep.releases("t1"), 1);
  EXPECT_EQ(rig.route->disposals, 1);
  EXPECT_TRUE(rig.deck().disposed());
  // A repeated dispose has nothing left to do and answers with a completed future.
  EXPECT_TRUE(rig.engine->dispose().isCompleted());
}

TEST(AudioEngineQualificationTest, OnlyANewlyPausedRoutedEngineQualifies) {
  EngineRig rig;
  // No route at all, which is the first of the reasons for a refusal.
  rig.build(false);
  EXPECT_EQ(messageOf(settleError(rig.loop, rig.engine->qualifyRoutedOutput())),
            "a routed output qualification requires a route adapter");
  auto routed = rig.makeEngine(std::make_shared<testing::FakeOutputRoute>());
  // Loading a track is enough to make the engine no longer new, even though it has not played.
  settle(rig.loop, routed->load(testing::trackWithId("t1"), 1));
  EXPECT_EQ(messageOf(settleError(rig.loop, routed->qualifyRoutedOutput())),
            "only a newly paused audio engine can be qualified");
  auto unacknowledged = std::make_shared<testing::FakeOutputRoute>();
  // This engine passes the checks on its state and loads both decks; the route then does not
  // confirm them, and the qualification fails at that last step.
  unacknowledged->qualified = false;
  auto fresh = rig.makeEngine(unacknowledged);
  EXPECT_EQ(messageOf(settleError(rig.loop, fresh->qualifyRoutedOutput())),
            "selected and standby routes were not independently acknowledged");
  // Both decks loaded the smoke asset.
  EXPECT_EQ(rig.selectedDecks.back()->count("setSource"), 1u);
  EXPECT_EQ(rig.standbyDecks.back()->count("setSource"), 1u);
}

// --- the replaceable engine ---

class ReplaceableRig : public EngineRig {
 public:
  // The engine of the base rig becomes the first one behind the replaceable engine. It does not
  // come from the factory, so built counts replacements alone.
  void buildReplaceable() {
    build();
    replaceable = ReplaceableAudioEngine::create(
        [this](std::shared_ptr<EngineOutputRoute> r) {
          ++built;
          // The cast holds because the routes these tests pass are FakeOutputRoute objects or
          // null.
          return async::Future<std::shared_ptr<AudioEngine>>::value(
              makeEngine(std::static_pointer_cast<testing::FakeOutputRoute>(r)));
        },
        [this] {
          // Called before the failure or the hold is looked at, so the session counts the disposal
          // in each of the three cases.
          auto disposing = session->dispose();
          if (failSessionDispose) return async::Future<void>::error(std::runtime_error("session dispose failed"));
          if (holdSessionDispose) return heldSessionDispose.future();
          return disposing;
        },
        engine, logger->scoped(kPlayer));
    snapshots = replaceable->snapshotStream().listen([this](const EnginePlaybackSnapshot& s) { seen.push_back(s); });
    loop.runUntilIdle();
  }
  // Gives the text of a StateError thrown by the call itself, or an empty string when none is. An
  // error that arrives through a returned future is not seen here.
  std::string guardText(const std::function<void()>& call) {
    try {
      call();
    } catch (const StateError& e) {
      return e.what();
    }
    return "";
  }
  // "<level> <message>" of the records under the rebind's tag.
  std::vector<std::string> rebindLog() const {
    std::vector<std::string> out;
    for (const auto& r : sink->records) {
      if (r.tag == ReplaceableAudioEngine::kRebindLogTag)
        out.push_back(std::string(logging::logLevelLabel(r.level)) + " " + r.message + ": " + r.error.value_or(""));
    }
    return out;
  }
  int built = 0;
  bool failSessionDispose = false;
  bool holdSessionDispose = false;
  async::Promise<void> heldSessionDispose;
  async::Subscription snapshots;
  std::vector<EnginePlaybackSnapshot> seen;
};

TEST(ReplaceableAudioEngineTest, TheRebindStepsSwapTheEngineWhileListenersStay) {
  ReplaceableRig rig;
  rig.buildReplaceable();
  settle(rig.loop, rig.replaceable->load(testing::trackWithId("t1"), 1));
  auto old = rig.engine;
  // The steps have an order: the old engine is released and disposed first, then a new one is
  // built paused, qualified, and promoted last.
  settle(rig.loop, rig.replaceable->stopAndReleaseAudio());
  settle(rig.loop, rig.replaceable->disposeCurrentAfterAdmissionClosed());
  EXPECT_TRUE(rig.selectedDecks[0]->disposed());
  EXPECT_EQ(rig.guardText([&] { rig.replaceable->load(testing::trackWithId("t2"), 2).ignore(); }),
            "the Device audio engine is being rebound");
  rig.replaceable->reopenAudioAdmission();  // nothing to reopen
  // The slot is empty between the disposal and the promotion, so there is nothing to dispose a
  // second time.
  EXPECT_EQ(messageOf(settleError(rig.loop, rig.replaceable->disposeCurrentAfterAdmissionClosed())),
            "there is no current engine to replace");
  EXPECT_EQ(rig.replaceable->currentWindowsRouteAdapter(), nullptr);
  auto fresh = settle(rig.loop, rig.replaceable->buildPausedEngine(std::make_shared<testing::FakeOutputRoute>()));
  // Has to come before any load on the new engine, since an engine that has loaded a track is
  // refused.
  settle(rig.loop, fresh->qualifyRoutedOutput());
  rig.replaceable->promotePausedEngine(fresh);
  // The slot is taken again after the first promotion, so a second one is refused even for the
  // same engine.
  EXPECT_EQ(rig.guardText([&] { rig.replaceable->promotePausedEngine(fresh); }),
            "the Device cannot promote a routed replacement");
  auto before = rig.seen.size();
  settle(rig.loop, rig.replaceable->load(testing::trackWithId("t2"), 2));
  settle(rig.loop, rig.replaceable->play());
  // Index 1 holds the decks of the replacement; the snapshots arrive on the subscription made
  // before the swap.
  EXPECT_EQ(sourceTrackOf(*rig.selectedDecks[1], rig.prep), "t2");
  ASSERT_GT(rig.seen.size(), before);
  EXPECT_EQ(rig.seen.back().trackId, "t2");
  // The old engine's late reports are not forwarded.
  rig.selectedDecks[0]->setState({DeckProcessingPhase::ready, true});
  rig.loop.runUntilIdle();
  EXPECT_EQ(rig.seen.back().trackId, "t2");
}

TEST(ReplaceableAudioEngineTest, TheGuardNamesWhyACallIsRefused) {
  struct Case {
    const char* state;
    // Brings the replaceable engine into the state whose refusal text is expected.
    std::function<void(ReplaceableRig&)> enter;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"disposed", [](ReplaceableRig& r) { r.replaceable->dispose().ignore(); }, "the Device audio engine is disposed"},
      {"rebind faulted",
       [](ReplaceableRig& r) {
         r.replaceable->faultOutputRebind({playback_host::PlaybackHostDeviceId::parse("dev-1")});
       },
       "the Device output requires recovery before playback"},
      {"detached",
       [](ReplaceableRig& r) {
         settle(r.loop, r.replaceable->disposeCurrentAfterAdmissionClosed());
       },
       "the Device audio engine is being rebound"},
  };
  for (const auto& c : cases) {
    ReplaceableRig rig;
    rig.buildReplaceable();
    c.enter(rig);
    rig.loop.runUntilIdle();
    auto& r = *rig.replaceable;
    // A mix of calls that return futures and calls that do not. The guard has to throw out of
    // each, so a caller sees the refusal without waiting for a future.
    const std::vector<std::function<void()>> calls = {
        [&] { r.load(testing::trackWithId("t1"), 1).ignore(); },
        [&] { r.play().ignore(); },
        [&] { r.pause().ignore(); },
        [&] { r.volume(); },
        [&] { r.applyIntent(PlaybackIntent::playing); },
        [&] { r.applyCrossfadeEnabled(true).ignore(); },
        [&] { r.stopAndReleaseAudio().ignore(); },
        [&] { r.recover(rig.failureOf("t1", 1, 1, PlaybackSourceType::cacheHit)).ignore(); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(rig.guardText(calls[i]), c.text) << c.state << " #" << i;
  }
}

TEST(ReplaceableAudioEngineTest, AFaultedRebindDisposesTheEngineAndRefusesReplacements) {
  ReplaceableRig rig;
  rig.buildReplaceable();
  rig.replaceable->faultOutputRebind({playback_host::PlaybackHostDeviceId::parse("dev-1")});
  rig.loop.runUntilIdle();
  EXPECT_TRUE(rig.selectedDecks[0]->disposed());
  // After a fault no replacement is accepted. The refusal comes before the factory is asked, as
  // built staying at 0 shows.
  EXPECT_EQ(messageOf(settleError(rig.loop, rig.replaceable->buildPausedEngine(nullptr))),
            "the Device cannot build a routed replacement");
  EXPECT_EQ(rig.built, 0);
  // The engine is gone already, but the media session is still there for dispose to take down.
  settle(rig.loop, rig.replaceable->dispose());
  EXPECT_EQ(rig.session->disposals, 1);
}

TEST(ReplaceableAudioEngineTest, AnOldEngineThatDidNotFullyReleaseFailsTheStepAfterItsDispose) {
  // Run with and without a failing deck disposal, because both must report the same error.
  for (bool disposeFails : {false, true}) {
    ReplaceableRig rig;
    rig.buildReplaceable();
    auto old = rig.engine;
    if (disposeFails) rig.deck().answer("dispose", FakeDeck::Answer::fail, "deck gone");
    // Each stop of the release is held in turn, so the test can step in just before the release
    // ends.
    rig.deck().answer("stop", FakeDeck::Answer::stall);
    auto step = rig.replaceable->disposeCurrentAfterAdmissionClosed();
    rig.loop.runUntilIdle();
    rig.deck().releaseStalled("stop");
    rig.loop.runUntilIdle();
    // The release's last stop is still held: a load admitted on the detached
    // engine now outlives the release.
    ASSERT_EQ(rig.deck().count("stop"), 2u);
    // Called on the old engine directly, since the replaceable one refuses calls while it is
    // detached.
    old->reopenAudioAdmission();
    rig.prep.script("t3", Preparation::stall);
    auto late = old->load(testing::trackWithId("t3"), 3);
    // Set before the last held stop is let go, so the stops of the disposal do not stall.
    rig.deck().answer("stop", FakeDeck::Answer::complete);
    rig.deck().releaseStalled("stop");
    auto error = settleError(rig.loop, step);
    // The incomplete release is what gets reported, even when the deck's own disposal failed after
    // it.
    EXPECT_EQ(messageOf(error), "the old Device audio engine did not fully release") << disposeFails;
    // The disposal ran to its end before the step failed, so an engine that did not drain is not
    // left alive.
    EXPECT_TRUE(old->dispose().isCompleted()) << disposeFails;
    settle(rig.loop, late);
  }
}

TEST(ReplaceableAudioEngineDisposeTest, DisposesTheEngineThenTheMediaSessionThenEndsItsStreams) {
  ReplaceableRig rig;
  rig.buildReplaceable();
  settle(rig.loop, rig.replaceable->load(testing::trackWithId("t1"), 1));
  bool ended = false;
  auto positions = rig.replaceable->positionStream().listen([](const Micros&) {}, nullptr, [&] { ended = true; });
  // Both the session and the deck are held, so each step can be seen waiting for the one before
  // it.
  rig.holdSessionDispose = true;
  rig.deck().answer("dispose", FakeDeck::Answer::stall);

  auto disposing = rig.replaceable->dispose();
  rig.loop.runUntilIdle();
  // The engine's disposal is still running: the session waits for it.
  ASSERT_EQ(rig.deck().stalledCount("dispose"), 1u);
  EXPECT_EQ(rig.session->disposals, 0);
  EXPECT_EQ(rig.route->disposals, 0);
  EXPECT_FALSE(ended);

  rig.deck().releaseStalled("dispose");
  rig.loop.runUntilIdle();
  // The route goes after the deck it serves: it was still at 0 while the deck's disposal was held.
  EXPECT_EQ(rig.route->disposals, 1);
  EXPECT_EQ(rig.prep.releases("t1"), 1);
  EXPECT_EQ(rig.session->disposals, 1);
  // The streams end only after the session is gone.
  EXPECT_FALSE(ended);
  EXPECT_FALSE(disposing.isCompleted());

  rig.heldSessionDispose.complete();
  settle(rig.loop, disposing);
  EXPECT_TRUE(ended);
  // Once: a second call answers the same completion and disposes nothing again.
  settle(rig.loop, rig.replaceable->dispose());
  EXPECT_EQ(rig.route->disposals, 1);
  EXPECT_EQ(rig.session->disposals, 1);
}

TEST(ReplaceableAudioEngineDisposeTest, AFailingPartFailsTheDisposeWithTheFirstErrorAfterEveryStepRan) {
  struct Case {
    bool engineFails;
    bool sessionFails;
    std::string error;
  };
  // When both fail the engine's error is the one reported, because the engine is disposed first;
  // the session's error does not replace it.
  for (const auto& c : {Case{true, false, "route dispose failed"}, Case{false, true, "session dispose failed"},
                        Case{true, true, "route dispose failed"}}) {
    SCOPED_TRACE(c.error + (c.engineFails && c.sessionFails ? " (both)" : ""));
    ReplaceableRig rig;
    rig.buildReplaceable();
    bool ended = false;
    auto snapshots = rig.replaceable->snapshotStream().listen([](const EnginePlaybackSnapshot&) {}, nullptr,
                                                              [&] { ended = true; });
    rig.route->failDispose = c.engineFails;
    rig.failSessionDispose = c.sessionFails;

    // The streams, the session and the deck are checked after the failure, since an early error
    // must not cut the later steps short.
    EXPECT_EQ(messageOf(settleError(rig.loop, rig.replaceable->dispose())), c.error);
    EXPECT_TRUE(rig.deck().disposed());
    EXPECT_EQ(rig.route->disposals, 1);
    EXPECT_EQ(rig.session->disposals, 1);
    EXPECT_TRUE(ended);
    // Later calls answer the same failure without disposing again.
    EXPECT_EQ(messageOf(settleError(rig.loop, rig.replaceable->dispose())), c.error);
    EXPECT_EQ(rig.route->disposals, 1);
    EXPECT_EQ(rig.session->disposals, 1);
    EXPECT_EQ(rig.guardText([&] { rig.replaceable->play().ignore(); }), "the Device audio engine is disposed");
  }
}

TEST(ReplaceableAudioEngineDisposeTest, AFaultedEngineThatFailsToDisposeIsLoggedAndNotDisposedAgain) {
  for (bool routeFails : {false, true}) {
    SCOPED_TRACE(routeFails ? "route dispose fails" : "route dispose succeeds");
    ReplaceableRig rig;
    rig.buildReplaceable();
    // A fault has no caller waiting for a result, so a failing disposal can be seen in the log
    // alone.
    rig.route->failDispose = routeFails;
    rig.replaceable->faultOutputRebind({playback_host::PlaybackHostDeviceId::parse("dev-1")});
    rig.loop.runUntilIdle();
    EXPECT_TRUE(rig.deck().disposed());
    EXPECT_EQ(rig.route->disposals, 1);
    // One error record when the route fails to dispose, and no record under this tag when it
    // succeeds.
    EXPECT_EQ(rig.rebindLog(),
              routeFails ? std::vector<std::string>{"E disposing faulted Device engine failed: route dispose failed"}
                         : std::vector<std::string>{});

    // The engine went with the fault: dispose has only the session left.
    settle(rig.loop, rig.replaceable->dispose());
    EXPECT_EQ(rig.route->disposals, 1);
    EXPECT_EQ(rig.session->disposals, 1);
  }
}

}  // namespace
}  // namespace yosk::player
