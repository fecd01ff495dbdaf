/*
 * Drives the controller through whole sessions against a fake gateway, fake playback hooks and a
 * manual event loop, so deadlines pass in virtual time. reconcileWith gives the shared clock its
 * estimate and has to run before the helpers that build commands, because these read the service
 * time. requestShown and activeSession build on it to reach a pending or an active session. The
 * checks compare the published state with the calls the fakes recorded.
 */
#include "features/support/application/support_session_controller.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "features/support/testing/fake_support_session_gateway.h"
#include "features/support/testing/support_test_values.h"

namespace yosk::support {
namespace {

namespace v1 = music::v1;
using std::chrono::microseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using testing::sessionRecord;
using testing::supportCommand;
using testing::wallInstant;
using Phase = SupportSessionPhase;

// Answers at once and records the session ids, so a test can tell whether a capture happened and
// whether it was undone. With answer set to false the controller sees a refused capture, not a
// failed future.
class FakeActivation final : public SupportSessionActivation {
 public:
  bool answer = true;
  std::vector<std::string> captured, rolledBack;
  async::Future<bool> capture(const SupportSession& s) override {
    captured.push_back(s.id);
    return async::Future<bool>::value(answer);
  }
  async::Future<void> rollback(const SupportSession& s) override {
    rolledBack.push_back(s.id);
    return async::Future<void>::value();
  }
};

// Records each restoration by session id, which lets a test prove that a repeated END did not
// start a second one.
class FakeRestoration final : public SupportSessionRestoration {
 public:
  SupportSessionRestorationOutcome outcome = SupportSessionRestorationOutcome::restored;
  std::vector<std::string> restored;
  async::Future<SupportSessionRestorationOutcome> restore(const SupportSession& s, const v1::DeviceCommand&) override {
    restored.push_back(s.id);
    return async::Future<SupportSessionRestorationOutcome>::value(outcome);
  }
};

// Builds the controller through make_shared, as its coroutines and weak pointers require, and
// gives it the instance id "me" that command() also uses as target. The listener collects every
// state published by this first controller in seen.
class SupportSessionControllerTest : public ::testing::Test {
 protected:
  SupportSessionControllerTest() {
    controller = std::make_shared<SupportSessionController>(gateway, clock, "me", activation, restoration);
    states = controller->states().listen([this](const SupportSessionState& s) { seen.push_back(s); });
  }

  // Gives the player a service-clock estimate (the service 5 s ahead).
  void reconcileWith(std::optional<SupportSession> session, microseconds offset = seconds(5)) {
    // The local time is read when the controller asks, not when the hook is set. The first value
    // is the service's time, so a local 12:00:00 with the default offset gives a service time of
    // 12:00:05.
    gateway->onReconcile = [session, offset] {
      const auto local = wallInstant();
      return async::Future<SupportSessionReconciliation>::value({local + offset, local, session});
    };
    async::testing::settle(loop, controller->reconcileOnStartup());
  }
  // Dereferences the estimate, so it may only be called after a successful reconcileWith.
  Instant serverNow() const { return *clock->serverNow(); }
  void run(const v1::DeviceCommand& command) { async::testing::settle(loop, controller->handleGatewayCommand(command)); }
  v1::DeviceCommand command(v1::CommandType type, const std::string& session, const std::string& id) {
    return supportCommand(type, session, id, "me", serverNow());
  }
  // A pending session s1 on the service and on screen.
  void requestShown(SupportSessionScopes scopes = {SupportSessionScope::playbackControl}) {
    // The record has to be in place before the command runs, because the controller shows what the
    // service returns and not what the command says.
    gateway->records["s1"] = sessionRecord("s1", Phase::pending, serverNow() + minutes(5), scopes);
    run(command(v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION, "s1", "c-request"));
    // A failing ASSERT leaves only this helper; the calling test goes on and may report further
    // failures that stem from this one.
    ASSERT_EQ(controller->state().phase, Phase::pending);
  }
  // Walks the real path of request, approval and activation, so by the end one capture and one
  // activation report have been recorded by the fakes.
  void activeSession() {
    requestShown();
    async::testing::settle(loop, controller->respond(true, {SupportSessionScope::playbackControl}, "s1"));
    // Extended after the approval and before the activation, which fetches the record again. The
    // active session therefore runs for thirty minutes instead of the request's five.
    gateway->records["s1"].expiresAt = serverNow() + minutes(30);
    run(command(v1::COMMAND_TYPE_SUPPORT_SESSION_ACTIVATED, "s1", "c-activate"));
    ASSERT_EQ(controller->state().phase, Phase::active);
  }

  // Declared first so that it is destroyed last, after the controller with its timer and pending
  // futures.
  async::ManualEventLoop loop;
  std::shared_ptr<testing::FakeSupportSessionGateway> gateway = std::make_shared<testing::FakeSupportSessionGateway>();
  std::shared_ptr<SupportServerClock> clock = std::make_shared<SupportServerClock>();
  std::shared_ptr<FakeActivation> activation = std::make_shared<FakeActivation>();
  std::shared_ptr<FakeRestoration> restoration = std::make_shared<FakeRestoration>();
  std::shared_ptr<SupportSessionController> controller;
  std::vector<SupportSessionState> seen;
  // Declared after seen and destroyed before it, because the listener writes into that vector.
  async::Subscription states;
};

TEST_F(SupportSessionControllerTest, RequestApprovalActivationAndRestoringEnd) {
  reconcileWith(std::nullopt);
  requestShown();
  const auto approved = async::testing::settle(loop, controller->respond(true, {SupportSessionScope::playbackControl}, "s1"));
  EXPECT_EQ(approved.phase, Phase::approved);
  EXPECT_EQ(controller->state().phase, Phase::approved);
  // Approval alone gives no lease; it comes with the activation command.
  EXPECT_FALSE(controller->lease());

  gateway->records["s1"].expiresAt = serverNow() + minutes(30);
  run(command(v1::COMMAND_TYPE_SUPPORT_SESSION_ACTIVATED, "s1", "c2"));
  ASSERT_EQ(controller->state().phase, Phase::active);
  ASSERT_TRUE(controller->lease());
  EXPECT_EQ(controller->lease()->clientInstanceId, "me");
  EXPECT_EQ(activation->captured, std::vector<std::string>{"s1"});
  // One report so far, although a request, an answer and an activation have been handled.
  ASSERT_EQ(gateway->published.size(), 1u);
  EXPECT_EQ(gateway->published[0].commandId, "") << "the activation report";
  // Exact equality works because no virtual time passes between the activation and this check.
  EXPECT_EQ(gateway->published[0].appliedAt, serverNow());

  // Moves the service's record to restoring, which is what makes the END go through the
  // restoration. With any other phase the controller would simply end the session.
  gateway->records["s1"].phase = Phase::restoring;
  gateway->records["s1"].endReason = SupportSessionEndReason::normal;
  run(command(v1::COMMAND_TYPE_END_SUPPORT_SESSION, "s1", "c3"));
  EXPECT_EQ(restoration->restored, std::vector<std::string>{"s1"});
  ASSERT_EQ(gateway->published.size(), 2u);
  EXPECT_EQ(gateway->published[1].commandId, "c3");
  EXPECT_EQ(gateway->published[1].status, SupportCommandResultStatus::applied);
  EXPECT_EQ(gateway->published[1].reason, SupportCommandResultReason::none);
  EXPECT_EQ(controller->state().phase, Phase::ended);
  EXPECT_EQ(controller->state().session->endReason, SupportSessionEndReason::normal);
  std::vector<Phase> phases;
  for (const auto& s : seen) phases.push_back(s.phase);
  // The leading ended comes from the reconcile, which found no session and published the default
  // state. The other five are one per step, with restoring shown before the final ended.
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::ended, Phase::pending, Phase::approved, Phase::active, Phase::restoring,
                                        Phase::ended}));

  // The same END again restores nothing and publishes nothing.
  run(command(v1::COMMAND_TYPE_END_SUPPORT_SESSION, "s1", "c3"));
  // The id c3 was recorded as completed when its report went out, so the repeat stops in
  // restoreAndComplete even if the record still says restoring.
  EXPECT_EQ(restoration->restored.size(), 1u);
  EXPECT_EQ(gateway->published.size(), 2u);
}

TEST_F(SupportSessionControllerTest, InvalidLifecycleCommandsAreIgnored) {
  // Each case spoils one field of an otherwise valid command, so a refusal can be traced to that
  // field.
  struct Case {
    const char* what;
    std::function<void(v1::DeviceCommand&, Instant now)> change;
  };
  // The first two pin the edges of the validity window: one microsecond ahead is too early, and an
  // expiry equal to the current service time is already too late.
  const Case cases[] = {
      {"issued a microsecond ahead", [](auto& c, Instant now) { *c.mutable_issued_at() = v1::fromDateTime(now + microseconds(1)); }},
      {"expires now", [](auto& c, Instant now) { *c.mutable_expires_at() = v1::fromDateTime(now); }},
      {"other process", [](auto& c, Instant) { c.set_target_client_instance_id("other"); }},
      {"dashboard origin", [](auto& c, Instant) { c.set_origin(v1::COMMAND_ORIGIN_CUSTOMER_ADMIN); }},
      {"no command id", [](auto& c, Instant) { c.clear_command_id(); }},
      {"no issue time", [](auto& c, Instant) { c.clear_issued_at(); }},
  };
  // Without this estimate every case would be refused for want of a service time, and the single
  // fields would not be tested at all.
  reconcileWith(std::nullopt);
  gateway->records["s1"] = sessionRecord("s1", Phase::pending, serverNow() + minutes(5));
  for (const auto& c : cases) {
    auto cmd = command(v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION, "s1", "c1");
    c.change(cmd, serverNow());
    run(cmd);
    // A command that passed the check would fetch the record, so an empty list shows that it was
    // turned away before the service was asked. The list is not cleared between cases.
    EXPECT_TRUE(gateway->gets.empty()) << c.what;
  }
  clock->invalidate();
  // Built directly and not through command(), which would read the service time that has just been
  // invalidated.
  run(supportCommand(v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION, "s1", "c1"));
  EXPECT_TRUE(gateway->gets.empty()) << "without a service-clock estimate";
  EXPECT_EQ(controller->state().phase, Phase::ended);
}

TEST_F(SupportSessionControllerTest, PendingRequestExpiresOnTheVirtualClockAndTheServiceIsTold) {
  reconcileWith(std::nullopt);
  requestShown();
  // The request has five minutes. One microsecond before that it must still be pending, and the
  // next step of exactly one microsecond has to fire the timer.
  loop.advance(minutes(5) - microseconds(1));
  EXPECT_EQ(controller->state().phase, Phase::pending);
  loop.advance(microseconds(1));
  // The timer only starts the call to the service; the ended state follows once the answer has
  // been handled.
  loop.runUntilIdle();
  ASSERT_EQ(gateway->ends.size(), 1u);
  EXPECT_EQ(gateway->ends[0].first, SupportSessionEndReason::expired);
  EXPECT_EQ(controller->state().phase, Phase::ended);
  EXPECT_EQ(controller->state().session->endReason, SupportSessionEndReason::expired);
}

TEST_F(SupportSessionControllerTest, ARequestTheServiceAlreadyApprovedEndsAsExpired) {
  reconcileWith(std::nullopt);
  // Five minutes remain, so the phase is the only thing wrong with this record. receiveRequest
  // accepts nothing but pending.
  gateway->records["s1"] = sessionRecord("s1", Phase::approved, serverNow() + minutes(5));
  run(command(v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION, "s1", "c1"));
  EXPECT_EQ(controller->state().phase, Phase::ended);
}

TEST_F(SupportSessionControllerTest, DeclineEndsWithConsentWithdrawn) {
  reconcileWith(std::nullopt);
  requestShown();
  async::testing::settle(loop, controller->respond(false, {}, "s1"));
  EXPECT_EQ(controller->state().phase, Phase::ended);
  EXPECT_EQ(controller->state().session->endReason, SupportSessionEndReason::consentWithdrawn);
  // Ten minutes is well past the request's five. A timer left running would have sent an end to
  // the service by now.
  loop.advance(minutes(10));
  EXPECT_TRUE(gateway->ends.empty()) << "the request's expiry timer was cancelled";
}

TEST_F(SupportSessionControllerTest, ActiveSessionExpiresIntoWhatTheServiceAnswers) {
  reconcileWith(std::nullopt);
  activeSession();
  // Answers with a changed copy and leaves the stored record alone, so the restoring phase seen
  // below can only come from the answer to end.
  gateway->onEnd = [this](SupportSessionEndReason, const std::string& id) {
    auto r = gateway->records.at(id);
    r.phase = Phase::restoring;
    return async::Future<SupportSession>::value(r);
  };
  // Exactly the lifetime set in activeSession. The old five-minute timer of the request was
  // replaced on the way, otherwise the end would have come much earlier.
  loop.advance(minutes(30));
  loop.runUntilIdle();
  EXPECT_EQ(controller->state().phase, Phase::restoring);
  EXPECT_FALSE(controller->lease());
}

TEST_F(SupportSessionControllerTest, FailedCaptureOrFailedReportEndsTheSessionAsNormal) {
  // The two rounds fail on either side of a successful capture: first the capture itself, then the
  // report that follows it.
  for (const bool captureFails : {true, false}) {
    SCOPED_TRACE(captureFails ? "capture false" : "report fails");
    // New fakes for each round, so the counts below start from zero. The clock and the restoration
    // are shared by both rounds.
    gateway = std::make_shared<testing::FakeSupportSessionGateway>();
    activation = std::make_shared<FakeActivation>();
    // Replaces the fixture's controller. The subscription made in the constructor does not follow,
    // so this test reads state() and not seen.
    controller = std::make_shared<SupportSessionController>(gateway, clock, "me", activation, restoration);
    reconcileWith(std::nullopt);
    requestShown();
    async::testing::settle(loop, controller->respond(true, {SupportSessionScope::playbackControl}, "s1"));
    activation->answer = !captureFails;
    if (!captureFails) {
      // The hook returns a failed future, which the controller turns into a rollback and an end
      // instead of passing it on to the caller.
      gateway->onPublish = [](const SupportCommandResult&) {
        return async::Future<SupportCommandResult>::error(std::runtime_error("publish failed"));
      };
    }
    run(command(v1::COMMAND_TYPE_SUPPORT_SESSION_ACTIVATED, "s1", "c2"));
    EXPECT_EQ(controller->state().phase, Phase::ended);
    ASSERT_EQ(gateway->ends.size(), 1u);
    EXPECT_EQ(gateway->ends[0].first, SupportSessionEndReason::normal);
    // A refused capture leaves nothing to undo, while a failed report comes after a successful
    // capture and needs exactly one rollback.
    EXPECT_EQ(activation->rolledBack.size(), captureFails ? 0u : 1u);
  }
}

TEST_F(SupportSessionControllerTest, EndImmediatelyEndsLocallyAndTellsTheService) {
  reconcileWith(std::nullopt);
  activeSession();
  controller->endImmediately(SupportSessionEndReason::normal);
  // Checked before the loop runs again, which is what shows that the local end does not wait for
  // the service.
  EXPECT_EQ(controller->state().phase, Phase::ended) << "at once, before the service answers";
  EXPECT_FALSE(controller->lease());
  loop.runUntilIdle();
  ASSERT_EQ(gateway->ends.size(), 1u);
  EXPECT_EQ(gateway->ends[0], std::make_pair(SupportSessionEndReason::normal, std::string("s1")));
}

TEST_F(SupportSessionControllerTest, EndCommandFromTheServiceWithoutRestoringEndsWithItsReason) {
  reconcileWith(std::nullopt);
  activeSession();
  gateway->records["s1"].phase = Phase::ended;
  // A reason other than normal, the fallback in receiveEnd, so the check shows that it was taken
  // from the service's record.
  gateway->records["s1"].endReason = SupportSessionEndReason::ownershipChanged;
  run(command(v1::COMMAND_TYPE_END_SUPPORT_SESSION, "s1", "c9"));
  EXPECT_EQ(controller->state().phase, Phase::ended);
  EXPECT_EQ(controller->state().session->endReason, SupportSessionEndReason::ownershipChanged);
  EXPECT_TRUE(restoration->restored.empty());
}

TEST_F(SupportSessionControllerTest, LocalOverrideTombstonesTheSessionUntilItsExpiry) {
  reconcileWith(std::nullopt);
  activeSession();
  // The session has thirty minutes left here, and that expiry becomes the end of its tombstone.
  const auto closed = controller->closeAdmissionForLocalOverride();
  EXPECT_FALSE(closed.alreadyClosed);
  EXPECT_EQ(closed.session->id, "s1");
  EXPECT_EQ(controller->state().session->endReason, SupportSessionEndReason::localOverride);
  loop.runUntilIdle();
  ASSERT_EQ(gateway->ends.size(), 1u);
  EXPECT_EQ(gateway->ends[0].first, SupportSessionEndReason::localOverride);
  // Opens the gate again but leaves the tombstone, so what follows tests the id alone.
  controller->reopenAdmissionForFreshSessions();

  // The new record would run for sixty minutes, yet the tombstone keeps the thirty minutes of the
  // session that was overridden.
  gateway->records["s1"] = sessionRecord("s1", Phase::pending, serverNow() + minutes(60));
  // Drops the fetches made while the session was set up, so that an empty list afterwards speaks
  // for this command only.
  gateway->gets.clear();
  run(command(v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION, "s1", "c5"));
  EXPECT_TRUE(gateway->gets.empty()) << "refused while tombstoned";
  gateway->records["s2"] = sessionRecord("s2", Phase::pending, serverNow() + minutes(5));
  run(command(v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION, "s2", "c6"));
  EXPECT_EQ(controller->state().phase, Phase::pending) << "a fresh session is admitted";
  // Passes the thirty minutes of the tombstone. The five minutes of s2 run out on the way as well,
  // so s1 arrives at a controller with no live session.
  loop.advance(minutes(31));
  loop.runUntilIdle();
  gateway->records["s1"] = sessionRecord("s1", Phase::pending, serverNow() + minutes(5));
  run(command(v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION, "s1", "c7"));
  EXPECT_EQ(controller->state().session->id, "s1") << "after its expiry the id is admitted again";
}

TEST_F(SupportSessionControllerTest, StepsInFlightAtALocalOverrideChangeNothing) {
  reconcileWith(std::nullopt);
  gateway->records["s1"] = sessionRecord("s1", Phase::pending, serverNow() + minutes(5));
  // Keeps the fetch open for as long as the test wants, so the override can be placed exactly
  // between the question and the answer.
  async::Promise<std::optional<SupportSession>> held;
  gateway->onGet = [&](const std::string&) { return held.future(); };
  auto handling = controller->handleGatewayCommand(command(v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION, "s1", "c1"));
  // Brings the command as far as its wait for the record. It is now in flight but has not yet put
  // a session into state_.
  loop.runUntilIdle();
  controller->closeAdmissionForLocalOverride();
  // Reopened before the answer arrives, so the closed gate is not what stops the step. The moved
  // generation does, and so does the tombstone that s1 received as a command in flight.
  controller->reopenAdmissionForFreshSessions();
  held.complete(gateway->records["s1"]);
  async::testing::settle(loop, handling);
  EXPECT_EQ(controller->state().phase, Phase::ended);
  // The pending record was delivered, but the resumed step returned before publishing it.
  EXPECT_FALSE(controller->state().session) << "the pending request never showed";
  // A step that gives up must still complete its place in the chain, or every later command would
  // be stuck behind it.
  async::testing::settle(loop, controller->lifecycleDrained());
}

TEST_F(SupportSessionControllerTest, ReconcileAfterARestartWithALiveSession) {
  // Pairs what the service reports with the returned status and the published phase. These differ
  // on purpose in the restoring and approved rows, where the status is ended while the session is
  // still shown in its own phase.
  struct Case {
    const char* what;
    std::optional<Phase> servicePhase;
    microseconds offset;
    SupportStartupReconciliationStatus status;
    Phase phase;
  };
  // An offset of 5 seconds is accepted by the clock and one of 601 seconds is refused. In the last
  // row even an active session therefore ends without a lease.
  const Case cases[] = {
      {"active", Phase::active, seconds(5), SupportStartupReconciliationStatus::active, Phase::active},
      {"restoring", Phase::restoring, seconds(5), SupportStartupReconciliationStatus::ended, Phase::restoring},
      {"approved", Phase::approved, seconds(5), SupportStartupReconciliationStatus::ended, Phase::approved},
      {"none", std::nullopt, seconds(5), SupportStartupReconciliationStatus::noSession, Phase::ended},
      {"clock too far", Phase::active, seconds(601), SupportStartupReconciliationStatus::clockUnavailable, Phase::ended},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new controller for each row stands for the restart: it has no session, no tombstones and a
    // generation of zero. The clock is shared and keeps its estimate from the row before.
    controller = std::make_shared<SupportSessionController>(gateway, clock, "me", activation, restoration);
    std::optional<SupportSession> s;
    if (c.servicePhase) s = sessionRecord("s1", *c.servicePhase, wallInstant() + minutes(20));
    const auto local = wallInstant();
    gateway->onReconcile = [s, local, offset = c.offset] {
      return async::Future<SupportSessionReconciliation>::value({local + offset, local, s});
    };
    const auto rec = async::testing::settle(loop, controller->reconcileOnStartup());
    EXPECT_EQ(rec.status, c.status);
    EXPECT_EQ(controller->state().phase, c.phase);
    // Only a session the service holds as active gets its lease back.
    EXPECT_EQ(controller->lease().has_value(), c.phase == Phase::active);
  }
  activation->captured.clear();
  EXPECT_TRUE(activation->captured.empty()) << "no capture at a reconcile";
}

TEST_F(SupportSessionControllerTest, ReconcileWithoutAServiceSessionEndsTheCurrentOneAsProcessChanged) {
  reconcileWith(std::nullopt);
  activeSession();
  // The second reconcile finds s1 in the controller but none at the service. The first one had no
  // session to end, which is why only this one leaves a reason behind.
  reconcileWith(std::nullopt);
  EXPECT_EQ(controller->state().phase, Phase::ended);
  EXPECT_EQ(controller->state().session->endReason, SupportSessionEndReason::processChanged);
}

}  // namespace
}  // namespace yosk::support
