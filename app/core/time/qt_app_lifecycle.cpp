/*
 * Folds the Qt application state and, when there is a window, its visibility into one lifecycle
 * state. Both Qt signals lead to refresh(), which reads the two values afresh, so a dispatched
 * call that runs late still reports what holds at that moment. The constructor computes the
 * starting state without publishing it; listeners get changes from then on.
 */
#include "core/time/qt_app_lifecycle.h"

#include <QGuiApplication>

#include "core/async/qt_event_loop.h"

namespace yosk::time {

AppLifecycleState lifecycleStateOf(Qt::ApplicationState application,
                                   std::optional<QWindow::Visibility> window) {
  // The window is asked first, so a minimised window gives hidden even while the application is
  // active or suspended.
  if (window && (*window == QWindow::Hidden || *window == QWindow::Minimized)) {
    return AppLifecycleState::hidden;
  }
  switch (application) {
    case Qt::ApplicationActive:
      return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
      return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
      return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
      return AppLifecycleState::paused;
  }
  return AppLifecycleState::inactive;
}

QtAppLifecycle::QtAppLifecycle(QWindow* window)
    : window_(window),
      state_(lifecycleStateOf(QGuiApplication::applicationState(),
                              window ? std::optional(window->visibility()) : std::nullopt)) {
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
          [this] { async::QtEventLoop::dispatch([this] { refresh(); }); });
  if (window) {
    connect(window, &QWindow::visibilityChanged, this,
            [this] { async::QtEventLoop::dispatch([this] { refresh(); }); });
  }
}

QtAppLifecycle::~QtAppLifecycle() { states_.close(); }

void QtAppLifecycle::refresh() {
  const auto next = lifecycleStateOf(
      QGuiApplication::applicationState(),
      window_ ? std::optional(window_->visibility()) : std::nullopt);
  if (next == state_) return;
  // Stored before it is published, so a listener that reads state() gets the new value.
  state_ = next;
  states_.add(next);
}

}  // namespace yosk::time
