/*
 * Checks the mapping with a table, then runs a real QGuiApplication and follows a window as it is
 * shown and minimised.
 */
#include "core/time/qt_app_lifecycle.h"

#include <QGuiApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/async/qt_event_loop.h"

namespace yosk::time {
namespace {

TEST(LifecycleStateOf, WindowAndFocus) {
  using V = QWindow::Visibility;
  // The rows with nullopt cover the case without a window, where the application state alone
  // decides.
  const struct {
    Qt::ApplicationState app;
    std::optional<V> window;
    AppLifecycleState want;
  } cases[] = {
      {Qt::ApplicationActive, V::Windowed, AppLifecycleState::resumed},
      {Qt::ApplicationActive, V::Maximized, AppLifecycleState::resumed},
      {Qt::ApplicationActive, V::FullScreen, AppLifecycleState::resumed},
      {Qt::ApplicationInactive, V::Windowed, AppLifecycleState::inactive},
      {Qt::ApplicationActive, V::Minimized, AppLifecycleState::hidden},
      {Qt::ApplicationActive, V::Hidden, AppLifecycleState::hidden},
      {Qt::ApplicationHidden, V::Windowed, AppLifecycleState::hidden},
      {Qt::ApplicationSuspended, V::Windowed, AppLifecycleState::paused},
      {Qt::ApplicationActive, std::nullopt, AppLifecycleState::resumed},
      {Qt::ApplicationInactive, std::nullopt, AppLifecycleState::inactive},
  };
  for (const auto& c : cases) EXPECT_EQ(lifecycleStateOf(c.app, c.window), c.want);
}

TEST(QtAppLifecycle, FollowsTheWindow) {
  // QGuiApplication refers to argc and argv for its whole life, so these locals are declared
  // before it.
  int argc = 1;
  char arg0[] = "core_time_qt_tests";
  char* argv[] = {arg0, nullptr};
  QGuiApplication app(argc, argv);
  async::QtEventLoop loop;
  QWindow window;
  // Declared after app, loop and window, so it is destroyed before them.
  QtAppLifecycle lifecycle(&window);
  EXPECT_EQ(lifecycle.state(), AppLifecycleState::hidden);  // not shown yet
  std::vector<AppLifecycleState> seen;
  // Subscribed before show(), so the first change is not missed.
  auto sub = lifecycle.states().listen([&](const AppLifecycleState& s) { seen.push_back(s); });
  window.show();
  window.requestActivate();
  QTimer::singleShot(200, [&] { window.showMinimized(); });
  QTimer::singleShot(400, [&] { app.quit(); });
  app.exec();
  // front() and back() are undefined on an empty vector, so the test stops here if nothing was
  // published.
  ASSERT_FALSE(seen.empty());
  // The first state may be inactive or resumed, depending on when the focus arrives, so only
  // hidden is ruled out.
  EXPECT_NE(seen.front(), AppLifecycleState::hidden);  // shown
  EXPECT_EQ(seen.back(), AppLifecycleState::hidden);   // minimised
}

}  // namespace
}  // namespace yosk::time
