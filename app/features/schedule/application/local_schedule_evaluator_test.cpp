/*
 * Drives the evaluator through the fixture's simulated loop and compares the exact list of actions
 * the recording player received since it was last asked. The clock starts at 10:00 Berlin time on
 * a Monday, inside the first slot, and tests move it by minutes across the slot boundaries.
 * Settings on the repository made before start() are what the first evaluation sees. The tests
 * cover starts, gaps, holds, clock jumps and slots applied on request.
 */
#include "features/schedule/application/local_schedule_evaluator.h"

#include <gtest/gtest.h>

#include "core/async/testing/settle.h"
#include "features/playback_host/runtime/device_runtime_providers.h"
#include "features/player/presentation/screens/binding/player_screen_binding_providers.h"
#include "features/schedule/testing/log_lines.h"
#include "features/schedule/testing/schedule_fixture.h"

namespace yosk::schedule {
namespace {

using namespace std::chrono;
using Strings = std::vector<std::string>;
using testing::scheduleSlot;

// The day number that also opens a slot key, as in "1|540|630|c1".
constexpr int kMon = 1;

// 2026-01-05 09:00Z is 10:00 in Berlin, a Monday.
DeviceSchedule mondaySchedule() {
  DeviceSchedule s;
  s.enabled = true;
  s.version = 3;
  s.timezone = "Europe/Berlin";
  // Start and end are minutes of the local day: 540 to 630 is 09:00 to 10:30, 630 to 660 is 10:30
  // to 11:00 and 720 to 780 is 12:00 to 13:00. That leaves a gap from 11:00 to 12:00. The 40 is
  // the volume of the second slot.
  s.entries = {scheduleSlot(kMon, 540, 630, "c1"), scheduleSlot(kMon, 630, 660, "c2", 40),
               scheduleSlot(kMon, 720, 780, "c1")};
  return s;
}

class EvaluatorTest : public ::testing::Test, public testing::ScheduleFixture {
 protected:
  EvaluatorTest() {
    repository->schedule = mondaySchedule();
    catalogue = {{"c1", testing::channelContext("c1")}, {"c2", testing::channelContext("c2")}};
  }
  // Listening builds the evaluator and keeps it in use; running the loop until idle lets the first
  // evaluation finish before the test looks at the player.
  void start(std::vector<di::Override> extra = {}) {
    container = std::make_unique<di::ProviderContainer>(overrides(std::move(extra)));
    subscription = container->listen(localScheduleEvaluatorProvider,
                                     [](const auto&, const LocalScheduleEvaluatorState&) {});
    loop.runUntilIdle();
  }
  std::shared_ptr<LocalScheduleEvaluator> evaluator() { return container->read(localScheduleEvaluatorProvider.notifier()); }
  void advanceMinutes(int n) { loop.advance(minutes(n)); }

  std::unique_ptr<di::ProviderContainer> container;
  std::optional<di::ProviderSubscription> subscription;
};

const std::string kC1 = "apply c1 [c1-1]";
const std::string kC2 = "apply c2 [c2-1]";

TEST_F(EvaluatorTest, ColdStartSlotChangeAndGap) {
  start();
  // Cold start inside the first slot: it is applied and the player plays.
  EXPECT_EQ(player->take(), (Strings{kC1, "mark c1 1|540|630|c1", "play"}));
  // 10:29: the ticks so far found the same key, so none of them acted.
  advanceMinutes(29);
  EXPECT_TRUE(player->take().empty());
  // 10:30: the next slot's volume and channel.
  advanceMinutes(1);
  EXPECT_EQ(player->take(), (Strings{"volume 40", kC2, "mark c2 1|630|660|c2", "play"}));
  // 11:00: a gap pauses once.
  advanceMinutes(30);
  EXPECT_EQ(player->take(), (Strings{"pause"}));
  advanceMinutes(30);
  EXPECT_TRUE(player->take().empty());
  // 12:00: the channel is that of the first slot, but the key differs, so it counts as a new slot.
  advanceMinutes(30);
  EXPECT_EQ(player->take(), (Strings{kC1, "mark c1 1|720|780|c1", "play"}));
}

TEST_F(EvaluatorTest, ColdStartInAGapStaysSilent) {
  // The only slot starts at 12:00, so the start at 10:00 falls in a gap.
  repository->schedule->entries = {scheduleSlot(kMon, 720, 780, "c1")};
  start();
  EXPECT_TRUE(player->take().empty());
  EXPECT_EQ(testing::countMessages(*sink, "schedule: cold start in a gap — staying silent"), 1);
}

TEST_F(EvaluatorTest, SupportHoldSuspendsBoundaries) {
  start();
  player->take();
  evaluator()->holdBoundaryApplication();
  EXPECT_TRUE(container->read(gateway::remoteSchedulePortProvider)->holdsBoundaryApplication());
  // 10:30 and 11:00 both pass under the hold. Neither the new slot nor the pause reaches the
  // player, yet the keys are recorded.
  advanceMinutes(30);
  advanceMinutes(30);
  EXPECT_TRUE(player->take().empty());
  // A slot asked for while held is abandoned before it touches the player.
  EXPECT_EQ(async::testing::settle(loop, evaluator()->applySlotByKey("1|630|660|c2", "")), ScheduledSlotOutcome::skipped);
  EXPECT_TRUE(player->take().empty());
  // Released: nothing is replayed; the next change of key acts.
  evaluator()->resumeBoundaryApplication();
  // 11:05 is in the gap whose key was recorded during the hold, so no late pause comes. Another 55
  // minutes lead to the slot at 12:00.
  advanceMinutes(5);
  EXPECT_TRUE(player->take().empty());
  advanceMinutes(55);
  EXPECT_EQ(player->take(), (Strings{kC1, "mark c1 1|720|780|c1", "play"}));
}

TEST_F(EvaluatorTest, OutputRecoveryOnlyRecordsTheFirstKey) {
  start({playback_host::deviceRuntimeStartReasonProvider.overrideWithValue(
      playback_host::DeviceRuntimeStartReason::outputRecovery)});
  // The key of the 10:00 slot is known now, so the next action comes at 10:30.
  EXPECT_TRUE(player->take().empty());
  // Later boundaries act normally.
  advanceMinutes(30);
  EXPECT_EQ(player->take(), (Strings{"volume 40", kC2, "mark c2 1|630|660|c2", "play"}));
}

TEST_F(EvaluatorTest, WallClockJumpAppliesTheRightSlotAtTheNextTick) {
  start();
  player->take();
  // An NTP step (or a wake from sleep) lands in the afternoon slot; monotonic time stays.
  loop.setWallTime(loop.wallNow() + hours(2) + minutes(10));
  // The wall clock now says 12:10, inside the slot from 720 to 780, but a jump alone starts no
  // evaluation. The minute tick counts monotonic time, so 59 seconds stay silent and the sixtieth
  // acts.
  loop.advance(seconds(59));
  EXPECT_TRUE(player->take().empty());
  loop.advance(seconds(1));
  EXPECT_EQ(player->take(), (Strings{kC1, "mark c1 1|720|780|c1", "play"}));
}

TEST_F(EvaluatorTest, ApplySlotByKey) {
  start();
  player->take();
  auto e = evaluator();
  EXPECT_EQ(async::testing::settle(loop, e->applySlotByKey("1|630|660|c2", "")), ScheduledSlotOutcome::applied);
  // No "play" at the end: a slot applied by key does not make the player play, unlike one reached
  // at a boundary.
  EXPECT_EQ(player->take(), (Strings{"volume 40", kC2, "mark c2 1|630|660|c2"}));
  EXPECT_EQ(async::testing::settle(loop, e->applySlotByKey("1|1|2|nope", "")), ScheduledSlotOutcome::unknownSlot);
  auto port = container->read(gateway::remoteSchedulePortProvider);
  EXPECT_EQ(async::testing::settle(loop, port->applySlotByKey("1|540|630|c1", "2026-01-05")),
            ScheduledSlotOutcome::applied);
  EXPECT_EQ(player->take(), (Strings{kC1, "mark c1 1|540|630|c1"}));
  // A disabled schedule knows no slot.
  repository->schedule->enabled = false;
  // A refresh drops a copy whose version is below the one held, so the changed schedule gets 4,
  // above the initial 3.
  repository->schedule->version = 4;
  async::testing::settle(loop, port->refreshOwnSchedule());
  EXPECT_EQ(async::testing::settle(loop, e->applySlotByKey("1|540|630|c1", "")), ScheduledSlotOutcome::unknownSlot);
}

// Records the actions it was asked to run, then runs them.
class RecordingRunner final : public player::LocalActionRunner {
 public:
  // Counts the call before running the action, so a test can tell that the runner was used even if
  // the action did nothing.
  async::Future<void> run(Action action) override {
    ++runs;
    return async::futureOf(std::move(action));
  }
  int runs = 0;
};

TEST_F(EvaluatorTest, PlayNowRunsThroughTheLocalActionRunner) {
  auto runner = std::make_shared<RecordingRunner>();
  start({player::localActionRunnerProvider.overrideWithValue(std::static_pointer_cast<player::LocalActionRunner>(runner))});
  player->take();
  // The screen's provider reference, as a view model holds it.
  const di::Provider<std::optional<di::Ref>> screenRef("screenRef", [](di::Ref ref) { return std::optional(ref); });
  const di::Ref ref = *container->read(screenRef);
  // Outside its time: the slot is applied anyway and the player plays.
  async::testing::settle(loop, runOwnScheduleEntryNow(ref, scheduleSlot(kMon, 720, 780, "c2", 30)));
  EXPECT_EQ(runner->runs, 1);
  EXPECT_EQ(player->take(), (Strings{"volume 30", kC2, "mark c2 1|720|780|c2", "play"}));
  // A slot without a channel does nothing at all.
  async::testing::settle(loop, runOwnScheduleEntryNow(ref, scheduleSlot(kMon, 720, 780, "")));
  // The runner was called again, since the check for an empty channel is part of the action it
  // runs.
  EXPECT_EQ(runner->runs, 2);
  EXPECT_TRUE(player->take().empty());
}

TEST_F(EvaluatorTest, UnresolvableZoneNeverTouchesThePlayer) {
  repository->schedule->timezone = "Mars/Olympus_Mons";
  start();
  advanceMinutes(2);
  EXPECT_TRUE(player->take().empty());
  // One evaluation after the start and one in each of the two minutes make three. The loaded
  // schedule can cause a further one, so this is a lower bound.
  EXPECT_GE(testing::countMessages(*sink, "schedule: unresolvable timezone Mars/Olympus_Mons"), 3);
}

}  // namespace
}  // namespace yosk::schedule
