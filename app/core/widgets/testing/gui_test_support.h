#pragma once
// Shared by the widget UI tests: one offscreen QGuiApplication per process
// with the app theme, and a wait that reports its time-out to gtest (the
// QTRY_* macros would return silently from a test body).
#include <QElapsedTimer>
#include <QGuiApplication>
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

}  // namespace yosk::widgets::testing
