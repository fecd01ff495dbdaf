/*
 * Checks the uploader against a real queue in a temporary directory and a scripted service whose
 * answers the test gives by hand. A flush stops at each send until the test completes that batch,
 * which leaves room to append entries or start a second flush in the middle. The sequence numbers
 * in the batches and in the queue afterwards show what was sent, renumbered and acknowledged.
 */
#include "features/reporting/application/log_uploader.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/storage/testing/temp_dir.h"

namespace yosk::reporting {
namespace {

using async::testing::settle;

std::vector<std::int64_t> seqsOf(const std::vector<QueuedLog>& entries) {
  std::vector<std::int64_t> out;
  for (const auto& e : entries) out.push_back(e.seq);
  return out;
}

// The service side: every batch the uploader sent, answered by the test.
struct ScriptedService {
  struct Batch {
    std::vector<std::int64_t> seqs;
    async::Promise<std::int64_t> answer;
  };
  std::deque<std::shared_ptr<Batch>> batches;

  LogUploader::SendFunction send() {
    // Captures this, so the service must outlive every uploader built with it.
    return [this](std::vector<QueuedLog> entries) {
      auto batch = std::make_shared<Batch>();
      batch->seqs = seqsOf(entries);
      batches.push_back(batch);
      return batch->answer.future();
    };
  }
  // Answers the oldest open batch with ack and returns the numbers it carried, so one line checks
  // the batch and lets the flush go on.
  std::vector<std::int64_t> take(std::int64_t ack) {
    auto batch = batches.front();
    batches.pop_front();
    batch->answer.complete(ack);
    return batch->seqs;
  }
};

class LogUploaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logger->addSink(sink);
    queue->load();
  }
  std::shared_ptr<LogUploader> uploader(std::function<bool()> gate = [] { return true; }) {
    return std::make_shared<LogUploader>(queue, service.send(), std::move(gate),
                                         logger->scoped(logging::LogProvenance::device("h", "d")));
  }
  // Each append is settled before the next, so the entries get their numbers in order.
  void append(int n) {
    for (int i = 0; i < n; ++i) settle(loop, queue->append(LogPayload{{"i", i}}));
  }

  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("h"));
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<LogQueue> queue = std::make_shared<LogQueue>(dir / "play_log.json", "plays");
  ScriptedService service;
};

TEST_F(LogUploaderTest, AFirstStartSendsAnEmptyBatchThenTheRenumberedEntries) {
  auto up = uploader();
  append(2);
  auto flushing = up->flush();
  loop.runUntilIdle();
  // The queue has no base number yet, so the first batch is empty. The answer 40 is the number the
  // service already holds, and the entries go on from 41.
  EXPECT_EQ(service.take(40), std::vector<std::int64_t>{});
  // Appended while the empty batch was out: renumbered too.
  append(1);
  loop.runUntilIdle();
  // Three entries after base 40 become 41, 42 and 43. An answer of 42 acknowledges the first two,
  // so 43 stays pending.
  EXPECT_EQ(service.take(42), (std::vector<std::int64_t>{41, 42, 43}));
  settle(loop, flushing);
  EXPECT_EQ(seqsOf(queue->pending()), (std::vector<std::int64_t>{43}));
  EXPECT_FALSE(up->inFlight());
}

TEST_F(LogUploaderTest, OneFlightAtATimeAndEntriesAppendedDuringItStay) {
  // Gives the queue its base, so the flush skips the empty batch and numbers start at 1.
  settle(loop, queue->reseedFrom(0));
  auto up = uploader();
  append(2);
  auto first = up->flush();
  loop.runUntilIdle();
  EXPECT_TRUE(up->inFlight());
  auto second = up->flush();
  loop.runUntilIdle();
  // The second flush ends without error and without a batch while the first still waits.
  EXPECT_TRUE(second.isCompleted());
  EXPECT_EQ(service.batches.size(), 1u);
  append(1);
  // Entry 3 was appended after the batch was taken, so it is neither sent nor removed by the
  // answer 2.
  EXPECT_EQ(service.take(2), (std::vector<std::int64_t>{1, 2}));
  settle(loop, first);
  EXPECT_EQ(seqsOf(queue->pending()), (std::vector<std::int64_t>{3}));
}

TEST_F(LogUploaderTest, AClosedGateSendsNothing) {
  settle(loop, queue->reseedFrom(0));
  append(1);
  // The uploader is a temporary here; flush() keeps it alive through its own shared_ptr.
  settle(loop, uploader([] { return false; })->flush());
  EXPECT_TRUE(service.batches.empty());
}

TEST_F(LogUploaderTest, AFailedAttemptKeepsEveryEntryAndIsLoggedByTryFlush) {
  settle(loop, queue->reseedFrom(0));
  append(2);
  auto up = uploader();
  auto trying = up->tryFlush();
  loop.runUntilIdle();
  service.batches.front()->answer.completeError(StateError("down"));
  // Removes the failed batch, so that take() finds the next one at the front.
  service.batches.pop_front();
  EXPECT_FALSE(settle(loop, trying));
  // The flag must be down after a failure too, or the second attempt below would send nothing.
  EXPECT_FALSE(up->inFlight());
  EXPECT_EQ(seqsOf(queue->pending()), (std::vector<std::int64_t>{1, 2}));
  ASSERT_EQ(sink->records.size(), 1u);
  EXPECT_EQ(sink->summaries()[0], "W reporting.uploader log upload failed; will retry");
  EXPECT_TRUE(sink->records[0].error.has_value());
  // The next attempt sends them again.
  auto again = up->flush();
  loop.runUntilIdle();
  EXPECT_EQ(service.take(2), (std::vector<std::int64_t>{1, 2}));
  settle(loop, again);
  EXPECT_TRUE(queue->pending().empty());
}

TEST_F(LogUploaderTest, AFailedReseedKeepsTheQueueWaitingForOne) {
  append(1);
  auto up = uploader();
  auto flushing = up->flush();
  loop.runUntilIdle();
  // Fails the empty batch, so run() ends before it reaches reseedFrom().
  service.batches.front()->answer.completeError(StateError("down"));
  service.batches.pop_front();
  loop.runUntilIdle();
  // flush() passes the error on, unlike tryFlush().
  EXPECT_NE(flushing.errorPtr(), nullptr);
  EXPECT_TRUE(queue->needsReseed());
}

}  // namespace
}  // namespace yosk::reporting
