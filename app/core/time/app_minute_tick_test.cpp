#include "core/time/app_minute_tick.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/time/testing/fake_app_lifecycle.h"

namespace yosk::time {
namespace {

using namespace std::chrono_literals;
using async::ManualEventLoop;

// Records each tick as the virtual second it came at and its kind.
struct TickLog {
  ManualEventLoop& loop;
  async::MonoTime start = loop.now();
  std::vector<std::pair<long, bool>> ticks;
  async::Subscription sub;
  explicit TickLog(ManualEventLoop& l, AppMinuteTick& tick) : loop(l) {
    sub = tick.ticks().listen([this](const MinuteTick& t) {
      ticks.emplace_back(std::chrono::duration_cast<std::chrono::seconds>(loop.now() - start).count(),
                         t.resumed);
    });
  }
};

class MinuteTickTest : public ::testing::Test {
 protected:
  ManualEventLoop loop;
  testing::FakeAppLifecycle lifecycle;
};

TEST_F(MinuteTickTest, FirstValueIsResumedThenEverySixtySeconds) {
  AppMinuteTick tick(&lifecycle);
  TickLog log(loop, tick);
  EXPECT_TRUE(tick.state().resumed);
  loop.advance(59s);
  EXPECT_TRUE(log.ticks.empty());
  loop.advance(1s);
  loop.advance(120s);
  const std::vector<std::pair<long, bool>> want{{60, false}, {120, false}, {180, false}};
  EXPECT_EQ(log.ticks, want);
  EXPECT_FALSE(tick.state().resumed);
}

TEST_F(MinuteTickTest, ResumeTicksAtOnceAndKeepsThePhase) {
  AppMinuteTick tick(&lifecycle);
  TickLog log(loop, tick);
  loop.advance(60s);
  lifecycle.set(AppLifecycleState::inactive);
  loop.advance(20s);
  lifecycle.set(AppLifecycleState::resumed);  // 20 s after the periodic tick
  EXPECT_TRUE(tick.state().resumed);
  loop.advance(40s);
  lifecycle.set(AppLifecycleState::hidden);
  lifecycle.set(AppLifecycleState::resumed);
  lifecycle.set(AppLifecycleState::inactive);  // not a resume: nothing
  const std::vector<std::pair<long, bool>> want{{60, false}, {80, true}, {120, false}, {120, true}};
  EXPECT_EQ(log.ticks, want);
}

TEST_F(MinuteTickTest, TwoAlikeTicksBothReachListeners) {
  AppMinuteTick tick(&lifecycle);
  TickLog log(loop, tick);
  for (int i = 0; i < 2; ++i) {
    lifecycle.set(AppLifecycleState::inactive);
    lifecycle.set(AppLifecycleState::resumed);
  }
  EXPECT_EQ(log.ticks.size(), 2u);
}

TEST_F(MinuteTickTest, RebuildRestartsThePeriodWithOneObserver) {
  AppMinuteTick tick(&lifecycle);
  TickLog log(loop, tick);
  loop.advance(30s);
  tick.build();
  EXPECT_TRUE(tick.state().resumed);
  loop.advance(59s);
  EXPECT_TRUE(log.ticks.empty());  // the old period was cancelled
  loop.advance(1s);
  lifecycle.set(AppLifecycleState::inactive);
  lifecycle.set(AppLifecycleState::resumed);  // one observer: one tick
  const std::vector<std::pair<long, bool>> want{{90, false}, {90, true}};
  EXPECT_EQ(log.ticks, want);
}

TEST_F(MinuteTickTest, DisposeStopsEveryTick) {
  AppMinuteTick tick(&lifecycle);
  TickLog log(loop, tick);
  loop.advance(60s);
  tick.dispose();
  EXPECT_FALSE(lifecycle.hasListener());
  loop.advance(600s);
  lifecycle.set(AppLifecycleState::inactive);
  lifecycle.set(AppLifecycleState::resumed);
  tick.build();  // no revival after disposal
  loop.advance(600s);
  EXPECT_EQ(log.ticks.size(), 1u);
}

TEST_F(MinuteTickTest, WithoutALifecycleOnlyThePeriod) {
  AppMinuteTick tick(nullptr);
  TickLog log(loop, tick);
  loop.advance(120s);
  EXPECT_EQ(log.ticks.size(), 2u);
}

}  // namespace
}  // namespace yosk::time
