// The screens' controls go through the local action runner without waiting
// for it, and a failure ends as a player warning, never as an uncaught error.
#include "features/player/presentation/screens/player_screen_actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <new>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/logging/testing/recording_log_sink.h"
#include "features/player/presentation/screens/testing/fake_player_controls.h"
#include "features/player/presentation/screens/testing/holding_local_action_runner.h"

namespace yosk::player {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// Holds the real actions between a fake player and a runner that keeps actions until told to run
// them. Members are destroyed in reverse order, so actions goes before the runner and controls it
// refers to, and the loop goes last. Keep that order when adding members.
class PlayerScreenActionsTest : public ::testing::Test {
 protected:
  // Taking also empties the sink, so a later expectation sees just the warnings logged since the
  // previous take.
  std::vector<std::string> takeLog() { return sink->takeSummaries(); }

  async::ManualEventLoop loop;
  async::testing::UncaughtTrap uncaught;
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(
      logging::LogProvenance::host("host-1"), std::vector<std::shared_ptr<logging::LogSink>>{sink});
  testing::FakePlayerControls controls;
  testing::HoldingLocalActionRunner runner;
  PlayerScreenActions actions{controls, runner, logger->scoped(logging::LogProvenance::host("host-1"))};
};

// One button press and the exact text the fake must record for it, argument included. A seek is
// recorded in microseconds, so 90 s becomes "seek 90000000".
struct ControlCase {
  const char* name;
  std::function<void(PlayerScreenActions&)> press;
  const char* call;
};

// Each case checks both sides of the runner: nothing reaches the player while the action is held,
// and exactly one call arrives once it is released.
TEST_F(PlayerScreenActionsTest, EveryControlWaitsForTheRunnerAndThenReachesThePlayer) {
  const std::vector<ControlCase> cases = {
      {"play or pause", [](auto& a) { a.togglePlay(); }, "togglePlay"},
      {"next", [](auto& a) { a.next(); }, "next"},
      {"previous", [](auto& a) { a.previous(); }, "previous"},
      {"seek", [](auto& a) { a.seek(90s); }, "seek 90000000"},
      {"queue jump", [](auto& a) { a.selectQueueIndex(3); }, "selectQueueIndex 3"},
      {"loop", [](auto& a) { a.cycleLoopMode(); }, "cycleLoopMode"},
      {"shuffle", [](auto& a) { a.toggleShuffle(); }, "toggleShuffle"},
      {"volume drag", [](auto& a) { a.setVolume(40); }, "setVolume 40"},
      {"volume commit", [](auto& a) { a.commitVolume(41); }, "commitVolume 41"},
      {"mute", [](auto& a) { a.toggleMute(); }, "toggleMute"},
      {"output picker", [](auto& a) { a.showOutputPicker({}); }, "showOutputPicker"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.press(actions);  // returns while the runner still holds the action
    // The loop is drained before the runner is released, so a call that slipped past the runner
    // through a queued task would show up here.
    loop.runUntilIdle();
    EXPECT_EQ(runner.held(), 1u);
    EXPECT_THAT(controls.takeCalls(), IsEmpty());
    runner.runNext();
    loop.runUntilIdle();
    EXPECT_THAT(controls.takeCalls(), ElementsAre(c.call));
  }
  // Checked once after all the cases, as the sink and the trap collect across the whole loop.
  EXPECT_THAT(takeLog(), IsEmpty());
  EXPECT_THAT(uncaught.errors, IsEmpty());
}

// Walks three ways to fail that must look the same in the log: the player's future fails, the
// runner fails without running the action, and the runner throws instead of returning a future.
TEST_F(PlayerScreenActionsTest, AFailedActionOrTakeBackIsLoggedAsAPlayerWarning) {
  // The player refuses the action.
  controls.answer = async::Future<void>::error(StateError("engine gone"));
  actions.next();
  runner.runNext();
  loop.runUntilIdle();
  EXPECT_THAT(takeLog(), ElementsAre("W player.ui local playback action failed"));

  // Taking the player back from support fails: the action never runs.
  controls.answer.reset();
  actions.togglePlay();
  // Fails the held action's future in place of running it, so togglePlay never reaches the
  // controls.
  runner.failNext(std::make_exception_ptr(StateError("override failed")));
  loop.runUntilIdle();
  // The calls were not taken after the first step, so "next" is still listed. The missing
  // "togglePlay" is what proves the second action did not run.
  EXPECT_THAT(controls.takeCalls(), ElementsAre("next"));
  EXPECT_THAT(takeLog(), ElementsAre("W player.ui local playback action failed"));

  // A runner that throws before it returns a future.
  struct ThrowingRunner : LocalActionRunner {
    async::Future<void> run(Action) override { throw StateError("no runner"); }
  } throwing;
  // The runner is fixed at construction, so the throwing one needs its own actions object. It
  // shares the logger, which puts its warning in the same sink.
  PlayerScreenActions direct{controls, throwing, logger->scoped(logging::LogProvenance::host("host-1"))};
  direct.toggleShuffle();
  loop.runUntilIdle();
  EXPECT_THAT(takeLog(), ElementsAre("W player.ui local playback action failed"));
  EXPECT_THAT(uncaught.errors, IsEmpty());
}

TEST_F(PlayerScreenActionsTest, AnActionTheRunnerHoldsRunsAfterTheScreenHasGone) {
  // The screen's actions live in storage that is wiped once they are gone,
  // so an action that still reached them would fail here.
  alignas(PlayerScreenActions) std::byte storage[sizeof(PlayerScreenActions)];
  // Placement new leaves the bytes in the test's hands after the destructor, so they can be
  // overwritten while the runner still holds the actions.
  auto* screen = new (storage)
      PlayerScreenActions(controls, runner, logger->scoped(logging::LogProvenance::host("host-1")));
  screen->seek(5s);
  screen->showOutputPicker({});
  // The destructor is called by hand because storage is a plain byte array, which would not run
  // it. It must come before the wipe.
  screen->~PlayerScreenActions();
  std::memset(storage, 0, sizeof(storage));
  // One run for each held action. They reach the player in the order they were started.
  runner.runNext();
  runner.runNext();
  loop.runUntilIdle();
  EXPECT_THAT(controls.takeCalls(), ElementsAre("seek 5000000", "showOutputPicker"));
  EXPECT_THAT(takeLog(), IsEmpty());
}

TEST_F(PlayerScreenActionsTest, ThePickerReportsWhetherItOpened) {
  std::vector<bool> results;
  // A picker that answers false has not failed: the callback still hears it and no warning is
  // logged.
  for (const bool opens : {true, false}) {
    controls.pickerOpens = opens;
    actions.showOutputPicker([&](bool opened) { results.push_back(opened); });
    runner.runNext();
    loop.runUntilIdle();
  }
  EXPECT_THAT(results, ElementsAre(true, false));
  EXPECT_THAT(takeLog(), IsEmpty());
}

TEST_F(PlayerScreenActionsTest, TheOutputCheckSkipsTheRunnerAndLogsItsFailure) {
  // The loop is not run before the first expectations, so they also show that the call reaches the
  // controls before checkOutput returns.
  actions.checkOutput();
  EXPECT_EQ(runner.held(), 0u);
  EXPECT_THAT(controls.takeCalls(), ElementsAre("checkOutput"));
  // Set after the first check, so the single warning expected below belongs to the second one.
  controls.answer = async::Future<void>::error(StateError("channel closed"));
  actions.checkOutput();
  loop.runUntilIdle();
  EXPECT_THAT(takeLog(), ElementsAre("W player.ui audio output check failed"));
  EXPECT_THAT(uncaught.errors, IsEmpty());
}

}  // namespace
}  // namespace yosk::player
