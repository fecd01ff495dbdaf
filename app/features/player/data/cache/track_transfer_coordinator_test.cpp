/*
 * Drives a real coordinator through claims, releases, commits and closings, and checks what each
 * party sees of them. Claims go through a fixture whose ports stand for three players; small
 * helpers turn a claim's result or a join's outcome into a short word that the tests compare.
 * Claim states and requested cancellations are mostly read straight after a call, because they
 * settle inside it, whereas outcomes, commits and listener calls are read after the manual loop
 * has run until idle. A transfer stays active until its owner releases it or its commit ends, so
 * tests that reuse a track must end it first or build a coordinator of their own.
 */
#include "features/player/data/cache/track_transfer_coordinator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "core/async/manual_event_loop.h"
#include "core/logging/testing/recording_log_sink.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/testing/container_test_support.h"

namespace yosk::player::cache {
namespace {

using testing::errorText;
using ::testing::ElementsAre;

// Listed in priority order, the highest first. The coordinator compares qualities only for
// equality here, so q1 and q3 just have to differ.
constexpr auto P = TransferPurpose::activePlayback;
constexpr auto S = TransferPurpose::standbyPreparation;
constexpr auto D = TransferPurpose::explicitDownload;
constexpr auto F = TransferPurpose::prefetch;
constexpr auto q1 = AudioQuality::mp3128;
constexpr auto q3 = AudioQuality::lossless;

// Each call makes a new port, so a test that has invalidated one can go on with a valid port for
// the same player name.
std::shared_ptr<TransferParticipantPort> portOf(const std::string& player) {
  return std::make_shared<TransferParticipantPort>(TransferParticipant{"host-1", player, 1, 1});
}

// What a claim has become: "own", "join", "canceled", or "queue" while it waits.
std::string stateOf(const TransferClaimRequest& request) {
  // A queued claim is simply a result that has not completed yet, so this must be tested before
  // the value is read.
  const auto result = request.result();
  if (!result.isCompleted()) return "queue";
  // The indexes follow the order of alternatives in TransferClaimResult: ownership 0, join 1,
  // TransferClaimCanceled 2. Reordering that variant would still compile but give wrong words
  // here.
  switch (result.get().index()) {
    case 0: return "own";
    case 1: return "join";
    default: return "canceled";
  }
}

// The claim must already own: std::get throws std::bad_variant_access for a join or a withdrawn
// claim. The handle can still be fetched after the transfer has ended, which the tests use to make
// late calls on it.
std::shared_ptr<TransferOwnership> ownershipOf(const TransferClaimRequest& request) {
  return std::get<std::shared_ptr<TransferOwnership>>(request.result().get());
}

std::shared_ptr<TransferJoin> joinOf(const TransferClaimRequest& request) {
  return std::get<std::shared_ptr<TransferJoin>>(request.result().get());
}

// Tells the three endings apart and keeps the error's text for a failure, so one string comparison
// covers both the kind of ending and its cause.
std::string outcomeOf(const async::Future<TransferOutcome>& outcome) {
  if (!outcome.isCompleted()) return "pending";
  const auto& value = outcome.get();
  if (std::holds_alternative<TransferCommitted>(value)) return "committed";
  if (const auto* failed = std::get_if<TransferFailed>(&value)) return "failed: " + errorText(failed->error);
  return "canceled";
}

class CoordinatorTest : public ::testing::Test {
 protected:
  // The logger is installed process-wide, so it is taken out again after each test; otherwise the
  // next test would log into this test's sink.
  void SetUp() override { logging::AppLogger::install(logger); }
  void TearDown() override { logging::AppLogger::uninstall(); }

  std::shared_ptr<TransferClaimRequest> claim(const std::string& track, AudioQuality quality, TransferPurpose purpose,
                                              const std::shared_ptr<TransferParticipantPort>& port = nullptr) {
    // The default port is looked up when the call is made, so a test that assigns a new port to p1
    // claims with the new one from then on.
    return coordinator.claim({track, quality}, port ? port : p1, purpose);
  }

  // Declared first so that it is constructed before the coordinator and the ports and destroyed
  // after them.
  async::ManualEventLoop loop;
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(
      logging::singleDeviceProcessProvenance(), std::vector<std::shared_ptr<logging::LogSink>>{sink});
  TrackTransferCoordinator coordinator;
  std::shared_ptr<TransferParticipantPort> p1 = portOf("player-1");
  std::shared_ptr<TransferParticipantPort> p2 = portOf("player-2");
  std::shared_ptr<TransferParticipantPort> p3 = portOf("player-3");
};

// --- Granting -----------------------------------------------------------------------

struct ClaimStep {
  // Identifies the claim within its case; the preempted list and the releases refer to claims by
  // it.
  const char* label;
  const char* track;
  AudioQuality quality;
  TransferPurpose purpose;
  const char* expected;  // own, join, queue
};

// After the owner `label` releases (canceled), the claims' states.
struct Release {
  // Must name a claim that owns at that moment, since its ownership is fetched to release it.
  const char* label;
  std::vector<std::pair<const char*, const char*>> then;
};

struct GrantCase {
  const char* name;
  std::vector<ClaimStep> claims;
  // Owners expected to be preempted once all claims are made. An owner that is not listed is
  // checked to have no cancellation requested at all.
  std::vector<const char*> preempted;
  std::vector<Release> releases;
};

// All claims of a case come from the same participant, so the expected states depend only on
// track, quality, purpose and order of arrival.
TEST_F(CoordinatorTest, ClaimSequencesAreGrantedByTheRules) {
  // In the last case a owns t1 while b to e wait. Releasing a grants c, the first download; d, b
  // and e stay queued because c is now active. Releasing c grants d, and releasing d grants b, the
  // older prefetch, on t2. Then e, which wants t2 at the same quality, joins b instead of waiting.
  // The third case shows the same effect across purposes: c is granted before the older b, and b
  // joins it.
  const GrantCase cases[] = {
      {"the same track and quality joins at any purpose",
       {{"a", "t", q1, D, "own"}, {"b", "t", q1, D, "join"}, {"c", "t", q1, F, "join"}, {"d", "t", q1, P, "join"}},
       {},
       {}},
      {"playback joins another quality of the track",
       {{"a", "t", q1, F, "own"}, {"b", "t", q3, P, "join"}, {"c", "t", q3, S, "join"}},
       {},
       {}},
      {"background claims of another quality wait, then meet rule 1 again",
       {{"a", "t", q1, P, "own"}, {"b", "t", q3, F, "queue"}, {"c", "t", q3, D, "queue"}},
       {},
       {{"a", {{"c", "own"}, {"b", "join"}}}}},
      {"an explicit download waits behind another",
       {{"a", "t1", q1, D, "own"}, {"b", "t2", q1, D, "queue"}, {"c", "t3", q1, P, "own"}},
       {},
       {{"a", {{"b", "own"}}}}},
      {"an explicit download waits behind a prefetch, which is preempted",
       {{"a", "t1", q1, F, "own"}, {"b", "t2", q1, D, "queue"}},
       {"a"},
       {{"a", {{"b", "own"}}}}},
      {"a prefetch of another quality with a download waiting behind it is preempted",
       {{"a", "t1", q1, F, "own"}, {"b", "t1", q3, D, "queue"}},
       {"a"},
       {{"a", {{"b", "own"}}}}},
      {"playback never waits for background work",
       {{"a", "t1", q1, D, "own"}, {"b", "t2", q1, P, "own"}, {"c", "t3", q1, S, "own"}, {"d", "t4", q1, D, "queue"}},
       {},
       {}},
      {"an explicit download does not wait for playback",
       {{"a", "t1", q1, P, "own"}, {"b", "t2", q1, S, "own"}, {"c", "t3", q1, D, "own"}},
       {},
       {}},
      {"a prefetch waits for any transfer",
       {{"a", "t1", q1, P, "own"}, {"b", "t2", q1, F, "queue"}},
       {},
       {{"a", {{"b", "own"}}}}},
      {"a prefetch waits for a queued claim of higher priority",
       {{"a", "t1", q1, D, "own"}, {"b", "t2", q1, D, "queue"}, {"c", "t3", q1, F, "queue"}},
       {},
       {{"a", {{"b", "own"}, {"c", "queue"}}}, {"b", {{"c", "own"}}}}},
      {"a prefetch with nothing else owns",
       {{"a", "t1", q1, F, "own"}},
       {},
       {}},
      {"a playback owner preempts prefetches of other tracks",
       {{"a", "t1", q1, F, "own"}, {"b", "t2", q1, P, "own"}},
       {"a"},
       {}},
      {"a standby owner preempts too",
       {{"a", "t1", q1, F, "own"}, {"b", "t2", q1, S, "own"}},
       {"a"},
       {}},
      {"a prefetch joined by playback is no longer preempted",
       {{"a", "t1", q1, F, "own"}, {"b", "t1", q3, P, "join"}, {"c", "t2", q1, P, "own"}, {"d", "t3", q1, D, "own"}},
       {},
       {}},
      {"explicit downloads are never preempted",
       {{"a", "t1", q1, D, "own"}, {"b", "t2", q1, P, "own"}, {"c", "t3", q1, D, "queue"}},
       {},
       {}},
      {"the queue is granted by purpose, then arrival",
       {{"a", "t1", q1, D, "own"},
        {"b", "t2", q1, F, "queue"},
        {"c", "t3", q1, D, "queue"},
        {"d", "t4", q1, D, "queue"},
        {"e", "t2", q1, F, "queue"}},
       {},
       {{"a", {{"c", "own"}, {"d", "queue"}, {"b", "queue"}, {"e", "queue"}}},
        {"c", {{"d", "own"}, {"b", "queue"}}},
        {"d", {{"b", "own"}, {"e", "join"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new coordinator for each case, because cases leave transfers active and claims queued that
    // would change how the next one is granted.
    TrackTransferCoordinator local;
    std::map<std::string, std::shared_ptr<TransferClaimRequest>> requests;
    for (const auto& step : c.claims) {
      requests[step.label] = local.claim({step.track, step.quality}, p1, step.purpose);
      // Checked at once, before the next step: this is the state the claim was given on arrival.
      EXPECT_EQ(stateOf(*requests[step.label]), step.expected) << "claim " << step.label;
    }
    // Preemption is checked only after the last claim, because a later claim is what causes it. In
    // the case of a playback owner, a holds t1 undisturbed until b becomes owner of t2.
    for (const auto& [label, request] : requests) {
      if (stateOf(*request) != "own") continue;
      const bool preempted = std::find(c.preempted.begin(), c.preempted.end(), label) != c.preempted.end();
      const auto ownership = ownershipOf(*request);
      EXPECT_EQ(ownership->requestedCancellation(), preempted ? std::optional<std::string>("preempted") : std::nullopt)
          << "owner " << label;
      // The reason and the signal must agree: an owner that only watches the signal has to learn
      // of the same preemption.
      EXPECT_EQ(ownership->cancellationSignal().aborted(), preempted) << "owner " << label;
    }
    for (const auto& release : c.releases) {
      // The loop is not run between the release and the checks, so the queue has to be granted
      // again within the release call itself.
      ownershipOf(*requests.at(release.label))->releaseCanceled();
      for (const auto& [label, expected] : release.then) {
        EXPECT_EQ(stateOf(*requests.at(label)), expected) << "claim " << label << " after " << release.label;
      }
    }
  }
}

// The playback join lifts t1 from prefetch to playback, so the download of t2 finds no background
// transfer and owns. The download of t3 then waits behind t2 only, and t1 is left alone. When the
// join leaves, t1 falls back to prefetch with a download waiting, and is preempted without any new
// claim arriving; t2, a download, is not.
TEST_F(CoordinatorTest, AnExplicitDownloadWaitingBehindATransferThatBecomesPrefetchPreemptsIt) {
  auto prefetch = claim("t1", q1, F);
  auto playback = claim("t1", q3, P, p2);
  auto download = claim("t2", q1, D);
  EXPECT_EQ(stateOf(*download), "own") << "the effective purpose was playback";
  auto waiting = claim("t3", q1, D);
  EXPECT_EQ(stateOf(*waiting), "queue");
  EXPECT_FALSE(ownershipOf(*prefetch)->requestedCancellation());
  joinOf(*playback)->leave();
  EXPECT_EQ(coordinator.effectivePurposeOf("t1"), F);
  EXPECT_EQ(ownershipOf(*prefetch)->requestedCancellation(), "preempted");
  EXPECT_EQ(ownershipOf(*download)->requestedCancellation(), std::nullopt);
}

TEST_F(CoordinatorTest, AClaimFailsAtOnceWhenClosedOrItsParticipantIsNotCurrent) {
  auto gone = portOf("player-9");
  // Invalidated before it is used, so the claim itself has to notice it and throw instead of
  // returning a canceled result.
  gone->invalidate();
  try {
    claim("t1", q1, P, gone);
    ADD_FAILURE() << "claimed with an invalid port";
  } catch (const TransferParticipantInactiveException& e) {
    EXPECT_STREQ(e.what(),
                 "TransferParticipantInactiveException: TransferParticipant(host-1/player-9, runtime=1, authorization=1)");
  }
  coordinator.closeAdmission();
  EXPECT_THROW(claim("t1", q1, P), StateError);
  // The check above has shown that this claim throws, so this block only pins the message.
  try {
    claim("t1", q1, P);
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "track transfer coordinator is closed");
  }
  coordinator.openAdmission();
  EXPECT_EQ(stateOf(*claim("t1", q1, P)), "own");
  coordinator.dispose();
  // Reopening undoes closeAdmission but not dispose, so the claim below must still fail.
  coordinator.openAdmission();
  EXPECT_THROW(claim("t2", q1, P), StateError);
  EXPECT_FALSE(coordinator.snapshot().admissionOpen);
}

TEST_F(CoordinatorTest, CancellingAClaimWithdrawsItAbandonsTheOwnershipOrLeavesTheJoinOnce) {
  auto owner = claim("t1", q1, D);
  auto joiner = claim("t1", q1, D, p2);
  auto queued = claim("t2", q1, D, p3);
  // One active transfer and one queued claim: the joiner counts in neither number.
  EXPECT_EQ(coordinator.snapshot(), (TransferCoordinatorSnapshot{true, 1, 1}));

  queued->cancel();
  EXPECT_EQ(stateOf(*queued), "canceled");
  EXPECT_EQ(coordinator.snapshot().queuedClaims, 0u);

  joiner->cancel();
  // The claim's result remains a join after cancel; what changes is the join's outcome, which
  // completes as canceled while the owner's transfer goes on.
  auto joined = joinOf(*joiner)->outcome();
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(joined), "canceled");

  auto ownership = ownershipOf(*owner);
  std::exception_ptr signalled;
  auto registration = ownership->cancellationSignal().onAbort([&](std::exception_ptr e) { signalled = e; });
  // Cancelling an ownership is only a request. The signal fires within the call, but the track
  // stays taken until the owner releases it, so no second writer can start while the first is
  // still winding down.
  owner->cancel();
  EXPECT_EQ(ownership->requestedCancellation(), "owner abandoned");
  EXPECT_TRUE(async::isError<TransferSupersededException>(signalled));
  EXPECT_EQ(errorText(signalled), "transfer of t1 was superseded");
  EXPECT_TRUE(coordinator.isTransferActive("t1")) << "the owner still has to release it";
  owner->cancel();
  EXPECT_EQ(ownership->requestedCancellation(), "owner abandoned");
  ownership->releaseCanceled();
  EXPECT_FALSE(coordinator.isTransferActive("t1"));
}

TEST_F(CoordinatorTest, CommitRunsTheInstallOnceAndJoinersSeeItsResult) {
  const struct {
    const char* name;
    bool fails;
    const char* outcome;
  } cases[] = {{"installed", false, "committed"},
               {"install failed", true, "failed: track cache storage is exhausted"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = claim("t1", q1, P);
    auto joiner = claim("t1", q1, S, p2);
    // Wants another quality of t1 for a background purpose, so it can neither join nor own until
    // the transfer ends, whether the install succeeds or fails.
    auto waiting = claim("t1", q3, D, p3);
    auto joined = joinOf(*joiner)->outcome();
    int installs = 0;
    auto committed = ownershipOf(*owner)->commit([&] {
      ++installs;
      return c.fails ? async::Future<void>::error(CacheStorageExhaustedException())
                     : async::Future<void>::value();
    });
    // Runs the install, completes the commit and delivers the outcome to the joiner. A failed
    // install reaches both sides: the owner through the commit's future, the joiner as a
    // TransferFailed with the same error.
    loop.runUntilIdle();
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(errorText(committed.errorPtr()), c.fails ? "track cache storage is exhausted" : "none");
    EXPECT_EQ(outcomeOf(joined), c.outcome);
    EXPECT_EQ(stateOf(*waiting), "own") << "the waiting download is granted once the transfer ends";

    // By now the waiting download owns t1. The old ownership refers to the ended transfer, so its
    // commit is refused and the install counter stays at 1.
    auto again = ownershipOf(*owner)->commit([&] {
      ++installs;
      return async::Future<void>::value();
    });
    loop.runUntilIdle();
    EXPECT_TRUE(async::isError<TransferSupersededException>(again.errorPtr()));
    EXPECT_EQ(installs, 1);
    ownershipOf(*owner)->releaseFailed(std::make_exception_ptr(StateError("late")));
    // Frees t1 for the next case. If it stayed active, the next playback claim would join it at
    // the other quality and ownershipOf would throw.
    ownershipOf(*waiting)->releaseCanceled();
  }
}

TEST_F(CoordinatorTest, ASupersededOwnerCannotCommit) {
  const struct {
    const char* name;
    std::function<void(TransferClaimRequest&)> supersede;
  } cases[] = {
      {"cancellation requested", [](TransferClaimRequest& r) { r.cancel(); }},
      {"participant invalidated", [this](TransferClaimRequest&) { p1->invalidate(); }},
      {"released", [](TransferClaimRequest& r) { ownershipOf(r)->releaseCanceled(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One of the cases invalidates the port, so each starts with a valid one; the lambda that
    // captures this reads p1 when it is called and therefore hits the current port.
    p1 = portOf("player-1");
    auto owner = claim("t1", q1, D);
    c.supersede(*owner);
    bool installed = false;
    // The refusal comes as an error in the returned future, not as a throw from commit, and is the
    // same for all three causes.
    auto committed = ownershipOf(*owner)->commit([&] {
      installed = true;
      return async::Future<void>::value();
    });
    loop.runUntilIdle();
    EXPECT_EQ(errorText(committed.errorPtr()), "transfer of t1 was superseded");
    EXPECT_FALSE(installed);
    // The first two cases have only had cancellation requested, so t1 must still be released
    // before the next claim can own it. In the third it has already ended and this call does
    // nothing.
    ownershipOf(*owner)->releaseCanceled();
    EXPECT_FALSE(coordinator.isTransferActive("t1"));
  }
}

TEST_F(CoordinatorTest, ReleasesGiveJoinersTheirOutcomeAndOnlyTheFirstCounts) {
  auto owner = claim("t1", q1, P);
  // The request and the join are dropped at the end of this statement. Dropping them is not
  // leaving: the future that is kept still receives the outcome.
  auto joined = joinOf(*claim("t1", q1, P, p2))->outcome();
  ownershipOf(*owner)->releaseFailed(std::make_exception_ptr(AudioHttpFailure(503)), "at step 5");
  // Comes after the failure, so it must not turn the joiner's outcome into canceled.
  ownershipOf(*owner)->releaseCanceled();
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(joined), "failed: AudioHttpFailure: HTTP 503");
  EXPECT_EQ(std::get<TransferFailed>(joined.get()).stackTrace, "at step 5");

  auto second = claim("t1", q1, P);
  auto secondJoined = joinOf(*claim("t1", q1, P, p2))->outcome();
  ownershipOf(*second)->releaseCanceled();
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(secondJoined), "canceled");
}

TEST_F(CoordinatorTest, CancelParticipantWithdrawsItsClaimsEndsItsJoinsAndCancelsWhatItOwns) {
  // Each player owns one transfer, has joined the other's and has one claim queued. Both queued
  // downloads wait behind t1, the only background transfer; t2 is playback and holds nothing back.
  auto owned = claim("t1", q1, D, p1);
  auto othersJoin = claim("t1", q1, D, p2);
  auto otherOwner = claim("t2", q1, P, p2);
  auto ownJoin = claim("t2", q1, P, p1);
  auto ownQueued = claim("t3", q1, D, p1);
  auto othersQueued = claim("t4", q1, D, p2);
  auto ownJoinOutcome = joinOf(*ownJoin)->outcome();
  auto othersJoinOutcome = joinOf(*othersJoin)->outcome();

  coordinator.cancelParticipant(p1->participant());
  loop.runUntilIdle();
  EXPECT_EQ(stateOf(*ownQueued), "canceled");
  // Cancellation of t1 has been requested but its owner has not released it, so t4 stays queued
  // and the other player's join of t1 stays pending.
  EXPECT_EQ(stateOf(*othersQueued), "queue");
  EXPECT_EQ(outcomeOf(ownJoinOutcome), "canceled");
  EXPECT_EQ(outcomeOf(othersJoinOutcome), "pending");
  EXPECT_EQ(ownershipOf(*owned)->requestedCancellation(), "participant canceled");
  EXPECT_EQ(ownershipOf(*otherOwner)->requestedCancellation(), std::nullopt);
  // The cancelled participant's join of t2 is gone, but the owner's own purpose keeps the transfer
  // at playback.
  EXPECT_EQ(coordinator.effectivePurposeOf("t2"), P);

  // Ends t1, which settles the remaining join and lets t4 through, even though t2 is still active.
  ownershipOf(*owned)->releaseCanceled();
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(othersJoinOutcome), "canceled");
  EXPECT_EQ(stateOf(*othersQueued), "own");
}

TEST_F(CoordinatorTest, AnInvalidatedPortCancelsItsParticipant) {
  auto owned = claim("t1", q1, D, p1);
  auto queued = claim("t2", q1, D, p1);
  auto signal = ownershipOf(*owned)->cancellationSignal();
  // No call to cancelParticipant is made: the invalidation reaches the coordinator through the
  // port, and its effects are visible before the loop runs.
  p1->invalidate();
  EXPECT_TRUE(signal.aborted());
  EXPECT_EQ(ownershipOf(*owned)->requestedCancellation(), "participant canceled");
  EXPECT_EQ(stateOf(*queued), "canceled");
}

TEST_F(CoordinatorTest, SnapshotActivityAndEffectivePurpose) {
  EXPECT_EQ(coordinator.snapshot(), (TransferCoordinatorSnapshot{true, 0, 0}));
  EXPECT_FALSE(coordinator.isTransferActive("t1"));
  EXPECT_EQ(coordinator.effectivePurposeOf("t1"), std::nullopt);
  auto owner = claim("t1", q1, F);
  auto download = claim("t1", q1, D, p2);
  auto standby = claim("t1", q3, S, p3);
  // Queued behind t1. The returned request is dropped at once, yet the claim stays in the queue,
  // as the last check of this test shows.
  claim("t2", q1, F);
  EXPECT_TRUE(coordinator.isTransferActive("t1"));
  EXPECT_FALSE(coordinator.isTransferActive("t2"));
  // The owner is a prefetch and the joiners are a download and a standby preparation, so the
  // standby wins. As the joins leave, the value falls to the download and then back to the owner's
  // own prefetch.
  EXPECT_EQ(coordinator.effectivePurposeOf("t1"), S);
  EXPECT_EQ(coordinator.snapshot(), (TransferCoordinatorSnapshot{true, 1, 1}));
  joinOf(*standby)->leave();
  EXPECT_EQ(coordinator.effectivePurposeOf("t1"), D);
  joinOf(*download)->leave();
  // The second leave must have no further effect; the owner's purpose is what remains.
  joinOf(*download)->leave();
  EXPECT_EQ(coordinator.effectivePurposeOf("t1"), F);
  EXPECT_EQ(coordinator.snapshot().queuedClaims, 1u);
}

TEST_F(CoordinatorTest, ActivityListenersHearOneCoalescedCallPerTurn) {
  int first = 0;
  int second = 0;
  auto removeFirst = coordinator.addActivityListener([&] { ++first; });
  // Registered between the two counting listeners, so the count of the later one shows that a
  // throw does not stop the round.
  coordinator.addActivityListener([] { throw StateError("listener broke"); });
  coordinator.addActivityListener([&] { ++second; });

  auto owner = claim("t1", q1, D);
  auto joiner = claim("t1", q1, D, p2);
  claim("t2", q1, D);
  EXPECT_EQ(first, 0) << "listeners run in a microtask";
  // Three claims have been made since the last turn, but they share one microtask, so each counter
  // rises by 1 only.
  loop.runUntilIdle();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  // Read before the changes below, since this listener throws again in every later round and adds
  // more records.
  EXPECT_THAT(sink->summaries(), ElementsAre("W player.cache transfer activity listener failed"));
  EXPECT_EQ(sink->records[0].error, "listener broke");

  // The order matters. Releasing t1 grants the queued t2, so the claim of t9 is queued behind it
  // and cancel withdraws it; claim and withdrawal fall in one turn and count as one call.
  const std::vector<std::function<void()>> changes = {
      [&] { joinOf(*joiner)->leave(); },
      [&] { ownershipOf(*owner)->releaseCanceled(); },
      [&] { claim("t9", q1, D)->cancel(); },
      [&] { coordinator.closeAdmission(); },
      [&] { coordinator.openAdmission(); },
  };
  for (const auto& change : changes) {
    const int before = first;
    change();
    loop.runUntilIdle();
    EXPECT_EQ(first, before + 1);
  }
  removeFirst();
  // Calling the remover again must do no harm, in particular not remove another listener: the
  // second counter still hears the claim below.
  removeFirst();
  claim("t5", q1, P);
  loop.runUntilIdle();
  // One call for the opening claims, five for the changes and one for t5 give 7; the first
  // listener missed the last and stops at 6.
  EXPECT_EQ(second, 1 + static_cast<int>(changes.size()) + 1);
  EXPECT_EQ(first, 1 + static_cast<int>(changes.size()));
}

TEST_F(CoordinatorTest, ClosingWithdrawsTheQueueAndCancelsEveryTransfer) {
  auto playing = claim("t1", q1, P);
  auto downloading = claim("t2", q1, D);
  auto queued = claim("t3", q1, D);
  coordinator.closeAdmission();
  EXPECT_EQ(stateOf(*queued), "canceled");
  EXPECT_EQ(ownershipOf(*playing)->requestedCancellation(), "coordinator closed");
  EXPECT_EQ(ownershipOf(*downloading)->requestedCancellation(), "coordinator closed");
  // The queue is emptied at once, but both transfers still count as active until their owners
  // release them, and those releases work while admission is closed.
  EXPECT_EQ(coordinator.snapshot(), (TransferCoordinatorSnapshot{false, 2, 0}));
  ownershipOf(*playing)->releaseCanceled();
  ownershipOf(*downloading)->releaseCanceled();
  EXPECT_EQ(coordinator.snapshot(), (TransferCoordinatorSnapshot{false, 0, 0}));
}

// Once an install has started it runs to its end: a cancellation or a
// release that comes meanwhile neither frees the track for another writer
// nor tells the joiners anything but what the install did.
TEST_F(CoordinatorTest, AnInstallUnderWayIsNotInterruptedAndJoinersSeeWhatItDid) {
  const struct {
    const char* name;
    std::function<void(TrackTransferCoordinator&, TransferClaimRequest&)> interrupt;
  } interrupts[] = {
      {"the owner's participant is cancelled",
       [this](TrackTransferCoordinator& c, TransferClaimRequest&) { c.cancelParticipant(p1->participant()); }},
      {"the owner's port is invalidated", [this](TrackTransferCoordinator&, TransferClaimRequest&) { p1->invalidate(); }},
      {"the owner abandons its claim", [](TrackTransferCoordinator&, TransferClaimRequest& r) { r.cancel(); }},
      {"playback of another track preempts the prefetch",
       [this](TrackTransferCoordinator& c, TransferClaimRequest&) { c.claim({"t2", q1}, p3, P); }},
      {"admission closes", [](TrackTransferCoordinator& c, TransferClaimRequest&) { c.closeAdmission(); }},
      {"the owner releases it as canceled",
       [](TrackTransferCoordinator&, TransferClaimRequest& r) { ownershipOf(r)->releaseCanceled(); }},
      {"the owner releases it as failed",
       [](TrackTransferCoordinator&, TransferClaimRequest& r) {
         // This error must not reach the joiner: the outcome checked below is either the install's
         // own error or a commit.
         ownershipOf(r)->releaseFailed(std::make_exception_ptr(StateError("read head failed")));
       }},
  };
  for (const bool installFails : {false, true}) {
    for (const auto& c : interrupts) {
      SCOPED_TRACE(std::string(c.name) + (installFails ? ", install fails" : ", install succeeds"));
      // A new port and coordinator for each run, because some interruptions invalidate the port,
      // close admission or leave a playback transfer of t2 active.
      p1 = portOf("player-1");
      TrackTransferCoordinator local;
      auto owner = local.claim({"t1", q1}, p1, F);
      auto joined = joinOf(*local.claim({"t1", q1}, p2, F))->outcome();
      auto ownership = ownershipOf(*owner);
      // Completed by hand further down, which keeps the install under way while the interruption
      // arrives.
      async::Promise<void> install;
      auto committed = ownership->commit([&] { return install.future(); });
      // Lets the install start before the interruption. Had it not started, a cancellation would
      // supersede the owner instead of being ignored.
      loop.runUntilIdle();

      c.interrupt(local, *owner);
      loop.runUntilIdle();
      EXPECT_TRUE(local.isTransferActive("t1"));
      EXPECT_FALSE(ownership->cancellationSignal().aborted());
      EXPECT_EQ(ownership->requestedCancellation(), std::nullopt);
      EXPECT_EQ(outcomeOf(joined), "pending");
      // The claim would throw if admission had been closed, so that interruption skips this check.
      if (local.snapshot().admissionOpen) {
        // Another quality is asked for on purpose: a playback claim would own if t1 had been
        // freed, so a join proves the track is still held.
        EXPECT_EQ(stateOf(*local.claim({"t1", q3}, p3, P)), "join") << "no second writer of t1";
      }

      if (installFails) {
        install.completeError(CacheStorageExhaustedException());
      } else {
        install.complete();
      }
      // The commit ends the transfer by itself. The earlier interruption is not applied
      // afterwards: the joiner sees the install's result, never canceled.
      loop.runUntilIdle();
      EXPECT_FALSE(local.isTransferActive("t1"));
      if (installFails) {
        EXPECT_EQ(errorText(committed.errorPtr()), "track cache storage is exhausted");
        EXPECT_EQ(outcomeOf(joined), "failed: track cache storage is exhausted");
      } else {
        EXPECT_EQ(errorText(committed.errorPtr()), "none");
        EXPECT_EQ(outcomeOf(joined), "committed");
      }
    }
  }
}

TEST_F(CoordinatorTest, ProvidersGiveTheHostsCoordinatorAndRequireADeviceRuntimesPort) {
  // Declared outside the block so that the coordinator outlives the containers and can be
  // inspected after they are gone.
  std::shared_ptr<TrackTransferCoordinator> shared;
  {
    di::ProviderContainer host;
    shared = host.read(trackTransferCoordinatorProvider);
    EXPECT_EQ(host.read(trackTransferCoordinatorProvider), shared);
    // The override hands the host's instance to the player's container, so both arbitrate over the
    // same transfers.
    di::ProviderContainer player({trackTransferCoordinatorProvider.overrideWithValue(shared)});
    EXPECT_EQ(player.read(trackTransferCoordinatorProvider), shared);
    // The port provider has no default of its own: reading it without an override fails, while the
    // container below, given a port, returns that very one.
    try {
      player.read(transferParticipantPortProvider);
      ADD_FAILURE() << "a port without a device runtime";
    } catch (const StateError& e) {
      EXPECT_STREQ(e.what(), "transferParticipantPortProvider must be overridden by a Device runtime");
    }
    auto port = portOf("player-1");
    di::ProviderContainer runtime({transferParticipantPortProvider.overrideWithValue(port)});
    EXPECT_EQ(runtime.read(transferParticipantPortProvider), port);
  }
  EXPECT_FALSE(shared->snapshot().admissionOpen) << "disposed with the host's container";
}

}  // namespace
}  // namespace yosk::player::cache
