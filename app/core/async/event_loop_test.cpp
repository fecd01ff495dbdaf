/*
 * Checks the loop's ordering, timer, error and lifetime rules through ManualEventLoop, mostly on
 * virtual time. Tests queue work, move the clock with advance() or run the loop until idle, then
 * compare what the callbacks recorded. Because time is virtual, a test can cover days at once and
 * expect exact due times. The cross-thread test is the exception: real threads post while the loop
 * runs.
 */
#include "core/async/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/utils/errors.h"

namespace yosk::async {
namespace {

using namespace std::chrono_literals;
using testing::Recorder;
using testing::UncaughtTrap;
using Events = std::vector<std::string>;

// The 0 ms timer is created first and still fires last, since queued tasks go before due timers.
// micro1.1 joins the queue while it is being drained, so it runs ahead of task2.
TEST(EventLoop, MicrotasksRunBeforeTheNextTaskOrTimer) {
  ManualEventLoop loop;
  Recorder log;
  loop.startTimer(0ms, [&] { log("timer"); });
  loop.post([&] {
    log("task1");
    loop.scheduleMicrotask([&] {
      log("micro1");
      loop.scheduleMicrotask([&] { log("micro1.1"); });
    });
  });
  loop.post([&] { log("task2"); });
  loop.scheduleMicrotask([&] { log("micro0"); });
  loop.runUntilIdle();
  EXPECT_EQ(log.events, (Events{"micro0", "task1", "micro1", "micro1.1", "task2", "timer"}));
}

TEST(EventLoop, TimersFireInDueOrderAndEqualTimesInCreationOrder) {
  ManualEventLoop loop;
  Recorder log;
  loop.startTimer(20ms, [&] { log("c20"); });
  loop.startTimer(10ms, [&] { log("a10"); });
  loop.startTimer(10ms, [&] { log("b10"); });
  // Timers are keyed by due time, then id. Ids count up from 1, so a10 and b10 hold 2 and 3 while
  // e10, created when d5 fires, gets 5 and comes after them at 10 ms.
  loop.startTimer(5ms, [&] {
    log("d5");
    // Due at 10ms too, but created later than a10 and b10.
    loop.startTimer(5ms, [&] { log("e10"); });
  });
  loop.advance(9ms);
  EXPECT_EQ(log.events, (Events{"d5"}));
  loop.advance(11ms);
  EXPECT_EQ(log.events, (Events{"d5", "a10", "b10", "e10", "c20"}));
}

TEST(EventLoop, TimerSeesItsOwnDueTimeOnTheVirtualClock) {
  ManualEventLoop loop;
  const auto start = loop.now();
  std::vector<Duration> seen;
  // One advance() of eight days must stop the clock at each due time on the way, or both callbacks
  // would read the final time.
  loop.startTimer(250ms, [&] { seen.push_back(loop.now() - start); });
  loop.startTimer(7 * 24h, [&] { seen.push_back(loop.now() - start); });
  loop.advance(8 * 24h);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], 250ms);
  EXPECT_EQ(seen[1], 7 * 24h);
  EXPECT_EQ(loop.now() - start, 8 * 24h);
}

TEST(EventLoop, CancelledTimersNeverFire) {
  ManualEventLoop loop;
  Recorder log;
  auto a = loop.startTimer(10ms, [&] { log("a"); });
  loop.startTimer(5ms, [&] {
    log("b");
    loop.cancelTimer(a);
  });
  {
    // The Timer goes at the closing brace, before the clock moves, and its destructor cancels the
    // callback.
    Timer scoped = Timer::oneShot(1ms, [&] { log("scoped"); });
  }
  loop.advance(1s);
  EXPECT_EQ(log.events, (Events{"b"}));
  EXPECT_FALSE(loop.isTimerActive(a));
  loop.cancelTimer(a);  // already gone: ignored
  loop.cancelTimer(12345);
}

struct PeriodicCase {
  Duration period;
  Duration advanceBy;
  int steps;
  // Whole periods that fit in steps * advanceBy: ten steps of 49 ms make 490 ms, which holds nine
  // periods of 50 ms.
  int expectedFires;
};

class PeriodicTimer : public ::testing::TestWithParam<PeriodicCase> {};

TEST_P(PeriodicTimer, FiresOncePerPeriodAtFixedRate) {
  const auto c = GetParam();
  ManualEventLoop loop;
  const auto start = loop.now();
  std::vector<Duration> at;
  loop.startPeriodicTimer(c.period, [&] { at.push_back(loop.now() - start); });
  for (int i = 0; i < c.steps; ++i) loop.advance(c.advanceBy);
  ASSERT_EQ(static_cast<int>(at.size()), c.expectedFires);
  // The first tick comes one full period after the start, not at once, and later ones must not
  // drift however the time was cut into steps.
  for (size_t i = 0; i < at.size(); ++i) EXPECT_EQ(at[i], c.period * static_cast<int>(i + 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, PeriodicTimer,
                         ::testing::Values(PeriodicCase{15s, 1h, 1, 240},      // many periods in one advance
                                           PeriodicCase{15s, 1s, 60, 4},       // small steps
                                           PeriodicCase{50ms, 49ms, 10, 9},    // steps shorter than the period
                                           PeriodicCase{60s, 7 * 24h, 1, 10080}));

// Heartbeats and position clocks must not replay what a stalled loop missed:
// one late tick, then the schedule goes on from the current period.
TEST(EventLoop, PeriodicTimerSkipsTicksMissedWhileTheLoopStalled) {
  struct Case {
    std::string name;
    bool stallInsideTheTick;
    std::vector<Duration> expected;
  };
  // In the first case the tick due at 30 ms fires at 225 ms. Its successor would be 40 ms, so the
  // loop adds 10 ms * (185 / 10 + 1) = 190 ms and lands on 230 ms, back on the original schedule.
  for (const auto& c : std::vector<Case>{
           {"another callback stalls", false, {10ms, 20ms, 225ms, 230ms, 240ms}},
           // The tick itself takes 200 ms: it was re-armed for 30 ms before it ran.
           {"the tick stalls", true, {10ms, 20ms, 220ms, 230ms, 240ms}}}) {
    SCOPED_TRACE(c.name);
    ManualEventLoop loop;
    const auto start = loop.now();
    std::vector<Duration> at;
    loop.startPeriodicTimer(10ms, [&] {
      at.push_back(loop.now() - start);
      if (c.stallInsideTheTick && at.size() == 2) loop.stall(200ms);
    });
    if (!c.stallInsideTheTick) loop.startTimer(25ms, [&] { loop.stall(200ms); });
    loop.advance(245ms);
    EXPECT_EQ(at, c.expected);
  }
}

TEST(EventLoop, TimersAndPostsOutliveTheirLoopSafely) {
  // Declared outside the block so that it outlives the loop. It shares the LoopHandle, whose loop
  // pointer is cleared when the loop goes; that is how isActive() and postIfAlive() can tell.
  Timer survivor;
  std::shared_ptr<LoopHandle> handle;
  {
    ManualEventLoop loop;
    survivor = Timer::oneShot(1s, [] {});
    handle = loop.handle();
    EXPECT_TRUE(survivor.isActive());
    EXPECT_TRUE(EventLoop::postIfAlive(handle, [] {}));
  }
  EXPECT_FALSE(survivor.isActive());
  survivor.cancel();  // the loop is gone: nothing to do, no crash
  EXPECT_FALSE(EventLoop::postIfAlive(handle, [] {}));
}

TEST(EventLoop, PeriodicTimerCancelledFromItsOwnCallback) {
  ManualEventLoop loop;
  int fires = 0;
  TimerId id = 0;
  // The callback reads id by reference, as it is assigned only after the timer starts. A periodic
  // timer is re-armed under the same id before its callback runs, so cancelling here removes the
  // coming fourth tick.
  id = loop.startPeriodicTimer(1s, [&] {
    if (++fires == 3) loop.cancelTimer(id);
  });
  loop.advance(1min);
  EXPECT_EQ(fires, 3);
  // Internally a zero period marks a one-shot timer, so it is refused here.
  EXPECT_THROW(loop.startPeriodicTimer(0s, [] {}), ArgumentError);
}

TEST(EventLoop, ExceptionsInEntriesReachTheHandlerAndTheLoopGoesOn) {
  ManualEventLoop loop;
  UncaughtTrap trap;
  Recorder log;
  loop.post([] { throw std::runtime_error("task failed"); });
  loop.scheduleMicrotask([] { throw StateError("micro failed"); });
  loop.startTimer(1ms, [] { throw ArgumentError("timer failed"); });
  loop.post([&] { log("after"); });
  loop.advance(1ms);
  // The microtask was queued after the throwing task but runs first. "after" in the log shows that
  // the task behind the failed one still ran.
  EXPECT_EQ(trap.errors, (Events{"micro failed", "task failed", "timer failed"}));
  EXPECT_EQ(log.events, (Events{"after"}));
}

TEST(EventLoop, NestedEntryLeavesMicrotasksToTheOutermostEntry) {
  // A Qt signal emitted synchronously by app code re-enters through runEntry;
  // the outer entry must finish before any microtask runs.
  ManualEventLoop loop;
  Recorder log;
  // Queues its microtask first and expects it last: the nested runEntry returns with the outer
  // entry still open, so it must not drain the queue. name is captured by copy because the
  // argument is a temporary, gone by the time the callback runs.
  auto outer = [&](const std::string& name) {
    return [&, name] {
      loop.scheduleMicrotask([&, name] { log(name + " microtask"); });
      loop.runEntry([&, name] { log(name + " nested entry"); });
      log(name + " goes on");
    };
  };
  loop.post(outer("task"));
  loop.startTimer(1ms, outer("timer"));
  loop.advance(1ms);
  EXPECT_EQ(log.events, (Events{"task nested entry", "task goes on", "task microtask", "timer nested entry",
                                "timer goes on", "timer microtask"}));
}

TEST(EventLoop, WallClockFollowsVirtualTimeAndCanJump) {
  ManualEventLoop loop;
  const auto wall0 = loop.wallNow();
  EXPECT_EQ(wall0, ManualEventLoop::defaultWallStart());
  loop.advance(90s);
  EXPECT_EQ(loop.wallNow() - wall0, 90s);
  const auto mono = loop.now();
  // Only the wall clock jumps; now() must stay put, since timer due times are measured on it.
  loop.setWallTime(wall0 - 1h);  // the clock is set back
  EXPECT_EQ(loop.wallNow(), wall0 - 1h);
  EXPECT_EQ(loop.now(), mono);
  loop.advance(1s);
  EXPECT_EQ(loop.wallNow(), wall0 - 1h + 1s);
}

TEST(EventLoop, CurrentLoopIsPerThreadAndNested) {
  EXPECT_EQ(EventLoop::currentOrNull(), nullptr);
  EXPECT_THROW(EventLoop::current(), StateError);
  {
    ManualEventLoop outer;
    EXPECT_EQ(&EventLoop::current(), &outer);
    {
      // Each loop remembers the one that was current when it was built and restores it on
      // destruction, so nested loops have to go in reverse order. The current loop is
      // thread-local, hence the null on the new thread.
      ManualEventLoop inner;
      EXPECT_EQ(&EventLoop::current(), &inner);
      std::thread([] { EXPECT_EQ(EventLoop::currentOrNull(), nullptr); }).join();
    }
    EXPECT_EQ(&EventLoop::current(), &outer);
  }
  EXPECT_EQ(EventLoop::currentOrNull(), nullptr);
}

TEST(EventLoop, CrossThreadPostsUnderLoadKeepPerThreadOrder) {
  ManualEventLoop loop;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 20000;
  // Starts at -1 so that a thread's first post, i = 0, passes the i - 1 check. The vector and the
  // counter need no lock, as only tasks on the loop thread touch them. Nothing is expected about
  // the order between threads.
  std::vector<int> lastSeen(kThreads, -1);
  std::atomic<bool> outOfOrder{false};
  int received = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        loop.post([&, t, i] {
          EXPECT_TRUE(loop.isLoopThread());
          if (lastSeen[t] != i - 1) outOfOrder = true;
          lastSeen[t] = i;
          ++received;
        });
      }
    });
  }
  // The loop runs while the threads are still posting. EXPECT rather than ASSERT matters: an early
  // return on timeout would destroy joinable threads, which ends the process.
  EXPECT_TRUE(loop.runUntil([&] { return received == kThreads * kPerThread; }, 30s));
  for (auto& th : threads) th.join();
  loop.runUntilIdle();
  EXPECT_EQ(received, kThreads * kPerThread);
  EXPECT_FALSE(outOfOrder);
}

}  // namespace
}  // namespace yosk::async
