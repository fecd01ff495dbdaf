/*
 * Runs start-up steps of known length on a manual event loop to show what becomes of their value,
 * their error and an overrun under the 30 s deadline. The fixture keeps one runner through a whole
 * test, because the entry a retry depends on is stored inside it. A separate test compares the
 * full text of the failure summary.
 */
#include "features/playback_host/lifecycle/windows_startup_steps.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"

namespace yosk::playback_host {
namespace {

using async::Future;
using async::Promise;
using std::chrono::seconds;

class WindowsStartupStepsTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  WindowsStartupSteps steps;
  int starts = 0;

  // A step that answers `value` after `takes`.
  std::function<Future<int>()> stepTaking(seconds takes, int value = 7) {
    return [this, takes, value] {
      // Counted when the runner calls the action, not when the step is built, so a retry that
      // joins running work leaves it unchanged.
      ++starts;
      Promise<int> done;
      async::EventLoop::current().startTimer(takes, [done, value] { done.complete(value); });
      return done.future();
    };
  }
  Future<int> run(const std::string& name, std::function<Future<int>()> action) {
    return steps.run<int>(WindowsStartupStep::hostLaunch, name, std::move(action));
  }
};

TEST_F(WindowsStartupStepsTest, AStepWithinItsDeadlineAnswersAndLeavesNoEntry) {
  auto running = run("audio service", stepTaking(seconds(29)));
  // One second short of the 30 s deadline.
  loop.advance(seconds(29));
  EXPECT_EQ(async::testing::settle(loop, running), 7);
  EXPECT_FALSE(steps.isOverrun("audio service"));
}

TEST_F(WindowsStartupStepsTest, AnOverrunStepIsAwaitedByTheRetryNotStartedAgain) {
  // The step needs 45 s but is given 30: the first run fails while its work goes on for 15 s more.
  auto first = run("host state", stepTaking(seconds(45)));
  loop.advance(seconds(30));
  ASSERT_TRUE(first.isCompleted());
  try {
    std::rethrow_exception(first.errorPtr());
  } catch (const WindowsStartupFailure& failure) {
    EXPECT_EQ(failure.step(), WindowsStartupStep::hostLaunch);
    EXPECT_EQ(errorTypeName(failure.error()), "WindowsStartupStepOverrun");
    EXPECT_STREQ(failure.what(),
                 "Windows startup failed at hostLaunch: Timed out: the startup step \"host state\" did not finish "
                 "within 30s.");
  }
  EXPECT_TRUE(steps.isOverrun("host state"));
  EXPECT_FALSE(steps.isOverrun("window")) << "names never share an entry";

  loop.advance(seconds(10));
  // At 40 s the retry takes the kept future, and its own action is never called. The work ends at
  // 45 s, so at 44 s the retry still waits, and it then answers 7, not 99.
  auto retry = run("host state", stepTaking(seconds(1), 99));
  loop.advance(seconds(4));
  EXPECT_FALSE(retry.isCompleted());
  loop.advance(seconds(1));
  EXPECT_EQ(async::testing::settle(loop, retry), 7);
  EXPECT_EQ(starts, 1);
  EXPECT_FALSE(steps.isOverrun("host state"));
}

TEST_F(WindowsStartupStepsTest, AStepErrorPassesUnchangedAndTheNextRunStartsAnew) {
  auto failing = steps.run<int>(WindowsStartupStep::hostIdentity, "host identity", [this] {
    ++starts;
    return Future<int>::error(StateError("secure storage is locked"));
  });
  auto error = async::testing::settleError(loop, failing);
  EXPECT_THROW(std::rethrow_exception(error), StateError);
  // The error came before the deadline, so no entry was kept and this run calls its own action,
  // the second start.
  auto again = run("host identity", stepTaking(seconds(1)));
  loop.advance(seconds(1));
  EXPECT_EQ(async::testing::settle(loop, again), 7);
  EXPECT_EQ(starts, 2);
}

TEST(WindowsStartupFailureSummaryTest, TwelveLinesWithRedactedErrorAndStack) {
  const auto failedAt = std::chrono::sys_days(std::chrono::year(2026) / 3 / 4) + std::chrono::hours(5) +
                        std::chrono::milliseconds(250);
  const WindowsStartupFailure failure(
      WindowsStartupStep::hostIdentity,
      std::make_exception_ptr(StateError("cannot open /home/venue/.local/share/yosk-zuv/secure_storage.dat")),
      "#0 at /home/venue/yosk/libapp.so", failedAt);
  // Times show milliseconds or microseconds as needed: 250 ms is .250, and 1500 microseconds later
  // is .251500. The paths in the error and the stack are cut to their last part.
  const auto text = WindowsStartupFailureSummary("1.4.0", "front-pc", "Debian GNU/Linux 12")
                        .encode(failure, failedAt + std::chrono::microseconds(1500));
  EXPECT_EQ(text,
            "YOSK ZUV startup failure report\n"
            "App version: 1.4.0\n"
            "Computer name: front-pc\n"
            "Windows: Debian GNU/Linux 12\n"
            "Failed at: 2026-03-04T05:00:00.250Z\n"
            "Reported at: 2026-03-04T05:00:00.251500Z\n"
            "Step: hostIdentity\n"
            "Error type: StateError\n"
            "Error: cannot open secure_storage.dat\n"
            "\n"
            "Stack trace:\n"
            "#0 at libapp.so");
}

}  // namespace
}  // namespace yosk::playback_host
