/*
 * Runs the bridge against a fake host, with the real coordinator and one fake player on a
 * hand-turned clock. Calls enter through handle(), as the host would make them, or through
 * closeConfirmed(), and what the app sends back is collected in `sent`. The order of that list is
 * the main thing checked, since it shows whether the host was armed, cancelled or allowed to
 * leave. Fields such as confirmAnswer, beginCloseReply and flushHangs are read when the bridge
 * calls, so a test may change them between two closes.
 */
#include "features/playback_host/application/host_shutdown_native_bridge.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/platform/platform_channels.h"
#include "core/utils/errors.h"
#include "features/playback_host/application/testing/fake_shutdown_ports.h"

namespace yosk::playback_host {
namespace {

using async::Future;
using async::Promise;
using channels::EncodableValue;
using std::chrono::milliseconds;
using testing::FakeShutdownPort;
using Answer = FakeShutdownPort::Answer;
using Methods = std::vector<std::string>;

class HostShutdownNativeBridgeTest : public ::testing::Test {
 protected:
  ~HostShutdownNativeBridgeTest() override {
    // A drain or flush left hanging ends here, so no close waits for ever.
    player->releaseHanging();
    // A flush the bridge stopped waiting for is still open here, because its timeout does not
    // complete the test's promise.
    for (auto& flush : hungFlushes) {
      if (!flush.isCompleted()) flush.complete();
    }
    if (confirmation && !confirmation->isCompleted()) confirmation->complete(false);
    loop.runUntilIdle();
  }

  // Must stay above `start`, which reads the loop's clock when the fixture is built.
  async::ManualEventLoop loop;
  testing::Journal journal = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<FakeShutdownPort> player = std::make_shared<FakeShutdownPort>("player-a", journal);
  std::shared_ptr<testing::RecordingExitPort> exit = std::make_shared<testing::RecordingExitPort>();
  // What the app sent the host, and when (ms after the start).
  Methods sent;
  std::vector<long> sentAt;
  // The host's answer to "beginClose"; the bridge goes on only for a boolean true.
  EncodableValue beginCloseReply = EncodableValue(true);
  std::optional<Promise<bool>> confirmation;  // set: the dialog is open until answered
  bool confirmAnswer = true;
  int confirmations = 0;
  int plans = 0;
  int flushes = 0;
  bool flushHangs = false;
  std::vector<Promise<void>> hungFlushes;
  async::MonoTime start = loop.now();

  // Declared last: its initialiser copies `exit`, which must exist by then, and it is destroyed
  // first, while the loop and the fakes its lambdas use are still there.
  std::unique_ptr<HostShutdownNativeBridge> bridge = std::make_unique<HostShutdownNativeBridge>(
      HostShutdownNativeBridge::Operations{
          .confirmExit =
              [this] {
                ++confirmations;
                // With a promise set, the answer waits for the test; otherwise confirmAnswer is
                // given at once.
                if (confirmation) return confirmation->future();
                return Future<bool>::value(confirmAnswer);
              },
          .beginShutdown =
              [this] {
                ++plans;
                // No output recovery in the plan, so unlike in the coordinator's tests there is
                // nothing to complete by hand.
                return HostShutdownPlan{.runtimes = {player}};
              },
          .exitPort = exit,
          .flushPreferences =
              [this] {
                ++flushes;
                if (!flushHangs) return Future<void>::value();
                hungFlushes.emplace_back();
                return hungFlushes.back().future();
              },
          .invokeHost =
              [this](const std::string& method) {
                sent.push_back(method);
                // Pushed together with `sent`, so the same index in both lists belongs to one
                // call.
                sentAt.push_back(
                    std::chrono::duration_cast<milliseconds>(loop.now() - start).count());
                if (method == "beginClose") return Future<EncodableValue>::value(beginCloseReply);
                return Future<EncodableValue>::value(EncodableValue());
              },
      });

  Future<EncodableValue> call(const std::string& method, EncodableValue arguments = {}) {
    return bridge->handle(method, arguments);
  }
};

TEST_F(HostShutdownNativeBridgeTest, AConfirmedCloseDrainsFlushesTwiceAndCompletes) {
  auto reply = call("requestClose");
  loop.runUntilIdle();
  ASSERT_TRUE(reply.isCompleted());
  EXPECT_TRUE(reply.get().isNull());
  EXPECT_EQ(sent, (Methods{"beginClose", "completeClose"}));
  EXPECT_EQ(confirmations, 1);
  // One flush starts beside the drain and one follows it.
  EXPECT_EQ(flushes, 2);
  EXPECT_EQ(player->calls("dispose"), 1);
  EXPECT_TRUE(bridge->closing()) << "the app is going away";
}

TEST_F(HostShutdownNativeBridgeTest, ADeclinedCloseCancelsAndCanBeAskedAgain) {
  confirmAnswer = false;  // no screen mounted, or the venue said no
  auto reply = call("requestClose");
  loop.runUntilIdle();
  EXPECT_TRUE(reply.isCompleted());
  EXPECT_EQ(sent, (Methods{"cancelClose"}));
  // The shutdown plan is not even requested before the exit is confirmed, so a declined close
  // leaves the players running.
  EXPECT_EQ(plans, 0);
  EXPECT_FALSE(bridge->closing());
  confirmAnswer = true;
  // Gets through only because the declined close cleared its closing flag.
  call("requestClose");
  loop.runUntilIdle();
  EXPECT_EQ(sent, (Methods{"cancelClose", "beginClose", "completeClose"}));
}

TEST_F(HostShutdownNativeBridgeTest, AFailedConfirmationCancelsAndReachesTheChannel) {
  // Replaces the fixture's bridge with one whose confirmation fails. It has no flushPreferences,
  // which is never reached here.
  bridge = std::make_unique<HostShutdownNativeBridge>(HostShutdownNativeBridge::Operations{
      .confirmExit = [] { return Future<bool>::error(StateError("no navigator")); },
      .beginShutdown = [] { return HostShutdownPlan{}; },
      .exitPort = exit,
      .invokeHost =
          [this](const std::string& method) {
            sent.push_back(method);
            return Future<EncodableValue>::value(EncodableValue());
          },
  });
  auto reply = call("requestClose");
  loop.runUntilIdle();
  // The error travels through close() and handle() into the reply, after "cancelClose" has been
  // sent.
  ASSERT_TRUE(reply.hasError());
  EXPECT_EQ(sent, (Methods{"cancelClose"}));
  EXPECT_FALSE(bridge->closing());
}

TEST_F(HostShutdownNativeBridgeTest, ClosingTwiceWhileAskingAsksOnce) {
  confirmation.emplace();
  call("requestClose");
  // Arrives while the first request waits for the dialog, finds the closing flag set and returns
  // without asking.
  call("requestClose");
  loop.runUntilIdle();
  EXPECT_EQ(confirmations, 1);
  confirmation->complete(true);
  loop.runUntilIdle();
  EXPECT_EQ(sent, (Methods{"beginClose", "completeClose"}));
  EXPECT_EQ(plans, 1);
}

TEST_F(HostShutdownNativeBridgeTest, TheSessionEndingDuringTheDialogDrainsAndADeclineSendsNoCancel) {
  confirmation.emplace();
  auto request = call("requestClose");
  loop.runUntilIdle();
  // "beginClose" is not held back by the closing flag, since handle() passes it directly to the
  // drain while the dialog is still open.
  auto ending = call("beginClose");  // the host armed its own watchdog
  loop.runUntilIdle();
  ASSERT_TRUE(ending.isCompleted());
  EXPECT_EQ(sent, (Methods{"completeClose"})) << "no beginClose back to the host";
  // The declined request finds a drain already started and therefore sends no "cancelClose", which
  // would contradict the "completeClose" already sent.
  confirmation->complete(false);
  loop.runUntilIdle();
  EXPECT_TRUE(request.isCompleted());
  EXPECT_EQ(sent, (Methods{"completeClose"}));
}

TEST_F(HostShutdownNativeBridgeTest, AHostThatCannotArmItsWatchdogCancelsAndALaterCloseRetries) {
  beginCloseReply = EncodableValue(false);
  auto reply = bridge->closeConfirmed();
  loop.runUntilIdle();
  ASSERT_TRUE(reply.hasError());
  try {
    reply.get();
  } catch (const StateError& error) {
    EXPECT_STREQ(error.what(), "Native host shutdown deadline could not start.");
  }
  EXPECT_EQ(sent, (Methods{"beginClose", "cancelClose"}));
  // The refusal comes before the plan is requested, so nothing has been stopped and the app can go
  // on.
  EXPECT_EQ(plans, 0);
  EXPECT_FALSE(bridge->closing());

  beginCloseReply = EncodableValue(true);
  // Starts a new drain: the failed one was cleared, so its error is not handed out again.
  bridge->closeConfirmed();
  loop.runUntilIdle();
  EXPECT_EQ(sent, (Methods{"beginClose", "cancelClose", "beginClose", "completeClose"}));
}

TEST_F(HostShutdownNativeBridgeTest, ADrainThatIsNotCleanNeverCompletes) {
  player->answer("drainSources", Answer::fail);
  bridge->closeConfirmed();
  loop.runUntilIdle();
  // "beginClose" stays the only call; the end comes through the exit port instead of
  // "completeClose".
  EXPECT_EQ(sent, (Methods{"beginClose"}));
  EXPECT_EQ(exit->forceCloses, 1);
}

TEST_F(HostShutdownNativeBridgeTest, CallsWithArgumentsOrUnknownMethodsDoNothing) {
  auto withArgument = call("requestClose", EncodableValue(true));
  auto unknown = call("closeNow");
  loop.runUntilIdle();
  try {
    withArgument.get();
    ADD_FAILURE();
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.code(), "invalid-arguments");
    EXPECT_STREQ(error.what(), "requestClose takes no arguments.");
  }
  try {
    unknown.get();
    ADD_FAILURE();
  } catch (const platform::MethodNotImplementedError& error) {
    EXPECT_STREQ(error.what(), "Unsupported host shutdown method: closeNow");
  }
  EXPECT_TRUE(sent.empty());
  // Both calls are turned down before the confirmation, so no dialog opens for them.
  EXPECT_EQ(confirmations, 0);
}

// The drain and both flushes end before the host's 5-second watchdog.
TEST_F(HostShutdownNativeBridgeTest, AHungDrainIsCutAtTheBudgetBeforeTheWatchdog) {
  // Same defaults as the bridge under test. The drain is cut at 4500 - 500 = 4000 ms, so nothing
  // may happen at 3999.
  const HostShutdownBudget budget;
  player->answer("dispose", Answer::hang);
  flushHangs = true;
  bridge->closeConfirmed();
  loop.advance(budget.drainDeadline() - milliseconds(1));
  EXPECT_EQ(exit->forceCloses, 0);
  loop.advance(milliseconds(1));
  EXPECT_EQ(exit->forceCloses, 1) << "cut at " << budget.drainDeadline().count() << " ms";
  // Moves on to 8500 ms, well past the budget, where a late "completeClose" would have shown up.
  loop.advance(budget.total);
  EXPECT_EQ(sent, (Methods{"beginClose"}));
  EXPECT_EQ(flushes, 2);
}

TEST_F(HostShutdownNativeBridgeTest, ASlowCleanDrainStillCompletesWithinTheBudget) {
  const HostShutdownBudget budget;
  // 3900 ms lies just under the 4000 ms deadline, so the drain is slow but still clean.
  player->takes("dispose", milliseconds(3900));
  flushHangs = true;  // the first flush is cut at 2 s, the second at the budget's end
  bridge->closeConfirmed();
  loop.advance(budget.total + milliseconds(1));
  ASSERT_EQ(sent, (Methods{"beginClose", "completeClose"}));
  // The second flush starts at 3900 ms with 600 left and hangs until 4500, and only then is
  // "completeClose" sent.
  EXPECT_EQ(sentAt[1], budget.total.count());
  EXPECT_LT(sentAt[1], 5000) << "before the host's watchdog";
  EXPECT_EQ(flushes, 2);
}

}  // namespace
}  // namespace yosk::playback_host
