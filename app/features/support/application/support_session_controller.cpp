/*
 * Runs one player's support session as a state machine that asks the service for its record and
 * publishes what follows from the answer. Gateway commands pass validLifecycleCommand and then a
 * chain of futures to dispatch, which starts the coroutine for their type. Venue answers, timer
 * expiry and reconciles enter beside that chain and share state_, the expiry timer, the tombstones
 * and the generation with it. Other work can run at a co_await, and admitted tells a resumed step
 * whether it may still go on. Commands are refused until the clock has a service time, which
 * reconcileOnStartup supplies.
 */
#include "features/support/application/support_session_controller.h"

#include "core/async/attempt.h"
#include "gen/timestamps.h"

namespace yosk::support {

namespace v1 = music::v1;

// The object has to be owned by a shared_ptr. The coroutines call shared_from_this, which throws
// without an owner, and the chain would find its weak pointer empty and complete commands without
// running them.
SupportSessionController::SupportSessionController(std::shared_ptr<SupportSessionGateway> gateway,
                                                   std::shared_ptr<SupportServerClock> clock,
                                                   std::string clientInstanceId,
                                                   std::shared_ptr<SupportSessionActivation> activation,
                                                   std::shared_ptr<SupportSessionRestoration> restoration)
    : gateway_(std::move(gateway)),
      clock_(std::move(clock)),
      clientInstanceId_(std::move(clientInstanceId)),
      activation_(std::move(activation)),
      restoration_(std::move(restoration)) {}

SupportSessionController::~SupportSessionController() { dispose(); }

// The destructor calls this as well, so after an explicit dispose both statements run a second
// time. A coroutine still waiting holds the controller alive and may publish later, which is why
// publish checks for a closed stream.
void SupportSessionController::dispose() {
  expiryTimer_.cancel();
  states_.close();
}

// Used for time stamps and for the age of tombstones, where some time is better than none.
// Decisions about a session's or a command's validity ask serverNow directly and treat a missing
// service time as a refusal.
Instant SupportSessionController::nowOrLocal() const {
  if (auto now = clock_->serverNow()) return *now;
  return clock_->localNow();
}

// Looking up an id also removes its tombstone once that has run out, so this cannot be const. The
// end is exclusive: with a tombstone until 12:30:00 the id is refused at 12:29:59 and admitted at
// 12:30:00.
bool SupportSessionController::tombstoned(const std::string& sessionId) {
  auto it = tombstones_.find(sessionId);
  if (it == tombstones_.end()) return false;
  if (it->second > nowOrLocal()) return true;
  tombstones_.erase(it);
  return false;
}

// Both parts of the gate are needed. The flag refuses work while admission is closed, and the
// generation refuses work begun before a close even after admission has reopened. An empty id
// skips the tombstone lookup, since tombstone never stores one.
bool SupportSessionController::admitted(const std::string& sessionId, Generation g) {
  return admissionOpen_ && g == generation_ && (sessionId.empty() || !tombstoned(sessionId));
}

void SupportSessionController::tombstone(const std::string& sessionId, Instant until) {
  if (sessionId.empty()) return;
  // A second tombstone for the same id can only lengthen the first. With 12:30 stored, 12:05
  // changes nothing and 12:45 replaces it.
  auto [it, inserted] = tombstones_.try_emplace(sessionId, until);
  if (!inserted && it->second < until) it->second = until;
}

// Refuses everything while there is no service time, because the window cannot be judged by the
// local clock. A command issued at 12:00:00 and expiring at 12:05:00 is valid from exactly
// 12:00:00 up to, but not including, 12:05:00.
bool SupportSessionController::validLifecycleCommand(const v1::DeviceCommand& command) const {
  const auto now = clock_->serverNow();
  if (!now) return false;
  if (command.origin() != v1::COMMAND_ORIGIN_YOSK_SUPPORT) return false;
  if (command.command_id().empty() || command.support_session_id().empty()) return false;
  if (command.target_client_instance_id() != clientInstanceId_) return false;
  if (!command.has_issued_at() || !command.has_expires_at()) return false;
  return v1::toDateTime(command.issued_at()) <= *now && v1::toDateTime(command.expires_at()) > *now;
}

async::Future<void> SupportSessionController::handleGatewayCommand(const v1::DeviceCommand& command) {
  if (!validLifecycleCommand(command)) return async::Future<void>::value();
  // The generation is taken on arrival, not when the command's turn comes, so a command still
  // queued when the local override closes admission is dropped by dispatch.
  const Generation g = generation_;
  const std::string sessionId = command.support_session_id();
  if (!admitted(sessionId, g)) return async::Future<void>::value();
  // Counts queued and running commands per session, since several for one id can wait on the
  // chain. closeAdmissionForLocalOverride reads this map to tombstone sessions that have not
  // reached state_ yet.
  auto& record = inFlight_[sessionId];
  ++record.count;
  record.expiresAt = v1::toDateTime(command.expires_at());

  std::weak_ptr<SupportSessionController> weak = weak_from_this();
  auto previous = chainTail_;
  async::Promise<void> handled;
  // The new tail is set before the command is hooked to the old one, so a later command lines up
  // behind this one. The tail swallows the error, which keeps lifecycleDrained from failing, while
  // the caller still gets it through handled.
  chainTail_ = handled.future().catchError([](std::exception_ptr) {});
  previous.onComplete([weak, command, g, handled](const auto&) {
    // The chain holds only a weak pointer and so does not prolong the controller's life. If the
    // controller is gone, handled is still completed, or whoever waits on it would wait forever.
    auto self = weak.lock();
    if (!self) {
      handled.complete();
      return;
    }
    auto running = async::futureOf([&] { return self->dispatch(command, g); });
    running.onComplete([weak, sessionId = command.support_session_id(), handled](const async::Future<void>& done) {
      // The count drops before handled completes, so a waiter that resumes no longer finds this
      // command in inFlight_. The entry goes with the last command of its session.
      if (auto again = weak.lock()) {
        auto it = again->inFlight_.find(sessionId);
        if (it != again->inFlight_.end() && --it->second.count <= 0) again->inFlight_.erase(it);
      }
      if (done.hasError()) {
        handled.completeError(done.errorPtr());
      } else {
        handled.complete();
      }
    });
  });
  return handled.future();
}

// Admission is asked again because the command may have waited behind others since it arrived. The
// handlers take their arguments by value: this function returns at their first suspension and its
// own command is destroyed then.
async::Future<void> SupportSessionController::dispatch(v1::DeviceCommand command, Generation g) {
  const auto& sessionId = command.support_session_id();
  if (!admitted(sessionId, g)) return async::Future<void>::value();
  switch (command.type()) {
    case v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION:
      return receiveRequest(sessionId, g);
    case v1::COMMAND_TYPE_SUPPORT_SESSION_ACTIVATED:
      return receiveActivation(sessionId, g);
    case v1::COMMAND_TYPE_END_SUPPORT_SESSION:
      return receiveEnd(std::move(command), g);
    default:
      return async::Future<void>::value();
  }
}

// A request is shown only if the service's own record is still pending with time left; the command
// alone is not enough. A missing record, another phase, a passed expiry or a lost service time all
// lead to an end as expired.
async::Future<void> SupportSessionController::receiveRequest(std::string sessionId, Generation g) {
  // Keeps the controller alive until the coroutine finishes, as the chain and the timer hold only
  // weak pointers.
  auto self = shared_from_this();
  auto fetching = gateway_->get(sessionId);
  auto record = co_await fetching;
  if (!admitted(sessionId, g)) co_return;
  const auto now = clock_->serverNow();
  if (record && record->phase == SupportSessionPhase::pending && now && record->expiresAt > *now) {
    publish(SupportSessionState{SupportSessionPhase::pending, *record, std::nullopt});
    scheduleExpiry(*record);
  } else {
    endLocally(SupportSessionEndReason::expired);
  }
}

void SupportSessionController::scheduleExpiry(const SupportSession& session) {
  // There is one timer for whichever session is current, so the previous deadline has to go first.
  // Otherwise the five-minute limit of a request could end a session that has since been activated
  // for thirty.
  expiryTimer_.cancel();
  const auto now = clock_->serverNow();
  if (!now) {
    endLocally(SupportSessionEndReason::expired);
    return;
  }
  // The wait is a difference on the service clock and is handed to the timer as a plain duration,
  // so an offset between local and service time does not shift it. Expiry at 12:05:00 with a
  // service time of 12:03:00 waits two minutes.
  const auto remaining = session.expiresAt - *now;
  if (remaining <= std::chrono::microseconds::zero()) {
    endLocally(SupportSessionEndReason::expired, session);
    return;
  }
  std::weak_ptr<SupportSessionController> weak = weak_from_this();
  // The timer remembers the generation it was set in, so a callback that outlives a local override
  // is stopped in expire.
  const Generation g = generation_;
  expiryTimer_ = async::Timer::oneShot(remaining, [weak, session, g] {
    if (auto self = weak.lock()) async::detach(self->expire(session, g));
  });
}

async::Future<void> SupportSessionController::expire(SupportSession session, Generation g) {
  if (!admitted(session.id, g)) return async::Future<void>::value();
  return endThroughService(SupportSessionEndReason::expired, std::move(session), g);
}

// The session id and scopes are references and are not read after the co_await; approve is a copy
// because it is. Once admission was lost the caller gets the session now in state_, or the
// service's record if there is none, and nothing is published.
async::Future<SupportSession> SupportSessionController::respond(bool approve, const SupportSessionScopes& approvedScopes,
                                                                const std::string& sessionId) {
  auto self = shared_from_this();
  const Generation g = generation_;
  auto responding = gateway_->respond(approve, approvedScopes, sessionId);
  auto record = co_await responding;
  if (!admitted(record.id, g)) co_return state_.session.value_or(record);
  // An approval can still come back ended, so the phase in the record decides along with the
  // answer given. A decline without a reason in the record counts as consentWithdrawn.
  if (approve && record.phase != SupportSessionPhase::ended) {
    publish(SupportSessionState{record.phase, record, std::nullopt});
    scheduleExpiry(record);
    co_return record;
  }
  endLocally(record.endReason.value_or(SupportSessionEndReason::consentWithdrawn));
  co_return record;
}

// The order is capture, report, activate. Playback is captured before the service hears that the
// session is active, and the lease appears only after the report succeeded. A step that fails
// later undoes the capture.
async::Future<void> SupportSessionController::receiveActivation(std::string sessionId, Generation g) {
  auto self = shared_from_this();
  auto fetching = gateway_->get(sessionId);
  auto record = co_await fetching;
  if (!admitted(sessionId, g)) co_return;
  const auto t = clock_->serverNow();
  // An activation for a record in any phase but approved is dropped without a change of state.
  if (!record || record->phase != SupportSessionPhase::approved) co_return;
  if (!t || record->expiresAt <= *t) {
    endLocally(SupportSessionEndReason::expired);
    co_return;
  }
  const SupportSession active = record->copyWith(SupportSessionPhase::active);
  auto capturing = async::attempt([&] { return activation_->capture(active); });
  auto captured = co_await capturing;
  // A capture that failed and one that answered false count the same, and neither is rolled back.
  // Only a true answer leaves something to undo.
  const bool ok = !captured.failed() && captured.value();
  // Admission may have closed while playback was being captured. The session must not start then,
  // but the finished capture still has to be undone.
  if (!admitted(active.id, g)) {
    if (ok) {
      auto undoing = rollback(active);
      co_await undoing;
    }
    co_return;
  }
  if (!ok) {
    auto ending = endAfterActivationFailure(active, g);
    co_await ending;
    co_return;
  }
  // This report answers no single command, hence the empty command id; the session id ties it to
  // the session. The applied time is the one read before the capture began.
  SupportCommandResult report{.commandId = "",
                              .status = SupportCommandResultStatus::applied,
                              .reason = SupportCommandResultReason::none,
                              .appliedAt = *t,
                              .supportSessionId = active.id,
                              .clientInstanceId = clientInstanceId_};
  auto publishing = async::attempt([&] { return gateway_->publishResult(report); });
  auto published = co_await publishing;
  if (published.failed()) {
    auto undoing = rollback(active);
    co_await undoing;
    // Asked again after the rollback, which is itself a wait. If an override came in meanwhile, it
    // has already ended the session and told the service, so no second end is sent from here.
    if (admitted(active.id, g)) {
      auto ending = endAfterActivationFailure(active, g);
      co_await ending;
    }
    co_return;
  }
  if (admitted(active.id, g)) {
    activate(active);
  } else {
    auto undoing = rollback(active);
    co_await undoing;
  }
}

// Takes a reference although it suspends, so a caller has to keep the session alive until this
// completes. Both it and the caller's local live on because receiveActivation awaits each
// rollback.
async::Future<void> SupportSessionController::rollback(const SupportSession& session) {
  auto undoing = async::attempt([&] { return activation_->rollback(session); });
  auto undone = co_await undoing;
  (void)undone;  // a failed rollback is ignored
}

void SupportSessionController::activate(const SupportSession& session) {
  const SupportSession active = session.copyWith(SupportSessionPhase::active);
  // The only place a lease is created. Every other state is published without one, so leaving the
  // active phase withdraws the lease in the same step. The timer is set afterwards and may end the
  // session at once if its time is up.
  publish(SupportSessionState{SupportSessionPhase::active, active, SupportSessionLease{active, clientInstanceId_}});
  scheduleExpiry(active);
}

async::Future<void> SupportSessionController::endAfterActivationFailure(SupportSession session, Generation g) {
  return endThroughService(SupportSessionEndReason::normal, std::move(session), g);
}

// Asks the service to end the session; when it cannot be reached the session
// still ends here.
async::Future<void> SupportSessionController::endThroughService(SupportSessionEndReason reason, SupportSession session,
                                                                Generation g) {
  auto self = shared_from_this();
  auto ending = async::attempt(gateway_->end(reason, session.id));
  auto ended = co_await ending;
  if (ended.failed()) {
    endLocally(reason, session);
    co_return;
  }
  if (!admitted(session.id, g)) co_return;
  const auto& record = ended.value();
  // Restoring is only shown here. Playback is handed back when the END command arrives and reaches
  // restoreAndComplete.
  if (record.phase == SupportSessionPhase::restoring) {
    publish(SupportSessionState{SupportSessionPhase::restoring, record, std::nullopt});
  } else {
    // A reason in the service's record wins over the one asked for: an end requested as expired
    // and answered with ownershipChanged is shown as ownershipChanged.
    endLocally(record.endReason.value_or(reason), record);
  }
}

async::Future<void> SupportSessionController::receiveEnd(v1::DeviceCommand command, Generation g) {
  auto self = shared_from_this();
  const std::string sessionId = command.support_session_id();
  if (!admitted(sessionId, g)) co_return;
  // An END for a session other than the one in state_ is ignored before the service is asked. An
  // ended session stays in state_, so a repeated END for it still gets past this line.
  if (!state_.session || state_.session->id != sessionId) co_return;
  auto fetching = gateway_->get(sessionId);
  auto record = co_await fetching;
  if (!admitted(sessionId, g)) co_return;
  if (!record || record->phase != SupportSessionPhase::restoring) {
    if (record) {
      endLocally(record->endReason.value_or(SupportSessionEndReason::normal), *record);
    } else {
      endLocally(SupportSessionEndReason::normal);
    }
    co_return;
  }
  auto restoring = restoreAndComplete(*record, std::move(command), g);
  co_await restoring;
}

// Hands playback back, reports the outcome under the END command's id and only then ends the
// session. The set of completed ids makes a repeated END harmless: its second run stops before
// anything is published or restored.
async::Future<void> SupportSessionController::restoreAndComplete(SupportSession session, v1::DeviceCommand command,
                                                                 Generation g) {
  auto self = shared_from_this();
  if (!admitted(session.id, g) || command.command_id().empty() ||
      completedEndCommands_.contains(command.command_id())) {
    co_return;
  }
  publish(SupportSessionState{SupportSessionPhase::restoring, session, std::nullopt});
  auto restoring = async::attempt([&] { return restoration_->restore(session, command); });
  auto restored = co_await restoring;
  const auto outcome = restored.failed() ? SupportSessionRestorationOutcome::failed : restored.value();
  if (!admitted(session.id, g)) co_return;
  // Partial counts as applied with the reason restorePartial, so the status alone does not tell a
  // full restoration from a partial one. Only failed, which includes a restore that threw, is
  // reported as failed.
  SupportCommandResult result{.commandId = command.command_id(),
                              .status = outcome == SupportSessionRestorationOutcome::failed
                                            ? SupportCommandResultStatus::failed
                                            : SupportCommandResultStatus::applied,
                              .reason = outcome == SupportSessionRestorationOutcome::restored
                                            ? SupportCommandResultReason::none
                                        : outcome == SupportSessionRestorationOutcome::partial
                                            ? SupportCommandResultReason::restorePartial
                                            : SupportCommandResultReason::restoreFailed,
                              .appliedAt = nowOrLocal(),
                              .supportSessionId = session.id,
                              .clientInstanceId = clientInstanceId_};
  auto publishing = gateway_->publishResult(result);
  co_await publishing;
  if (!admitted(session.id, g)) co_return;
  // Recorded only after the report went out. If publishing fails, the error leaves through the
  // command's future, the state stays restoring, and the same END delivered again repeats the
  // restoration and the report.
  completedEndCommands_.insert(command.command_id());
  endLocally(session.endReason.value_or(SupportSessionEndReason::normal), session);
}

// The session is taken by value, so it stays intact while publish overwrites state_. Without one
// the session in state_ is ended, and if that is empty too, a default state is published that
// carries no session and no reason.
void SupportSessionController::endLocally(SupportSessionEndReason reason, std::optional<SupportSession> session) {
  expiryTimer_.cancel();
  if (!session) session = state_.session;
  if (!session) {
    publish(SupportSessionState{});
    return;
  }
  publish(SupportSessionState{SupportSessionPhase::ended,
                              session->copyWith(SupportSessionPhase::ended, nowOrLocal(), reason), std::nullopt});
}

void SupportSessionController::publish(SupportSessionState state) {
  // Stored before it is sent, because listeners run inside add and may read state() or lease()
  // there. After dispose the state still changes but nobody is told.
  state_ = std::move(state);
  if (!states_.isClosed()) states_.add(state_);
}

void SupportSessionController::endImmediately(SupportSessionEndReason reason) {
  // A copy, since endLocally replaces state_ and the id is still needed for the service. An empty
  // or already ended session returns here, so the service is not told twice.
  const auto current = state_.session;
  if (!current || current->phase == SupportSessionPhase::ended) return;
  endLocally(reason, current);
  gateway_->end(reason, current->id).ignore();
}

async::Future<SupportStartupReconciliation> SupportSessionController::reconcileOnStartup() {
  using Status = SupportStartupReconciliationStatus;
  auto self = shared_from_this();
  const Generation g = generation_;
  auto reconciling = gateway_->reconcile();
  auto rec = co_await reconciling;
  // Checked without an id because the answer may hold no session; the tombstone is looked up
  // further down.
  if (!admissionOpen_ || g != generation_) co_return SupportStartupReconciliation{Status::noSession, std::nullopt};
  // The clock has to take the new times before anything else, as the tombstone check, the expiry
  // comparison and the timer all read it. If it refuses them, no expiry can be judged and the
  // current session ends as expired.
  if (!clock_->observe(rec.localTime, rec.serverTime)) {
    endLocally(SupportSessionEndReason::expired);
    co_return SupportStartupReconciliation{Status::clockUnavailable, std::nullopt};
  }
  if (rec.session && tombstoned(rec.session->id)) {
    co_return SupportStartupReconciliation{Status::noSession, std::nullopt};
  }
  if (!rec.session) {
    endLocally(SupportSessionEndReason::processChanged);
    co_return SupportStartupReconciliation{Status::noSession, std::nullopt};
  }
  const auto& s = *rec.session;
  const auto now = clock_->serverNow();
  if (s.phase == SupportSessionPhase::restoring) {
    publish(SupportSessionState{SupportSessionPhase::restoring, s, std::nullopt});
  } else if (s.phase == SupportSessionPhase::ended || !now || s.expiresAt <= *now) {
    endLocally(s.endReason.value_or(SupportSessionEndReason::expired));
  } else if (s.phase == SupportSessionPhase::active) {
    // A session the service already holds as active is resumed with a new lease, without a capture
    // and without an activation report.
    activate(s);
    co_return SupportStartupReconciliation{Status::active, s};
  } else {
    publish(SupportSessionState{s.phase, s, std::nullopt});
    scheduleExpiry(s);
  }
  // The status ended also covers restoring, pending and approved sessions. Their real phase is in
  // state() and in the returned session.
  co_return SupportStartupReconciliation{Status::ended, s};
}

// Admission closes and the generation moves before anything is published, so a listener that
// reacts to the ended state already finds the gate shut. Every call moves the generation, even
// when admission was closed before.
SupportLocalOverrideClose SupportSessionController::closeAdmissionForLocalOverride() {
  const bool alreadyClosed = !admissionOpen_;
  admissionOpen_ = false;
  ++generation_;
  expiryTimer_.cancel();
  const auto current = state_.session;
  if (current) tombstone(current->id, current->expiresAt);
  // Covers sessions that are known only from a queued or running command and have no record here
  // yet. They are barred until the command's expiry; for the current session the later of the two
  // times holds.
  for (const auto& [sessionId, record] : inFlight_) tombstone(sessionId, record.expiresAt);
  if (current && current->phase != SupportSessionPhase::ended) {
    endLocally(SupportSessionEndReason::localOverride, current);
    gateway_->end(SupportSessionEndReason::localOverride, current->id).ignore();
  }
  // Returns the session as it was before the override, with its earlier phase, not the ended copy
  // now in state_.
  return SupportLocalOverrideClose{generation_, current, alreadyClosed};
}

// Generation and tombstones stay as they are. Steps from before the close remain refused, and so
// do the overridden session ids until their time runs out.
void SupportSessionController::reopenAdmissionForFreshSessions() { admissionOpen_ = true; }

}  // namespace yosk::support
