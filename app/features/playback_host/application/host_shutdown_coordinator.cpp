/*
 * Closes the host by driving every player's shutdown port through ordered steps while a deadline
 * timer runs alongside. close() creates one state per player, arms the timer and starts runClose,
 * which sends the stop commands, starts the recovery drain, persists the retry intents and then
 * drains the players in parallel. Step failures are collected in those states and decide at the
 * end whether the drain was clean. The timer and runClose compete to settle the same result:
 * whichever calls finish() first fixes it, and forced_ keeps the exit request to one.
 */
#include "features/playback_host/application/host_shutdown_coordinator.h"

#include <functional>
#include <utility>

#include "core/async/attempt.h"
#include "core/platform/platform_channels.h"
#include "core/utils/errors.h"
#include "features/playback_host/application/outputs/host_output_recovery.h"
#include "features/playback_host/application/windows_host_coordinator.h"

namespace yosk::playback_host {

namespace {

constexpr const char* kHostShutdownChannel = "co.yosk.music/host_shutdown";

class OutputRecoveryShutdownView final : public HostShutdownOutputRecovery {
 public:
  explicit OutputRecoveryShutdownView(HostOutputRecovery& recovery) : recovery_(recovery) {}
  void closeAdmission() override { recovery_.closeAdmission(); }
  async::Future<void> drain() override { return recovery_.drain(); }

 private:
  HostOutputRecovery& recovery_;
};

using StepCall = async::Future<void> (DeviceRuntimeShutdownPort::*)();

StepCall callOf(DeviceRuntimeShutdownStep step) {
  switch (step) {
    case DeviceRuntimeShutdownStep::persistReportRetryIntent:
      return &DeviceRuntimeShutdownPort::persistReportRetryIntent;
    case DeviceRuntimeShutdownStep::drainReporting:
      return &DeviceRuntimeShutdownPort::drainReporting;
    case DeviceRuntimeShutdownStep::releaseSlots:
      return &DeviceRuntimeShutdownPort::releaseSlots;
    case DeviceRuntimeShutdownStep::drainSources:
      return &DeviceRuntimeShutdownPort::drainSources;
    case DeviceRuntimeShutdownStep::releaseProtection:
      return &DeviceRuntimeShutdownPort::releaseProtection;
    case DeviceRuntimeShutdownStep::closeStreams:
      return &DeviceRuntimeShutdownPort::closeStreams;
    case DeviceRuntimeShutdownStep::dispose:
      return &DeviceRuntimeShutdownPort::dispose;
  }
  return &DeviceRuntimeShutdownPort::dispose;
}

// Runs one step; its failure is recorded, never raised.
async::Future<void> runStep(std::shared_ptr<HostShutdownCoordinator::RuntimeShutdownState> state,
                            DeviceRuntimeShutdownStep step) {
  // The state is taken by shared pointer, so this coroutine keeps it alive while the step is
  // pending.
  state->started.insert(step);
  auto port = state->port;
  auto running = async::attempt([&] { return ((*port).*callOf(step))(); });
  auto outcome = co_await running;
  if (outcome.failed()) state->failures.push_back({port->deviceId(), step, outcome.error()});
  // Recorded after a failure too: completed means the step ended, not that it succeeded.
  state->completed.insert(step);
}

// Steps in one call do not wait for each other. Their errors are already recorded by runStep, so
// one failing step does not fail the combined future.
async::Future<void> runSteps(const std::shared_ptr<HostShutdownCoordinator::RuntimeShutdownState>& state,
                             std::initializer_list<DeviceRuntimeShutdownStep> steps) {
  std::vector<async::Future<void>> running;
  for (auto step : steps) running.push_back(runStep(state, step));
  return async::Future<void>::all(std::move(running));
}

// Failures include those of the stop commands, so a player that ran every step but threw while
// muting is still not clean.
bool cleanRequiredDrain(const HostShutdownCoordinator::RuntimeShutdownState& state) {
  return state.ranToEnd && state.failures.empty() && state.completed.contains(DeviceRuntimeShutdownStep::drainSources);
}

}  // namespace

std::shared_ptr<HostShutdownOutputRecovery> shutdownViewOf(HostOutputRecovery& recovery) {
  return std::make_shared<OutputRecoveryShutdownView>(recovery);
}

HostShutdownPlan beginHostShutdown(WindowsHostCoordinator& coordinator) {
  auto& recovery = coordinator.outputRecovery();
  // Closed before the ports are gathered; runClose closes it again for this plan, so
  // closeAdmission must tolerate a second call.
  recovery.closeAdmission();
  HostShutdownPlan plan{.outputRecovery = shutdownViewOf(recovery)};
  if (auto* controller = coordinator.controller()) plan.runtimes = controller->shutdownPorts();
  return plan;
}

void MethodChannelNativeHostExitPort::forceClose() {
  // Not awaited: the host ends the process right after its reply.
  auto sending = platform::invokeMethod(kHostShutdownChannel, "forceClose");
  sending.ignore();
}

std::shared_ptr<HostShutdownCoordinator> HostShutdownCoordinator::fromPlan(HostShutdownPlan plan,
                                                                           std::shared_ptr<NativeHostExitPort> exitPort,
                                                                           std::chrono::milliseconds deadline) {
  std::set<std::string> ids;
  for (const auto& runtime : plan.runtimes) {
    // The null test has to come first, as the others call the port. For IDs a, b, a the third
    // insert reports false and the plan is refused.
    if (!runtime || runtime->deviceId().empty() || !ids.insert(runtime->deviceId()).second) {
      throw ArgumentError("runtimes", "must have unique, non-empty Device IDs");
    }
  }
  return std::make_shared<HostShutdownCoordinator>(std::move(plan), std::move(exitPort), deadline);
}

// Does not check the plan; fromPlan does. The object must be owned by a shared_ptr, since close()
// calls shared_from_this().
HostShutdownCoordinator::HostShutdownCoordinator(HostShutdownPlan plan, std::shared_ptr<NativeHostExitPort> exitPort,
                                                 std::chrono::milliseconds deadline)
    : runtimes_(std::move(plan.runtimes)),
      recovery_(std::move(plan.outputRecovery)),
      exitPort_(std::move(exitPort)),
      deadline_(deadline) {}

HostShutdownCoordinator::~HostShutdownCoordinator() = default;

async::Future<HostShutdownResult> HostShutdownCoordinator::close() {
  if (closing_) return *closing_;
  // Set before any port is called, so a close() made during the shutdown gets this same future.
  closing_ = result_.future();
  for (const auto& port : runtimes_) {
    auto state = std::make_shared<RuntimeShutdownState>();
    state->port = port;
    states_.push_back(std::move(state));
  }
  std::weak_ptr<HostShutdownCoordinator> weak = weak_from_this();
  // Armed before runClose starts, so the ID is there for it to cancel. The weak pointer keeps a
  // pending timer from holding the coordinator alive.
  deadlineTimer_ = async::EventLoop::current().startTimer(deadline_, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Zero means no timer is pending, so runClose will not cancel one that has fired.
    self->deadlineTimer_ = 0;
    // Steps still running are cut here; the host ends the process.
    if (!self->drained_) self->forceCloseOnce();
    self->finish();
  });
  async::detach(runClose(shared_from_this()));
  return *closing_;
}

async::Future<void> HostShutdownCoordinator::runClose([[maybe_unused]] std::shared_ptr<HostShutdownCoordinator> self) {
  const auto states = states_;
  const auto recovery = recovery_;
  // Every player is told to stop before any drain is awaited. Each command has its own try, so a
  // throw from closeAdmissions does not skip requestStopAndMute.
  for (const auto& state : states) {
    for (auto command : {&DeviceRuntimeShutdownPort::closeAdmissions, &DeviceRuntimeShutdownPort::requestStopAndMute}) {
      try {
        ((*state->port).*command)();
      } catch (...) {
        state->failures.push_back({state->port->deviceId(), std::nullopt, std::current_exception()});
      }
    }
  }
  // Without a recovery this starts true and cannot spoil the verdict. Otherwise only this flag
  // counts, as the outcome of the attempt is not examined below.
  auto recoveryDrained = std::make_shared<bool>(recovery == nullptr);
  std::optional<async::Attempt<void>> recoveryDrain;
  if (recovery) {
    auto drainingRecovery = async::attempt([&] {
      recovery->closeAdmission();
      return recovery->drain().then([recoveryDrained] { *recoveryDrained = true; });
    });
    recoveryDrain.emplace(std::move(drainingRecovery));
  }

  std::vector<async::Future<void>> persisting;
  for (const auto& state : states) persisting.push_back(runStep(state, DeviceRuntimeShutdownStep::persistReportRetryIntent));
  auto persisted = async::Future<void>::all(std::move(persisting));
  // A barrier across players: no drainReporting begins until every persist step has ended, whether
  // or not it failed.
  co_await persisted;

  std::vector<async::Future<void>> draining;
  for (const auto& state : states) draining.push_back(drainRuntime(state));
  auto drained = async::Future<void>::all(std::move(draining));
  co_await drained;

  if (recoveryDrain) co_await *recoveryDrain;
  // The deadline has already settled the close, so a late drain must not change the verdict.
  if (forced_ || result_.isCompleted()) co_return;
  bool clean = *recoveryDrained;
  // One unclean player is enough: if its closeStreams fails and everything ends after 300 ms, the
  // exit is forced then, without waiting for the 5000 ms deadline.
  for (const auto& state : states) clean = clean && cleanRequiredDrain(*state);
  if (clean) {
    drained_ = true;
  } else {
    forceCloseOnce();
  }
  if (deadlineTimer_) {
    async::EventLoop::current().cancelTimer(deadlineTimer_);
    deadlineTimer_ = 0;
  }
  finish();
}

// Each group starts only when the one before has ended, and dispose runs alone at the end. A
// failed step does not stop later ones, so ranToEnd alone does not mean success.
async::Future<void> HostShutdownCoordinator::drainRuntime(std::shared_ptr<RuntimeShutdownState> state) {
  using Step = DeviceRuntimeShutdownStep;
  auto reporting = runSteps(state, {Step::drainReporting, Step::releaseSlots});
  co_await reporting;
  auto sources = runSteps(state, {Step::drainSources, Step::releaseProtection, Step::closeStreams});
  co_await sources;
  auto disposing = runStep(state, Step::dispose);
  co_await disposing;
  state->ranToEnd = true;
}

void HostShutdownCoordinator::forceCloseOnce() {
  if (forced_) return;
  // Set before the call, so a throwing exit port is not tried again; its error is kept and the
  // close still completes. With no exit port the close still counts as forced.
  forced_ = true;
  try {
    if (exitPort_) exitPort_->forceClose();
  } catch (...) {
    forceCloseError_ = std::current_exception();
  }
}

void HostShutdownCoordinator::finish() {
  // Both the timer and runClose can get here; the first one's value of drained_ stands.
  if (!result_.isCompleted()) result_.complete(HostShutdownResult{.drained = drained_});
}

// Grouped by player in plan order, not by time. Empty before close() creates the states, and
// possibly partial while steps are running.
std::vector<DeviceRuntimeShutdownFailure> HostShutdownCoordinator::failures() const {
  std::vector<DeviceRuntimeShutdownFailure> all;
  for (const auto& state : states_) all.insert(all.end(), state->failures.begin(), state->failures.end());
  return all;
}

}  // namespace yosk::playback_host
