#include "core/async/event_loop.h"

#include <cstdio>
#include <mutex>

#include "core/utils/errors.h"

namespace yosk::async {
namespace {

thread_local EventLoop* tlsCurrent = nullptr;

std::mutex& handlerMutex() {
  static std::mutex m;
  return m;
}

UncaughtErrorHandler& handlerSlot() {
  static UncaughtErrorHandler handler;
  return handler;
}

void defaultHandler(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "uncaught error: %s\n", e.what());
  } catch (...) {
    std::fputs("uncaught error of unknown type\n", stderr);
  }
}

}  // namespace

UncaughtErrorHandler setUncaughtErrorHandler(UncaughtErrorHandler handler) {
  std::lock_guard lock(handlerMutex());
  auto previous = std::move(handlerSlot());
  handlerSlot() = std::move(handler);
  return previous;
}

void reportUncaught(std::exception_ptr error) noexcept {
  if (!error) return;
  UncaughtErrorHandler handler;
  {
    std::lock_guard lock(handlerMutex());
    handler = handlerSlot();
  }
  try {
    if (handler) {
      handler(error);
    } else {
      defaultHandler(error);
    }
  } catch (...) {
    // A failing handler must not take the process down.
  }
}

EventLoop::EventLoop()
    : thread_(std::this_thread::get_id()), handle_(std::make_shared<LoopHandle>()), previous_(tlsCurrent) {
  handle_->loop = this;
  tlsCurrent = this;
}

EventLoop::~EventLoop() {
  detachHandle();
  // Dropped work may own promises whose release queues more work: release it
  // round by round while the queues still exist.
  while (!timers_.empty() || !microtasks_.empty()) {
    auto timers = std::move(timers_);
    timers_.clear();
    timerDue_.clear();
    timers.clear();
    auto microtasks = std::move(microtasks_);
    microtasks_.clear();
    microtasks.clear();
  }
  if (tlsCurrent == this) tlsCurrent = previous_;
}

void EventLoop::detachHandle() noexcept {
  std::lock_guard lock(handle_->mutex);
  handle_->loop = nullptr;
}

bool EventLoop::postIfAlive(const std::shared_ptr<LoopHandle>& handle, std::function<void()> task) {
  std::lock_guard lock(handle->mutex);
  if (handle->loop == nullptr) return false;
  handle->loop->post(std::move(task));
  return true;
}

EventLoop& EventLoop::current() {
  if (tlsCurrent == nullptr) throw StateError("No event loop on this thread");
  return *tlsCurrent;
}

EventLoop* EventLoop::currentOrNull() noexcept { return tlsCurrent; }

void EventLoop::scheduleMicrotask(std::function<void()> task) {
  YOSK_ASSERT_LOOP_THREAD(*this);
  microtasks_.push_back(std::move(task));
  if (!draining_ && entryDepth_ == 0) microtaskQueuedOutsideEntry();
}

void EventLoop::drainMicrotasks() {
  // A nested entry (a microtask that synchronously re-enters through Qt) must
  // not run the rest of the queue inside that microtask.
  if (draining_) return;
  draining_ = true;
  while (!microtasks_.empty()) {
    auto task = std::move(microtasks_.front());
    microtasks_.pop_front();
    try {
      task();
    } catch (...) {
      reportUncaught(std::current_exception());
    }
  }
  draining_ = false;
}

void EventLoop::runEntry(const std::function<void()>& fn) {
  YOSK_ASSERT_LOOP_THREAD(*this);
  // An entry nested in another (a Qt signal emitted synchronously by app
  // code) leaves the microtasks to the outermost one: the code around it
  // must not see continuations run in its middle.
  ++entryDepth_;
  try {
    fn();
  } catch (...) {
    reportUncaught(std::current_exception());
  }
  --entryDepth_;
  if (entryDepth_ == 0) drainMicrotasks();
}

TimerId EventLoop::addTimer(Duration delay, Duration period, std::function<void()> callback) {
  YOSK_ASSERT_LOOP_THREAD(*this);
  if (delay < Duration::zero()) delay = Duration::zero();
  const TimerId id = nextTimerId_++;
  const MonoTime due = now() + delay;
  timers_.emplace(TimerKey{due, id},
                  TimerEntry{std::make_shared<std::function<void()>>(std::move(callback)), period});
  timerDue_.emplace(id, due);
  timersChanged();
  return id;
}

TimerId EventLoop::startTimer(Duration delay, std::function<void()> callback) {
  return addTimer(delay, Duration::zero(), std::move(callback));
}

TimerId EventLoop::startPeriodicTimer(Duration period, std::function<void()> callback) {
  if (period <= Duration::zero()) throw ArgumentError("Timer period must be positive");
  return addTimer(period, period, std::move(callback));
}

void EventLoop::cancelTimer(TimerId id) {
  YOSK_ASSERT_LOOP_THREAD(*this);
  auto it = timerDue_.find(id);
  if (it == timerDue_.end()) return;
  timers_.erase(TimerKey{it->second, id});
  timerDue_.erase(it);
  timersChanged();
}

bool EventLoop::isTimerActive(TimerId id) const { return timerDue_.count(id) != 0; }

bool EventLoop::nextTimerDue(MonoTime& due) const {
  if (timers_.empty()) return false;
  due = timers_.begin()->first.first;
  return true;
}

bool EventLoop::fireOneDueTimer(MonoTime now) {
  if (timers_.empty()) return false;
  auto it = timers_.begin();
  const auto [due, id] = it->first;
  if (due > now) return false;
  TimerEntry entry = std::move(it->second);
  timers_.erase(it);
  timerDue_.erase(id);
  if (entry.period > Duration::zero()) {
    // Fixed rate: the next due time follows the schedule, not the late firing.
    // Ticks a stalled loop missed are skipped, not fired in a burst: the next
    // one is the first of the schedule still ahead.
    MonoTime next = due + entry.period;
    if (next <= now) next += entry.period * ((now - next) / entry.period + 1);
    timers_.emplace(TimerKey{next, id}, TimerEntry{entry.callback, entry.period});
    timerDue_.emplace(id, next);
  }
  timersChanged();
  auto callback = entry.callback;
  runEntry(*callback);
  return true;
}

Timer Timer::oneShot(Duration delay, std::function<void()> callback) {
  auto& loop = EventLoop::current();
  return Timer(loop.handle(), loop.startTimer(delay, std::move(callback)));
}

Timer Timer::periodic(Duration period, std::function<void()> callback) {
  auto& loop = EventLoop::current();
  return Timer(loop.handle(), loop.startPeriodicTimer(period, std::move(callback)));
}

Timer::Timer(Timer&& other) noexcept : loop_(std::move(other.loop_)), id_(other.id_) { other.id_ = 0; }

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    cancel();
    loop_ = std::move(other.loop_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

// A Timer may outlive its loop (a process-wide object): then it has nothing
// left to cancel.
void Timer::cancel() {
  if (loop_ && loop_->loop != nullptr) loop_->loop->cancelTimer(id_);
  loop_.reset();
  id_ = 0;
}

bool Timer::isActive() const { return loop_ && loop_->loop != nullptr && loop_->loop->isTimerActive(id_); }

}  // namespace yosk::async
