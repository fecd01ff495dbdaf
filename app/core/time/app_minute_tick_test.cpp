/*
 * Runs the minute tick on a virtual clock with a fake lifecycle and compares the logged pairs of
 * second and resumed flag. Each test first calls listen(), which builds the notifier and so starts
 * its period, then advances the loop or changes the lifecycle state. The returned subscription is
 * held in a local so that ticks keep reaching the log.
 */
#include "core/time/app_minute_tick.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/time/testing/fake_app_lifecycle.h"

namespace yosk::time {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::pair<long, bool>>;  // virtual second, resumed

class MinuteTickTest : public ::testing::Test {
 protected:
  // Listens from now; `log` gets each tick after the first state.
  di::ProviderSubscription listen() {
    return container->listen(appMinuteTickProvider,
                             [this](const std::optional<MinuteTick>&, const MinuteTick& tick) {
                               log.emplace_back(seconds(), tick.resumed);
                             });
  }
  long seconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(loop.now() - start).count();
  }
  MinuteTick state() { return container->read(appMinuteTickProvider); }

  // Member order matters: start reads the loop and container takes the lifecycle. Destruction runs
  // in reverse, so the container goes before both.
  async::ManualEventLoop loop;
  async::MonoTime start = loop.now();
  std::shared_ptr<testing::FakeAppLifecycle> lifecycle = std::make_shared<testing::FakeAppLifecycle>();
  std::unique_ptr<di::ProviderContainer> container = std::make_unique<di::ProviderContainer>(
      std::vector<di::Override>{appLifecycleProvider.overrideWithValue(lifecycle)});
  Log log;
};

TEST_F(MinuteTickTest, FirstValueIsResumedThenEverySixtySeconds) {
  auto sub = listen();
  EXPECT_TRUE(state().resumed);
  loop.advance(59s);
  EXPECT_TRUE(log.empty());
  loop.advance(1s);
  // A single 120 s step must still fire the timer twice, at 120 and at 180.
  loop.advance(120s);
  EXPECT_EQ(log, (Log{{60, false}, {120, false}, {180, false}}));
  EXPECT_FALSE(state().resumed);
}

TEST_F(MinuteTickTest, ResumeTicksAtOnceAndKeepsThePhase) {
  auto sub = listen();
  loop.advance(60s);
  lifecycle->set(AppLifecycleState::inactive);
  loop.advance(20s);
  lifecycle->set(AppLifecycleState::resumed);  // 20 s after the periodic tick
  EXPECT_TRUE(state().resumed);
  // Reaches second 120, where the periodic tick is still due; had the resume at 80 restarted the
  // period, it would come at 140.
  loop.advance(40s);
  lifecycle->set(AppLifecycleState::hidden);
  lifecycle->set(AppLifecycleState::resumed);
  lifecycle->set(AppLifecycleState::inactive);  // not a resume: nothing
  EXPECT_EQ(log, (Log{{60, false}, {80, true}, {120, false}, {120, true}}));
}

TEST_F(MinuteTickTest, TwoAlikeTicksBothReachListeners) {
  auto sub = listen();
  for (int i = 0; i < 2; ++i) {
    // The stream emits only on a change, so the state has to leave resumed before it can return to
    // it.
    lifecycle->set(AppLifecycleState::inactive);
    lifecycle->set(AppLifecycleState::resumed);
  }
  EXPECT_EQ(log, (Log{{0, true}, {0, true}}));
}

TEST_F(MinuteTickTest, RebuildRestartsThePeriodWithOneObserver) {
  auto sub = listen();
  loop.advance(30s);
  // The rebuild happens at second 30, which moves the next periodic tick from 60 to 90.
  container->invalidate(appMinuteTickProvider);
  EXPECT_TRUE(state().resumed);
  log.clear();  // the rebuild itself may be heard; only what follows counts
  // Advances to second 89, past the 60 at which the old timer would have fired.
  loop.advance(59s);
  EXPECT_TRUE(log.empty());  // the old period was cancelled
  loop.advance(1s);
  lifecycle->set(AppLifecycleState::inactive);
  lifecycle->set(AppLifecycleState::resumed);  // one observer: one tick
  EXPECT_EQ(log, (Log{{90, false}, {90, true}}));
}

TEST_F(MinuteTickTest, DisposeStopsEveryTick) {
  auto sub = listen();
  loop.advance(60s);
  container->dispose();
  // The teardown must drop the observer too, or the lifecycle would go on calling a disposed
  // notifier.
  EXPECT_FALSE(lifecycle->hasListener());
  // A surviving timer would add ten ticks here.
  loop.advance(600s);
  lifecycle->set(AppLifecycleState::inactive);
  lifecycle->set(AppLifecycleState::resumed);
  EXPECT_EQ(log, (Log{{60, false}}));
}

TEST_F(MinuteTickTest, WithoutALifecycleOnlyThePeriod) {
  // Without the fixture's override the lifecycle provider gives null, so build() makes no observer
  // and starts just the timer.
  container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{});
  auto sub = listen();
  loop.advance(120s);
  EXPECT_EQ(log, (Log{{60, false}, {120, false}}));
}

}  // namespace
}  // namespace yosk::time
