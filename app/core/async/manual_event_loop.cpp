/*
 * Runs tasks, microtasks and timers on a clock that moves only through advance, advanceTo and
 * stall. Other threads may post under the mutex; the loop thread takes one task at a time and
 * looks for a due timer only when no task is left.
 */
#include "core/async/manual_event_loop.h"

namespace yosk::async {

using namespace std::chrono_literals;

WallTime ManualEventLoop::defaultWallStart() {
  // 2026-01-05T09:00:00Z
  return WallTime(std::chrono::seconds(1767603600));
}

ManualEventLoop::ManualEventLoop(WallTime wallStart)
    : now_(MonoTime(std::chrono::hours(1000))), monoBase_(now_), wallBase_(wallStart) {}

ManualEventLoop::~ManualEventLoop() { detachHandle(); }

void ManualEventLoop::post(std::function<void()> task) {
  // Notify under the lock: once the loop has run the task it may be
  // destroyed, so nothing here may touch it after the unlock.
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  posted_.notify_all();
}

WallTime ManualEventLoop::wallNow() const {
  return wallBase_ + std::chrono::duration_cast<WallClock::duration>(now_ - monoBase_);
}

void ManualEventLoop::setWallTime(WallTime t) {
  // Solved backwards from wallNow: with 10s elapsed and t at 12:00:00, the base becomes 11:59:50.
  wallBase_ = t - std::chrono::duration_cast<WallClock::duration>(now_ - monoBase_);
}

bool ManualEventLoop::runOneTask() {
  std::function<void()> task;
  {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  // Runs with the mutex released, so the task can call post() without deadlocking.
  runEntry(task);
  return true;
}

void ManualEventLoop::runUntilIdle() {
  YOSK_ASSERT_LOOP_THREAD(*this);
  drainMicrotasks();
  for (;;) {
    if (runOneTask()) continue;
    if (fireOneDueTimer(now_)) continue;
    break;
  }
}

void ManualEventLoop::advanceTo(MonoTime target) {
  YOSK_ASSERT_LOOP_THREAD(*this);
  runUntilIdle();
  MonoTime due;
  while (nextTimerDue(due) && due <= target) {
    // After a stall a timer may be overdue, and the clock must not step back to it.
    if (due > now_) now_ = due;
    runUntilIdle();
  }
  // A callback may have stalled beyond the target: in advance(10s), a timer at 3s that stalls 20s
  // leaves the clock at 23s.
  if (target > now_) now_ = target;
  runUntilIdle();
}

void ManualEventLoop::advance(Duration d) { advanceTo(now_ + d); }

void ManualEventLoop::stall(Duration d) {
  YOSK_ASSERT_LOOP_THREAD(*this);
  if (d > Duration::zero()) now_ += d;
}

bool ManualEventLoop::runUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds realTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + realTimeout;
  for (;;) {
    runUntilIdle();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    if (!posted_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) {
      // runUntilIdle locks the same mutex again, so it must be free first.
      lock.unlock();
      runUntilIdle();
      return done();
    }
  }
}

}  // namespace yosk::async
