#pragma once
// The app's one event loop: a task queue, a microtask queue and timers, all on
// one thread. Contract:
// - Microtasks (future continuations, scheduleMicrotask) all run before the
//   next task or timer.
// - Tasks run in post order; timers fire in due-time order, equal due times in
//   creation order.
// - Queued tasks run before a due timer fires: a task posted earlier runs
//   before a timer that becomes due later, and the tasks a timer callback
//   posts run before the next timer, even one already due (a late loop).
//   ManualEventLoop and QtEventLoop keep the same order.
// - post() is the only call that is safe from other threads; everything else
//   belongs to the loop thread (asserted in debug builds).
// - An exception escaping a task, timer or microtask goes to the process-wide
//   uncaught-error handler; it never ends the process.
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace yosk::async {

using MonoClock = std::chrono::steady_clock;
using MonoTime = MonoClock::time_point;
using WallClock = std::chrono::system_clock;
using WallTime = WallClock::time_point;
using Duration = MonoClock::duration;
using TimerId = std::uint64_t;

using UncaughtErrorHandler = std::function<void(std::exception_ptr)>;

// Replaces the process-wide handler; returns the previous one. The default
// handler writes one line to standard error until the logger installs its own.
UncaughtErrorHandler setUncaughtErrorHandler(UncaughtErrorHandler handler);
// Hands an error nobody handled to the handler. Never throws.
void reportUncaught(std::exception_ptr error) noexcept;

class EventLoop;

// Lets what may outlive a loop (timers, worker jobs) tell that it is gone:
// `loop` is cleared, under `mutex`, as soon as the loop starts to go.
struct LoopHandle {
  std::mutex mutex;
  EventLoop* loop = nullptr;
};

class EventLoop {
 public:
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  virtual ~EventLoop();

  // The loop of the calling thread; StateError when there is none.
  static EventLoop& current();
  static EventLoop* currentOrNull() noexcept;

  // Thread-safe: queues a task to run on the loop thread.
  virtual void post(std::function<void()> task) = 0;

  const std::shared_ptr<LoopHandle>& handle() const noexcept { return handle_; }
  // Thread-safe: posts to the loop behind `handle` if it is still there.
  static bool postIfAlive(const std::shared_ptr<LoopHandle>& handle, std::function<void()> task);

  void scheduleMicrotask(std::function<void()> task);

  TimerId startTimer(Duration delay, std::function<void()> callback);
  // Fires every `period` (fixed rate, measured from the start). period > 0.
  // After a stall it fires once, late, and skips the ticks it missed.
  TimerId startPeriodicTimer(Duration period, std::function<void()> callback);
  // Unknown or already fired ids are ignored.
  void cancelTimer(TimerId id);
  bool isTimerActive(TimerId id) const;

  virtual MonoTime now() const = 0;
  virtual WallTime wallNow() const = 0;

  bool isLoopThread() const noexcept { return std::this_thread::get_id() == thread_; }

  // Runs `fn` as a loop entry: exceptions go to the uncaught handler, then the
  // microtask queue is drained. Every entry from outside (Qt signals, timers,
  // replies) goes through here.
  void runEntry(const std::function<void()>& fn);

 protected:
  EventLoop();

  // The most derived destructor calls this first, before its own members go.
  void detachHandle() noexcept;

  void drainMicrotasks();
  bool hasMicrotasks() const { return !microtasks_.empty(); }
  // Due time of the earliest timer, if any.
  bool nextTimerDue(MonoTime& due) const;
  // Fires the earliest timer if it is due at `now`; false when none is.
  bool fireOneDueTimer(MonoTime now);
  // Called after the timer set changed (Qt re-arms its native timer).
  virtual void timersChanged() {}
  // A microtask was queued with no entry running to drain it afterwards
  // (start-up code before the Qt loop runs); Qt schedules a drain.
  virtual void microtaskQueuedOutsideEntry() {}

 private:
  struct TimerEntry {
    std::shared_ptr<std::function<void()>> callback;
    Duration period{};  // zero for one-shot timers
  };
  using TimerKey = std::pair<MonoTime, TimerId>;

  TimerId addTimer(Duration delay, Duration period, std::function<void()> callback);

  std::thread::id thread_;
  std::shared_ptr<LoopHandle> handle_;
  EventLoop* previous_ = nullptr;
  std::deque<std::function<void()>> microtasks_;
  bool draining_ = false;
  int entryDepth_ = 0;
  std::map<TimerKey, TimerEntry> timers_;
  std::unordered_map<TimerId, MonoTime> timerDue_;
  TimerId nextTimerId_ = 1;
};

// Owns one timer of the current loop; cancels it on destruction or reset.
class Timer {
 public:
  Timer() = default;
  static Timer oneShot(Duration delay, std::function<void()> callback);
  static Timer periodic(Duration period, std::function<void()> callback);
  Timer(Timer&& other) noexcept;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { cancel(); }

  void cancel();
  bool isActive() const;

 private:
  Timer(std::shared_ptr<LoopHandle> loop, TimerId id) : loop_(std::move(loop)), id_(id) {}
  std::shared_ptr<LoopHandle> loop_;
  TimerId id_ = 0;
};

}  // namespace yosk::async

#ifdef NDEBUG
#define YOSK_ASSERT_LOOP_THREAD(loop) ((void)0)
#else
#include <cassert>
#define YOSK_ASSERT_LOOP_THREAD(loop) assert((loop).isLoopThread() && "called off the loop thread")
#endif
