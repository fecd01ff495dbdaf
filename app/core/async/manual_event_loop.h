#pragma once
// The event loop of tests: virtual monotonic and wall clocks that move only
// when the test says so, so a seven-day expiry runs in microseconds.
#include <condition_variable>
#include <mutex>

#include "core/async/event_loop.h"

namespace yosk::async {

class ManualEventLoop final : public EventLoop {
 public:
  // The wall clock starts at `wallStart` (default 2026-01-05T09:00:00Z, a Monday).
  explicit ManualEventLoop(WallTime wallStart = defaultWallStart());
  ~ManualEventLoop() override;

  static WallTime defaultWallStart();

  void post(std::function<void()> task) override;
  MonoTime now() const override { return now_; }
  WallTime wallNow() const override;

  // Runs posted tasks, microtasks and timers due now until nothing is left.
  void runUntilIdle();
  // Moves virtual time forward by `d`, firing every timer due on the way at
  // its own due time, in order.
  void advance(Duration d);
  void advanceTo(MonoTime target);
  // Moves virtual time forward by `d` without running anything, as a callback
  // that holds the loop thread that long does: what fell due meanwhile runs
  // late, on the next run.
  void stall(Duration d);
  // Moves the wall clock only (a clock change); monotonic time stays.
  void setWallTime(WallTime t);
  // For work on other threads: runs the loop, waiting in real time for posts,
  // until `done()` holds. False if `realTimeout` passed first.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds realTimeout = std::chrono::seconds(10));

 private:
  bool runOneTask();

  MonoTime now_;
  MonoTime monoBase_;
  WallTime wallBase_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace yosk::async
