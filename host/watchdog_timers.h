#pragma once
// Stands in for the Windows thread-pool timers: here a thread per timer.
// One-shot timers on a thread of their own, for the shutdown watchdog: its
// callback must run even when the UI thread is stuck.
// Thread: create and remove on the UI thread; callbacks on a timer thread.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace yosk::host {

class WatchdogTimers {
 public:
  using Callback = std::function<void()>;
  virtual ~WatchdogTimers() = default;
  // Runs cb once after dueMs milliseconds; returns 0 when no timer could be made.
  virtual std::uint64_t create(std::uint64_t dueMs, Callback cb) = 0;
  // Removes the timer, waiting for a callback that is running; false when it cannot.
  virtual bool remove(std::uint64_t id) = 0;
};

class ThreadWatchdogTimers : public WatchdogTimers {
 public:
  ~ThreadWatchdogTimers() override;
  std::uint64_t create(std::uint64_t dueMs, Callback cb) override;
  bool remove(std::uint64_t id) override;

 private:
  struct Timer {
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;
    std::thread thread;
  };
  std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Timer>> timers_;
  std::uint64_t nextId_ = 1;
};

}  // namespace yosk::host
