/*
 * Checks the token on a manual event loop, so a test decides when completions are processed and
 * can look at a drain between steps. Promises stand for unfinished work: completing them one at a
 * time shows what a drain is still waiting for.
 */
#include "features/reporting/health/domain/health_cancellation_token.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"

namespace yosk::health {
namespace {

TEST(HealthCancellationToken, HandlersRunOnceInOrderAndDisposedOnesNever) {
  async::ManualEventLoop loop;
  auto token = std::make_shared<HealthCancellationToken>();
  std::vector<int> calls;
  token->registerCancellationHandler(std::function<void()>([&] { calls.push_back(1); }));
  auto gone = token->registerCancellationHandler(std::function<void()>([&] { calls.push_back(2); }));
  token->registerCancellationHandler(std::function<void()>([&] { calls.push_back(3); }));
  gone.dispose();
  // The repeated dispose and the repeated cancel below must both have no effect.
  gone.dispose();
  token->cancel();
  token->cancel();
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));
  // Registered after cancel, so it runs inside the call and 4 appears without the loop turning.
  token->registerCancellationHandler(std::function<void()>([&] { calls.push_back(4); }));
  EXPECT_EQ(calls, (std::vector<int>{1, 3, 4}));
  EXPECT_TRUE(token->isCancelled());
  loop.runUntilIdle();
  EXPECT_TRUE(token->whenCancelled().isCompleted());
}

TEST(HealthCancellationToken, DrainWaitsForHandlersAndTrackedWorkAndAbsorbsTheirErrors) {
  async::ManualEventLoop loop;
  auto token = std::make_shared<HealthCancellationToken>();
  async::Promise<void> handlerWork;
  async::Promise<int> tracked;
  async::Promise<void> lateTracked;
  token->registerCancellationHandler(std::function<async::Future<void>()>([&] { return handlerWork.future(); }));
  // Throws inside cancel; drain must neither pass the error on nor stop waiting for the other
  // handler.
  token->registerCancellationHandler(std::function<void()>([] { throw std::runtime_error("handler broke"); }));
  auto kept = token->track(tracked.future());
  auto drained = token->drain();
  loop.runUntilIdle();
  EXPECT_FALSE(drained.isCompleted());
  // Tracked while the drain waits: the same drain awaits it.
  token->track(lateTracked.future()).ignore();
  tracked.completeError(std::runtime_error("op failed"));
  loop.runUntilIdle();
  EXPECT_FALSE(drained.isCompleted());
  lateTracked.complete();
  loop.runUntilIdle();
  EXPECT_FALSE(drained.isCompleted());
  // The last open piece of work. It ends in an error, which still lets the drain finish, and
  // finish without an error.
  handlerWork.completeError(std::runtime_error("cleanup failed"));
  loop.runUntilIdle();
  ASSERT_TRUE(drained.isCompleted());
  EXPECT_FALSE(drained.hasError());
  EXPECT_TRUE(kept.hasError());  // the caller still sees its own error
}

TEST(HealthCancellationToken, DrainProbesWaitsWithoutCancelling) {
  async::ManualEventLoop loop;
  auto token = std::make_shared<HealthCancellationToken>();
  async::Promise<int> probe;
  token->trackProbe(probe.future()).ignore();
  auto drained = token->drainProbes();
  loop.runUntilIdle();
  EXPECT_FALSE(drained.isCompleted());
  // Unlike drain, waiting for probes must leave the token uncancelled so the run can go on.
  EXPECT_FALSE(token->isCancelled());
  probe.complete(1);
  loop.runUntilIdle();
  EXPECT_TRUE(drained.isCompleted());
}

}  // namespace
}  // namespace yosk::health
