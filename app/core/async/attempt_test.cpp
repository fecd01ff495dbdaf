/*
 * Runs coroutines that await attempt(...) on a hand-driven loop and compares the order of logged
 * steps. Completing a promise only queues microtasks, so each test completes what it needs and
 * then calls runUntilIdle() before it looks at the log or the result.
 */
#include "core/async/attempt.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"

namespace yosk::async {
namespace {

using testing::Recorder;
using testing::UncaughtTrap;
using Events = std::vector<std::string>;

// The loop must exist before a test body makes a promise or calls a coroutine, because a future's
// state binds to EventLoop::current() when it is built.
class AttemptTest : public ::testing::Test {
 protected:
  ManualEventLoop loop;
  UncaughtTrap trap;
  Recorder log;
};

// The shape it exists for: a failure is cleaned up with an await, then the
// caller sees the original error.
Future<int> loadWithCleanup(Future<int> load, Future<void> cleanup, Recorder& log) {
  auto loading = attempt(load);
  auto loaded = co_await loading;
  if (loaded.failed()) {
    log("cleaning up after " + UncaughtTrap::message(loaded.error()));
    co_await cleanup;
    log("cleaned up");
    // Leaves the coroutine by exception, which completes the returned future with the load's own
    // error; the line below runs only for a loaded value.
    loaded.rethrowIfFailed();
  }
  co_return loaded.value() * 2;
}

TEST_F(AttemptTest, FailureIsCleanedUpWithAnAwaitThenRethrown) {
  Promise<int> load;
  Promise<void> cleanup;
  auto result = loadWithCleanup(load.future(), cleanup.future(), log);
  load.completeError(StateError("load failed"));
  loop.runUntilIdle();
  // The cleanup promise is still pending, so the coroutine is parked between its two log lines.
  EXPECT_EQ(log.events, (Events{"cleaning up after load failed"}));
  cleanup.complete();
  loop.runUntilIdle();
  EXPECT_EQ(log.events, (Events{"cleaning up after load failed", "cleaned up"}));
  EXPECT_THROW(result.get(), StateError);

  Promise<int> fine;
  auto doubled = loadWithCleanup(fine.future(), Future<void>::value(), log);
  fine.complete(21);
  loop.runUntilIdle();
  EXPECT_EQ(doubled.get(), 42);
  EXPECT_TRUE(trap.errors.empty());
}

// Work that throws before handing its future over gives its outcome without
// a suspension, as a catch block would; awaited work resumes in a microtask.
TEST_F(AttemptTest, ThrowBeforeTheFutureIsSeenAtOnce) {
  struct Case {
    std::string name;
    bool throwsAtOnce;
    Events expected;
  };
  // Future::error is already completed, yet awaiting it still costs a microtask, so "returned"
  // comes first in the second case.
  for (const auto& c : std::vector<Case>{{"throws at once", true, {"outcome failed", "returned"}},
                                         {"fails later", false, {"returned", "outcome failed"}}}) {
    SCOPED_TRACE(c.name);
    log.events.clear();
    auto run = [&]() -> Future<void> {
      auto working = attempt([&]() -> Future<int> {
        if (c.throwsAtOnce) throw FormatError("at once");
        return Future<int>::error(FormatError("later"));
      });
      auto worked = co_await working;
      log(worked.failed() ? "outcome failed" : "outcome ok");
    };
    auto done = run();
    log("returned");
    loop.runUntilIdle();
    EXPECT_EQ(log.events, c.expected);
  }
}

TEST_F(AttemptTest, LambdaCoroutineKeepsItsCapturesAndMoveOnlyValuesPass) {
  Promise<void> gate;
  auto run = [&]() -> Future<std::unique_ptr<int>> {
    // The unique_ptr makes this lambda move-only, and *base is read after the gate opens, when the
    // temporary lambda is gone unless attempt kept it: 40 + 2 gives 42.
    auto working = attempt([gate, base = std::make_unique<int>(40)]() -> Future<std::unique_ptr<int>> {
      co_await gate.future();
      co_return std::make_unique<int>(*base + 2);
    });
    auto worked = co_await working;
    co_return std::move(worked.value());
  };
  auto result = run();
  gate.complete();
  loop.runUntilIdle();
  EXPECT_EQ(*result.get(), 42);
}

}  // namespace
}  // namespace yosk::async
