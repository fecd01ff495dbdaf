/*
 * Moves a close through the states running, closeRequested, closing and closeCompleted, driven by
 * method calls from the app, by RequestClose and by OnEndSession. BeginClose enters closing and
 * arms the watchdog; completeClose then posts a message, after which DestroyIfCompleted destroys
 * the window. State, deadline, generation and timer sit in SharedState behind one mutex. The
 * watchdog's context shares ownership of it, so a late callback does not touch the controller.
 * Calls to the app, the timers and the window are made with the mutex released.
 */
#include "host/host_shutdown_controller.h"

namespace yosk::host {

using channels::EncodableValue;

HostShutdownController::HostShutdownController(Platform platform)
    : platform_(std::move(platform)), shared_(std::make_shared<SharedState>()) {
  shared_->terminate = platform_.terminate;
}

HostShutdownController::~HostShutdownController() {
  std::uint64_t timer;
  std::shared_ptr<WatchdogContext> context;
  {
    std::lock_guard lock(shared_->mutex);
    timer = shared_->timer;
    // Once armed, SharedState and its context own each other, so the context is moved out here;
    // otherwise neither would be freed.
    context = std::move(shared_->context);
    shared_->timer = 0;
  }
  if (timer && platform_.timers && !platform_.timers->remove(timer)) {
    // A callback may still hold the context: leave it to the callback.
    return;
  }
}

HostShutdownState HostShutdownController::state() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state;
}

std::uint64_t HostShutdownController::generation() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->generation;
}

void HostShutdownController::HandleMethodCall(const channels::MethodCall& call, channels::MethodResult result) {
  if (!call.arguments.isNull()) {
    return result.error("invalid-arguments", "Host shutdown methods take no arguments.");
  }
  if (call.method == "beginClose") {
    int r = BeginClose();
    if (r == 3) {
      result.error("watchdog-unavailable", "Host shutdown watchdog could not be started.");
      platform_.terminate(1);
      return;
    }
    // Both 0 and 1 answer true, since a close is under way; 2 answers false.
    return result.success(r != 2);
  }
  if (call.method == "forceClose") {
    result.success();
    platform_.terminate(1);
    return;
  }
  if (call.method == "completeClose") {
    bool changed = false;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->state == HostShutdownState::closing) {
        shared_->state = HostShutdownState::closeCompleted;
        changed = true;
      }
    }
    result.success();
    // Only the call that made the change posts, so a repeated completeClose does not post twice.
    // If posting fails, no message would come to destroy the window, so the process is ended.
    if (changed && platform_.postCloseCompleted && !platform_.postCloseCompleted()) platform_.terminate(1);
    return;
  }
  if (call.method == "cancelClose") {
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->state == HostShutdownState::closeRequested) shared_->state = HostShutdownState::running;
    }
    return result.success();
  }
  result.notImplemented();
}

int HostShutdownController::BeginClose() {
  HostShutdownState previous;
  std::uint64_t generation;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->state == HostShutdownState::closing) return 1;
    if (shared_->state == HostShutdownState::closeCompleted) return 2;
    previous = shared_->state;
    shared_->state = HostShutdownState::closing;
    shared_->deadline = platform_.now() + kWatchdogDelay;
    shared_->armed = false;
    generation = ++shared_->generation;
  }
  if (ArmWatchdog()) return 0;
  std::lock_guard lock(shared_->mutex);
  // Goes back to running or closeRequested, but only if no other call has changed the state or
  // begun a new attempt since the mutex was released.
  if (shared_->state == HostShutdownState::closing && shared_->generation == generation) shared_->state = previous;
  return 3;
}

bool HostShutdownController::ArmWatchdog() {
  std::shared_ptr<SharedState> shared = shared_;
  Clock::time_point deadline;
  std::uint64_t generation;
  {
    std::lock_guard lock(shared->mutex);
    if (shared->state != HostShutdownState::closing || shared->armed) return shared->armed;
    deadline = shared->deadline;
    generation = shared->generation;
  }
  auto context = std::make_shared<WatchdogContext>(WatchdogContext{shared, generation});
  auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - platform_.now()).count();
  // The cast drops fractions, so 4998.5 ms left gives 4998; a deadline that has passed gives 0.
  std::uint64_t dueMs = remaining < 1 ? 0 : static_cast<std::uint64_t>(remaining);
  // Created without the mutex, since a callback that is due at once may lock it on the timer
  // thread.
  std::uint64_t timer =
      platform_.timers ? platform_.timers->create(dueMs, [context] { OnWatchdogTimer(*context); }) : 0;
  if (!timer) return false;
  {
    std::lock_guard lock(shared->mutex);
    // The state may have moved on while the timer was being created; then this timer is not
    // recorded and is removed below.
    if (shared->state == HostShutdownState::closing && shared->generation == generation && !shared->armed) {
      shared->timer = timer;
      shared->context = std::move(context);
      shared->armed = true;
      return true;
    }
  }
  platform_.timers->remove(timer);
  return false;
}

void HostShutdownController::OnWatchdogTimer(const WatchdogContext& context) {
  std::shared_ptr<SharedState> shared = context.state;
  std::lock_guard lock(shared->mutex);
  // The window's tear-down after completeClose is still under the deadline. terminate runs with
  // the mutex held, so it must not call controller methods that lock it.
  if ((shared->state == HostShutdownState::closing || shared->state == HostShutdownState::closeCompleted) &&
      shared->generation == context.generation) {
    shared->terminate(1);
  }
}

void HostShutdownController::RequestClose() {
  {
    std::lock_guard lock(shared_->mutex);
    // Only running passes, so closing the window repeatedly sends one request until cancelClose
    // brings the state back to running.
    if (shared_->state != HostShutdownState::running) return;
    shared_->state = HostShutdownState::closeRequested;
    ++shared_->generation;
  }
  if (channel_) channel_->invokeMethod("requestClose", EncodableValue());
}

// Unlike RequestClose this does not wait for the app's consent: the watchdog is armed before the
// app hears of it. An app that is already closing (1) is told again, one that has completed (2) is
// not.
void HostShutdownController::OnEndSession() {
  int r = BeginClose();
  if (r == 3) {
    platform_.terminate(1);
    return;
  }
  if (r != 2 && channel_) channel_->invokeMethod("beginClose", EncodableValue());
}

void HostShutdownController::DestroyIfCompleted() {
  bool completed;
  {
    std::lock_guard lock(shared_->mutex);
    completed = shared_->state == HostShutdownState::closeCompleted;
  }
  if (completed && platform_.destroyWindow) platform_.destroyWindow();
}

}  // namespace yosk::host
