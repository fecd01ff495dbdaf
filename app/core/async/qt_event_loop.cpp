#include "core/async/qt_event_loop.h"

#include <algorithm>
#include <functional>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include "core/utils/errors.h"

namespace yosk::async {

namespace {

// Wakes the loop for posted tasks. The wake-up is a plain event that carries
// nothing: the tasks themselves are handed over under our own mutex, so the
// thread that posts shares no memory with the loop except through it (a
// queued functor would be written on the poster's thread and read on the
// loop's, synchronised only inside Qt).
class PostReceiver final : public QObject {
 public:
  static QEvent::Type wakeType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  explicit PostReceiver(std::function<void()> onWake) : onWake_(std::move(onWake)) {}
  // Only the wake-up is sent to this object, and Qt hands every event type
  // past QEvent::User to customEvent; the event itself is not read here.
  void customEvent(QEvent*) override { onWake_(); }

 private:
  std::function<void()> onWake_;
};

}  // namespace

QtEventLoop::QtEventLoop() : receiver_(std::make_unique<PostReceiver>([this] { onPosted(); })) {
  if (QCoreApplication::instance() == nullptr) throw StateError("QtEventLoop needs a QCoreApplication");
  timer_ = new QTimer(receiver_.get());
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_, &QTimer::timeout, receiver_.get(), [this] { onTimer(); });
}

QtEventLoop::~QtEventLoop() {
  // Dropped tasks may release promises and timers, or post again: there is
  // nothing to post or re-arm any more.
  detachHandle();
  {
    std::lock_guard lock(mutex_);
    closing_ = true;  // posts from here on only queue
  }
  receiver_.reset();
  timer_ = nullptr;
  for (;;) {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(tasks_);
    }
    if (dropped.empty()) break;
  }
}

void QtEventLoop::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  if (wakePosted_ || closing_) return;
  wakePosted_ = true;
  // Posting an event to an object of the loop thread is safe from any thread.
  QCoreApplication::postEvent(receiver_.get(), new QEvent(PostReceiver::wakeType()));
}

bool QtEventLoop::runOneTask() {
  std::function<void()> task;
  {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  runEntry(task);
  return true;
}

void QtEventLoop::onPosted() {
  std::size_t queued = 0;
  {
    std::lock_guard lock(mutex_);
    wakePosted_ = false;
    queued = tasks_.size();
  }
  // Only what was queued before: a task that posts again leaves Qt its turn.
  while (queued-- > 0 && runOneTask()) {
  }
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
  // As in ManualEventLoop::runUntilIdle: every queued task (also those the
  // last timer posted) runs before the next due timer fires, one entry each.
  for (;;) {
    while (runOneTask()) {
    }
    if (!fireOneDueTimer(now())) break;
  }
  timersChanged();
}

}  // namespace yosk::async
