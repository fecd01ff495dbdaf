/*
 * Gives each timer a thread that sleeps on a condition variable until its delay passes or it is
 * cancelled. mutex_ guards the map, and each Timer's mutex guards its cancelled flag.
 */
#include "host/watchdog_timers.h"

#include <chrono>
#include <system_error>

namespace yosk::host {

ThreadWatchdogTimers::~ThreadWatchdogTimers() {
  std::map<std::uint64_t, std::shared_ptr<Timer>> timers;
  {
    std::lock_guard lock(mutex_);
    // Joining happens outside mutex_, so a running callback that calls remove is not blocked; it
    // finds no entry and gets false.
    timers.swap(timers_);
  }
  for (auto& [id, timer] : timers) {
    {
      std::lock_guard lock(timer->mutex);
      timer->cancelled = true;
    }
    timer->wake.notify_all();
    if (timer->thread.joinable()) timer->thread.join();
  }
}

std::uint64_t ThreadWatchdogTimers::create(std::uint64_t dueMs, Callback cb) {
  auto timer = std::make_shared<Timer>();
  try {
    timer->thread = std::thread([timer, dueMs, cb = std::move(cb)] {
      std::unique_lock lock(timer->mutex);
      // The predicate also catches a cancel made before the wait began.
      if (timer->wake.wait_for(lock, std::chrono::milliseconds(dueMs), [&] { return timer->cancelled; })) return;
      lock.unlock();
      cb();
    });
  } catch (const std::system_error&) {
    return 0;
  }
  std::lock_guard lock(mutex_);
  std::uint64_t id = nextId_++;
  timers_[id] = std::move(timer);
  return id;
}

bool ThreadWatchdogTimers::remove(std::uint64_t id) {
  std::shared_ptr<Timer> timer;
  {
    std::lock_guard lock(mutex_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    timer = std::move(it->second);
    timers_.erase(it);
  }
  {
    std::lock_guard lock(timer->mutex);
    timer->cancelled = true;
  }
  timer->wake.notify_all();
  // A callback may remove its own timer, and a thread cannot join itself. The lambda's shared_ptr
  // keeps the Timer alive until it ends.
  if (timer->thread.get_id() == std::this_thread::get_id()) {
    timer->thread.detach();
  } else {
    timer->thread.join();
  }
  return true;
}

}  // namespace yosk::host
