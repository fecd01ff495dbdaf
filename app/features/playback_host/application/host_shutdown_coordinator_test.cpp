/*
 * Drives a HostShutdownCoordinator with fake ports on a hand-turned event loop, so order and
 * timing can be checked without real waiting. A test makes players with port(), builds the plan
 * with coordinator(), calls close() and then completes recovery->drained itself, because a close
 * does not finish before that. The fakes write to one shared journal, which makes steps of
 * different players and of the recovery comparable by position. The exit port counts the force
 * closes.
 */
#include "features/playback_host/application/host_shutdown_coordinator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/async/manual_event_loop.h"
#include "core/utils/errors.h"
#include "features/playback_host/application/testing/fake_shutdown_ports.h"

namespace yosk::playback_host {
namespace {

using std::chrono::milliseconds;
using testing::FakeShutdownPort;
using testing::FakeShutdownRecovery;
using testing::RecordingExitPort;
using Answer = FakeShutdownPort::Answer;

class HostShutdownCoordinatorTest : public ::testing::Test {
 protected:
  // Declared first, so it is destroyed last and outlives the fakes below it.
  async::ManualEventLoop loop;
  testing::Journal journal = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<FakeShutdownRecovery> recovery = std::make_shared<FakeShutdownRecovery>(journal);
  std::shared_ptr<RecordingExitPort> exit = std::make_shared<RecordingExitPort>();

  // The body runs before the members are destroyed, so the loop can still deliver the completions
  // made here.
  ~HostShutdownCoordinatorTest() override {
    // Steps left hanging end here, so no close waits for ever.
    for (auto& p : made) p->releaseHanging();
    // Most tests have completed this promise themselves. Only the recovery now held by the member
    // is looked at, not one a test has replaced.
    if (!recovery->drained.isCompleted()) recovery->drained.complete();
    loop.runUntilIdle();
  }

  std::vector<std::shared_ptr<FakeShutdownPort>> made;
  std::shared_ptr<FakeShutdownPort> port(const std::string& id) {
    made.push_back(std::make_shared<FakeShutdownPort>(id, journal));
    return made.back();
  }
  // Reads the recovery member at the time of the call: a test that wants another recovery must
  // assign it first. No deadline is passed, so the coordinator's default applies.
  std::shared_ptr<HostShutdownCoordinator> coordinator(std::vector<std::shared_ptr<FakeShutdownPort>> ports) {
    HostShutdownPlan plan{.outputRecovery = recovery};
    for (auto& p : ports) plan.runtimes.push_back(p);
    return HostShutdownCoordinator::fromPlan(std::move(plan), exit);
  }
  // Position of the first matching entry. A line that was never journalled gives journal->size(),
  // which is greater than every real position.
  std::ptrdiff_t at(const std::string& line) const {
    return std::find(journal->begin(), journal->end(), line) - journal->begin();
  }
};

TEST_F(HostShutdownCoordinatorTest, DrainsEveryPlayerInTheFixedStepOrder) {
  auto a = port("player-a");
  auto b = port("player-b");
  // The test keeps the future but not the coordinator, so the close has to carry on without a
  // reference held by its caller.
  auto closing = coordinator({a, b})->close();
  loop.runUntilIdle();
  EXPECT_FALSE(closing.isCompleted()) << "waits for the output recovery";
  recovery->drained.complete();
  loop.runUntilIdle();
  ASSERT_TRUE(closing.isCompleted());
  EXPECT_TRUE(closing.get().drained);
  EXPECT_EQ(exit->forceCloses, 0);

  // Stop commands of every player first, then the recovery, then the steps.
  const std::vector<std::string> head(journal->begin(), journal->begin() + 8);
  // Eight entries: two stop commands for each of two players, two lines of the recovery, and one
  // retry intent for each player.
  EXPECT_EQ(head, (std::vector<std::string>{"player-a:closeAdmissions", "player-a:requestStopAndMute",
                                            "player-b:closeAdmissions", "player-b:requestStopAndMute",
                                            "recovery:closeAdmission", "recovery:drain",
                                            "player-a:persistReportRetryIntent",
                                            "player-b:persistReportRetryIntent"}));
  // Only these orders are pinned for one player. Nothing is said about drainSources against
  // closeStreams, as both are merely required to follow releaseSlots.
  for (const std::string id : {"player-a", "player-b"}) {
    EXPECT_LT(at("player-b:persistReportRetryIntent"), at(id + ":drainReporting")) << "every intent persisted first";
    EXPECT_LT(at(id + ":releaseSlots"), at(id + ":drainSources"));
    EXPECT_LT(at(id + ":releaseSlots"), at(id + ":closeStreams"));
    EXPECT_LT(at(id + ":closeStreams"), at(id + ":dispose"));
  }
  // If the players were drained one after the other, player-a:drainSources would stand before
  // player-b:drainReporting.
  EXPECT_LT(at("player-b:drainReporting"), at("player-a:drainSources")) << "players drain in parallel";
}

TEST_F(HostShutdownCoordinatorTest, APlanWithoutPlayersIsCleanOnceTheRecoveryDrained) {
  auto closing = coordinator({})->close();
  recovery->drained.complete();
  loop.runUntilIdle();
  ASSERT_TRUE(closing.isCompleted());
  EXPECT_TRUE(closing.get().drained);

  // The first recovery is already completed, so the failing case needs a fresh one, assigned
  // before coordinator() builds its plan.
  auto failing = std::make_shared<FakeShutdownRecovery>(journal);
  recovery = failing;
  auto second = coordinator({})->close();
  failing->drained.completeError(StateError("recovery could not clean up 1 runtime(s)"));
  loop.runUntilIdle();
  ASSERT_TRUE(second.isCompleted());
  EXPECT_FALSE(second.get().drained);
  // Both closes share this exit port, so a count of 1 also shows that the first, clean close sent
  // nothing.
  EXPECT_EQ(exit->forceCloses, 1);
}

TEST_F(HostShutdownCoordinatorTest, RefusesMissingOrRepeatedPlayerIds) {
  // One list for the empty ID and one for the duplicate. The refusal is expected while the
  // coordinator is built, before any close().
  for (const auto& ids : std::vector<std::vector<std::string>>{{""}, {"player-a", "player-a"}}) {
    std::vector<std::shared_ptr<FakeShutdownPort>> ports;
    for (const auto& id : ids) ports.push_back(port(id));
    try {
      coordinator(ports);
      // Reached only when nothing was thrown; the count tells the cases apart, 1 for the empty ID
      // and 2 for the duplicate.
      ADD_FAILURE() << "accepted " << ids.size() << " ports";
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.name(), "runtimes");
      EXPECT_STREQ(error.what(), "must have unique, non-empty Device IDs");
    }
  }
}

// A failed step or stop command leaves the close unclean; the rest still runs.
struct FailureCase {
  // Becomes the end of the test's name, while `failing` is the step handed to the fake port; the
  // two may differ, as with "stopCommand" and "requestStopAndMute".
  const char* name;
  const char* failing;
};

class HostShutdownFailureTest : public HostShutdownCoordinatorTest,
                                public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HostShutdownFailureTest, ForceClosesOnceAndRunsTheLaterSteps) {
  auto a = port("player-a");
  auto b = port("player-b");
  // Only player-a fails, so player-b shows that one player's failure does not stop another's
  // steps.
  a->answer(GetParam().failing, Answer::fail);
  auto shutdown = coordinator({a, b});
  auto closing = shutdown->close();
  recovery->drained.complete();
  loop.runUntilIdle();
  ASSERT_TRUE(closing.isCompleted());
  EXPECT_FALSE(closing.get().drained);
  EXPECT_EQ(exit->forceCloses, 1);
  // Exactly one entry: the steps that run after the failed one must not be recorded as failures
  // too.
  EXPECT_EQ(shutdown->failures().size(), 1u);
  EXPECT_EQ(shutdown->failures()[0].deviceId, "player-a");
  for (const char* later : {"closeStreams", "dispose"}) {
    EXPECT_EQ(a->calls(later), 1) << later;
    EXPECT_EQ(b->calls(later), 1) << later;
  }
}

// Covers both stop commands, the retry intent and a later drain step. The lambda gives names such
// as Steps/HostShutdownFailureTest.ForceClosesOnceAndRunsTheLaterSteps/drainSources.
INSTANTIATE_TEST_SUITE_P(Steps, HostShutdownFailureTest,
                         ::testing::Values(FailureCase{"drainSources", "drainSources"},
                                           FailureCase{"stopCommand", "requestStopAndMute"},
                                           FailureCase{"admissions", "closeAdmissions"},
                                           FailureCase{"reportIntent", "persistReportRetryIntent"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostShutdownCoordinatorTest, AHungDisposeIsCutAtTheDeadline) {
  auto a = port("player-a");
  a->answer("dispose", Answer::hang);
  auto closing = coordinator({a})->close();
  recovery->drained.complete();
  // Stops one millisecond short to show that the cut comes at the deadline and not earlier; the
  // next advance reaches it exactly.
  loop.advance(HostShutdownCoordinator::kDeadline - milliseconds(1));
  EXPECT_FALSE(closing.isCompleted());
  EXPECT_EQ(exit->forceCloses, 0);
  loop.advance(milliseconds(1));
  ASSERT_TRUE(closing.isCompleted());
  EXPECT_FALSE(closing.get().drained);
  EXPECT_EQ(exit->forceCloses, 1);
}

TEST_F(HostShutdownCoordinatorTest, ClosingTwiceRunsTheStepsOnce) {
  auto a = port("player-a");
  auto shutdown = coordinator({a});
  auto first = shutdown->close();
  auto second = shutdown->close();
  // The second caller gets the very same future, not a second run that happens to end alike.
  EXPECT_TRUE(first.isSameAs(second));
  recovery->drained.complete();
  loop.runUntilIdle();
  EXPECT_EQ(a->calls("drainSources"), 1);
  EXPECT_EQ(a->calls("closeAdmissions"), 1);
  // A deadline timer still armed after the clean close would fire during this advance and raise
  // the count.
  loop.advance(HostShutdownCoordinator::kDeadline);
  EXPECT_EQ(exit->forceCloses, 0) << "a clean close cancels its deadline";
}

}  // namespace
}  // namespace yosk::playback_host
