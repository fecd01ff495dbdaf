/*
 * Checks the round trip of a job from the loop to a pool thread and back, for values, exceptions,
 * void results and move-only types. Each test creates its loop before calling run(), which takes
 * the current loop's handle.
 */
#include "core/async/worker.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "core/async/manual_event_loop.h"

namespace yosk::async {
namespace {

using namespace std::chrono_literals;

TEST(Worker, RunsOffTheLoopAndDeliversOnIt) {
  ManualEventLoop loop;
  const auto loopThread = std::this_thread::get_id();
  std::vector<Future<int>> jobs;
  for (int i = 0; i < 64; ++i) {
    jobs.push_back(Worker::run([i, loopThread] {
      EXPECT_NE(std::this_thread::get_id(), loopThread);
      return i * i;
    }));
  }
  auto all = Future<int>::all(jobs);
  std::thread::id continuationThread;
  auto checked = all.then([&](const std::vector<int>& v) {
    continuationThread = std::this_thread::get_id();
    return v.back();
  });
  // Jobs end on real threads, so the loop runs until a condition holds, for ten seconds at most.
  ASSERT_TRUE(loop.runUntil([&] { return checked.isCompleted(); }, 10s));
  // The last job pushed has i = 63, so this relies on all() keeping input order, not completion
  // order.
  EXPECT_EQ(checked.get(), 63 * 63);
  EXPECT_EQ(continuationThread, loopThread);
  EXPECT_GE(Worker::threadCount(), 2u);
}

TEST(Worker, ExceptionsTravelBackToTheLoop) {
  ManualEventLoop loop;
  auto failing = Worker::run([]() -> int { throw std::runtime_error("zip failed"); });
  auto voidJob = Worker::run([] {});
  ASSERT_TRUE(loop.runUntil([&] { return failing.isCompleted() && voidJob.isCompleted(); }, 10s));
  EXPECT_THROW(failing.get(), std::runtime_error);
  EXPECT_NO_THROW(voidJob.get());
}

TEST(Worker, JobsMayOwnMoveOnlyState) {
  ManualEventLoop loop;
  // std::function needs a copyable callable, so this closure is accepted only because runElsewhere
  // holds it through a shared_ptr.
  auto job = Worker::run([data = std::make_unique<int>(21)] { return std::make_unique<int>(*data * 2); });
  ASSERT_TRUE(loop.runUntil([&] { return job.isCompleted(); }, 10s));
  EXPECT_EQ(*job.get(), 42);
}

}  // namespace
}  // namespace yosk::async
