/*
 * Drives the real support device control and session controller over a fake gateway, a manual
 * event loop and a server clock that knows no time until a reconcile answers. The session tests
 * therefore share one order: script the reconcile answer, run it, then bring session s1 to active
 * through commands. After that each checks the published command results, the end calls the
 * gateway received and the controller's state. The last test stands apart and feeds a playback
 * runtime from a faked schedule. Time passes only when a test advances the loop, so limits can be
 * checked to the microsecond.
 */
#include "features/support/application/support_device_control.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/app_logger.h"
#include "features/support/application/support_playback_runtime.h"
#include "features/support/testing/fake_support_session_gateway.h"
#include "features/support/testing/support_test_values.h"

namespace yosk::support {
namespace {

namespace v1 = music::v1;
using async::testing::settle;
using std::chrono::minutes;
using std::chrono::seconds;
using Phase = SupportSessionPhase;

// Approves at once and touches no playback, so a session's move to active depends on the commands
// and the person's response alone.
class AllowingActivation final : public SupportSessionActivation {
 public:
  async::Future<bool> capture(const SupportSession&) override { return async::Future<bool>::value(true); }
  async::Future<void> rollback(const SupportSession&) override { return async::Future<void>::value(); }
};

class SupportDeviceControlTest : public ::testing::Test {
 protected:
  // Runs after the member initialisers below, so gateway, clock and logger already exist here.
  // Player, lifecycle and port getters stay empty, which limits these tests to admission, lease
  // and session state.
  SupportDeviceControlTest() {
    controller = std::make_shared<SupportSessionController>(gateway, clock, "me", std::make_shared<AllowingActivation>(),
                                                            nullptr);
    control = SupportDeviceControl::create(SupportDeviceControl::Parts{
        .controller = controller,
        .gateway = gateway,
        .clock = clock,
        .lifecycle = nullptr,
        .player = nullptr,
        .stations = {},
        .liveLog = {},
        .health = {},
        .diagnostics = {},
        .logger = logger->scoped(logging::singleDeviceProcessProvenance()),
    });
  }
  // Both times are the same instant, so server time equals local time, and the missing session
  // leaves the controller with nothing to resume.
  void answerReconcile() {
    gateway->onReconcile = [] {
      const auto local = testing::wallInstant();
      return async::Future<SupportSessionReconciliation>::value({local, local, std::nullopt});
    };
  }
  // Needs a completed reconcile first, because serverNow() is dereferenced for the record and both
  // commands. The steps cannot be swapped: the request makes s1 pending, the response grants
  // playback control, and the activated command then finds an approved session. Command ids c1 and
  // c2 differ so that each is a command of its own.
  void activeSession() {
    gateway->records["s1"] = testing::sessionRecord("s1", Phase::pending, *clock->serverNow() + minutes(10));
    settle(loop, control->handleGatewayCommand(
                     testing::supportCommand(v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION, "s1", "c1", "me", *clock->serverNow())));
    settle(loop, controller->respond(true, {SupportSessionScope::playbackControl}, "s1"));
    settle(loop, control->handleGatewayCommand(
                     testing::supportCommand(v1::COMMAND_TYPE_SUPPORT_SESSION_ACTIVATED, "s1", "c2", "me", *clock->serverNow())));
    ASSERT_EQ(controller->state().phase, Phase::active);
  }
  // Carries the playback scope that activeSession() had approved; the caller picks the id so that
  // each play is a distinct command.
  v1::DeviceCommand play(const std::string& id) {
    auto c = testing::supportCommand(v1::COMMAND_TYPE_PLAY, "s1", id, "me", *clock->serverNow());
    c.add_requested_support_scopes(v1::SUPPORT_SESSION_SCOPE_PLAYBACK_CONTROL);
    return c;
  }

  // Declared first and so destroyed last: the control, controller and gateway go while their loop
  // still exists.
  async::ManualEventLoop loop;
  std::shared_ptr<logging::AppLogger> logger =
      std::make_shared<logging::AppLogger>(logging::singleDeviceProcessProvenance());
  std::shared_ptr<testing::FakeSupportSessionGateway> gateway = std::make_shared<testing::FakeSupportSessionGateway>();
  std::shared_ptr<SupportServerClock> clock = std::make_shared<SupportServerClock>();
  std::shared_ptr<SupportSessionController> controller;
  std::shared_ptr<SupportDeviceControl> control;
};

TEST_F(SupportDeviceControlTest, AReconcileThatTakesLongerThanFiveSecondsLeavesNoLeaseAndNoClock) {
  answerReconcile();
  // This first success gives the clock a time, without which the check for a missing server time
  // after the timeout would prove nothing.
  EXPECT_TRUE(settle(loop, control->reconcile()));
  ASSERT_TRUE(clock->serverNow());
  // An optional, so the test can drop the unanswered promise itself at the end.
  std::optional<async::Promise<SupportSessionReconciliation>> never;
  never.emplace();
  gateway->onReconcile = [&] { return never->future(); };
  auto gate = control->reconcile();
  // At 4.999999 s the gate is still pending; the one microsecond added next reaches
  // kReconcileTimeLimit and completes it with false, not with an error.
  loop.advance(seconds(5) - std::chrono::microseconds(1));
  EXPECT_FALSE(gate.isCompleted());
  loop.advance(std::chrono::microseconds(1));
  EXPECT_FALSE(settle(loop, gate));
  EXPECT_FALSE(clock->serverNow()) << "no time check passes on a stale offset";
  EXPECT_FALSE(control->reconciled());
  // The call is dropped at last; the abandoned reconcile ends with it.
  never.reset();
  // Lets the abandoned reconcile finish while the fixture is still alive.
  loop.runUntilIdle();
}

TEST_F(SupportDeviceControlTest, CommandsActOnlyUnderTheLeaseOfAnActiveReconciledSession) {
  answerReconcile();
  settle(loop, control->reconcile());
  activeSession();
  settle(loop, control->execute(play("p1")));
  ASSERT_FALSE(gateway->published.empty());
  // Without a playback port the command is refused as unsupported, but it got past the lease.
  EXPECT_EQ(gateway->published.back().reason, SupportCommandResultReason::unsupportedCommand);

  // A new connection: admission closes until the next active state with a lease.
  gateway->onReconcile = [this] {
    // The record is looked up when the reconcile calls, so the phase set to active below is the
    // one it returns.
    const auto local = testing::wallInstant();
    return async::Future<SupportSessionReconciliation>::value({local, local, gateway->records.at("s1")});
  };
  gateway->records["s1"].phase = Phase::active;
  // Closing first makes the result of p2 meaningful: it can get past admission only if the
  // reconcile opened it again.
  control->closeAdmission();
  settle(loop, control->reconcile());
  settle(loop, control->execute(play("p2")));
  EXPECT_EQ(gateway->published.back().reason, SupportCommandResultReason::unsupportedCommand)
      << "the reconcile's active state reopened admission";
  EXPECT_EQ(control->state().leaseSessionId, "s1");
}

TEST_F(SupportDeviceControlTest, ALocalOverrideEndsTheSessionOnceAndANewRequestIsAcceptedAfterIt) {
  answerReconcile();
  settle(loop, control->reconcile());
  activeSession();
  auto first = control->prepareLocalOverride();
  // Called before the loop runs, while the drain begun by prepareLocalOverride() is still pending,
  // so both callers share it and the gateway sees one end call.
  auto second = control->closeAndDrainForLocalOverride();
  const auto drained = settle(loop, second);
  EXPECT_TRUE(drained.commandAdmissionClosed);
  EXPECT_TRUE(drained.sessionAdmissionClosed);
  settle(loop, first);
  EXPECT_EQ(controller->state().session->endReason, SupportSessionEndReason::localOverride);
  ASSERT_EQ(gateway->ends.size(), 1u) << "one drain for both callers";
  EXPECT_EQ(gateway->ends[0].first, SupportSessionEndReason::localOverride);
  // The override took the lease away, so the same kind of command that earlier reached the missing
  // playback port now stops sooner, with sessionMissing.
  settle(loop, control->execute(play("after-override")));
  EXPECT_EQ(gateway->published.back().reason, SupportCommandResultReason::sessionMissing);

  gateway->records["s2"] = testing::sessionRecord("s2", Phase::pending, *clock->serverNow() + minutes(10));
  // No reopenForFutureSessions() and no new reconcile come before this request: ending s1 must not
  // shut out s2.
  settle(loop, control->handleGatewayCommand(
                   testing::supportCommand(v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION, "s2", "c9", "me", *clock->serverNow())));
  EXPECT_EQ(controller->state().phase, Phase::pending) << "a new request is shown after the override";
}

TEST_F(SupportDeviceControlTest, LosingTheTokenEndsTheSessionAsUnpaired) {
  answerReconcile();
  settle(loop, control->reconcile());
  activeSession();
  settle(loop, control->endImmediatelyForUnpair("s1"));
  EXPECT_EQ(controller->state().phase, Phase::ended);
  EXPECT_EQ(controller->state().session->endReason, SupportSessionEndReason::deviceUnpaired);
  // The local state is already ended when the future completes; the loop runs on so that the
  // report to the gateway is counted too.
  loop.runUntilIdle();
  ASSERT_EQ(gateway->ends.size(), 1u);
  EXPECT_EQ(gateway->ends[0].first, SupportSessionEndReason::deviceUnpaired);
}

// The schedule seam, faked: the restore's view of the slot in force.
class FakeOwnSchedule final : public SupportOwnSchedule {
 public:
  std::optional<SupportOwnScheduleView> view;
  SupportScheduleOccupancy occupancy;
  int refreshes = 0;
  async::Future<void> refresh() override {
    ++refreshes;
    return async::Future<void>::value();
  }
  std::optional<SupportOwnScheduleView> current() const override { return view; }
  // Ignores the instant, so the cases below don't depend on the time of day at which the test
  // runs.
  SupportScheduleOccupancy desiredAt(Instant) const override { return occupancy; }
};

TEST(SupportPlaybackRuntimeTest, TheAuthoritativeScheduleAnswers) {
  async::ManualEventLoop loop;
  auto clock = std::make_shared<SupportServerClock>();
  auto schedule = std::make_shared<FakeOwnSchedule>();
  SupportPlaybackRuntimeBindings b;
  b.schedule = [schedule] { return schedule; };
  b.clock = clock;
  SupportPlaybackRuntime runtime(b);
  // The clock has observed nothing yet, so the refresh must fail rather than answer from local
  // time.
  EXPECT_TRUE(async::testing::settleError(loop, runtime.refreshSchedule())) << "support server time is unavailable";
  const auto local = testing::wallInstant();
  clock->observe(local, local);
  struct Case {
    const char* what;
    std::optional<SupportOwnScheduleView> view;
    SupportScheduleOccupancy occupancy;
    SupportAuthoritativeScheduleState answer;
  };
  // The disabled case still has a slot with ch-1, which shows that the enabled flag outranks the
  // occupancy. A gap differs from a disabled schedule: it answers true without a channel, while
  // the disabled one gives the default answer.
  const Case cases[] = {
      {"no schedule", std::nullopt, {}, {}},
      {"disabled", SupportOwnScheduleView{1, "Asia/Ho_Chi_Minh", false, true}, {"slot", "ch-1"}, {}},
      {"no entries", SupportOwnScheduleView{1, "Asia/Ho_Chi_Minh", true, false}, {}, {}},
      {"a gap", SupportOwnScheduleView{1, "Asia/Ho_Chi_Minh", true, true}, {"", ""}, {true, std::nullopt}},
      {"a slot", SupportOwnScheduleView{1, "Asia/Ho_Chi_Minh", true, true}, {"slot", "ch-1"}, {true, "ch-1"}},
  };
  for (const auto& c : cases) {
    schedule->view = c.view;
    schedule->occupancy = c.occupancy;
    const auto answer = settle(loop, runtime.refreshSchedule());
    EXPECT_EQ(answer, c.answer) << c.what;
    EXPECT_EQ(answer.hasActiveChannel(), c.answer.channelId.has_value()) << c.what;
  }
  // The view is still the enabled one of the last case, so only the channel differs: ch-1 is asked
  // for while the schedule now wants ch-2. The restore must refuse instead of playing either.
  schedule->occupancy = {"other-slot", "ch-2"};
  try {
    settle(loop, runtime.restoreScheduleChannel("ch-1"));
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "authoritative schedule changed");
  }
  // With no view at all the error text must differ from the one above, so a missing schedule is
  // not mistaken for a changed one.
  schedule->view.reset();
  try {
    settle(loop, runtime.restoreScheduleChannel("ch-1"));
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "authoritative schedule is unavailable");
  }
}

}  // namespace
}  // namespace yosk::support
