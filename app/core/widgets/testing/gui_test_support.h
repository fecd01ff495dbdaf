#pragma once
// Shared by the widget UI tests: one offscreen QGuiApplication per process
// with the app theme, and a wait that reports its time-out to gtest (the
// QTRY_* macros would return silently from a test body).
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

#include "core/theme/qml_theme.h"
#include "testing/time_scale.h"

namespace yosk::widgets::testing {

inline QGuiApplication& guiTestApp() {
  static int argc = 1;
  static char arg0[] = "yosk_ui_tests";
  static char* argv[] = {arg0, nullptr};
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    auto* a = new QGuiApplication(argc, argv);
    theme::installAppTheme();
    return a;
  }();
  return *app;
}

// Spins until `condition` holds or `timeoutMs` (stretched in a sanitizer
// build) passes.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
  const auto limit = yosk::testing::scaled(std::chrono::milliseconds(timeoutMs)).count();
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > limit) return false;
    QTest::qWait(5);
  }
  return true;
}

// The first item called `name` in the visual tree below `root` (list
// delegates are found there only).
inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
  for (auto* child : root->childItems()) {
    if (child->objectName() == name) return child;
    if (auto* found = findItem(child, name)) return found;
  }
  return nullptr;
}

// A left click at the item's centre.
inline void clickCentre(QQuickWindow* window, QQuickItem* item) {
  QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// The window that a test's QML text describes, made with `model` as its
// required property `property` and the given size, once it is exposed; null,
// with a test failure, when the QML does not load.
inline QQuickWindow* openTestWindow(QQmlEngine& engine, const char* qml, const QUrl& url, const QString& property,
                                    QObject* model, QSize size) {
  QQmlComponent component(&engine);
  component.setData(qml, url);
  if (!component.isReady()) {
    ADD_FAILURE() << component.errorString().toStdString();
    return nullptr;
  }
  auto* window = qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
      {{property, QVariant::fromValue(model)}, {"width", size.width()}, {"height", size.height()}}));
  EXPECT_NE(window, nullptr) << component.errorString().toStdString();
  if (window) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
  }
  return window;
}

}  // namespace yosk::widgets::testing
