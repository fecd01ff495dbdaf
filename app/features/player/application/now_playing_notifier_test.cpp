// The now-playing notifier on the virtual clock, over a scripted engine, the
// real queue stores on a temporary preferences file, a slot service that
// answers at once, and a repository the test fills.
#include "features/player/application/now_playing_notifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/testing/settle.h"
#include "core/di/di.h"
#include "core/network/identity/device_identity.h"
#include "core/logging/logging_providers.h"
#include "core/network/http/transport_errors.h"
#include "core/network/rpc/connectivity_restored_epoch.h"
#include "core/network/rpc/service_providers.h"
#include "core/platform/audio_output_platform.h"
#include "core/storage/storage_providers.h"
#include "core/time/app_minute_tick.h"
#include "core/time/testing/fake_app_lifecycle.h"
#include "core/utils/errors.h"
#include "features/player/application/audio_output_monitor.h"
#include "features/player/application/output_route_recovery.h"
#include "features/player/application/playback_impairment.h"
#include "features/player/application/playback_options_controller.h"
#include "features/player/application/playback_session_controller.h"
#include "features/player/application/playback_source_attribution.h"
#include "features/player/application/testing/now_playing_rig.h"
#include "features/player/application/volume_controller.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/testing/track_cache_test_support.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/player/data/audio/engine/audio_engine_provider.h"
#include "features/player/data/loudness/queue_projection_registry_provider.h"
#include "features/player/data/prefetch/prefetch_providers.h"
#include "features/player/data/queue/queue_providers.h"
#include "features/player/data/queue/testing/queue_prefs_fixture.h"
#include "features/player/data/repository/player_repository.h"
#include "features/player/domain/player_errors.h"
#include "features/reporting/domain/play_reporter.h"
#include "gen/service_clients.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testing;

// Several tests act as a program restart: the rig's fresh() gives them a new player, while what
// the earlier player wrote to the preferences file is still there to be read. A table row that
// must not inherit a queue or a resume point from the row before therefore goes through
// freshWithTwoChannels.
class NowPlayingTest : public NowPlayingRig {
 protected:
  // A fresh player over ch-1 (a, b) and ch-2 (x, y), without the queue
  // snapshot an earlier player recorded, and with `point` as its resume point.
  void freshWithTwoChannels(const std::optional<ResumePoint>& point) {
    fresh();
    // A new repository starts with an empty list of loads and online, which the rows need because
    // they compare the whole list. Its default load has to answer ch-1: the row with nothing
    // stored expects track a.
    repository = std::make_shared<FakeRepository>();
    repository->add(channel("ch-1", {"a", "b"}));
    repository->add(channel("ch-2", {"x", "y"}));
    PlaybackQueueSnapshotStore queue(ready(), deviceLogger(), std::string("dev-1"));
    // The stored queue wins over a resume point in the first build, so one left behind by the
    // previous row would hide what this row tests. The loop runs before the new point is saved, so
    // that the clearing cannot land after it.
    auto clearedQueue = queue.clear();
    PlaybackResumeStore resume(ready(), deviceLogger(), std::string("dev-1"));
    auto cleared = resume.clear();
    loop.runUntilIdle();
    // Without a point both stores stay empty, and the build has nothing left but the service's
    // first channel.
    if (point) {
      auto saved = resume.save(*point);
      loop.runUntilIdle();
    }
  }
};

// --- The first selection ---------------------------------------------------------

TEST_F(NowPlayingTest, BuildsFromTheStoredQueueAndRestoresItsPlayheadOnTheFirstLoad) {
  {
    // The stores write on the loop, so it has to run dry before start(), or the build could read
    // the file before the queue and the playhead are in it. The playhead names b, which is why the
    // build selects index 1 of a, b, c and not the first track.
    PlaybackQueueSnapshotStore store(ready(), deviceLogger(), std::string("dev-1"));
    auto q = store.saveQueue({"ch-1", {track("a"), track("b"), track("c")}});
    auto p = store.savePlayhead("b", 42s);
    loop.runUntilIdle();
  }
  start();
  EXPECT_TRUE(seen.front().isLoading());
  EXPECT_EQ(currentId(), "b");
  EXPECT_EQ(now().intent, PlaybackIntent::paused);
  EXPECT_EQ(now().processing, PlaybackProcessingState::idle);
  EXPECT_EQ(notifier()->currentChannelId(), "ch-1");
  // The stored queue carries whole tracks, so this build needs no repository and would succeed
  // offline as well.
  EXPECT_THAT(repository->loads, IsEmpty());
  ASSERT_FALSE(published.empty());
  EXPECT_EQ(published.back().currentTrackId, "b");
  EXPECT_EQ(notifier()->pendingRestore(), std::nullopt);

  notifier()->resume();
  loop.runUntilIdle();
  // The order matters. The load happens between a seek to 0 and the seek to the stored 42 s, and
  // play comes last, so that b is not heard from its beginning before it jumps to its playhead.
  EXPECT_THAT(engine->takeCalls(),
              ElementsAre("intent playing", "pause", "seek 0s", loadOf("b"), "seek 42s", "play"));
  EXPECT_TRUE(now().isAudible);
  EXPECT_EQ(slots->acquired, (std::vector<std::string>{"ch-1"}));
}

TEST_F(NowPlayingTest, WithoutAStoredQueueBuildsFromTheResumePointOrTheFirstChannel) {
  struct Case {
    const char* name;
    std::optional<ResumePoint> point;
    std::string expectedTrack;
    std::vector<std::string> loads;
  };
  // A resume point names a channel and a track. When the channel no longer has the track, the
  // point still decides the channel and the selection falls to its first track: ch-2 with "gone"
  // gives x, not a of ch-1.
  const std::vector<Case> cases = {
      {"resume point", ResumePoint{"ch-2", "y"}, "y", {"ch-2"}},
      {"resume point whose track is gone", ResumePoint{"ch-2", "gone"}, "x", {"ch-2"}},
      {"nothing stored", std::nullopt, "a", {"<default>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshWithTwoChannels(c.point);
    start();
    EXPECT_EQ(currentId(), c.expectedTrack);
    // Comparing the whole list also shows that a usable resume point makes the build skip the
    // default load.
    EXPECT_EQ(repository->loads, c.loads);
    EXPECT_EQ(now().intent, PlaybackIntent::paused);
  }
}

// A failed first build is the one failure that becomes the asynchronous error, so settled() is
// null here. The notifier itself must still answer calls in that state, as isPlaying() and
// playContext() do.
TEST_F(NowPlayingTest, OfflineWithNothingStoredIsTheErrorStateUntilAContextIsPlayed) {
  repository->offline = true;
  start();
  EXPECT_TRUE(value().hasError());
  EXPECT_EQ(value().settled(), nullptr);
  EXPECT_FALSE(notifier()->isPlaying());
  // The context arrives with its tracks, so playing it does not ask the repository, which is still
  // offline. It gives the notifier its first settled value and replaces the error.
  notifier()->playContext(channel("ch-9", {"p", "q"}));
  loop.runUntilIdle();
  ASSERT_NE(value().settled(), nullptr);
  EXPECT_EQ(currentId(), "p");
  EXPECT_TRUE(notifier()->isPlaying());
  EXPECT_THAT(engine->takeCalls(), ::testing::Contains(loadOf("p")));
}

TEST_F(NowPlayingTest, AFirstBuildThatFailedOfflineBuildsAgainWhenConnectivityReturns) {
  struct Case {
    const char* name;
    std::optional<ResumePoint> point;
    std::string expectedTrack;
    std::vector<std::string> loads;
  };
  // The repository notes an attempt before it fails, so a row holds its load twice: the failed one
  // of the first build and the successful one after the reconnect.
  const std::vector<Case> cases = {
      {"resume point", ResumePoint{"ch-2", "y"}, "y", {"ch-2", "ch-2"}},
      {"nothing stored", std::nullopt, "a", {"<default>", "<default>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshWithTwoChannels(c.point);
    repository->offline = true;
    start();
    ASSERT_TRUE(value().hasError());
    repository->offline = false;
    auto epoch = container->read(network::connectivityRestoredEpochProvider.notifier());
    epoch->signalRestored();
    // The test does not require the rebuild at the moment of the signal; it allows 3 s of virtual
    // time for it.
    loop.advance(3s);
    ASSERT_NE(value().settled(), nullptr);
    EXPECT_EQ(currentId(), c.expectedTrack);
    EXPECT_EQ(now().intent, PlaybackIntent::paused);
    EXPECT_EQ(repository->loads, c.loads);
    // The rebuilt player plays, bound to its engine once.
    notifier()->togglePlay();
    loop.runUntilIdle();
    const auto calls = engine->takeCalls();
    // Exactly one load shows that building a second time did not leave two sets of engine
    // subscriptions or two starts behind.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& call) { return call.starts_with("load"); }), 1);
    EXPECT_TRUE(now().isAudible);
    // A build that succeeded does not build again on the next reconnect.
    epoch->signalRestored();
    loop.advance(3s);
    EXPECT_EQ(repository->loads, c.loads);
    EXPECT_TRUE(now().isAudible);
  }
}

// --- Selections ---------------------------------------------------------------------

TEST_F(NowPlayingTest, SelectionsWhilePlayingTryACrossfadeFirstAndLoadWhenItIsRefused) {
  // `crossfade` is the answer the engine gives when it is asked to fade, and `to` is the track
  // that must be selected either way. The refusal may change how the track starts, but not which
  // track or which cause is announced.
  struct Case {
    const char* name;
    std::function<void(NowPlayingNotifier&)> act;
    bool crossfade;
    std::string to;
    PlayerTransitionCause cause;
  };
  // The queue starts at a, index 0 of three. Previous therefore wraps to index 2, which is c,
  // while next leads to b and the jump to index 2 leads to c.
  const std::vector<Case> cases = {
      {"next, faded", [](NowPlayingNotifier& n) { n.next(); }, true, "b", PlayerTransitionCause::explicitSkip},
      {"next, loaded", [](NowPlayingNotifier& n) { n.next(); }, false, "b", PlayerTransitionCause::explicitSkip},
      {"previous wraps with loop all", [](NowPlayingNotifier& n) { n.previous(); }, false, "c",
       PlayerTransitionCause::explicitSkip},
      {"queue jump, faded", [](NowPlayingNotifier& n) { n.selectQueueIndex(2); }, true, "c",
       PlayerTransitionCause::queueSelection},
      {"queue jump, loaded", [](NowPlayingNotifier& n) { n.selectQueueIndex(2); }, false, "c",
       PlayerTransitionCause::queueSelection},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    startedWith({"a", "b", "c"});
    // Set after the start, so that it is there for the selection under test; the calls of that
    // selection are what follows.
    engine->crossfadeAnswer = c.crossfade;
    c.act(*notifier());
    loop.runUntilIdle();
    const auto calls = engine->takeCalls();
    ASSERT_FALSE(calls.empty());
    // Searching backwards from position 0 is a starts-with test. The text after the @ changes with
    // each selection and is left out of the comparison.
    EXPECT_EQ(calls.front().rfind("crossfade " + c.to + "@", 0), 0u) << calls.front();
    if (c.crossfade) {
      // An accepted crossfade is the whole start: a load, pause or play after it would cut into
      // the fade that is already running.
      EXPECT_EQ(calls.size(), 1u);
    } else {
      EXPECT_THAT(calls, ::testing::Contains(loadOf(c.to)));
      EXPECT_EQ(calls.back(), "play");
    }
    EXPECT_EQ(currentId(), c.to);
    EXPECT_TRUE(now().isAudible);
    ASSERT_EQ(transitions.size(), 1u);
    // The event carries the generation of the projection published for the same selection, so a
    // listener can match the two. Here the event from a must have the generation of the last entry
    // in `published`.
    EXPECT_EQ(transitions[0], (PlayerTransitionEvent{c.cause, published.back().generation, "a", c.to}));
  }
}

TEST_F(NowPlayingTest, ACrossfadeThatFailsFallsBackToALoad) {
  const auto guard = std::make_exception_ptr(StateError("the Device output requires recovery before playback"));
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool lost;
  };
  const std::vector<Case> cases = {
      {"a deck error", std::make_exception_ptr(std::runtime_error("deck busy")), false},
      // The output is lost at once, not after a stall.
      {"the output guard", guard, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    startedWith({"a", "b"});
    engine->crossfadeError = c.error;
    // The fallback load meets the same guard when the output is gone, so that row scripts the load
    // to fail too. In the other row the load succeeds and b plays.
    if (c.lost) engine->failLoads("b", {guard});
    notifier()->next();
    loop.runUntilIdle();
    // The selection moves to b even when the output is lost, and the player is then paused on b
    // instead of returning to a.
    EXPECT_EQ(currentId(), "b");
    EXPECT_EQ(container->read(outputRouteRecoveryProvider).lost, c.lost);
    EXPECT_EQ(now().isAudible, !c.lost);
    EXPECT_EQ(now().intent, c.lost ? PlaybackIntent::paused : PlaybackIntent::playing);
  }
}

TEST_F(NowPlayingTest, SelectionsWhilePausedOnlyMoveTheStateAndTheProjection) {
  repository->add(channel("ch-1", {"a", "b", "c"}));
  start();
  // Each paused selection publishes its own projection: next() gives generation + 1 with b and the
  // jump to index 2 gives generation + 2 with c. The engine hears nothing until something plays.
  const auto generation = published.back().generation;
  notifier()->next();
  notifier()->selectQueueIndex(2);
  loop.runUntilIdle();
  EXPECT_THAT(engine->takeCalls(), IsEmpty());
  EXPECT_EQ(currentId(), "c");
  EXPECT_EQ(published.back().generation, generation + 2);
  EXPECT_EQ(published.back().currentTrackId, "c");
}

TEST_F(NowPlayingTest, PreviousAtTheFirstTrackWithLoopOffRestartsIt) {
  startedWith({"a", "b"});
  setOptions(VenueLoopMode::off);
  // takeCalls() empties the record as it returns it. Dropping the result here leaves the calls of
  // previous() alone in the next comparison.
  engine->takeCalls();
  transitions.clear();
  notifier()->previous();
  loop.runUntilIdle();
  // With loop off there is nothing before index 0, so the track is rewound in place. It stays the
  // same selection, and therefore there is no load and no transition event.
  EXPECT_THAT(engine->takeCalls(), ElementsAre("seek 0s"));
  EXPECT_EQ(currentId(), "a");
  EXPECT_THAT(transitions, IsEmpty());
}

// --- Announced transitions -------------------------------------------------------------

TEST_F(NowPlayingTest, AnAnnouncedTransitionCommitsOnlyWhenAllFourMatch) {
  // The engine announces a transition for the selection it knew when it prepared it. If the
  // selected track, its epoch, the successor or the queue generation has changed since, the
  // announcement is out of date and must not move the player.
  struct Case {
    const char* name;
    std::function<void(CrossfadeTransitionDue&)> spoil;
    bool engineCommits;
    bool committed;
  };
  const std::vector<Case> cases = {
      {"all match", [](CrossfadeTransitionDue&) {}, true, true},
      {"all match, engine refuses", [](CrossfadeTransitionDue&) {}, false, false},
      {"another selected track", [](CrossfadeTransitionDue& d) { d.selectedId = "z"; }, true, false},
      {"an older epoch", [](CrossfadeTransitionDue& d) { d.selectionEpoch -= 1; }, true, false},
      {"an older queue generation", [](CrossfadeTransitionDue& d) { d.queueGeneration -= 1; }, true, false},
      {"another successor", [](CrossfadeTransitionDue& d) { d.successorId = "c"; }, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    startedWith({"a", "b", "c"});
    engine->commitAnswer = c.engineCommits;
    // The matching announcement is built from the engine's current epoch and the newest
    // projection, and each row then spoils at most one of the four values.
    CrossfadeTransitionDue due{"a", engine->loadedEpoch, "b", published.back().generation};
    c.spoil(due);
    engine->announce(due);
    loop.runUntilIdle();
    const auto calls = engine->takeCalls();
    const bool asked = !calls.empty() && calls.front().rfind("commit b@", 0) == 0;
    // The commit is asked for when the row ends committed or when the engine is the one that
    // refuses. Row two gives false or true, so the engine was asked; a spoiled row gives false or
    // false, so it was not. This works because the spoiled rows leave `engineCommits` true.
    EXPECT_EQ(asked, c.committed || !c.engineCommits);
    EXPECT_EQ(currentId(), c.committed ? "b" : "a");
    EXPECT_EQ(transitions.size(), c.committed ? 1u : 0u);
    if (c.committed) {
      EXPECT_EQ(transitions[0].cause, PlayerTransitionCause::naturalCompletion);
      // The outgoing track counts as played; the incoming one is audible under the committed epoch.
      ASSERT_EQ(reporter->plays.size(), 1u);
      EXPECT_EQ(reporter->plays[0].trackId, "a");
      EXPECT_TRUE(now().isAudible);
    }
  }
}

// --- Completion ------------------------------------------------------------------------------

TEST_F(NowPlayingTest, CompletionFollowsTheLoopMode) {
  struct Case {
    VenueLoopMode mode;
    std::size_t start;
    std::string next;
    PlaybackIntent intent;
    bool loads;
  };
  // With loop off, c at index 2 is the end: the selection stays, the intent becomes paused and
  // nothing loads. Loop all goes from index 2 to a, and loop one starts b again.
  const std::vector<Case> cases = {
      {VenueLoopMode::off, 0, "b", PlaybackIntent::playing, true},
      {VenueLoopMode::off, 2, "c", PlaybackIntent::paused, false},
      {VenueLoopMode::all, 2, "a", PlaybackIntent::playing, true},
      {VenueLoopMode::one, 1, "b", PlaybackIntent::playing, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode) * 10 + static_cast<int>(c.start));
    fresh();
    startedWith({"a", "b", "c"}, c.start);
    setOptions(c.mode);
    engine->takeCalls();
    // In the loop-one row the track id is the same before and after. A higher epoch is what tells
    // a new load of b from no reaction at all.
    const auto epochBefore = engine->loadedEpoch;
    engine->complete();
    loop.runUntilIdle();
    EXPECT_EQ(currentId(), c.next);
    EXPECT_EQ(now().intent, c.intent);
    const auto calls = engine->takeCalls();
    if (c.loads) {
      EXPECT_THAT(calls, ::testing::Contains(loadOf(c.next)));
      EXPECT_GT(engine->loadedEpoch, epochBefore);
    } else {
      EXPECT_EQ(now().processing, PlaybackProcessingState::idle);
      EXPECT_THAT(calls, ::testing::Not(::testing::Contains(::testing::StartsWith("load"))));
    }
  }
}

// --- Failures -------------------------------------------------------------------------------------

TEST_F(NowPlayingTest, DeadTracksAreSkippedUntilAsManyFailedInARowAsTheQueueHolds) {
  repository->add(channel("ch-1", {"a", "b", "c"}));
  start();
  const auto broken = std::make_exception_ptr(std::runtime_error("undecodable"));
  // One scripted failure for each track is enough, because the player stops before it comes round
  // to a again. With three tracks, the failures of a and b each move on, and the third in a row,
  // at c, ends the attempt.
  engine->failLoads("a", {broken});
  engine->failLoads("b", {broken});
  engine->failLoads("c", {broken});
  playing(repository->channels["ch-1"]);
  // Three failures give two transitions, a to b and b to c. The last failure pauses the player on
  // c and keeps its error for display.
  EXPECT_EQ(transitions.size(), 2u);
  for (const auto& t : transitions) EXPECT_EQ(t.cause, PlayerTransitionCause::deadTrackRecovery);
  EXPECT_EQ(now().intent, PlaybackIntent::paused);
  EXPECT_EQ(now().processing, PlaybackProcessingState::failed);
  // Exception pointers compare equal when they refer to the same exception object, so this also
  // shows that the error of the load reaches the state unwrapped.
  EXPECT_EQ(now().error, broken);
  EXPECT_EQ(currentId(), "c");
  auto impairment = container->read(playbackImpairmentProvider);
  ASSERT_TRUE(impairment);
  EXPECT_EQ(std::get<SourceLoadImpairment>(*impairment).trackId, "c");
}

TEST_F(NowPlayingTest, OneGoodTrackResetsTheDeadTrackCount) {
  repository->add(channel("ch-1", {"a", "b", "c"}));
  start();
  const auto broken = std::make_exception_ptr(std::runtime_error("undecodable"));
  // The first failure of a is used up at the start, which then moves on to b. The later skip meets
  // c, then wraps round to a and uses the second one.
  engine->failLoads("a", {broken, broken});
  engine->failLoads("c", {broken});
  playing(repository->channels["ch-1"]);
  EXPECT_EQ(currentId(), "b");
  EXPECT_TRUE(now().isAudible);
  notifier()->next();
  loop.runUntilIdle();
  // c and a fail, but b played in between: two in a row is below three.
  EXPECT_EQ(currentId(), "b");
  EXPECT_EQ(now().intent, PlaybackIntent::playing);
}

TEST_F(NowPlayingTest, RetryableLoadFailuresRetryAfterGrowingDelaysAndAtOnceWhenConnectivityReturns) {
  repository->add(channel("ch-1", {"a", "b"}));
  start();
  const auto offline = std::make_exception_ptr(network::SocketError("connection refused"));
  // Seven failures cover the first load and six timed retries. The eighth load has no scripted
  // error left and succeeds.
  engine->failLoads("a", std::vector<std::exception_ptr>(7, offline));
  playing(repository->channels["ch-1"]);
  const auto impairment = container->read(playbackImpairmentProvider);
  ASSERT_TRUE(impairment);
  EXPECT_TRUE(std::get<SourceLoadImpairment>(*impairment).retryable);
  // The socket error is classified on its way into the impairment, so a reader of that provider
  // can tell a failed connection from other causes without looking at the exception.
  EXPECT_EQ(std::get<SourceLoadImpairment>(*impairment).transportFailure, network::TransportFailureKind::connectFailed);
  engine->takeCalls();
  std::vector<int> waited;
  for (int attempt = 0; attempt < 6; ++attempt) {
    int seconds = 0;
    // Counting in steps of one second measures the wait until the engine is called again. The
    // limit of 60 ends the loop with a wrong number in `waited`, and not with a hang, if a retry
    // never comes.
    while (engine->takeCalls().empty() && seconds < 60) {
      loop.advance(1s);
      ++seconds;
    }
    waited.push_back(seconds);
  }
  // The waits double from 2 to 16 s and then stay at 30 s, as loadRetryDelay() gives them.
  // Selection and intent must survive all of them: a network failure is a reason to wait, not a
  // dead track.
  EXPECT_EQ(waited, (std::vector<int>{2, 4, 8, 16, 30, 30}));
  EXPECT_EQ(currentId(), "a");
  EXPECT_EQ(now().intent, PlaybackIntent::playing);
  // The seventh failure waits 30 s again; connectivity cuts the wait short, and the load succeeds.
  notifier()->onConnectivityRestored();
  loop.runUntilIdle();
  EXPECT_THAT(engine->takeCalls(), ::testing::Contains(loadOf("a")));
  EXPECT_TRUE(now().isAudible);
  EXPECT_FALSE(container->read(playbackImpairmentProvider));
  // Nothing waits any more: a later signal does nothing.
  notifier()->onConnectivityRestored();
  // The 20 s stay below the 25 s stall timeout. The engine reports no progress here, so a longer
  // wait would let the watchdog reload and spoil the check.
  loop.advance(20s);
  EXPECT_THAT(engine->takeCalls(), IsEmpty());
}

// Stands in for both prefetchers: counts the connectivity signals it hears.
TEST_F(NowPlayingTest, AStartDuringAnOutageWaitsForTheSlotNoLongerThanItsDeadline) {
  // The slot request gets no answer. The first start of the channel has to wait for it, but only
  // up to the controller's deadline, after which the player plays without a slot and without an
  // error.
  slots->acquireHangs = true;
  repository->add(channel("ch-1", {"a", "b"}));
  start();
  notifier()->resume();
  loop.runUntilIdle();
  // Not even the intent reaches the engine while the request is open, so a denial that arrives in
  // time finds nothing to undo.
  EXPECT_THAT(engine->takeCalls(), IsEmpty());
  loop.advance(PlaybackSessionController::kAcquireDeadline);
  EXPECT_THAT(engine->takeCalls(), ElementsAre("intent playing", "pause", "seek 0s", loadOf("a"), "play"));
  EXPECT_TRUE(now().isAudible);
  EXPECT_EQ(now().error, nullptr);

  // Later starts of the channel play at once and ask for the slot beside them.
  notifier()->next();
  // The unanswered request has marked the channel as out of reach, so b loads without any virtual
  // time passing.
  loop.runUntilIdle();
  EXPECT_THAT(engine->takeCalls(), ::testing::Contains(loadOf("b")));
  EXPECT_TRUE(now().isAudible);
  // Lets the second request run out as well, so that the third start asks anew and receives the
  // scripted denial.
  loop.advance(PlaybackSessionController::kAcquireDeadline);
  // A denial that comes back beside a start still stops the player.
  slots->acquireHangs = false;
  slots->acquireError = std::make_exception_ptr(ConnectError(ConnectCode::permissionDenied, "no slot"));
  notifier()->next();
  loop.runUntilIdle();
  EXPECT_EQ(now().intent, PlaybackIntent::paused);
  EXPECT_TRUE(holds<ConnectError>(now().error));
  // One request for each start: the one that was waited for, the one beside the first skip, and
  // the denied one.
  EXPECT_EQ(slots->acquired.size(), 3u);
}

// Offline, a track that is not cached cannot load however often it is retried. When the cache
// holds another track, the player moves on to it instead of waiting for the next attempt.
TEST_F(NowPlayingTest, OfflineATrackTheCacheLacksGivesWayToTheNextCachedOne) {
  storage::testing::TempDir cacheRoot;
  cache::testing::ScopedXdg xdg(cacheRoot.path());
  auto opening = cache::openContentKeyVault(
      std::make_shared<cache::testing::GatedSecureStorage>(std::make_shared<cache::testing::StoredSecrets>()));
  auto vault = async::testing::settle(loop, opening);
  auto loading = cache::TrackCacheManager::load(cacheRoot.path() / "audio_cache", vault, 1'000'000'000);
  auto manager = async::testing::settle(loop, loading);
  // Only c and e are cached. Each file is written at the manager's temporary path and then
  // promoted with the key it was written with, which is how the manager comes to hold it.
  for (const std::string id : {"c", "e"}) {
    const auto file = manager->uniqueTemporaryFileFor(id);
    const auto key = cache::testing::TrackCacheFixture::keyFor(id);
    cache::testing::TrackCacheFixture::writeContainerFile(file, cache::testing::plainForUnits(1), key);
    auto promoting = manager->promote(id, key, "audio/mpeg", file);
    async::testing::settle(loop, promoting);
  }
  // The override has to be in place before startedWith(), which builds the container that uses it.
  extraOverrides.push_back(cache::trackCacheManagerProvider.overrideWithValue(manager));
  startedWith({"a", "b", "c", "d", "e"});
  // The engine's sources read the cache as soon as the player plays.
  container->read(cache::trackCacheManagerProvider);
  // Makes a new exception for each use. It is a connection failure, which can be retried; an
  // undecodable track would take the dead-track path, which moves on whether or not anything is
  // cached.
  const auto offline = [] { return std::make_exception_ptr(network::SocketError("offline")); };

  // The search begins after the failed track: b fails and c is the next one in the cache.
  engine->failLoads("b", {offline()});
  notifier()->next();
  loop.runUntilIdle();
  EXPECT_EQ(currentId(), "c");
  EXPECT_TRUE(now().isAudible);
  // Past the last cached track the queue wraps round to the first.
  engine->failLoads("d", {offline()});
  // The end of c leads to d, which fails, and the search from there finds e.
  engine->complete();
  loop.runUntilIdle();
  EXPECT_EQ(currentId(), "e");
  engine->failLoads("a", {offline()});
  // The end of e wraps to a, which fails. b is not cached and is passed over, so the search ends
  // at c.
  engine->complete();
  loop.runUntilIdle();
  EXPECT_EQ(currentId(), "c");
  EXPECT_TRUE(now().isAudible);
  EXPECT_EQ(now().intent, PlaybackIntent::playing);
}

// One object can serve as either binding, because its single override of a method answers for both
// base classes.
class CountingPrefetch : public prefetch::PrefetchRunwayBinding, public prefetch::QueuePrefetchBinding {
 public:
  void notifyConnectivityRestored() override {
    // Counted before the throw, so a signal that ends in an exception is still seen to have been
    // delivered.
    ++signals;
    if (fail) throw StateError("prefetch broke");
  }
  async::Future<void> pause() override { return async::Future<void>::value(); }
  void resume() override {}
  int signals = 0;
  bool fail = false;
};

TEST_F(NowPlayingTest, BuildsBothPrefetchersAndPassesThemConnectivityWithoutWaiting) {
  auto runway = std::make_shared<CountingPrefetch>();
  // This promise stays open during the test, so the queue prefetcher is still building when the
  // signals are sent. A notifier that waited for it would also hold back the runway.
  auto pending = std::make_shared<async::Promise<std::shared_ptr<prefetch::QueuePrefetchBinding>>>();
  extraOverrides = {
      prefetch::prefetchRunwayBindingProvider.overrideWith([runway](di::Ref) {
        return async::Future<std::shared_ptr<prefetch::PrefetchRunwayBinding>>::value(runway);
      }),
      // Still building: it hears nothing, and the runway still does.
      prefetch::queuePrefetchBindingProvider.overrideWith([pending](di::Ref) { return pending->future(); }),
  };
  startedWith({"a", "b"});
  // Nothing in the test reads these two providers, so their existence shows that the player
  // created them when it started.
  EXPECT_TRUE(container->exists(prefetch::prefetchRunwayBindingProvider));
  EXPECT_TRUE(container->exists(prefetch::queuePrefetchBindingProvider));
  notifier()->onConnectivityRestored();
  // Checked without running the loop: the signal is passed on within the call itself.
  EXPECT_EQ(runway->signals, 1);
  runway->fail = true;
  notifier()->onConnectivityRestored();
  EXPECT_EQ(runway->signals, 2);
  EXPECT_THAT(sink->takeSummaries(), ::testing::Contains(::testing::HasSubstr("prefetch retry failed")));
  // The build that never ended holds its own provider's element.
  pending->complete(std::shared_ptr<prefetch::QueuePrefetchBinding>(std::make_shared<StillPrefetch>()));
  loop.runUntilIdle();
}

// --- Slots ------------------------------------------------------------------------------------------

TEST_F(NowPlayingTest, SlotAnswersDecideWhetherToPlay) {
  struct Case {
    const char* name;
    std::exception_ptr acquireError;
    std::string channelId;
    bool plays;
  };
  // A refusal such as an exhausted limit stops the start, while an unreachable service does not,
  // so an outage leaves the music playing. A context with an empty channel id has no channel whose
  // slot could be denied and plays.
  const std::vector<Case> cases = {
      {"denied", std::make_exception_ptr(ConnectError(ConnectCode::resourceExhausted, "venue limit")), "ch-1", false},
      {"transient", std::make_exception_ptr(ConnectError(ConnectCode::unavailable, "down")), "ch-1", true},
      {"channel-less", nullptr, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    // A new service for each row drops the scripted error and the list of requests of the row
    // before.
    slots = std::make_shared<SlotService>();
    slots->acquireError = c.acquireError;
    sink->records.clear();
    start();
    auto context = channel(c.channelId, {"a", "b"});
    playing(context);
    EXPECT_EQ(now().isAudible, c.plays);
    EXPECT_EQ(now().intent, c.plays ? PlaybackIntent::playing : PlaybackIntent::paused);
    EXPECT_EQ(now().error != nullptr, !c.plays);
    // The denial comes before the load. The engine still holds no track, so there is no sound that
    // would have to be stopped.
    EXPECT_EQ(engine->loadedTrack, c.plays ? "a" : "");
    if (!c.plays) {
      EXPECT_THAT(takeLog(), ::testing::Contains("W player.nowPlaying playback slot denied for ch-1"));
    }
  }
}

TEST_F(NowPlayingTest, ApplyResolvedChannelRaisesADenialAndUsesTheAdmissionItIsGiven) {
  start();
  slots->acquireError = std::make_exception_ptr(ConnectError(ConnectCode::permissionDenied, "no"));
  auto denied = notifier()->applyResolvedChannel(channel("ch-5", {"a"}));
  // Unlike play operations from the screens, which show a denial as the state's error, this call
  // also fails its future, so the caller learns that the channel did not start.
  EXPECT_TRUE(holds<PlaybackSlotDeniedException>(async::testing::settleError(loop, denied)));
  EXPECT_EQ(now().intent, PlaybackIntent::paused);

  auto given = notifier()->applyResolvedChannel(channel("ch-6", {"x"}),
                                                {.slotAdmission = PlaybackSlotAcquired{"s-given", "ch-6"}});
  async::testing::settle(loop, given);
  // ch-6 is missing from the list because the admission given with it was used in place of a
  // request. Asking again would take a second slot for the same start.
  EXPECT_EQ(slots->acquired, (std::vector<std::string>{"ch-5"}));
  EXPECT_TRUE(now().isAudible);
  // The same channel again is nothing; a reseat starts it over.
  const auto generation = published.back().generation;
  auto same = notifier()->applyResolvedChannel(channel("ch-6", {"x"}));
  async::testing::settle(loop, same);
  // Without `reseat`, the channel already followed is left alone: an unchanged generation means
  // that no projection was published and nothing was selected.
  EXPECT_EQ(published.back().generation, generation);
  EXPECT_THAT(transitions, IsEmpty());
}

// --- Output ---------------------------------------------------------------------------------------------

TEST_F(NowPlayingTest, ALostOutputPausesRefusesAndResumesOnceWhenItIsBack) {
  startedWith({"a", "b"});
  engine->faultOutput();
  loop.runUntilIdle();
  auto recovery = container->read(outputRouteRecoveryProvider);
  // An output loss pauses the player and marks the recovery, and the interrupted play is
  // remembered for later. The intent in the state is paused in the meantime, so the screens show
  // the silence as it is.
  EXPECT_EQ(recovery, (OutputRouteRecoveryState{true, true, 1}));
  EXPECT_EQ(now().intent, PlaybackIntent::paused);
  EXPECT_FALSE(now().isAudible);
  EXPECT_TRUE(std::holds_alternative<AudioOutputImpairment>(*container->read(playbackImpairmentProvider)));
  engine->takeCalls();
  sink->records.clear();

  notifier()->next();
  notifier()->playContext(channel("ch-2", {"x"}));
  // Both operations are refused, not postponed: a stays selected and ch-2 is not applied, now or
  // after the recovery.
  EXPECT_EQ(currentId(), "a");
  EXPECT_EQ(container->read(outputRouteRecoveryProvider), (OutputRouteRecoveryState{true, true, 2}));
  EXPECT_THAT(takeLog(), ElementsAre("W player.nowPlaying next deferred: the Device output route is being recovered"));
  EXPECT_THAT(engine->takeCalls(), IsEmpty());

  notifier()->reopenAdmissionAfterAudioClear();
  loop.runUntilIdle();
  EXPECT_EQ(container->read(outputRouteRecoveryProvider), (OutputRouteRecoveryState{false, false, 2}));
  const auto calls = engine->takeCalls();
  // The interrupted play starts again with a single load. Two loads would mean that the refused
  // operations or a second recovery had started something as well.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("load"); }), 1);
  EXPECT_TRUE(now().isAudible);
  EXPECT_FALSE(container->read(playbackImpairmentProvider));
}

TEST_F(NowPlayingTest, AStartWaitsWhileNoOutputDeviceIsPresent) {
  // The status is set before the player starts, so the start itself finds no output. It keeps the
  // intent playing and loads nothing, in contrast to a loss during playback, which pauses.
  output->status = platform::AudioOutputStatus::unavailable;
  startedWith({"a"});
  EXPECT_EQ(engine->loadedTrack, "");
  EXPECT_EQ(now().intent, PlaybackIntent::playing);
  EXPECT_EQ(now().processing, PlaybackProcessingState::idle);
  EXPECT_TRUE(std::holds_alternative<AudioOutputImpairment>(*container->read(playbackImpairmentProvider)));
  output->status = platform::AudioOutputStatus::available;
  // While the device is missing the monitor asks for it every 5 s. The first answer that it is
  // there lets the waiting start go on without another call from anyone.
  loop.advance(5s);
  EXPECT_EQ(engine->loadedTrack, "a");
  EXPECT_TRUE(now().isAudible);
}

TEST_F(NowPlayingTest, TheOutputIsAskedAgainOnEveryReturnToTheForegroundAndEveryFiveSecondsWhileMissing) {
  auto lifecycle = std::make_shared<time::testing::FakeAppLifecycle>();
  extraOverrides.push_back(time::appLifecycleProvider.overrideWithValue(lifecycle));
  repository->add(channel("ch-1", {"a"}));
  start();
  auto status = [&] { return container->read(audioOutputMonitorProvider); };
  EXPECT_EQ(status(), platform::AudioOutputStatus::available);
  // The device went away: a plain minute tick does not ask.
  output->status = platform::AudioOutputStatus::unavailable;
  // The 61 s are sure to include a full minute, so a tick that did ask would be noticed here.
  // While the output is believed present, only a return to the foreground brings a new question.
  loop.advance(61s);
  EXPECT_EQ(status(), platform::AudioOutputStatus::available);
  // The monitor reacts to the change into resumed, so the app has to leave the foreground first;
  // setting the state it already has would be no return.
  lifecycle->set(time::AppLifecycleState::paused);
  lifecycle->set(time::AppLifecycleState::resumed);
  loop.runUntilIdle();
  EXPECT_EQ(status(), platform::AudioOutputStatus::unavailable);
  // Missing: asked every 5 s until it is back.
  output->status = platform::AudioOutputStatus::available;
  // The two steps of 4 s and 1 s place the question exactly at 5 s after the monitor found the
  // device missing.
  loop.advance(4s);
  EXPECT_EQ(status(), platform::AudioOutputStatus::unavailable);
  loop.advance(1s);
  EXPECT_EQ(status(), platform::AudioOutputStatus::available);
}

TEST_F(NowPlayingTest, TheEnginesOutputGuardOnALoadIsAnOutputLoss) {
  const auto guard = std::make_exception_ptr(StateError("the Device output requires recovery before playback"));
  struct Case {
    const char* name;
    std::exception_ptr error;
  };
  // The engine may hand over its guard directly or wrapped as the cause of a source failure. Both
  // must be recognised: taken for a broken track, the guard would make the player skip to b and
  // blame a for a missing device.
  const std::vector<Case> cases = {
      {"as thrown", guard},
      {"inside a source failure", std::make_exception_ptr(PlaybackSourceFailure(guard, nullptr, std::nullopt))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    repository->add(channel("ch-1", {"a", "b"}));
    start();
    engine->failLoads("a", {c.error});
    notifier()->playContext(repository->channels["ch-1"]);
    loop.runUntilIdle();
    // The same state as after an output fault during playback, so the rest of the recovery need
    // not know how the loss was found out.
    EXPECT_EQ(container->read(outputRouteRecoveryProvider), (OutputRouteRecoveryState{true, true, 1}));
    EXPECT_EQ(now().intent, PlaybackIntent::paused);
    // Not a dead track: the selection stays and no error is shown.
    EXPECT_EQ(currentId(), "a");
    EXPECT_FALSE(now().error);
    EXPECT_TRUE(std::holds_alternative<AudioOutputImpairment>(*container->read(playbackImpairmentProvider)));
    // Back after the rebind: the interrupted play loads again.
    engine->takeCalls();
    notifier()->reopenAdmissionAfterAudioClear();
    loop.runUntilIdle();
    EXPECT_THAT(engine->takeCalls(), ::testing::Contains(loadOf("a")));
    EXPECT_TRUE(now().isAudible);
  }
}

// --- Stalls (the player stays pausable) ------------------------------------------------------------

TEST_F(NowPlayingTest, AStallIsThePlayingStateErrorReloadsOnceThenWaitsAMinute) {
  startedWith({"a", "b"});
  // The engine plays but reports no positions, which is what the watchdog counts as a stall. Its
  // limit is 25 s: nothing at 24 s, the error and the first reload one second later.
  loop.advance(24s);
  EXPECT_EQ(now().error, nullptr);
  engine->takeCalls();
  loop.advance(1s);
  ASSERT_NE(value().settled(), nullptr);
  EXPECT_TRUE(holds<PlaybackStalled>(now().error));
  EXPECT_THAT(takeLog(), ::testing::Contains("W player.nowPlaying playback stalled on a"));
  EXPECT_THAT(engine->takeCalls(), ::testing::Contains(loadOf("a")));
  // Never the asynchronous error, not even for a moment: the player keeps
  // reporting its track and can be paused.
  for (const auto& state : seen) EXPECT_FALSE(state.hasError());
  EXPECT_TRUE(notifier()->isPlaying());
  EXPECT_EQ(currentId(), "a");
  // The reload brings no progress either, so the second stall falls due after another 25 s. This
  // time the player does not reload at once but waits for kRepeatedStallDelay.
  loop.advance(25s);
  EXPECT_THAT(engine->takeCalls(), IsEmpty());
  // 59 s and 1 s add up to the 60 s of the repeated delay; the reload must come with the last
  // second and not before.
  loop.advance(59s);
  EXPECT_THAT(engine->takeCalls(), IsEmpty());
  loop.advance(1s);
  EXPECT_THAT(engine->takeCalls(), ::testing::Contains(loadOf("a")));
  notifier()->togglePlay();
  EXPECT_EQ(now().intent, PlaybackIntent::paused);
  loop.advance(5min);
  // A pause ends the watchdog and the delayed reload together. A timer left running would load the
  // track again within these five minutes and the list would be longer.
  EXPECT_THAT(engine->takeCalls(), ElementsAre("intent paused", "pause"));
}

TEST_F(NowPlayingTest, ProgressKeepsTheWatchdogQuietAndClearsAStall) {
  startedWith({"a"});
  // Each position moves the stall's due time on. 60 s of steady progress are more than twice the
  // timeout, so a watchdog that did not listen would have fired by now.
  for (int s = 1; s <= 60; ++s) {
    loop.advance(1s);
    engine->emitPosition(std::chrono::seconds(s));
  }
  EXPECT_EQ(now().error, nullptr);
  engine->takeCalls();
  loop.advance(25s);
  EXPECT_TRUE(holds<PlaybackStalled>(now().error));
  engine->emitPosition(61s);
  // One position beyond the last is enough to clear the error, and it does so within the event,
  // without a run of the loop.
  EXPECT_EQ(now().error, nullptr);
}

// --- Volume -------------------------------------------------------------------------------------------

TEST_F(NowPlayingTest, VolumeReachesTheEngineOnBindAndOnEveryChange) {
  start();
  // The level is sent when the engine is bound and not only on a change; a new engine would
  // otherwise play at its own level until someone moved the control.
  EXPECT_DOUBLE_EQ(engine->volumeLevel, 1.0);
  notifier()->setVolume(40);
  loop.runUntilIdle();
  EXPECT_DOUBLE_EQ(engine->volumeLevel, 0.4);
  // The mute goes to the volume controller and not through the notifier. The engine still falls to
  // 0, so the notifier follows the controller and does not just forward its own setVolume(). The
  // level is percent divided by 100, so 40 became 0.4 above.
  auto muting = container->read(volumeControllerProvider.notifier())->setMuted(true);
  loop.runUntilIdle();
  EXPECT_DOUBLE_EQ(engine->volumeLevel, 0.0);
}

// --- Projections ----------------------------------------------------------------------------------------

TEST_F(NowPlayingTest, ProjectionsCarrySuccessorsAndStrictlyRisingGenerations) {
  startedWith({"a", "b", "c"});
  setOptions(VenueLoopMode::off);
  // Successors are what would play after the current track without any action. From a with loop
  // off these are b and c up to the end; with loop one it is a itself.
  EXPECT_THAT(idsOf(published.back().successors), ElementsAre("b", "c"));
  setOptions(VenueLoopMode::one);
  EXPECT_THAT(idsOf(published.back().successors), ElementsAre("a"));
  setOptions(VenueLoopMode::all, true);
  // Shuffling puts the current track in front, so the projection changes around it while it goes
  // on playing.
  EXPECT_EQ(published.back().queue.front().id, "a");
  notifier()->next();
  notifier()->adoptQueueOrder({track("c"), track("b"), track("a")});
  loop.runUntilIdle();
  // Consumers can drop a late projection by comparing generations, which works only if none
  // repeats or goes back. The loop checks each neighbouring pair over the mode changes, the skip
  // and the adopted order.
  for (std::size_t i = 1; i < published.size(); ++i) EXPECT_GT(published[i].generation, published[i - 1].generation);
}

TEST_F(NowPlayingTest, AThrowingConsumerIsLoggedAndTheOthersStillHearEveryProjection) {
  startedWith({"a", "b"});
  auto registry = container->read(queueProjectionConsumerRegistryProvider);
  // This consumer throws for each projection it receives. The rig's own recorder behind
  // `published` is another subscriber, and it must still get the one projection of next().
  auto throwing = registry->subscribe([](const EffectiveQueueProjection&) { throw std::runtime_error("boom"); });
  const auto before = published.size();
  sink->records.clear();
  notifier()->next();
  loop.runUntilIdle();
  EXPECT_EQ(published.size(), before + 1);
  EXPECT_THAT(takeLog(), ::testing::Contains("W player.queueProjection queue projection consumer failed for generation " +
                                             std::to_string(published.back().generation)));
}

// --- Plays ----------------------------------------------------------------------------------------------

TEST_F(NowPlayingTest, APlayIsRecordedOnceAtFifteenSecondsOrAtCompletion) {
  startedWith({"a", "b"});
  // With loop one a completion starts a again, so the test can tell two plays of the same track
  // apart.
  setOptions(VenueLoopMode::one);
  // One second below kPlayReportThreshold. The next position, 15 s, is the first that counts, and
  // the play is recorded with just that length.
  for (int s = 1; s <= 14; ++s) engine->emitPosition(std::chrono::seconds(s));
  EXPECT_THAT(reporter->plays, IsEmpty());
  engine->emitPosition(15s);
  loop.runUntilIdle();
  ASSERT_EQ(reporter->plays.size(), 1u);
  EXPECT_EQ(reporter->plays[0].trackId, "a");
  EXPECT_EQ(reporter->plays[0].playedMs, 15000);
  EXPECT_EQ(reporter->plays[0].channelId, "ch-1");
  EXPECT_EQ(reporter->plays[0].sessionId, "s-ch-1");
  EXPECT_FALSE(reporter->plays[0].wasOffline);
  // Seeking back and passing 15 s again is the same play; so is its completion.
  notifier()->seek(2s);
  engine->emitPosition(2s);
  engine->emitPosition(20s);
  engine->complete();
  loop.runUntilIdle();
  EXPECT_EQ(reporter->plays.size(), 1u);
  // The loop-one repeat is a new play, recorded at its completion when it ends early.
  engine->emitPosition(5s);
  engine->complete();
  loop.runUntilIdle();
  ASSERT_EQ(reporter->plays.size(), 2u);
  // The repeat has an epoch of its own, so it may report again. It ended at 5 s, below the
  // threshold, and its completion records it with the 5000 ms it was heard.
  EXPECT_EQ(reporter->plays[1].playedMs, 5000);
}

TEST_F(NowPlayingTest, ALateSnapshotOfTheEarlierSelectionDoesNotHideTheCurrentTracksPositions) {
  startedWith({"a", "b"});
  const auto earlier = engine->loadedEpoch;
  notifier()->next();
  loop.runUntilIdle();
  ASSERT_GT(engine->loadedEpoch, earlier);
  // The outgoing deck's last event reaches the notifier after the new track
  // reported playing (a slow loop): it is not the engine's state any more.
  engine->emitSnapshot({"a", earlier, PlaybackProcessingState::idle, false, 1});
  for (int s = 1; s <= 15; ++s) engine->emitPosition(std::chrono::seconds(s));
  loop.runUntilIdle();
  // Only b is recorded: a was skipped before 15 s and without completing, so it leaves no play. b
  // reaches the threshold with its fifteenth position.
  ASSERT_EQ(reporter->plays.size(), 1u);
  EXPECT_EQ(reporter->plays[0].trackId, "b");
  EXPECT_EQ(reporter->plays[0].playedMs, 15000);
}

TEST_F(NowPlayingTest, AFailedAppendIsLogged) {
  startedWith({"a"});
  reporter->fail = true;
  sink->records.clear();
  // Reaching the threshold starts the append, which fails later on the loop. The failure ends in
  // the log and does not disturb playback.
  engine->emitPosition(15s);
  loop.runUntilIdle();
  EXPECT_THAT(takeLog(), ::testing::Contains("W player.nowPlaying play of a was not reported"));
}

TEST_F(NowPlayingTest, APlayIsDatedWhenItsSelectionFirstBecameAudible) {
  repository->add(channel("ch-1", {"a", "b"}));
  start();
  // The fake engine then accepts the load but does not say that it is heard, so the test decides
  // by its own snapshots when the track becomes audible.
  engine->reportAudible = false;
  playing(repository->channels["ch-1"]);
  // Loaded but silent for 10 s, then heard.
  loop.advance(10s);
  // Taken right before the first audible snapshot, 10 s after the load. The play must carry this
  // time and neither the time of the load nor, 30 s later, that of the resume.
  const auto audibleAt = loop.wallNow();
  engine->emitSnapshot({"a", engine->loadedEpoch, PlaybackProcessingState::ready, true, 1});
  loop.advance(5s);
  // A pause and a resume are the same play.
  notifier()->pause();
  loop.advance(30s);
  notifier()->resume();
  loop.runUntilIdle();
  engine->emitSnapshot({"a", engine->loadedEpoch, PlaybackProcessingState::ready, true, 1});
  engine->emitPosition(15s);
  loop.runUntilIdle();
  ASSERT_EQ(reporter->plays.size(), 1u);
  EXPECT_EQ(reporter->plays[0].playedAt, audibleAt);
  // The next selection is a new play, dated by its own start.
  notifier()->next();
  loop.advance(2s);
  const auto nextAudibleAt = loop.wallNow();
  engine->emitSnapshot({"b", engine->loadedEpoch, PlaybackProcessingState::ready, true, 1});
  // Together with the 2 s before, this stays below the 25 s stall timeout, so no reload falls
  // between the audible start of b and its completion.
  loop.advance(20s);
  engine->complete();
  loop.runUntilIdle();
  ASSERT_EQ(reporter->plays.size(), 2u);
  EXPECT_EQ(reporter->plays[1].trackId, "b");
  EXPECT_EQ(reporter->plays[1].playedAt, nextAudibleAt);
}

// --- Audio clear, halt, unpair ------------------------------------------------------------------------------

TEST_F(NowPlayingTest, DrainingForAnAudioClearPausesAndStopsByItself) {
  startedWith({"a"});
  auto draining = notifier()->closeAndDrainForAudioClear();
  // A second call during a drain joins the one that is running. Both get the same snapshot, and
  // the engine is stopped once.
  auto again = notifier()->closeAndDrainForAudioClear();
  auto snapshot = async::testing::settle(loop, draining);
  EXPECT_TRUE(snapshot.isVerified());
  EXPECT_EQ(async::testing::settle(loop, again), snapshot);
  EXPECT_THAT(engine->takeCalls(), ElementsAre("intent paused", "pause", "stopAndReleaseAudio"));
  EXPECT_EQ(now().intent, PlaybackIntent::paused);
  // Closed admission: nothing starts until it reopens.
  notifier()->resume();
  loop.runUntilIdle();
  EXPECT_THAT(engine->takeCalls(), IsEmpty());
  notifier()->reopenAdmissionAfterAudioClear();
  // Reopening tells the engine to admit audio again and nothing else. The resume() made while it
  // was closed was refused and is not caught up on.
  EXPECT_THAT(engine->takeCalls(), ElementsAre("reopenAudioAdmission"));
}

TEST_F(NowPlayingTest, SupportCommandsRunInTurnAndAnswerTheirOutcome) {
  using Reason = SupportPlaybackApplicationReason;
  using Outcome = SupportPlaybackApplicationOutcome;
  repository->add(channel("ch-2", {"x", "y"}));
  startedWith({"a", "b"});
  struct Case {
    const char* name;
    SupportPlaybackCommand command;
    Outcome outcome;
  };
  // The rows build on each other and must stay in this order. The first skip moves from a to b,
  // the mode row turns the loop off, and so the second skip, at the last track, has nowhere to go.
  const std::vector<Case> cases = {
      {"pause", SupportPlaybackPause{}, Outcome::applied()},
      {"play", SupportPlaybackPlay{}, Outcome::applied()},
      {"skip", SupportPlaybackSkip{}, Outcome::applied()},
      {"mode without members", SupportPlaybackSetMode{}, Outcome::rejected(Reason::invalidArgument)},
      {"mode", SupportPlaybackSetMode{VenueLoopMode::off, std::nullopt}, Outcome::applied()},
      {"skip past the end with loop off", SupportPlaybackSkip{}, Outcome::rejected(Reason::sourceUnavailable)},
      {"volume too loud", SupportPlaybackSetVolume{101}, Outcome::rejected(Reason::invalidArgument)},
      {"volume", SupportPlaybackSetVolume{30}, Outcome::applied()},
      {"empty channel", SupportPlaybackSetChannel{""}, Outcome::rejected(Reason::invalidArgument)},
      {"channel without tracks", SupportPlaybackSetChannel{"ch-none"}, Outcome::rejected(Reason::sourceUnavailable)},
      {"channel", SupportPlaybackSetChannel{"ch-2"}, Outcome::applied()},
  };
  std::vector<async::Future<Outcome>> answers;
  // All commands are handed over before the loop runs once. Only their serial queue keeps the
  // later ones from acting on a state the earlier ones have not reached yet.
  for (const auto& c : cases) answers.push_back(notifier()->applySupportPlaybackCommand(c.command));
  auto tail = notifier()->supportOperationTail();
  // A mode command waits for its write to disk.
  loop.advance(5s);
  async::testing::settle(loop, tail);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(async::testing::settle(loop, answers[i]), cases[i].outcome);
  }
  EXPECT_EQ(currentId(), "x");
  EXPECT_TRUE(now().isAudible);
  // 0.3 comes from the accepted command. The 101 before it was refused and not cut down to 100.
  EXPECT_DOUBLE_EQ(engine->volumeLevel, 0.3);
  EXPECT_EQ(container->read(playbackSourceAttributionProvider),
            (PlaybackSourceAttribution{PlaybackSourceKind::manualChannel, "ch-2", ""}));
}

const auto signOutProvider = di::FutureProvider<bool>("signOutProvider", [](di::Ref ref) -> async::Future<bool> {
  // The function needs a provider's ref, so the test calls it from a provider. An exception out of
  // it would fail this provider's future, which is how the test would notice one.
  auto halting = haltPlaybackAndReleaseSlot(ref);
  co_await halting;
  co_return true;
});

TEST_F(NowPlayingTest, SignOutHaltsAndReleasesTheSlotWithoutEverFailing) {
  struct Case {
    const char* name;
    std::exception_ptr releaseError;
    bool hangs;
    std::vector<std::string> logs;
  };
  // The log shows where a failure ends. The session controller deals with a connection failure
  // itself; a refusal by the service goes on to the sign-out, which logs it, as it does when the
  // release gives no answer.
  const std::vector<Case> cases = {
      {"released", nullptr, false, {}},
      {"offline", std::make_exception_ptr(network::SocketError("refused")), false,
       {"W player.session playback slot release failed for ch-1"}},
      {"refused", std::make_exception_ptr(ConnectError(ConnectCode::permissionDenied, "no")), false,
       {"W device.logout playback slot was not released before sign-out"}},
      {"no answer", nullptr, true, {"W device.logout playback slot was not released before sign-out"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    slots = std::make_shared<SlotService>();
    slots->releaseError = c.releaseError;
    slots->releaseHangs = c.hangs;
    startedWith({"a"});
    sink->records.clear();
    auto signingOut = container->read(signOutProvider.future());
    // Exactly the time a sign-out may wait for the release. In the hanging row the future can be
    // settled only because the wait ends there.
    loop.advance(3s);
    EXPECT_TRUE(async::testing::settle(loop, signingOut));
    EXPECT_EQ(now().intent, PlaybackIntent::paused);
    EXPECT_THAT(engine->takeCalls(), ElementsAre("intent paused", "pause"));
    EXPECT_EQ(slots->released, 1);
    EXPECT_EQ(takeLog(), c.logs);
    // The session is forgotten on this side in each row, even when the service refused the release
    // or did not answer.
    EXPECT_EQ(container->read(playbackSessionControllerProvider)->currentSessionId(), std::nullopt);
  }
}

// --- Engines, media actions, recording ------------------------------------------------------------------

TEST_F(NowPlayingTest, ANewEngineIsBoundWithTheVolumeAndReloadsAtTheLastPositionWhilePlaying) {
  startedWith({"a", "b"});
  notifier()->setVolume(70);
  engine->emitPosition(42s);
  loop.runUntilIdle();
  auto replacement = std::make_shared<FakePlaybackEngine>();
  offerEngine(replacement);
  EXPECT_DOUBLE_EQ(replacement->volumeLevel, 0.7);
  // The new engine has not loaded anything, so it gets the complete start, with the last known
  // position of 42 s set between load and play. The epoch is read from the engine because the load
  // receives a new one.
  EXPECT_THAT(replacement->takeCalls(),
              ElementsAre("intent playing", "pause", "seek 0s", "load a@" + std::to_string(replacement->loadedEpoch),
                          "seek 42s", "play"));
  EXPECT_TRUE(now().isAudible);
  // The old engine's events are no longer heard.
  engine->complete();
  loop.runUntilIdle();
  EXPECT_EQ(currentId(), "a");
  replacement->complete();
  loop.runUntilIdle();
  EXPECT_EQ(currentId(), "b");
}

TEST_F(NowPlayingTest, MediaActionsAreTheOperationsOfTheSameNames) {
  startedWith({"a", "b", "c"});
  // Pausing first makes next and previous mere changes of the selection, so their result can be
  // read at once, without running the loop. Only resume needs the loop, because it starts a track.
  engine->mediaAction(PlayerMediaAction::pause);
  EXPECT_EQ(now().intent, PlaybackIntent::paused);
  engine->mediaAction(PlayerMediaAction::next);
  EXPECT_EQ(currentId(), "b");
  engine->mediaAction(PlayerMediaAction::previous);
  EXPECT_EQ(currentId(), "a");
  engine->mediaAction(PlayerMediaAction::resume);
  loop.runUntilIdle();
  EXPECT_TRUE(now().isAudible);
}

TEST_F(NowPlayingTest, SelectionsAreRecordedForTheNextStartButStationsAreNot) {
  startedWith({"a", "b", "c"});
  notifier()->next();
  // Gives the recording time to reach the preferences before other store objects read the same
  // file.
  loop.advance(1s);
  {
    PlaybackResumeStore resume(ready(), deviceLogger(), std::string("dev-1"));
    auto point = resume.read();
    EXPECT_EQ(async::testing::settle(loop, point), (ResumePoint{"ch-1", "b"}));
    PlaybackQueueSnapshotStore queue(ready(), deviceLogger(), std::string("dev-1"));
    auto snapshot = queue.read();
    auto stored = async::testing::settle(loop, snapshot);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->startTrackId, "b");
    EXPECT_THAT(idsOf(stored->tracks), ElementsAre("a", "b", "c"));
  }
  auto station = channel("blk-1@3", {"s1", "s2"});
  // This flag, and not the form of the channel id, makes the context a station. Its selections are
  // not recorded, so the next start returns to the venue's own channel: the resume point is still
  // ch-1 with b.
  station.isStationContext = true;
  auto applying = notifier()->applyResolvedChannel(station);
  async::testing::settle(loop, applying);
  loop.advance(1s);
  PlaybackResumeStore resume(ready(), deviceLogger(), std::string("dev-1"));
  auto point = resume.read();
  EXPECT_EQ(async::testing::settle(loop, point), (ResumePoint{"ch-1", "b"}));
  // A station's order is its own: adopted orders are ignored.
  const auto generation = published.back().generation;
  notifier()->adoptQueueOrder({track("s2"), track("s1")});
  EXPECT_EQ(published.back().generation, generation);
}

TEST_F(NowPlayingTest, ADurationTheEngineReportsIsStoredOnlyForATrackStoredWithout) {
  auto ch = channel("ch-1", {"a", "b"});
  // A duration of 0 is how a track counts as stored without one. b keeps the 180 s it came with.
  ch.tracks[0].duration = 0s;
  repository->add(ch);
  start();
  playing(repository->channels["ch-1"]);
  engine->emitDuration(200s);
  loop.runUntilIdle();
  EXPECT_EQ(now().duration, std::optional<Micros>(200s));
  notifier()->next();
  loop.runUntilIdle();
  engine->emitDuration(190s);
  loop.advance(1s);
  PlaybackQueueSnapshotStore queue(ready(), deviceLogger(), std::string("dev-1"));
  auto snapshot = queue.read();
  auto stored = async::testing::settle(loop, snapshot);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->tracks.size(), 2u);
  // The 200 s the engine reported filled the gap in a, while the 190 s it reported for b did not
  // replace the stored 180 s.
  EXPECT_EQ(stored->tracks[0].duration, 200s);
  EXPECT_EQ(stored->tracks[1].duration, 180s);
}

TEST_F(NowPlayingTest, ApplyingAContextEmitsNoTransitionAndResetsTheAttribution) {
  repository->add(channel("ch-2", {"x"}));
  startedWith({"a", "b"});
  // A schedule entry may claim the source only while its channel is the one being followed, which
  // is why the later call for ch-9 leaves entry-7 in place.
  notifier()->markScheduleChannelSource("ch-1", "entry-7");
  EXPECT_EQ(container->read(playbackSourceAttributionProvider),
            (PlaybackSourceAttribution{PlaybackSourceKind::scheduleChannel, "ch-1", "entry-7"}));
  notifier()->markScheduleChannelSource("ch-9", "entry-8");  // not the followed channel
  EXPECT_EQ(container->read(playbackSourceAttributionProvider).scheduleEntryKey, "entry-7");
  auto applying = notifier()->applyResolvedChannel(channel("ch-3", {"m", "n"}));
  async::testing::settle(loop, applying);
  // Applying a context clears the attribution and leaves it to the caller to mark the source
  // afterwards. Marking first would lose the mark.
  EXPECT_EQ(container->read(playbackSourceAttributionProvider), PlaybackSourceAttribution{});
  auto remote = notifier()->applyRemoteChannel("ch-2");
  async::testing::settle(loop, remote);
  EXPECT_EQ(currentId(), "x");
  EXPECT_EQ(container->read(playbackSourceAttributionProvider),
            (PlaybackSourceAttribution{PlaybackSourceKind::manualChannel, "ch-2", ""}));
  EXPECT_THAT(transitions, IsEmpty());
  sink->records.clear();
  auto failing = notifier()->applyRemoteChannel("ch-gone");
  // The future of a failed remote change completes normally; settling it raises nothing, and the
  // log line is the only trace of the unknown channel.
  async::testing::settle(loop, failing);
  EXPECT_THAT(takeLog(), ElementsAre("W player.nowPlaying remote SET_CHANNEL failed for ch-gone"));
}

TEST_F(NowPlayingTest, ShuffleKeepsTheCurrentTrackPlayingAndAdoptedOrdersWaitUntilItIsOff) {
  // A fixed draw makes the shuffled order the same in each run. It is set before the start,
  // because the notifier receives its random source when it is constructed.
  random_ = alwaysDraw(0);
  startedWith({"a", "b", "c", "d"}, 1);
  setOptions(VenueLoopMode::all, true);
  EXPECT_EQ(currentId(), "b");
  // b was at index 1 and is at index 0 of the shuffled order. The engine gets no call, since a
  // change of order is not a new selection of the track.
  EXPECT_EQ(now().queue.currentIndex, 0u);
  EXPECT_EQ(engine->takeCalls(), std::vector<std::string>{});
  const auto shuffled = idsOf(now().queue.tracks);
  // The adopted order has d twice. While shuffle is on it is only kept for later, so the effective
  // order does not change.
  notifier()->adoptQueueOrder({track("d"), track("b"), track("a"), track("c"), track("d")});
  EXPECT_EQ(idsOf(now().queue.tracks), shuffled);
  setOptions(VenueLoopMode::all, false);
  // Turning shuffle off brings out the adopted order with the second d removed, and b is still
  // selected, now at index 1 of d, b, a, c.
  EXPECT_THAT(idsOf(now().queue.tracks), ElementsAre("d", "b", "a", "c"));
  EXPECT_EQ(currentId(), "b");
}

TEST_F(NowPlayingTest, EnsurePlayingStartsOnlyWhatIsNotAlreadyPlayingOrLoading) {
  startedWith({"a"});
  notifier()->ensurePlaying();
  loop.runUntilIdle();
  EXPECT_THAT(engine->takeCalls(), IsEmpty());
  // Paused, the engine still holds the track: it plays on without a reload, once.
  notifier()->pause();
  engine->takeCalls();
  // The second call comes while the first start is still on its way and must not add a second
  // play.
  notifier()->ensurePlaying();
  notifier()->ensurePlaying();
  loop.runUntilIdle();
  EXPECT_THAT(engine->takeCalls(), ElementsAre("intent playing", "play"));
  EXPECT_TRUE(now().isAudible);
  // A new selection of the same track (a skip wrapping round one track) is loaded anew.
  notifier()->pause();
  // The track id stays a, but the skip has made a new selection. Comparing ids alone would let the
  // engine play on from the old playhead, so the start has to load.
  notifier()->next();
  engine->takeCalls();
  notifier()->ensurePlaying();
  loop.runUntilIdle();
  EXPECT_THAT(engine->takeCalls(), ::testing::Contains(loadOf("a")));
}

TEST_F(NowPlayingTest, StartWhenEngineReadyWaitsForTheEngine) {
  repository->add(channel("ch-1", {"a"}));
  // Without an engine the notifier still builds its selection. The future then stays open until an
  // engine is bound, and only after that is a loaded.
  engine = nullptr;
  start();
  auto starting = notifier()->startWhenEngineReady();
  loop.runUntilIdle();
  EXPECT_FALSE(starting.isCompleted());
  auto late = std::make_shared<FakePlaybackEngine>();
  offerEngine(late);
  EXPECT_TRUE(async::testing::settle(loop, starting));
  EXPECT_EQ(late->loadedTrack, "a");
}

// --- After a restart ----------------------------------------------------------------

TEST_F(NowPlayingTest, APlayerThatWasPlayingWhenTheProgramEndedPlaysOnByItselfAtItsTrackAndPlayhead) {
  struct Case {
    const char* name;
    std::function<void()> thenTheProgramEnds;
    bool playsOn;
  };
  // What counts after a restart is the last decision of the venue. A drain or a lost output pauses
  // the player without changing the stored intent, and the pause after the drain does not change
  // it either. A pause by the venue is stored even when the player is already silent, and so is
  // the end of the queue.
  const std::vector<Case> cases = {
      {"killed while playing", [] {}, true},
      {"drained by the shutdown",
       [this] {
         auto draining = notifier()->closeAndDrainForAudioClear();
         async::testing::settle(loop, draining);
         notifier()->pause();
       },
       true},
      {"its output lost", [this] { engine->faultOutput(); loop.runUntilIdle(); }, true},
      {"paused by the venue", [this] { notifier()->pause(); }, false},
      {"paused while its output was lost",
       [this] {
         engine->faultOutput();
         loop.runUntilIdle();
         notifier()->pause();
       },
       false},
      {"played to the end of a queue that does not loop",
       [this] {
         setOptions(VenueLoopMode::off);
         engine->complete();
         loop.runUntilIdle();
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshWithTwoChannels(std::nullopt);
    start();
    // Starts at index 1, which is y, the last track of ch-2. The row that turns the loop off
    // therefore reaches the end of the queue with a single completion.
    playing(repository->channels["ch-2"], 1);
    engine->emitPosition(42s);
    loop.runUntilIdle();
    c.thenTheProgramEnds();
    fresh();
    // The engine is ready a moment after the build.
    auto ready = std::exchange(engine, nullptr);
    start();
    offerEngine(ready);
    engine = ready;
    EXPECT_EQ(currentId(), "y");
    if (c.playsOn) {
      // The order is that of any first start from storage: the stored playhead of 42 s is set
      // after the load and before play.
      EXPECT_THAT(engine->takeCalls(),
                  ElementsAre("intent playing", "pause", "seek 0s", loadOf("y"), "seek 42s", "play"));
      EXPECT_EQ(now().intent, PlaybackIntent::playing);
      EXPECT_TRUE(now().isAudible);
    } else {
      EXPECT_THAT(engine->takeCalls(), IsEmpty());
      EXPECT_EQ(now().intent, PlaybackIntent::paused);
    }
  }
}

TEST_F(NowPlayingTest, AfterARestartItWaitsForTheEngineAndYieldsToAPauseDecidedMeanwhile) {
  startedWith({"a", "b"});
  repository->add(channel("ch-2", {"x", "y"}));
  // The state reads paused at this point although the stored intent is playing, because the player
  // takes the intent up only once an engine is there.
  const auto restartWithoutAnEngine = [this] {
    fresh();
    engine = nullptr;
    start();
    EXPECT_EQ(now().intent, PlaybackIntent::paused);
  };
  restartWithoutAnEngine();
  auto late = std::make_shared<FakePlaybackEngine>();
  offerEngine(late);
  EXPECT_EQ(late->loadedTrack, "a");
  EXPECT_EQ(now().intent, PlaybackIntent::playing);
  // The host's start after an output recovery finds it playing and loads nothing more.
  late->takeCalls();
  auto recovered = notifier()->startWhenEngineReady();
  EXPECT_TRUE(async::testing::settle(loop, recovered));
  EXPECT_THAT(late->takeCalls(), IsEmpty());

  // A slot starts another channel before the engine is there: it is what plays, loaded once.
  restartWithoutAnEngine();
  // The slot's start changes the intent after the build, so playing on by itself gives way. Both
  // starts wait for the same engine, and two loads would mean that each of them had run.
  auto slot = notifier()->applyResolvedChannel(repository->channels["ch-2"]);
  async::testing::settle(loop, slot);
  late = std::make_shared<FakePlaybackEngine>();
  offerEngine(late);
  auto calls = late->takeCalls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& call) { return call.rfind("load ", 0) == 0; }), 1);
  EXPECT_EQ(late->loadedTrack, "x");
  EXPECT_TRUE(now().isAudible);

  // Applied paused before the engine is there: nothing plays, and the next start stays silent too.
  restartWithoutAnEngine();
  // An applied start intent of paused is a decision as well. It replaces the stored one, so this
  // player stays silent when its engine arrives, and so does the player built after it.
  auto quiet = notifier()->applyResolvedChannel(repository->channels["ch-1"],
                                                {.reseat = true, .slotAdmission = std::nullopt, .startIntent = PlaybackIntent::paused});
  async::testing::settle(loop, quiet);
  late = std::make_shared<FakePlaybackEngine>();
  offerEngine(late);
  EXPECT_THAT(late->takeCalls(), ::testing::Not(::testing::Contains(::testing::StartsWith("load "))));
  EXPECT_EQ(now().intent, PlaybackIntent::paused);
  fresh();
  start();
  EXPECT_THAT(engine->takeCalls(), IsEmpty());
  EXPECT_EQ(now().intent, PlaybackIntent::paused);
}

TEST_F(NowPlayingTest, ResetForUnpairForgetsTheContextAndWhatWasStored) {
  startedWith({"a", "b"});
  auto resetting = notifier()->resetForUnpair();
  loop.advance(5s);
  // Waits until the stores are cleared, since the checks below read the same file through stores
  // of their own.
  async::testing::settle(loop, resetting);
  EXPECT_EQ(now().track, std::nullopt);
  EXPECT_EQ(now().intent, PlaybackIntent::paused);
  EXPECT_EQ(notifier()->currentChannelId(), "");
  // The forgotten context is also published, as a projection without a current track, so that the
  // consumers of the queue let go of the old tracks.
  EXPECT_EQ(published.back().currentTrackId, std::nullopt);
  EXPECT_EQ(container->read(playbackSessionControllerProvider)->currentSessionId(), std::nullopt);
  PlaybackResumeStore resume(ready(), deviceLogger(), std::string("dev-1"));
  auto point = resume.read();
  EXPECT_EQ(async::testing::settle(loop, point), std::nullopt);
  PlaybackQueueSnapshotStore queue(ready(), deviceLogger(), std::string("dev-1"));
  auto snapshot = queue.read();
  EXPECT_EQ(async::testing::settle(loop, snapshot), std::nullopt);
}

TEST_F(NowPlayingTest, SmallProvidersFollowTheIntentAndTheEffectiveQueue) {
  startedWith({"a", "b"});
  EXPECT_TRUE(container->read(venuePlaybackActiveProvider));
  // The view pairs the queue in its effective order with the id of the current track, so a reader
  // need not know the index.
  EXPECT_EQ(container->read(nowPlayingQueueProvider), (PlayerQueueView{{track("a"), track("b")}, "a"}));
  notifier()->pause();
  loop.runUntilIdle();
  EXPECT_FALSE(container->read(venuePlaybackActiveProvider));
}

TEST_F(NowPlayingTest, PositionsPublishOnlyWhenTheirWholeSecondChanges) {
  startedWith({"a"});
  const auto before = seen.size();
  // 100, 400 and 900 ms are still second 0, which is already published. 1 s publishes, 1500 and
  // 1999 ms do not, and 2 s does: two new states from seven positions.
  for (Micros p : std::vector<Micros>{100ms, 400ms, 900ms, 1s, 1500ms, 1999ms, 2s}) engine->emitPosition(p);
  loop.runUntilIdle();
  EXPECT_EQ(seen.size(), before + 2);
  EXPECT_EQ(now().position, 2s);
}

TEST_F(NowPlayingTest, AnEngineThatRefusesAtOnceNeverBreaksAPause) {
  startedWith({"a"});
  // The engine then throws out of the call itself, where no future exists yet that could carry the
  // error.
  engine->refuseSynchronously = true;
  sink->records.clear();
  EXPECT_NO_THROW(notifier()->pause());
  loop.runUntilIdle();
  EXPECT_EQ(now().intent, PlaybackIntent::paused);
  // Two separate lines show that each engine call is guarded on its own. The refused intent does
  // not keep the pause from being tried, and the state is paused whatever the engine answers.
  EXPECT_THAT(takeLog(), ElementsAre("W player.nowPlaying applying the intent failed", "W player.nowPlaying pausing failed"));
}

TEST_F(NowPlayingTest, ASourceFailureIsRecoveredOrEndsAsADeadTrack) {
  struct Case {
    const char* name;
    std::optional<PlaybackIncidentDisposition> disposition;
    std::string after;
  };
  // Recovered and superseded both mean that the failure is dealt with, so a stays. In the other
  // rows, including the one without an outcome, nobody else will bring the track back and the
  // player goes on to b.
  const std::vector<Case> cases = {
      {"recovered", PlaybackIncidentDisposition::recovered, "a"},
      {"superseded", PlaybackIncidentDisposition::superseded, "a"},
      {"not eligible", PlaybackIncidentDisposition::notEligible, "b"},
      {"exhausted", PlaybackIncidentDisposition::exhausted, "b"},
      {"no outcome", std::nullopt, "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    startedWith({"a", "b"});
    if (c.disposition) {
      PlaybackIncidentOutcome outcome;
      outcome.disposition = *c.disposition;
      engine->recoverAnswer = outcome;
    }
    engine->failSource(std::make_exception_ptr(std::runtime_error("read failed")));
    loop.runUntilIdle();
    const auto calls = engine->takeCalls();
    ASSERT_FALSE(calls.empty());
    // The engine is asked to recover before anything else happens; skipping first would give up a
    // track that could still be saved.
    EXPECT_EQ(calls.front(), "recover");
    EXPECT_EQ(currentId(), c.after);
    if (c.after == "b") {
      EXPECT_EQ(transitions.back().cause, PlayerTransitionCause::deadTrackRecovery);
    }
  }
}

// Starting a track, the engine passes through idle and reports ready a moment
// before it plays; a player that means to play is still loading until it is
// heard, so the playback-health assessment never sees a silent gap there.
TEST_F(NowPlayingTest, TheEnginesStepsBeforeATrackIsHeardAreStillItsLoad) {
  repository->add(channel("ch-1", {"a", "b"}));
  start();
  engine->reportAudible = false;
  playing(repository->channels["ch-1"]);
  ASSERT_EQ(now().processing, PlaybackProcessingState::loading);
  struct Step {
    PlaybackProcessingState engine;
    bool playing;
    PlaybackProcessingState seen;
    bool audible;
  };
  // The five steps run on one selection and depend on their order. An engine that is idle or ready
  // shows as loading until the third step is heard; after that the same idle is shown as idle.
  for (const auto& step : {Step{PlaybackProcessingState::idle, false, PlaybackProcessingState::loading, false},
                           Step{PlaybackProcessingState::ready, false, PlaybackProcessingState::loading, false},
                           Step{PlaybackProcessingState::ready, true, PlaybackProcessingState::ready, true},
                           // Once heard, the engine's states are the player's again.
                           Step{PlaybackProcessingState::buffering, true, PlaybackProcessingState::buffering, false},
                           Step{PlaybackProcessingState::idle, false, PlaybackProcessingState::idle, false}}) {
    engine->emitSnapshot({"a", engine->loadedEpoch, step.engine, step.playing, 1});
    loop.runUntilIdle();
    EXPECT_EQ(now().processing, step.seen) << static_cast<int>(step.engine) << " playing " << step.playing;
    EXPECT_EQ(now().isAudible, step.audible);
  }
  // Paused, a ready engine that does not play is simply ready.
  notifier()->next();
  loop.runUntilIdle();
  notifier()->pause();
  loop.runUntilIdle();
  engine->emitSnapshot({"b", engine->loadedEpoch, PlaybackProcessingState::ready, false, 1});
  loop.runUntilIdle();
  EXPECT_EQ(now().processing, PlaybackProcessingState::ready);
}

TEST_F(NowPlayingTest, AFullCacheIsThePlayingErrorAndRetriesEveryThirtySeconds) {
  repository->add(channel("ch-1", {"a", "b"}));
  start();
  // A single failure: the retry after 30 s finds nothing scripted and plays. The full cache is no
  // fault of the track, so a stays selected instead of being skipped.
  engine->failLoads("a", {std::make_exception_ptr(cache::CacheStorageExhaustedException())});
  playing(repository->channels["ch-1"]);
  EXPECT_EQ(now().processing, PlaybackProcessingState::failed);
  EXPECT_TRUE(holds<cache::CacheStorageExhaustedException>(now().error));
  EXPECT_EQ(currentId(), "a");
  engine->takeCalls();
  // Connectivity is not what it waits for.
  notifier()->onConnectivityRestored();
  // 29 s and 1 s mark the 30 s of kStorageRetryDelay. The 29 s also exceed the 25 s stall timeout,
  // so the watchdog must not reload a player that is already waiting for its retry.
  loop.advance(29s);
  EXPECT_THAT(engine->takeCalls(), IsEmpty());
  loop.advance(1s);
  EXPECT_THAT(engine->takeCalls(), ::testing::Contains(loadOf("a")));
  EXPECT_TRUE(now().isAudible);
  EXPECT_EQ(now().error, nullptr);
  EXPECT_EQ(now().processing, PlaybackProcessingState::ready);
}

// The pairing and the device token as a player runtime sees them, set by the test.
template <class Controller, class T>
class Scripted : public Controller {
 public:
  explicit Scripted(std::optional<T> first) : first_(std::move(first)) {}
  async::Future<std::optional<T>> build() override { return async::Future<std::optional<T>>::value(first_); }
  // The state is set through `this` because the base class depends on a template parameter, and an
  // unqualified name would not be looked up there. A null optional stands for a pairing or token
  // that is gone.
  void publish(std::optional<T> value) { this->setState(di::AsyncValue<std::optional<T>>::data(std::move(value))); }

 private:
  std::optional<T> first_;
};
using ScriptedToken = Scripted<network::DeviceTokenController, std::string>;
using ScriptedPairing = Scripted<network::PairedDeviceController, network::PairedDeviceInfo>;

TEST_F(NowPlayingTest, LosingThePairingResetsTheStationThePlayerAndTheIssueDisplayInThatOrder) {
  auto token = std::make_shared<ScriptedToken>(std::string("device-token"));
  network::PairedDeviceInfo paired;
  paired.deviceId = "dev-1";
  auto pairing = std::make_shared<ScriptedPairing>(paired);
  std::vector<std::string> steps;
  UnpairResetHooks hooks{
      .clearStation = [&steps](di::Ref) -> async::Future<void> {
        steps.push_back("station");
        // The first step fails on purpose, to show that the reset of the player and the issue
        // display do not depend on it.
        return async::Future<void>::error(std::runtime_error("no station"));
      },
      .resetIssueDisplay = [&steps](di::Ref) { steps.push_back("issue display"); },
  };
  extraOverrides = {
      network::deviceTokenControllerProvider.overrideWith([token] { return token; }),
      network::pairedDeviceControllerProvider.overrideWith([pairing] { return pairing; }),
      unpairResetHooksProvider.overrideWithValue(hooks),
  };
  startedWith({"a", "b"});
  auto unpair = container->listen(stopPlaybackOnUnpairProvider, [](const auto&, const auto&) {});
  loop.runUntilIdle();
  // The first values are not a loss. The reset needs a pairing or token that was set before and
  // then goes away, so a player that starts up keeps its queue.
  EXPECT_THAT(steps, IsEmpty());
  const auto tracksBefore = now().track;

  // Only the token disappears while the pairing stays, and that alone sets off the whole reset.
  token->publish(std::nullopt);
  loop.advance(5s);
  // The hooks note the two outer steps. The player's own reset leaves no entry here and shows in
  // the state below, which has no track, no channel and a paused intent.
  EXPECT_THAT(steps, ElementsAre("station", "issue display"));
  EXPECT_EQ(now().track, std::nullopt);
  EXPECT_EQ(now().intent, PlaybackIntent::paused);
  EXPECT_EQ(notifier()->currentChannelId(), "");
  // A failing step is logged and the others still run.
  EXPECT_THAT(takeLog(), ::testing::Contains("W player.nowPlaying clearing the station failed"));
  EXPECT_TRUE(tracksBefore.has_value());
}

}  // namespace
}  // namespace yosk::player
