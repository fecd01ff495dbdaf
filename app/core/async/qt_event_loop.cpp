#include "core/async/qt_event_loop.h"

#include <algorithm>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include "core/utils/errors.h"

namespace yosk::async {

QtEventLoop::QtEventLoop() : receiver_(std::make_unique<QObject>()) {
  if (QCoreApplication::instance() == nullptr) throw StateError("QtEventLoop needs a QCoreApplication");
  timer_ = new QTimer(receiver_.get());
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_, &QTimer::timeout, receiver_.get(), [this] { onTimer(); });
}

QtEventLoop::~QtEventLoop() {
  // Posts Qt drops with the receiver may release promises and timers: there
  // is nothing to post or re-arm any more.
  detachHandle();
  closing_ = true;
  receiver_.reset();
  timer_ = nullptr;
}

void QtEventLoop::post(std::function<void()> task) {
  // Queued invocation on an object of the loop thread: safe from any thread.
  QMetaObject::invokeMethod(
      receiver_.get(), [this, task = std::move(task)] { runEntry(task); }, Qt::QueuedConnection);
}

void QtEventLoop::dispatch(const std::function<void()>& fn) { EventLoop::current().runEntry(fn); }

void QtEventLoop::microtaskQueuedOutsideEntry() {
  if (closing_ || drainPosted_) return;
  drainPosted_ = true;
  post([this] { drainPosted_ = false; });  // the entry drains the queue
}

void QtEventLoop::timersChanged() {
  if (closing_) return;
  MonoTime due;
  if (!nextTimerDue(due)) {
    timer_->stop();
    return;
  }
  // Long waits are cut to an hour; the timer then re-arms for the rest.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now());
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, 3600 * 1000);
  timer_->start(static_cast<int>(ms));
}

void QtEventLoop::onTimer() {
  // Fire everything due, one entry each; fireOneDueTimer re-arms as it goes.
  while (fireOneDueTimer(now())) {
  }
  timersChanged();
}

}  // namespace yosk::async
