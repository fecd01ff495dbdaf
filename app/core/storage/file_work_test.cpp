/*
 * Checks the order, isolation and shutdown of file jobs. A FileGate holds a job on the worker
 * thread while the test turns a ManualEventLoop by hand, so "the disk is slow" is a fixed state
 * and not a matter of timing.
 */
#include "core/storage/file_work.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/storage/file_system_error.h"
#include "core/storage/testing/file_gate.h"

namespace yosk::storage {
namespace {

using namespace std::chrono_literals;
using testing::FileGate;

TEST(SerialFileWorkerTest, TheLoopKeepsRunningWhileAJobIsHeld) {
  async::ManualEventLoop loop;
  SerialFileWorker worker;
  FileGate gate;
  std::atomic<bool> jobReturned = false;
  std::thread::id jobThread;
  auto held = worker.run([&] {
    jobThread = std::this_thread::get_id();
    gate.pass();
    jobReturned = true;
    return 7;
  });
  // Makes sure that the job is really inside the gate; otherwise the checks below might pass
  // merely because it had not started.
  gate.waitForArrivals(1);

  // A crossfade's 50 ms steps and other tasks go on while the disk is slow.
  int steps = 0;
  auto fade = async::Timer::periodic(50ms, [&] { ++steps; });
  bool posted = false;
  loop.post([&] { posted = true; });
  loop.advance(4s);
  // The loop's time is advanced by hand: 4000 ms in steps of 50 ms gives 80 calls.
  EXPECT_EQ(steps, 80);
  EXPECT_TRUE(posted);
  EXPECT_FALSE(held.isCompleted());

  gate.open();
  // Opening the gate is not enough: the result is delivered on this loop, so the loop must turn
  // before the future completes.
  ASSERT_TRUE(loop.runUntil([&] { return held.isCompleted(); }));
  EXPECT_TRUE(jobReturned);
  EXPECT_NE(jobThread, std::this_thread::get_id());
  EXPECT_EQ(held.get(), 7);
}

TEST(SerialFileWorkerTest, JobsRunOneAtATimeInSubmissionOrderAndResultsArriveInThatOrder) {
  async::ManualEventLoop loop;
  SerialFileWorker worker;
  FileGate gate;
  std::vector<int> ran;  // written by the worker only
  std::vector<int> delivered;
  std::vector<async::Future<void>> done;
  done.push_back(worker.run([&] {
    gate.pass();
    ran.push_back(0);
  }));
  for (int i = 1; i < 6; ++i) {
    done.push_back(worker.run([&ran, i] { ran.push_back(i); }));
  }
  // Each callback records its own index, which shows the order of delivery separately from the
  // order of execution in ran.
  for (int i = 0; i < 6; ++i) done[i].whenComplete([&delivered, i] { delivered.push_back(i); });
  gate.waitForArrivals(1);
  loop.runUntilIdle();
  // The first holds the rest back: none overtakes it.
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(gate.arrivals(), 1);
  gate.open();
  ASSERT_TRUE(loop.runUntil([&] { return delivered.size() == 6; }));
  // ran has no lock. It is read only after all six results have arrived, when the worker has no
  // push_back left to do.
  EXPECT_THAT(ran, ::testing::ElementsAre(0, 1, 2, 3, 4, 5));
  EXPECT_THAT(delivered, ::testing::ElementsAre(0, 1, 2, 3, 4, 5));
}

TEST(SerialFileWorkerTest, AFailedJobFailsItsCallerOnlyAndTheNextStillRuns) {
  async::ManualEventLoop loop;
  SerialFileWorker worker;
  // The return type is spelled out because a lambda that only throws would be deduced as void, and
  // the future would then carry no int.
  auto failing = worker.run([]() -> int { throw FileSystemError("fsync", "/x", 5); });
  auto next = worker.run([] { return std::string("ok"); });
  ASSERT_TRUE(loop.runUntil([&] { return failing.isCompleted() && next.isCompleted(); }));
  EXPECT_THROW(failing.get(), FileSystemError);
  EXPECT_EQ(next.get(), "ok");
}

TEST(SerialFileWorkerTest, GoingRunsEveryQueuedJobFirst) {
  std::vector<int> ran;
  FileGate gate;
  {
    // Declared outside the worker's lifetime, so the loop still exists while the worker finishes
    // its jobs and hands over their results.
    async::ManualEventLoop loop;
    auto worker = std::make_unique<SerialFileWorker>();
    async::detach(worker->run([&] {
      gate.pass();
      ran.push_back(0);
    }));
    for (int i = 1; i < 4; ++i) async::detach(worker->run([&ran, i] { ran.push_back(i); }));
    gate.waitForArrivals(1);
    // reset() blocks this thread until the queue is drained, and the first job is waiting at the
    // gate, so another thread has to open it.
    std::thread opener([&] { gate.open(); });
    // Waits for the queued writes before it returns.
    worker.reset();
    opener.join();
    loop.runUntilIdle();
  }
  EXPECT_THAT(ran, ::testing::ElementsAre(0, 1, 2, 3));
}

TEST(FileWorkTest, InlineWorkRunsInTheCallAndIsTheDefaultUntilAWorkerIsInstalled) {
  async::ManualEventLoop loop;
  EXPECT_TRUE(FileWork::processDefault()->runsInline());
  bool ran = false;
  auto done = FileWork::inlineWork()->run([&] { ran = true; });
  // Already true before the loop has turned, which proves that the job ran inside run().
  EXPECT_TRUE(ran);
  loop.runUntilIdle();
  EXPECT_TRUE(done.isCompleted());

  auto worker = std::make_shared<SerialFileWorker>();
  FileWork::installProcessDefault(worker);
  EXPECT_EQ(FileWork::processDefault(), worker);
  // Also puts the process-wide default back, so later tests in the same process do not inherit
  // this worker.
  FileWork::installProcessDefault(nullptr);
  EXPECT_TRUE(FileWork::processDefault()->runsInline());
}

}  // namespace
}  // namespace yosk::storage
