/*
 * Pins down how futures, promises and coroutines behave on a loop with virtual time: when
 * continuations run, how errors travel, and what becomes of work that is dropped. A typical test
 * builds a chain, completes its promise and then calls runUntilIdle or advance, because completing
 * only queues the continuations. The fixture shares one loop, one trap that collects errors nobody
 * handled, and one log whose order is compared with the expected events. Checks made before the
 * loop runs show that a result is still pending.
 */
#include "core/async/future.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/async/manual_event_loop.h"
#include "core/async/once_future.h"
#include "core/async/testing/recorder.h"

namespace yosk::async {
namespace {

using namespace std::chrono_literals;
using testing::Recorder;
using testing::UncaughtTrap;
using Events = std::vector<std::string>;

class FutureTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the loop outlives the trap and the log, while the
  // locals of a test body are gone before all three.
  ManualEventLoop loop;
  UncaughtTrap trap;
  Recorder log;
};

TEST_F(FutureTest, ContinuationsRunAsMicrotasksNeverInsideComplete) {
  Promise<int> p;
  p.future().then([&](int v) { log("then " + std::to_string(v)); });
  p.complete(7);
  log("after complete");
  // `then` on a completed future is not synchronous either.
  Future<int>::value(1).then([&](int) { log("ready then"); });
  log("after ready then");
  loop.runUntilIdle();
  EXPECT_EQ(log.events, (Events{"after complete", "after ready then", "then 7", "ready then"}));
}

TEST_F(FutureTest, ContinuationOrderFollowsRegistrationThenChainDepth) {
  Promise<void> p;
  auto f = p.future();
  // "a2" hangs on the future returned by the first `then`, which completes only once "a" has run.
  // By that time "b" is already queued, so the order is a, b, a2 although "a2" was registered
  // before "b".
  f.then([&] { log("a"); }).then([&] { log("a2"); });
  f.then([&] { log("b"); });
  loop.scheduleMicrotask([&] { log("queued earlier"); });
  p.complete();
  // Even a timer of 0ms comes last, since runUntilIdle drains the microtasks before it fires a due
  // timer.
  loop.startTimer(0ms, [&] { log("timer"); });
  loop.runUntilIdle();
  EXPECT_EQ(log.events, (Events{"queued earlier", "a", "b", "a2", "timer"}));
}

TEST_F(FutureTest, ThenFlattensFuturesAndPropagatesErrors) {
  Promise<int> inner;
  // The first callback returns a future, yet the next one receives a plain int: 2 waits for the
  // inner 21, gives 42 and ends as "42". Until `inner` completes, the whole chain stays pending.
  auto chained = Future<int>::value(2)
                     .then([&](int v) { return inner.future().then([v](int w) { return v * w; }); })
                     .then([](int v) { return std::to_string(v); });
  loop.runUntilIdle();
  EXPECT_FALSE(chained.isCompleted());
  inner.complete(21);
  loop.runUntilIdle();
  EXPECT_EQ(chained.get(), "42");

  // The throw becomes the error of the returned future and passes over the next `then`, so
  // "skipped" is never logged. A result of -2 would mean that the exception lost its type on the
  // way.
  auto failed = Future<int>::value(1)
                    .then([](int) -> int { throw ArgumentError("bad"); })
                    .then([&](int) { log("skipped"); return 0; })
                    .catchError([](std::exception_ptr e) { return isError<ArgumentError>(e) ? -1 : -2; });
  loop.runUntilIdle();
  EXPECT_EQ(failed.get(), -1);
  EXPECT_TRUE(log.events.empty());
  EXPECT_TRUE(trap.errors.empty());
}

TEST_F(FutureTest, WhenCompleteRunsOnBothPathsAndKeepsTheResult) {
  auto ok = Future<int>::value(5).whenComplete([&] { log("cleanup ok"); });
  auto bad = Future<int>::error(StateError("boom")).whenComplete([&] { log("cleanup bad"); });
  // A cleanup may itself be asynchronous. If it succeeds, the original value or error comes
  // through; if it fails, its error replaces the value 5.
  auto cleanupFails = Future<int>::value(5).whenComplete([]() -> Future<void> {
    return Future<void>::error(FormatError("cleanup failed"));
  });
  loop.runUntilIdle();
  EXPECT_EQ(ok.get(), 5);
  EXPECT_THROW(bad.get(), StateError);
  EXPECT_THROW(cleanupFails.get(), FormatError);
  EXPECT_EQ(log.events, (Events{"cleanup ok", "cleanup bad"}));
}

// The promise is taken by value, and copies share one state: completing the caller's `p` with 41
// resumes this body, which returns 42.
Future<int> leaf(Promise<int> p) { co_return co_await p.future() + 1; }

// The gate is a by-value parameter, so it lives in the coroutine frame across the suspension. The
// exception is thrown after the resume, when the original caller is long gone, and surfaces at the
// `co_await` in the awaiting coroutine.
Future<int> throwsAfterAwait(Future<void> gate) {
  co_await gate;
  throw FormatError("parse failed");
}

Future<std::string> awaiter(Future<void> gate) {
  try {
    co_await throwsAfterAwait(gate);
    co_return "no error";
  } catch (const FormatError& e) {
    co_return std::string("caught: ") + e.what();
  }
}

TEST_F(FutureTest, CoroutinesAwaitAndPropagateExceptionsToTheirAwaiter) {
  Promise<int> p;
  auto r = leaf(p);
  loop.runUntilIdle();
  EXPECT_FALSE(r.isCompleted());
  p.complete(41);
  loop.runUntilIdle();
  EXPECT_EQ(r.get(), 42);

  Promise<void> gate;
  auto caught = awaiter(gate.future());
  gate.complete();
  loop.runUntilIdle();
  EXPECT_EQ(caught.get(), "caught: parse failed");
  EXPECT_TRUE(trap.errors.empty());
}

// `log` is kept in the frame as a bare reference, so the recorder must outlive the coroutine.
Future<void> eagerUntilFirstAwait(Recorder& log, Future<void> gate) {
  log("body start");
  co_await gate;
  log("resumed");
}

TEST_F(FutureTest, CoroutineRunsEagerlyAndResumesInAMicrotask) {
  // The gate is already complete, yet `co_await` still gives way to the caller: "returned" is
  // logged before "resumed".
  auto f = eagerUntilFirstAwait(log, Future<void>::value());
  log("returned");
  loop.runUntilIdle();
  EXPECT_EQ(log.events, (Events{"body start", "returned", "resumed"}));
  EXPECT_TRUE(f.isCompleted());
}

using Owned = std::unique_ptr<int>;

Future<int> unwrapOwned(Future<Owned> f) {
  // A unique_ptr cannot be copied, so this compiles only if awaiting moves the value out of the
  // future.
  Owned v = co_await f;
  co_return *v;
}

TEST_F(FutureTest, MoveOnlyValuesAndContinuations) {
  auto awaited = unwrapOwned(Future<Owned>::value(std::make_unique<int>(1)));
  auto flattened = Future<int>::value(2).then([](int v) { return Future<Owned>::value(std::make_unique<int>(v)); });
  auto recovered = Future<Owned>::error(ArgumentError("bad")).catchError([](std::exception_ptr) {
    return std::make_unique<int>(3);
  });
  // The value has to pass through two wrapping stages, timeout and whenComplete, without a copy
  // being made at either.
  auto timed = Future<Owned>::value(std::make_unique<int>(4)).timeout(1s).whenComplete([] {});
  std::vector<Future<Owned>> parts;
  parts.push_back(Future<Owned>::value(std::make_unique<int>(5)));
  auto gathered = Future<Owned>::all(std::move(parts));
  // A continuation may own a move-only capture.
  auto scaled = Future<int>::value(6).then([factor = std::make_unique<int>(10)](int v) { return v * *factor; });
  loop.runUntilIdle();
  EXPECT_EQ(awaited.get(), 1);
  EXPECT_EQ(*flattened.get(), 2);
  EXPECT_EQ(*recovered.get(), 3);
  EXPECT_EQ(*timed.get(), 4);
  EXPECT_EQ(*gathered.get().at(0), 5);
  EXPECT_EQ(scaled.get(), 60);
}

// Does without the fixture because the loop must die in the middle of the test. `trap` and `ran`
// outlive it, since releasing queued work could still touch them.
TEST(FutureTeardown, WorkPendingWhenTheLoopGoesIsReleasedSafely) {
  UncaughtTrap trap;
  auto loop = std::make_unique<ManualEventLoop>();
  int ran = 0;
  {
    // A queued continuation owns a promise that others wait on.
    Promise<int> source;
    Promise<int> relay;
    relay.completeFrom(source.future());
    relay.future().then([&](int) { ++ran; });
    // This only queues the relay's work. The loop never runs, and the end of the block drops the
    // local promises, so the queue is what keeps the pending work until `loop.reset()` destroys
    // it; `ran` must stay 0.
    source.complete(1);
    // A pending timer owns a promise that others wait on.
    delay(1s).then([&] { ++ran; });
  }
  loop.reset();
  EXPECT_EQ(ran, 0);
}

TEST_F(FutureTest, TimeoutFailsOnTheVirtualClockWhileTheWorkGoesOn) {
  Promise<int> slow;
  auto timed = slow.future().timeout(30s);
  // 29s stops one second short. The next 1s lands exactly on the 30s limit, which counts as
  // reached because advanceTo fires timers whose due time equals the target.
  loop.advance(29s);
  EXPECT_FALSE(timed.isCompleted());
  loop.advance(1s);
  ASSERT_TRUE(timed.isCompleted());
  EXPECT_THROW(timed.get(), TimeoutError);
  // The late result, even an error, is dropped silently.
  slow.completeError(StateError("late"));
  loop.runUntilIdle();
  EXPECT_TRUE(trap.errors.empty());

  Promise<int> fast;
  auto inTime = fast.future().timeout(30s);
  loop.advance(1s);
  fast.complete(3);
  // advance runs what is already queued before it moves the clock, so 3 arrives one second into
  // the wait. The minute then passes the 30s limit, which must not replace the result.
  loop.advance(1min);
  EXPECT_EQ(inTime.get(), 3);
}

TEST_F(FutureTest, UnhandledErrorsReachTheHandlerOnce) {
  {
    auto dropped = Future<int>::error(StateError("dropped"));
    Promise<int> p;
    p.future().then([](int v) { return v; });  // chain without a handler
    p.completeError(ArgumentError("chained"));
    detach(Future<void>::error(FormatError("detached")));
    auto handled = Future<int>::error(StateError("handled")).catchError([](std::exception_ptr) { return 0; });
    // The loop runs once while the futures still exist and again after the block has destroyed
    // them, so a second report of the same error would show up as an extra entry.
    loop.runUntilIdle();
  }
  loop.runUntilIdle();
  // Sorted because the order of the reports is not part of what is tested. "handled" must be
  // absent, and "chained" must appear once although its error passed through two futures.
  std::sort(trap.errors.begin(), trap.errors.end());
  EXPECT_EQ(trap.errors, (Events{"chained", "detached", "dropped"}));
}

TEST_F(FutureTest, DroppedPromiseReleasesItsAwaiterWithoutNoise) {
  // The optional lets the test destroy the promise at a chosen moment while the future lives on;
  // the waiting side then gets a BrokenPromiseError, mapped to -1.
  std::optional<Promise<int>> p(std::in_place);
  auto f = p->future().catchError([](std::exception_ptr e) { return isError<BrokenPromiseError>(e) ? -1 : 0; });
  p.reset();
  loop.runUntilIdle();
  EXPECT_EQ(f.get(), -1);
  { Promise<int> unused; }
  loop.runUntilIdle();
  EXPECT_TRUE(trap.errors.empty());
}

Future<void> awaitReply(Future<int> reply, bool& released) {
  // Lives in the coroutine frame, so its destructor runs however the body ends, and `released`
  // tells that the frame let go of its locals. The flag is held by reference and must outlive the
  // coroutine.
  struct Mark {
    bool& released;
    ~Mark() { released = true; }
  } mark{released};
  co_await reply;
}

// Teardown drops the promises a pending coroutine waits on: that releases the
// coroutine, and is no crash to report, detached or not.
TEST_F(FutureTest, CoroutineReleasedByADroppedPromiseIsNotReported) {
  for (const bool detached : {true, false}) {
    SCOPED_TRACE(detached ? "detached" : "future dropped");
    auto reply = std::make_unique<Promise<int>>();
    bool released = false;
    {
      auto waiting = awaitReply(reply->future(), released);
      // The block drops the local future in both rounds, so the rounds differ only in whether the
      // coroutine was detached first.
      if (detached) detach(waiting);
    }
    loop.runUntilIdle();
    reply.reset();
    loop.runUntilIdle();
    EXPECT_TRUE(released);
    EXPECT_TRUE(trap.errors.empty());
  }
}

TEST_F(FutureTest, OnCompleteAndIgnoreCountAsHandlingTheError) {
  Promise<int> ok, failed;
  ok.future().onComplete([&](const Future<int>& f) { log("ok " + std::to_string(f.get())); });
  // The callback receives the completed future itself rather than a value, so one callback can
  // serve success and failure alike.
  failed.future().onComplete([&](const Future<int>& f) { log(UncaughtTrap::message(f.errorPtr())); });
  ok.complete(4);
  failed.completeError(StateError("failed"));
  log("completed");
  Future<int>::error(StateError("ignored")).ignore();
  loop.runUntilIdle();
  EXPECT_EQ(log.events, (Events{"completed", "ok 4", "failed"}));
  EXPECT_TRUE(trap.errors.empty());
}

TEST_F(FutureTest, FutureOfCatchesThrowsAndKeepsACoroutineLambdaAlive) {
  auto thrown = futureOf([]() -> int { throw FormatError("thrown"); });
  auto plain = futureOf([] { return 2; });
  Promise<int> gate;
  // Captures of a coroutine lambda live in the closure object, not in the coroutine frame. This
  // closure is a temporary, and `suffix` is read after the resume, so futureOf has to keep the
  // closure until the coroutine ends.
  auto coroutine = futureOf([gate, suffix = std::string(" later")]() -> Future<std::string> {
    const int v = co_await gate.future();
    co_return std::to_string(v) + suffix;
  });
  gate.complete(3);
  loop.runUntilIdle();
  EXPECT_THROW(thrown.get(), FormatError);
  EXPECT_EQ(plain.get(), 2);
  EXPECT_EQ(coroutine.get(), "3 later");
}

TEST_F(FutureTest, AllWaitsForEveryFutureAndKeepsOrder) {
  Promise<int> a, b, c;
  auto all = Future<int>::all({a.future(), b.future(), c.future()});
  // Completed in the order c, a, b, while the result follows the order of the input: 1, 2, 3.
  c.complete(3);
  a.complete(1);
  loop.runUntilIdle();
  EXPECT_FALSE(all.isCompleted());
  b.complete(2);
  loop.runUntilIdle();
  EXPECT_EQ(all.get(), (std::vector<int>{1, 2, 3}));

  Promise<void> x, y;
  auto failing = Future<void>::all({x.future(), y.future()});
  // "First" means first in time, not in position: y is second in the list but fails earlier, so
  // its error wins. It is delivered only after x has finished too.
  y.completeError(StateError("first"));
  loop.runUntilIdle();
  EXPECT_FALSE(failing.isCompleted());  // still waiting for x
  x.completeError(StateError("second"));
  loop.runUntilIdle();
  try {
    failing.get();
    FAIL();
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  // With nothing to wait for, the result is complete at once, without running the loop.
  EXPECT_TRUE(Future<int>::all({}).isCompleted());
  EXPECT_TRUE(trap.errors.empty());
}

TEST_F(FutureTest, AnyTakesTheFirstCompletion) {
  Promise<int> a, b;
  auto any = Future<int>::any({a.future(), b.future()});
  b.complete(2);
  // The losing error arrives after `b` has won, and it must neither change the result nor reach
  // the trap.
  a.completeError(StateError("later"));
  loop.runUntilIdle();
  EXPECT_EQ(any.get(), 2);
  EXPECT_THROW(Future<int>::any({}).get(), ArgumentError);
  EXPECT_TRUE(trap.errors.empty());
}

TEST_F(FutureTest, CompletingTwiceIsAStateError) {
  Promise<int> p;
  p.complete(1);
  EXPECT_THROW(p.complete(2), StateError);
  // The temporary promise lives until the end of the full expression, so this reads a future that
  // is still pending, not one whose promise was dropped.
  EXPECT_THROW(Promise<int>().future().get(), StateError);
}

TEST_F(FutureTest, DelayCompletesAfterItsDuration) {
  auto d = delay(25s);
  loop.advance(24s);
  EXPECT_FALSE(d.isCompleted());
  loop.advance(1s);
  EXPECT_TRUE(d.isCompleted());
}

TEST_F(FutureTest, CoroutineLambdaContinuationsKeepTheirCaptures) {
  Promise<void> gate;
  // 64 characters exceed the inline buffer of common std::string implementations, so the captured
  // text owns heap memory. A body resumed after its closure was destroyed would read freed memory.
  const std::string text(64, 'c');
  auto viaThen = Future<int>::value(1).then([text, gate](int v) -> Future<std::string> {
    co_await gate.future();
    co_return text + std::to_string(v);
  });
  auto viaCatch = Future<std::string>::error(StateError("x")).catchError(
      [text, gate](std::exception_ptr) -> Future<std::string> {
        co_await gate.future();
        co_return text;
      });
  OnceFuture<std::string> once;
  auto viaOnce = once.run([text, gate]() -> Future<std::string> {
    co_await gate.future();
    co_return text;
  });
  // Lets the bodies start and suspend on the gate before it opens, so their captures are used only
  // after a real suspension.
  loop.runUntilIdle();
  gate.complete();
  loop.runUntilIdle();
  EXPECT_EQ(viaThen.get(), text + "1");
  EXPECT_EQ(viaCatch.get(), text);
  EXPECT_EQ(viaOnce.get(), text);
}

TEST_F(FutureTest, OnceFutureGivesEveryCallerTheFirstCallsFuture) {
  OnceFuture<int> once;
  int runs = 0;
  Promise<int> p;
  auto first = once.run([&] { ++runs; return p.future(); });
  // The second operation is never called, so `runs` stays at 1 and 99 appears nowhere; both
  // callers see the 1 that `p` delivers later.
  auto second = once.run([&] { ++runs; return Future<int>::value(99); });
  p.complete(1);
  loop.runUntilIdle();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(first.get(), 1);
  EXPECT_EQ(second.get(), 1);

  OnceFuture<void> throwing;
  // OnceFuture stores its future before calling the operation, so a synchronous throw becomes that
  // future's error. The next run returns the same failure instead of trying its own operation.
  auto failed = throwing.run([]() -> Future<void> { throw StateError("sync throw"); });
  EXPECT_THROW(throwing.run([] { return Future<void>::value(); }).get(), StateError);
  EXPECT_TRUE(failed.hasError());
}

}  // namespace
}  // namespace yosk::async
