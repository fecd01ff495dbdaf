#pragma once
// The program's event loop on top of the Qt loop of the thread that creates
// it (a QCoreApplication must exist). Timers are kept by EventLoop itself and
// driven by one precise QTimer armed for the earliest one, so their order is
// the same as in tests.
#include <memory>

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

  std::unique_ptr<QObject> receiver_;
  QTimer* timer_ = nullptr;
  bool drainPosted_ = false;
  bool closing_ = false;
};

}  // namespace yosk::async
