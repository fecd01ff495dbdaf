#include "core/async/qt_event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <thread>
#include <vector>

#include "core/async/future.h"
#include "core/async/manual_event_loop.h"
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

TEST(QtEventLoop, TasksPostedFromOtherThreadsWakeTheLoopAndRunOnIt) {
  // Each thread's first post finds the loop asleep, so the wake-up itself is
  // made on that thread; ThreadSanitizer checks the hand-over.
  QCoreApplication app(argc, argv);
  QtEventLoop loop;
  const auto loopThread = std::this_thread::get_id();
  constexpr int kThreads = 4, kPerThread = 50;
  std::vector<std::vector<int>> seen(kThreads);
  int offLoop = 0, ran = 0;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        loop.post([&, t, i] {
          if (std::this_thread::get_id() != loopThread) ++offLoop;
          seen[t].push_back(i);
          if (++ran == kThreads * kPerThread) app.quit();
        });
      }
    });
  }
  for (auto& p : posters) p.join();
  QTimer::singleShot(10000, &app, [&] { app.quit(); });  // only reached on failure
  app.exec();
  EXPECT_EQ(ran, kThreads * kPerThread);
  EXPECT_EQ(offLoop, 0);
  std::vector<int> inOrder(kPerThread);
  for (int i = 0; i < kPerThread; ++i) inOrder[i] = i;
  for (const auto& s : seen) EXPECT_EQ(s, inOrder) << "one thread's tasks ran out of post order";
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

// One scenario, run on the virtual loop of tests and on the program's loop.
class LoopUnderTest {
 public:
  virtual ~LoopUnderTest() = default;
  virtual EventLoop& loop() = 0;
  // Holds the loop thread for `d`, as a slow callback does.
  virtual void busy(Duration d) = 0;
  // Runs the loop until `d` from now.
  virtual void runFor(Duration d) = 0;
  // How late the loop may run a timer without a stall.
  virtual Duration slack() const = 0;
};

class VirtualLoop final : public LoopUnderTest {
 public:
  EventLoop& loop() override { return loop_; }
  void busy(Duration d) override { loop_.stall(d); }
  void runFor(Duration d) override { loop_.advance(d); }
  Duration slack() const override { return Duration::zero(); }

 private:
  ManualEventLoop loop_;
};

class ProgramLoop final : public LoopUnderTest {
 public:
  EventLoop& loop() override { return loop_; }
  void busy(Duration d) override {
    const auto until = loop_.now() + d;
    while (loop_.now() < until) {
    }
  }
  void runFor(Duration d) override {
    loop_.startTimer(d, [this] { app_.quit(); });
    app_.exec();
  }
  Duration slack() const override { return 1ms; }

 private:
  QCoreApplication app_{argc, argv};
  QtEventLoop loop_;
};

enum class LoopKind { virtualClock, program };

std::unique_ptr<LoopUnderTest> make(LoopKind kind) {
  if (kind == LoopKind::virtualClock) return std::make_unique<VirtualLoop>();
  return std::make_unique<ProgramLoop>();
}

class BothLoops : public ::testing::TestWithParam<LoopKind> {};

// Tasks posted before a timer fires run first, also those a timer callback
// posts while the next timer is already due (the program's loop was late).
TEST_P(BothLoops, TasksPostedByATimerRunBeforeTheNextTimer) {
  struct Case {
    std::string name;
    Duration secondDue;
    Duration firstTakes;
  };
  for (const auto& c : std::vector<Case>{{"due at the same time", 10ms, 0ms},
                                         {"due just after a slow first timer", 11ms, 5ms}}) {
    SCOPED_TRACE(c.name);
    auto under = make(GetParam());
    auto& loop = under->loop();
    testing::Recorder log;
    loop.startTimer(10ms, [&] {
      log("first timer");
      loop.post([&] {
        log("posted");
        loop.post([&] { log("posted by the task"); });
      });
      under->busy(c.firstTakes);
    });
    loop.startTimer(c.secondDue, [&] { log("second timer"); });
    under->runFor(50ms);
    EXPECT_EQ(log.events, (Events{"first timer", "posted", "posted by the task", "second timer"}));
  }
}

TEST_P(BothLoops, PeriodicTimerFiresOnceAfterAStallAndKeepsItsSchedule) {
  auto under = make(GetParam());
  auto& loop = under->loop();
  const auto start = loop.now();
  std::vector<MonoTime> ticks;
  MonoTime stallEnd;
  Timer periodic = Timer::periodic(10ms, [&] { ticks.push_back(loop.now()); });
  // Held until 225 ms, halfway between two ticks, however late it began.
  Timer stall = Timer::oneShot(25ms, [&] {
    under->busy(start + 225ms - loop.now());
    stallEnd = loop.now();
  });
  under->runFor(260ms);
  const auto atStallEnd = std::count_if(ticks.begin(), ticks.end(), [&](MonoTime t) {
    return t >= stallEnd && t <= stallEnd + under->slack();
  });
  EXPECT_EQ(atStallEnd, 1);
  // The ticks that follow keep the 10 ms period: nothing replays.
  EXPECT_LT(ticks.size(), 12u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BothLoops, ::testing::Values(LoopKind::virtualClock, LoopKind::program),
                         [](const auto& info) {
                           return info.param == LoopKind::virtualClock ? "virtualClock" : "program";
                         });

}  // namespace
}  // namespace yosk::async
