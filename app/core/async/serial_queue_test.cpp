/*
 * Runs queued operations on a virtual clock to show that the next one starts only when the one
 * before has finished, by value, error or synchronous throw. A last test shows how Generation
 * tokens drop an answer that a newer request has overtaken. Each test creates its loop first,
 * drives it, and only then reads futures with get().
 */
#include "core/async/serial_queue.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/async/generation.h"
#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"

namespace yosk::async {
namespace {

using namespace std::chrono_literals;
using testing::Recorder;
using testing::UncaughtTrap;
using Events = std::vector<std::string>;

TEST(SerialQueue, RunsOneAtATimeInCallOrderAndIsolatesFailures) {
  ManualEventLoop loop;
  UncaughtTrap trap;
  Recorder log;
  SerialQueue queue;
  auto step = [&](std::string name, Duration d, bool fail) {
    return queue.run([&, name, d, fail]() -> Future<std::string> {
      log("start " + name);
      return delay(d).then([&, name, fail]() -> std::string {
        log("end " + name);
        if (fail) throw StateError(name + " failed");
        return name;
      });
    });
  };
  // The delays shrink, so operations run side by side would end as c, b, a. Queued, they end at
  // 30, 40 and 41 ms.
  auto a = step("a", 30ms, false);
  auto b = step("b", 10ms, true);
  auto c = step("c", 1ms, false);
  EXPECT_FALSE(queue.isIdle());
  // Taken before anything runs, this tail covers all three operations. It completes without an
  // error although b fails.
  auto tail = queue.tail();
  loop.advance(1s);
  EXPECT_EQ(log.events, (Events{"start a", "end a", "start b", "end b", "start c", "end c"}));
  EXPECT_EQ(a.get(), "a");
  EXPECT_THROW(b.get(), StateError);
  EXPECT_EQ(c.get(), "c");
  EXPECT_TRUE(tail.isCompleted());
  EXPECT_FALSE(tail.hasError());
  EXPECT_TRUE(queue.isIdle());
  EXPECT_TRUE(trap.errors.empty());
}

TEST(SerialQueue, SynchronousThrowsAndUnawaitedErrors) {
  ManualEventLoop loop;
  UncaughtTrap trap;
  SerialQueue queue;
  auto thrown = queue.run([]() -> Future<int> { throw ArgumentError("sync"); });
  // The returned future is dropped at once, so nobody can handle this error and it must reach the
  // trap.
  queue.run([] { return Future<void>::error(FormatError("nobody awaits")); });
  auto plain = queue.run([] { return 7; });
  loop.runUntilIdle();
  EXPECT_THROW(thrown.get(), ArgumentError);
  EXPECT_EQ(plain.get(), 7);
  // The queue's own bookkeeping does not swallow an error nobody handled.
  EXPECT_EQ(trap.errors, (Events{"nobody awaits"}));
}

TEST(SerialQueue, OperationsMayOwnMoveOnlyState) {
  ManualEventLoop loop;
  SerialQueue queue;
  // The unique_ptr makes this lambda move-only, so the test compiles only while run() never copies
  // op.
  auto owned = queue.run([payload = std::make_unique<int>(5)] { return *payload * 2; });
  loop.runUntilIdle();
  EXPECT_EQ(owned.get(), 10);
}

TEST(SerialQueue, CoroutineLambdaCapturesLiveUntilItsFutureCompletes) {
  ManualEventLoop loop;
  SerialQueue queue;
  Promise<void> gate;
  // 64 characters exceed the inline buffer of the usual std::string implementations, so the text
  // lives on the heap and a capture that died early is more likely to show.
  const std::string name(64, 'q');
  // The lambda object is the coroutine's `this`: it must outlive the call.
  auto f = queue.run([name, gate]() -> Future<std::string> {
    co_await gate.future();
    co_return name + "!";
  });
  // Brings the coroutine to its wait on the gate, long after run() has returned.
  loop.runUntilIdle();
  gate.complete();
  loop.runUntilIdle();
  EXPECT_EQ(f.get(), name + "!");
}

TEST(Generation, DropsStaleAnswers) {
  ManualEventLoop loop;
  Generation generation;
  std::vector<int> applied;
  auto request = [&](int answer, Duration d) {
    const auto token = generation.next();
    detach(delay(d).then([&, token, answer] {
      if (generation.isCurrent(token)) applied.push_back(answer);
    }));
  };
  request(1, 50ms);  // slow, overtaken
  // Taking the second token makes the first stale: 2 is applied at 10 ms, and the answer 1 is
  // dropped at 50 ms.
  request(2, 10ms);
  loop.advance(1s);
  EXPECT_EQ(applied, (std::vector<int>{2}));
  const auto token = generation.current();
  generation.invalidate();
  EXPECT_FALSE(generation.isCurrent(token));
}

}  // namespace
}  // namespace yosk::async
