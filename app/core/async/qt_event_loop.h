#pragma once
// The program's event loop on top of the Qt loop of the thread that creates
// it (a QCoreApplication must exist). Timers are kept by EventLoop itself and
// driven by one precise QTimer armed for the earliest one; tasks wait in a
// queue of our own, which runs before each due timer fires. So the order is
// the same as in tests, also when the loop is late.
#include <deque>
#include <memory>
#include <mutex>

#include "core/async/event_loop.h"

class QObject;
class QTimer;

namespace yosk::async {

class QtEventLoop final : public EventLoop {
 public:
  QtEventLoop();
  ~QtEventLoop() override;

  void post(std::function<void()> task) override;
  MonoTime now() const override { return MonoClock::now(); }
  WallTime wallNow() const override { return WallClock::now(); }

  // The one door from Qt into app code: runs fn on the current loop as an
  // entry (errors to the uncaught handler, then the microtasks).
  static void dispatch(const std::function<void()>& fn);

 protected:
  void timersChanged() override;
  void microtaskQueuedOutsideEntry() override;

 private:
  void onTimer();
  void onPosted();
  // Runs the oldest queued task, if any.
  bool runOneTask();

  std::unique_ptr<QObject> receiver_;
  QTimer* timer_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;  // under mutex_
  bool wakePosted_ = false;                  // under mutex_
  bool drainPosted_ = false;
  bool closing_ = false;
};

}  // namespace yosk::async
