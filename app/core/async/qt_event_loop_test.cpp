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
  loop.startTimer(20ms, [&] { log("timer 20"); });
  loop.startTimer(5ms, [&] { log("timer 5a"); });
  loop.startTimer(5ms, [&] { log("timer 5b"); });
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
  loop.startTimer(40ms, [&] { app.quit(); });
  app.exec();
  EXPECT_EQ(log.events, (Events{"task", "micro", "from thread", "dispatch", "dispatch micro", "after dispatch",
                                "timer 5a", "timer 5b", "timer 20"}));
}

}  // namespace
}  // namespace yosk::async
