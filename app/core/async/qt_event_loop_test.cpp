#include "core/async/qt_event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <thread>

#include "core/async/future.h"
#include "core/async/testing/recorder.h"

namespace yosk::async {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

int argc = 1;
char arg0[] = "qt_event_loop_test";
char* argv[] = {arg0, nullptr};

TEST(QtEventLoop, KeepsMicrotaskTaskAndTimerOrderOnTheQtLoop) {
  QCoreApplication app(argc, argv);
  QtEventLoop loop;
  testing::Recorder log;
  loop.startTimer(100ms, [&] { log("timer 100"); });
  loop.startTimer(50ms, [&] { log("timer 50a"); });
  loop.startTimer(50ms, [&] { log("timer 50b"); });
  loop.post([&] {
    log("task");
    Future<void>::value().then([&] { log("micro"); });
  });
  std::thread([&] { loop.post([&] { log("from thread"); }); }).join();
  // A Qt signal entering app code through dispatch drains microtasks first.
  QTimer::singleShot(1, &app, [&] {
    QtEventLoop::dispatch([&] {
      Future<void>::value().then([&] { log("dispatch micro"); });
      log("dispatch");
    });
    log("after dispatch");
  });
  loop.startTimer(200ms, [&] { app.quit(); });
  app.exec();
  EXPECT_EQ(log.events, (Events{"task", "micro", "from thread", "dispatch", "dispatch micro", "after dispatch",
                                "timer 50a", "timer 50b", "timer 100"}));
}

TEST(QtEventLoop, MicrotasksQueuedOutsideAnyEntryStillRun) {
  // Start-up code in main runs before exec, outside any entry.
  QCoreApplication app(argc, argv);
  QtEventLoop loop;
  testing::Recorder log;
  Future<void>::value().then([&] {
    log("micro");
    app.quit();
  });
  QTimer::singleShot(2000, &app, [&] { app.quit(); });  // only reached on failure
  app.exec();
  EXPECT_EQ(log.events, (Events{"micro"}));
}

}  // namespace
}  // namespace yosk::async
