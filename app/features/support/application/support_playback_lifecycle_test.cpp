/*
 * Runs the playback lifecycle over a real restorer, with a memory store and a recording port
 * beneath it, and checks three things side by side: the outcome, the calls that reach the player
 * and whether the schedule is held. Captures go from a session record through the snapshot
 * callback into the store; ends, overrides and restarts then either replay that snapshot on the
 * port or drop it. The fixture's strings and the evaluator's flag are shared state that tests
 * change between steps. The last test covers the local action runner on its own, with a promise
 * completed by hand.
 */
#include "features/support/application/support_playback_lifecycle.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "features/support/application/support_local_action_runner.h"
#include "features/support/testing/memory_snapshot_store.h"
#include "features/support/testing/recording_restoration_port.h"
#include "features/support/testing/support_test_values.h"

namespace yosk::support {
namespace {

namespace v1 = music::v1;
using async::testing::settle;
using Phase = SupportSessionPhase;
using Status = SupportPlaybackRestoreStatus;
using Outcome = SupportSessionRestorationOutcome;

// Keeps only the latest state, so a test sees whether the schedule is held at that moment but not
// how often it was held or resumed.
class RecordingEvaluator final : public LocalScheduleEvaluator {
 public:
  bool held = false;
  void holdBoundaryApplication() override { held = true; }
  void resumeBoundaryApplication() override { held = false; }
};

class SupportPlaybackLifecycleTest : public ::testing::Test {
 protected:
  SupportPlaybackLifecycleTest() {
    restorer = std::make_shared<SupportPlaybackRestorer>(store, port);
    // The callbacks read the fixture's members when they are called, so a test that changes client
    // alters the next snapshot without building a new lifecycle.
    lifecycle = std::make_shared<SupportPlaybackLifecycle>(SupportPlaybackLifecycleBindings{
        .restorer = restorer,
        .snapshot =
            [this](const std::string& session, const std::string& client) {
              SupportPlaybackCaptureInput in;
              in.pairingId = pairing;
              in.supportSessionId = session;
              in.clientInstanceId = client;
              in.source = SupportPlaybackSource::channel;
              in.channelId = "ch-venue";
              in.volumePercent = 70;
              in.intendedPlaying = true;
              return SupportPlaybackSnapshot::capture(in);
            },
        .pairingId = [this] { return pairing; },
        .clientInstanceId = [this] { return client; },
        .evaluator = [this] { return evaluator; },
    });
  }
  // Gives a session on device-1 that has 30 minutes left. The scopes are set as approved too, so a
  // test that passes only diagnostics gets a session with no playback control at all.
  SupportSession session(SupportSessionScopes scopes = {SupportSessionScope::playbackControl},
                         Phase phase = Phase::active) {
    auto s = testing::sessionRecord("s1", phase, testing::wallInstant() + std::chrono::minutes(30), scopes);
    s.approvedScopes = scopes;
    s.deviceId = "device-1";
    return s;
  }
  // The command carries its own session id, which lets a test pair an END for one session with the
  // record of another.
  v1::DeviceCommand end(const std::string& sessionId = "s1") {
    return testing::supportCommand(v1::COMMAND_TYPE_END_SUPPORT_SESSION, sessionId, "end-1");
  }

  async::ManualEventLoop loop;
  // Equal to the deviceId that session() sets, so a capture is accepted unless a test changes one
  // of the two.
  std::string pairing = "device-1";
  std::string client = "process-b";
  std::shared_ptr<testing::MemorySnapshotStore> store = std::make_shared<testing::MemorySnapshotStore>();
  std::shared_ptr<testing::RecordingRestorationPort> port = std::make_shared<testing::RecordingRestorationPort>();
  std::shared_ptr<RecordingEvaluator> evaluator = std::make_shared<RecordingEvaluator>();
  std::shared_ptr<SupportPlaybackRestorer> restorer;
  std::shared_ptr<SupportPlaybackLifecycle> lifecycle;
};

// Follows one session from capture to end. The hold taken by the capture has to outlast the active
// and restoring phases, because a schedule boundary applied in between would change playback under
// the support session.
TEST_F(SupportPlaybackLifecycleTest, CaptureHoldsTheScheduleUntilTheSessionEndsAndTheEndRestores) {
  ASSERT_TRUE(settle(loop, lifecycle->captureBeforeActivation(session())));
  EXPECT_TRUE(evaluator->held);
  ASSERT_EQ(store->snapshots.count("device-1"), 1u);
  EXPECT_EQ(store->snapshots.at("device-1").clientInstanceId(), "process-b");
  lifecycle->synchronizeSessionPhase(Phase::active, session());
  lifecycle->synchronizeSessionPhase(Phase::restoring, session());
  EXPECT_TRUE(evaluator->held);
  EXPECT_EQ(settle(loop, lifecycle->restore(end(), session())), Outcome::restored);
  // The port reports no active slot, so the captured channel comes back. Volume 70 and play are
  // set in the snapshot callback; loop 0, shuffle off and unmuted are what the capture input holds
  // when nobody sets them.
  EXPECT_EQ(port->calls, (std::vector<std::string>{"refresh", "channel ch-venue", "loop 0", "shuffle off", "volume 70",
                                                   "unmuted", "play"}));
  EXPECT_FALSE(evaluator->held) << "resumed after the restore";
  auto ended = session(SupportSessionScopes{SupportSessionScope::playbackControl}, Phase::ended);
  ended.endReason = SupportSessionEndReason::normal;
  // The ended phase arrives after the restore has already released the hold, and must leave it
  // released.
  lifecycle->synchronizeSessionPhase(Phase::ended, ended);
  EXPECT_FALSE(evaluator->held);
}

// Two ways of not capturing that differ in their answer: without playback control there is nothing
// to protect and the capture says true, while a session for another device is refused with false.
TEST_F(SupportPlaybackLifecycleTest, SessionsWithoutPlaybackControlOrForAnotherDevice) {
  const auto noPlayback = session({SupportSessionScope::diagnostics});
  EXPECT_TRUE(settle(loop, lifecycle->captureBeforeActivation(noPlayback)));
  lifecycle->synchronizeSessionPhase(Phase::active, noPlayback);
  EXPECT_FALSE(evaluator->held) << "the schedule is never held";
  // With no playback to put back, the end still counts as restored, though neither the store nor
  // the port was used.
  EXPECT_EQ(settle(loop, lifecycle->restore(end(), noPlayback)), Outcome::restored);
  EXPECT_TRUE(store->snapshots.empty());
  EXPECT_TRUE(port->calls.empty());

  auto elsewhere = session();
  elsewhere.deviceId = "device-2";
  // device-2 is not the pairing device-1. The refusal must leave no trace, neither a snapshot nor
  // a hold that no later end would release.
  EXPECT_FALSE(settle(loop, lifecycle->captureBeforeActivation(elsewhere)));
  EXPECT_TRUE(store->snapshots.empty());
  EXPECT_FALSE(evaluator->held);
  EXPECT_EQ(settle(loop, lifecycle->restore(end("s9"), session())), Outcome::failed) << "the END names another session";
}

// After a local override or an unpairing the support session no longer decides what plays, so the
// snapshot is dropped. The outcome is still restored, which here means that the end was dealt with
// and not that playback was changed.
TEST_F(SupportPlaybackLifecycleTest, ALocalOverrideOrUnpairingDiscardsInsteadOfRestoring) {
  for (const auto reason : {SupportSessionEndReason::localOverride, SupportSessionEndReason::deviceUnpaired}) {
    ASSERT_TRUE(settle(loop, lifecycle->captureBeforeActivation(session())));
    auto over = session(SupportSessionScopes{SupportSessionScope::playbackControl}, Phase::restoring);
    over.endReason = reason;
    EXPECT_EQ(settle(loop, lifecycle->restore(end(), over)), Outcome::restored);
    EXPECT_TRUE(store->snapshots.empty());
    EXPECT_TRUE(port->calls.empty()) << "playback is not put back";
    EXPECT_FALSE(evaluator->held);
    // A discard in the restorer closes its admission. Without reopening it the capture at the
    // start of the second round would be refused.
    restorer->reopenAdmission();
  }
}

TEST_F(SupportPlaybackLifecycleTest, RecoveryAfterARestart) {
  // snapshotClient is the process that took the snapshot, servicePhase and reason are what the
  // service reports about the session afterwards, and restored says whether the player is expected
  // to be touched.
  struct Case {
    const char* what;
    std::string snapshotClient;
    Phase servicePhase;
    std::optional<SupportSessionEndReason> reason;
    Status status;
    bool restored;
  };
  const Case cases[] = {
      {"earlier process, restoring", "process-a", Phase::restoring, SupportSessionEndReason::normal, Status::restored,
       true},
      {"earlier process, ended normally", "process-a", Phase::ended, SupportSessionEndReason::expired, Status::restored,
       true},
      {"ended by local override", "process-a", Phase::ended, SupportSessionEndReason::localOverride,
       Status::staleSnapshot, false},
      {"still active", "process-a", Phase::active, std::nullopt, Status::staleSnapshot, false},
      {"this process's own", "process-b", Phase::restoring, SupportSessionEndReason::normal, Status::noSnapshot, false},
  };
  for (const auto& c : cases) {
    store->snapshots.clear();
    port->calls.clear();
    restorer->reopenAdmission();
    // The capture runs under the row's client id and the id then goes back to process-b. A row
    // with process-a so leaves a snapshot that looks like the work of an earlier process.
    client = c.snapshotClient;
    ASSERT_TRUE(settle(loop, lifecycle->captureBeforeActivation(session())));
    client = "process-b";
    // Reports an end without a session record, so that recovery does not start from a session that
    // this process still sees as active.
    lifecycle->synchronizeSessionPhase(Phase::ended, std::nullopt);
    auto record = session(SupportSessionScopes{SupportSessionScope::playbackControl}, c.servicePhase);
    record.endReason = c.reason;
    // The lookup ignores the id it is asked for and answers with the row's record, so the row
    // alone decides what the service says.
    const auto result = settle(loop, lifecycle->recoverAfterProcessRestart("process-b", [record](const std::string&) {
      return async::Future<std::optional<SupportSession>>::value(record);
    }));
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(!port->calls.empty(), c.restored) << c.what;
    EXPECT_FALSE(evaluator->held) << c.what;
    // The row for this process's own snapshot reports noSnapshot although its capture has just
    // succeeded, so an empty store is not demanded there.
    if (c.status != Status::noSnapshot) {
      EXPECT_TRUE(store->snapshots.empty()) << c.what;
    }
  }
}

// The order matters: the drain is started but not settled, and the ended phase comes in while it
// is pending. Releasing the hold at that point would let the schedule act on a player that is
// still being drained.
TEST_F(SupportPlaybackLifecycleTest, AfterALocalOverrideAndBeforeReopeningNothingIsCapturedOrRestored) {
  ASSERT_TRUE(settle(loop, lifecycle->captureBeforeActivation(session())));
  auto draining = lifecycle->closeAndDrainForLocalOverride();
  auto over = session();
  over.endReason = SupportSessionEndReason::localOverride;
  lifecycle->synchronizeSessionPhase(Phase::ended, over);
  EXPECT_TRUE(evaluator->held) << "the hold stays while the drain runs";
  EXPECT_TRUE(settle(loop, draining));
  EXPECT_FALSE(evaluator->held);
  EXPECT_TRUE(store->snapshots.empty());
  // The finished drain does not open admission by itself. Captures answer false and restores fail
  // until reopenForFutureSessions() is called.
  EXPECT_FALSE(settle(loop, lifecycle->captureBeforeActivation(session())));
  EXPECT_EQ(settle(loop, lifecycle->restore(end(), session())), Outcome::failed);
  lifecycle->reopenForFutureSessions();
  EXPECT_TRUE(settle(loop, lifecycle->captureBeforeActivation(session())));
}

TEST(SupportLocalActionRunnerTest, ActionsWhileSupportHoldsThePlayerShareOneLocalOverride) {
  async::ManualEventLoop loop;
  bool holding = false;
  int prepares = 0;
  bool failNext = false;
  // Belongs to the newest prepare, since each successful start replaces it. The test completes it
  // by hand to decide when the override is over.
  std::optional<async::Promise<void>> preparing;
  SupportLocalActionRunner runner([&] { return holding; },
                                  [&]() -> async::Future<void> {
                                    ++prepares;
                                    // The flag clears itself, so exactly one prepare fails and the
                                    // next can succeed.
                                    if (failNext) {
                                      failNext = false;
                                      return async::Future<void>::error(std::runtime_error("override failed"));
                                    }
                                    preparing.emplace();
                                    return preparing->future();
                                  });
  std::vector<int> ran;
  const auto action = [&](int n) {
    // n is copied because the action runs after this call has returned; ran lives in the test body
    // and can be held by reference.
    return [&ran, n] {
      ran.push_back(n);
      return async::Future<void>::value();
    };
  };
  settle(loop, runner.run(action(0)));
  EXPECT_EQ(prepares, 0) << "no session: at once";

  holding = true;
  // All three are queued before the override completes, so they have to share one prepare and then
  // run in the order in which they were handed in.
  auto a = runner.run(action(1)), b = runner.run(action(2)), c = runner.run(action(3));
  loop.runUntilIdle();
  EXPECT_EQ(prepares, 1);
  EXPECT_EQ(ran, std::vector<int>{0}) << "the actions wait for the override";
  holding = false;
  preparing->complete();
  settle(loop, a);
  settle(loop, b);
  settle(loop, c);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));

  holding = true;
  failNext = true;
  // A failed override must reach the caller as an error and keep the action from running: ran
  // stays at the four entries 0 to 3.
  EXPECT_TRUE(async::testing::settleError(loop, runner.run(action(4))));
  EXPECT_EQ(ran.size(), 4u) << "not applied after a failed override";
  auto again = runner.run(action(5));
  loop.runUntilIdle();
  // One prepare was shared by actions 1 to 3, one failed for action 4 and this one serves action
  // 5, which shows that a failure is not remembered.
  EXPECT_EQ(prepares, 3) << "the next action tries again";
  preparing->complete();
  settle(loop, again);
  EXPECT_EQ(ran.back(), 5);
}

}  // namespace
}  // namespace yosk::support
