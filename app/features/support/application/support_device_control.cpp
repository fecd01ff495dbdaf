/*
 * Joins the support session controller to the command executor, the player, stations, live logs
 * and diagnostics. Session states arrive from the controller; each one updates the lifecycle,
 * opens or closes the executor's admission and is passed on as a view. Commands go to the
 * executor, whose ports look up their service when called and answer unavailable if it is gone.
 * The executor sees no lease until reconcile() has succeeded, so commands before that are refused.
 * A local override closes admission and drains running work, and support stays shut until
 * reopenForFutureSessions() is called.
 */
#include "features/support/application/support_device_control.h"

#include "core/async/attempt.h"
#include "core/logging/app_logger.h"

namespace yosk::support {

namespace v1 = music::v1;

namespace {

// There is no default case, so the compiler can warn about a phase that is not handled. A value
// outside the enum reads as ended.
gateway::SupportPhase viewPhase(SupportSessionPhase phase) {
  switch (phase) {
    case SupportSessionPhase::pending:
      return gateway::SupportPhase::pending;
    case SupportSessionPhase::approved:
      return gateway::SupportPhase::approved;
    case SupportSessionPhase::active:
      return gateway::SupportPhase::active;
    case SupportSessionPhase::restoring:
      return gateway::SupportPhase::restoring;
    case SupportSessionPhase::ended:
      break;
  }
  return gateway::SupportPhase::ended;
}

// A rejection by the player becomes unavailable, which the executor answers as rejected and not as
// failed.
SupportActionOutcome playbackOutcome(const player::SupportPlaybackApplicationOutcome& outcome) {
  switch (outcome.status) {
    case player::SupportPlaybackApplicationStatus::applied:
      return SupportActionOutcome::applied;
    case player::SupportPlaybackApplicationStatus::failed:
      return SupportActionOutcome::failed;
    case player::SupportPlaybackApplicationStatus::rejected:
      break;
  }
  return SupportActionOutcome::unavailable;
}

// A station that is not there or has stopped is unavailable, whatever the status.
SupportActionOutcome stationOutcome(const player::SupportPlaybackApplicationOutcome& outcome) {
  using Reason = player::SupportPlaybackApplicationReason;
  // A failed status with reason stationStopped, for example, becomes unavailable, where
  // playbackOutcome() would say failed. An applied status passes through whatever its reason.
  if (outcome.status != player::SupportPlaybackApplicationStatus::applied &&
      (outcome.reason == Reason::stationUnavailable || outcome.reason == Reason::stationStopped)) {
    return SupportActionOutcome::unavailable;
  }
  return playbackOutcome(outcome);
}

// The player's playback port: every command goes through its support chain.
class GatewaySupportPlaybackActions final : public SupportPlaybackActions {
 public:
  explicit GatewaySupportPlaybackActions(std::shared_ptr<player::NowPlayingNotifier> player)
      : player_(std::move(player)) {}
  async::Future<SupportActionOutcome> play() override { return send(player::SupportPlaybackPlay{}); }
  async::Future<SupportActionOutcome> pause() override { return send(player::SupportPlaybackPause{}); }
  async::Future<SupportActionOutcome> skip() override { return send(player::SupportPlaybackSkip{}); }
  async::Future<SupportActionOutcome> setVolume(int volume) override {
    return send(player::SupportPlaybackSetVolume{volume});
  }
  async::Future<SupportActionOutcome> setMode(std::optional<player::VenueLoopMode> loop,
                                              std::optional<bool> shuffle) override {
    return send(player::SupportPlaybackSetMode{loop, shuffle});
  }
  async::Future<SupportActionOutcome> setChannel(const std::string& channelId) override {
    return send(player::SupportPlaybackSetChannel{channelId});
  }

 private:
  // All six actions pass through here, so the player's answer is translated in one place.
  async::Future<SupportActionOutcome> send(player::SupportPlaybackCommand command) {
    return player_->applySupportPlaybackCommand(std::move(command)).then(playbackOutcome);
  }
  std::shared_ptr<player::NowPlayingNotifier> player_;
};

}  // namespace

// The two ids are filled in independently: a session without a lease gives a view with only
// sessionId set.
gateway::SupportStateView supportStateViewOf(const SupportSessionState& state) {
  gateway::SupportStateView view;
  view.phase = viewPhase(state.phase);
  if (state.session) view.sessionId = state.session->id;
  if (state.lease) view.leaseSessionId = state.lease->session.id;
  return view;
}

// Built in two steps because weak_from_this() is empty until a shared_ptr owns the object. Calling
// start() from the constructor would give every callback a dead pointer.
std::shared_ptr<SupportDeviceControl> SupportDeviceControl::create(Parts parts) {
  auto control = std::shared_ptr<SupportDeviceControl>(new SupportDeviceControl(std::move(parts)));
  control->start();
  return control;
}

SupportDeviceControl::SupportDeviceControl(Parts parts) : parts_(std::move(parts)) {}

SupportDeviceControl::~SupportDeviceControl() {
  // The subscription ends before the output stream closes, so no state is forwarded into a closing
  // stream.
  states_.cancel();
  changes_.close();
}

// This object owns the executor, so the callbacks given to it hold weak pointers. Strong ones
// would form a cycle and neither would be freed.
void SupportDeviceControl::start() {
  std::weak_ptr<SupportDeviceControl> weak = weak_from_this();
  executor_ = std::make_shared<SupportCommandExecutor>(
      parts_.gateway, parts_.clock, parts_.controller->clientInstanceId(),
      [weak]() -> std::optional<SupportSessionLease> {
        auto self = weak.lock();
        // Withholds the lease while a reconcile is running or after it failed, even if the
        // controller has one. The executor then answers sessionMissing.
        if (!self || !self->reconciled_) return std::nullopt;
        return self->parts_.controller->lease();
      },
      ports());
  // Closed until a session is active with a lease.
  executor_->closeAdmission();
  // Passes on the phase that already holds, so the lifecycle does not depend on a later change to
  // learn it.
  if (parts_.lifecycle) {
    const auto& current = parts_.controller->state();
    parts_.lifecycle->synchronizeSessionPhase(current.phase, current.session);
  }
  lastState_ = parts_.controller->state();
  states_ = parts_.controller->states().listen([weak](const SupportSessionState& next) {
    if (auto self = weak.lock()) self->onState(self->lastState_, next);
  });
}

// Services are fetched through their providers on each call and not stored, so a port follows a
// service that appears or goes away later.
SupportCommandExecutor::Ports SupportDeviceControl::ports() {
  std::weak_ptr<SupportDeviceControl> weak = weak_from_this();
  using Outcome = SupportActionOutcome;
  SupportCommandExecutor::Ports ports;
  if (parts_.player) ports.playback = std::make_shared<GatewaySupportPlaybackActions>(parts_.player);
  ports.station = [weak](const std::string& stationId, std::int64_t) -> async::Future<Outcome> {
    auto self = weak.lock();
    auto stations = self && self->parts_.stations ? self->parts_.stations() : nullptr;
    if (!stations) co_return Outcome::unavailable;
    // The attempt turns an error from the station player into a value, so the command ends as
    // failed and its future does not break.
    auto playing = async::attempt([&] { return stations->playForSupport(stationId); });
    auto played = co_await playing;
    co_return played.failed() ? Outcome::failed : stationOutcome(played.value());
  };
  ports.liveLog = [weak](std::chrono::microseconds duration) -> async::Future<Outcome> {
    auto self = weak.lock();
    if (!self) return async::Future<Outcome>::value(Outcome::unavailable);
    // Read again at this point, because the lease may have gone since the executor checked the
    // command.
    const auto lease = self->parts_.controller->lease();
    auto liveLog = self->parts_.liveLog ? self->parts_.liveLog() : nullptr;
    if (!lease || !liveLog) return async::Future<Outcome>::value(Outcome::unavailable);
    // The cast cuts off part milliseconds, so 1,999 microseconds become 1 ms and the log never
    // runs longer than the executor allowed.
    liveLog->startTemporary(std::chrono::duration_cast<std::chrono::milliseconds>(duration), lease->session.id);
    // Success is read back from the live log: the command counts as applied only if this session
    // is now the temporary one.
    return async::Future<Outcome>::value(liveLog->isTemporarySession(lease->session.id) ? Outcome::applied
                                                                                        : Outcome::unavailable);
  };
  ports.diagnostics = [weak]() -> async::Future<Outcome> {
    auto self = weak.lock();
    if (!self) co_return Outcome::unavailable;
    const auto lease = self->parts_.controller->lease();
    auto coordinator = self->parts_.diagnostics ? self->parts_.diagnostics() : nullptr;
    if (!lease || !coordinator) co_return Outcome::unavailable;
    auto requesting = coordinator->requestTemporarySupport(lease->session.expiresAt, lease->session.id);
    auto admission = co_await requesting;
    // Coalesced counts as admitted, because such a request can still bring a run to wait for.
    if (admission.status != TemporarySupportAdmissionStatus::accepted &&
        admission.status != TemporarySupportAdmissionStatus::coalesced) {
      co_return Outcome::unavailable;
    }
    if (!admission.run) co_return Outcome::unavailable;
    auto running = *admission.run;
    // Waits for the run itself, not just its admission. The command stays in flight meanwhile, so
    // a drain of the executor waits for the diagnostics too.
    const bool completed = co_await running;
    co_return completed ? Outcome::applied : Outcome::failed;
  };
  return ports;
}

void SupportDeviceControl::onState(const std::optional<SupportSessionState>& previous, const SupportSessionState& next) {
  lastState_ = next;
  if (parts_.lifecycle) parts_.lifecycle->synchronizeSessionPhase(next.phase, next.session);
  const bool leaseChanged =
      previous && previous->lease && (!next.lease || next.lease->session.id != previous->lease->session.id);
  if (leaseChanged || !next.lease || next.phase != SupportSessionPhase::active) {
    executor_->closeAdmission();
    // Nobody waits for this drain; it is started so that a failure gets logged. The handler has
    // its own copy of the logger and does not need this object to be alive.
    auto draining = executor_->drain();
    auto logger = parts_.logger;
    draining.catchError([logger](std::exception_ptr error) {
      logger.warn(kLogTag, "support command drain failed", logging::LoggedError(error));
    });
  }
  // The flag stays false from the start of a local override until the reopen, so an active state
  // arriving in between cannot let commands in.
  if (supportAdmissionAllowed_ && next.lease && next.phase == SupportSessionPhase::active) executor_->openAdmission();
  if (leaseChanged) {
    const auto& id = previous->lease->session.id;
    if (auto liveLog = parts_.liveLog ? parts_.liveLog() : nullptr) liveLog->stopTemporary(id);
    if (auto health = parts_.health ? parts_.health() : nullptr) {
      async::futureOf([&] { return health->purgeTemporarySupportSession(id); }).ignore();
    }
  }
  // Sent last, when the lifecycle and admission already match the new state.
  if (!changes_.isClosed()) changes_.add(supportStateViewOf(next));
}

gateway::SupportStateView SupportDeviceControl::state() const {
  return supportStateViewOf(parts_.controller->state());
}

// Each call outdates the one before. If calls 1 and 2 overlap, call 1 finds the generation at 2
// when it finishes, changes neither the flag nor the clock and returns false.
async::Future<bool> SupportDeviceControl::reconcile() {
  const auto mine = ++reconcileGeneration_;
  reconciled_ = false;
  return runReconcile(mine);
}

async::Future<bool> SupportDeviceControl::runReconcile(std::uint64_t mine) {
  // Keeps the object alive across the waits, even if the caller lets go of it.
  auto self = shared_from_this();
  // Both steps share one attempt, so a failure in either takes the same path below. The time limit
  // applies to the controller's step alone, and the lifecycle recovers only after that step has
  // succeeded.
  auto steps = async::attempt([&]() -> async::Future<void> {
    auto reconciling = parts_.controller->reconcileOnStartup().timeout(kReconcileTimeLimit);
    co_await reconciling;
    if (parts_.lifecycle) {
      auto gateway = parts_.gateway;
      auto recovering = parts_.lifecycle->recoverAfterProcessRestart(
          parts_.controller->clientInstanceId(), [gateway](const std::string& id) { return gateway->get(id); });
      co_await recovering;
    }
  });
  auto done = co_await steps;
  if (done.failed()) {
    // Without server time the executor refuses commands. An outdated attempt must leave the clock
    // alone, since a newer one may be relying on it.
    if (mine == reconcileGeneration_) parts_.clock->invalidate();
    // Expected while the service is unreachable; support waits for the next connection.
    parts_.logger.info(kLogTag, "support reconcile did not complete; support commands wait for the next connection");
    co_return false;
  }
  if (mine == reconcileGeneration_) reconciled_ = true;
  // The generation is compared again because a newer call may have set the flag, which must not
  // count as success for this one.
  co_return reconciled_ && mine == reconcileGeneration_;
}

// The result is dropped because the executor publishes it itself. The caller learns only of
// completion or of an error such as a failed publish.
async::Future<void> SupportDeviceControl::execute(const v1::DeviceCommand& command) {
  return executor_->execute(command).then([](const SupportCommandResult&) {});
}

async::Future<void> SupportDeviceControl::handleGatewayCommand(const v1::DeviceCommand& command) {
  return parts_.controller->handleGatewayCommand(command);
}

async::Future<void> SupportDeviceControl::endImmediatelyForUnpair(const std::string& sessionId) {
  const auto& current = parts_.controller->state().session;
  // The id is compared so that an unpair for an earlier session does not end the current one.
  if (current && current->id == sessionId) parts_.controller->endImmediately(SupportSessionEndReason::deviceUnpaired);
  return async::Future<void>::value();
}

async::Future<void> SupportDeviceControl::discardForLocalOverride(const std::string& sessionId) {
  const auto& current = parts_.controller->state().session;
  // Without a lifecycle, or when another session is current, there is nothing to discard and the
  // call completes at once.
  if (!parts_.lifecycle || !current || current->id != sessionId) return async::Future<void>::value();
  return parts_.lifecycle->discardForLocalOverride(*current);
}

async::Future<SupportAudioMaintenanceSnapshot> SupportDeviceControl::closeAndDrainForLocalOverride() {
  // Callers that arrive during a drain share it, so admission is not closed a second time.
  if (localOverrideDrain_) return *localOverrideDrain_;
  supportAdmissionAllowed_ = false;
  auto running = runLocalOverrideDrain();
  // Stored before the completion handler is attached, so the handler has a drain to clear.
  // Clearing it lets a later override start a new one.
  localOverrideDrain_ = running;
  std::weak_ptr<SupportDeviceControl> weak = weak_from_this();
  running.onComplete([weak, running](const auto&) {
    auto self = weak.lock();
    if (self && self->localOverrideDrain_ && self->localOverrideDrain_->isSameAs(running)) {
      self->localOverrideDrain_.reset();
    }
  });
  return running;
}

// Closes all three entrances before the first wait, so nothing new slips in behind the drain. The
// playback drain starts early and is awaited last; with no lifecycle it counts as drained.
async::Future<SupportAudioMaintenanceSnapshot> SupportDeviceControl::runLocalOverrideDrain() {
  auto self = shared_from_this();
  executor_->closeAdmission();
  parts_.controller->closeAdmissionForLocalOverride();
  auto playback = parts_.lifecycle ? parts_.lifecycle->closeAndDrainForLocalOverride() : async::Future<bool>::value(true);
  auto commands = executor_->drain();
  co_await commands;
  auto lifecycle = parts_.controller->lifecycleDrained();
  co_await lifecycle;
  const bool drained = co_await playback;
  // Reached only when the commands and the controller's lifecycle have drained, since an error in
  // either leaves the coroutine earlier. Only the third value can be false.
  co_return SupportAudioMaintenanceSnapshot{true, true, drained};
}

// Does not open the executor itself. That happens in onState() with the next active state that has
// a lease.
void SupportDeviceControl::reopenForFutureSessions() {
  supportAdmissionAllowed_ = true;
  parts_.controller->reopenAdmissionForFreshSessions();
  if (parts_.lifecycle) parts_.lifecycle->reopenForFutureSessions();
}

async::Future<void> SupportDeviceControl::prepareLocalOverride() {
  auto self = shared_from_this();
  auto draining = closeAndDrainForLocalOverride();
  // Reopening earlier could let a new session in while old commands are still applying. If the
  // drain fails, the coroutine ends here and admission stays closed.
  co_await draining;
  reopenForFutureSessions();
}

}  // namespace yosk::support
