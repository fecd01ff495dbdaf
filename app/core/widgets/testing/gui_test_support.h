#pragma once
// Shared by the widget UI tests: one offscreen QGuiApplication per process
// with the app theme, and a wait that reports its time-out to gtest (the
// QTRY_* macros would return silently from a test body).
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>

#include "core/theme/qml_theme.h"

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

inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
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

}  // namespace yosk::widgets::testing
