#pragma once
// The lifecycle from Qt: resumed while the window is shown and the
// application active (it has the focus), inactive while shown without the
// focus, hidden while the window is minimised or not shown. Changes reach
// the app through QtEventLoop::dispatch. Lives on the loop thread; the
// window, when given, must outlive it.
#include <QObject>
#include <QPointer>
#include <QWindow>

#include "core/time/app_lifecycle.h"

namespace yosk::time {

AppLifecycleState lifecycleStateOf(Qt::ApplicationState application,
                                   std::optional<QWindow::Visibility> window);

class QtAppLifecycle final : public QObject, public AppLifecycle {
  Q_OBJECT
 public:
  // Needs a QGuiApplication and a current QtEventLoop. Without a window only
  // the application state counts.
  explicit QtAppLifecycle(QWindow* window = nullptr);
  ~QtAppLifecycle() override;

  AppLifecycleState state() const override { return state_; }
  async::Stream<AppLifecycleState> states() const override { return states_.stream(); }

 private:
  void refresh();

  QPointer<QWindow> window_;
  AppLifecycleState state_;
  async::StreamController<AppLifecycleState> states_ =
      async::StreamController<AppLifecycleState>::broadcast(true);
};

}  // namespace yosk::time
