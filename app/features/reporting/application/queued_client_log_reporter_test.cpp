/*
 * Runs a client log reporter against a real queue in a temporary folder, with a hand-driven event
 * loop and a send callback that counts batches. Most tests build records with record(), pass them
 * to report(), settle the loop and then read the queue, the sends list or the recording sink.
 * SetUp loads and reseeds the queue before a test body runs. The others check the text built for a
 * message and the provenance rules of the constructor.
 */
#include "features/reporting/application/queued_client_log_reporter.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/storage/testing/temp_dir.h"

namespace yosk::reporting {
namespace {

using async::testing::settle;
using namespace std::chrono_literals;

const auto kMine = logging::LogProvenance::device("host-1", "dev-a");

logging::LogRecord record(logging::LogLevel level, std::string message, logging::LogProvenance p = kMine) {
  // 1767603600 seconds is 2026-01-05 09:00:00 UTC, and the extra 250 ms shows up as .250Z in the
  // expected atIso.
  return logging::LogRecord{logging::LogTime(std::chrono::seconds(1767603600)) + 250ms, level, std::move(p),
                            "player.session", std::move(message), std::nullopt, std::nullopt};
}

class QueuedClientLogReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logger->addSink(sink);
    queue->load();
    settle(loop, queue->reseedFrom(0));
  }
  std::shared_ptr<QueuedClientLogReporter> reporter() {
    auto uploader = std::make_shared<LogUploader>(
        queue,
        [this](std::vector<QueuedLog> entries) {
          // One element per call, holding the batch size. Returning the last sequence number
          // acknowledges the whole batch; an empty batch answers 0, since back() needs an element.
          sends.push_back(entries.size());
          return async::Future<std::int64_t>::value(entries.empty() ? 0 : entries.back().seq);
        },
        [] { return true; }, logger->scoped(kMine));
    return std::make_shared<QueuedClientLogReporter>(queue, uploader, logger->scoped(kMine), std::nullopt, kMine);
  }

  // Declared first so that it is destroyed last, after the queue, sink and logger. dir must also
  // stay above queue, whose initializer uses it.
  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<LogQueue> queue = std::make_shared<LogQueue>(dir / "client_log.json", "clientLogs", kClientLogCapacity);
  std::vector<std::size_t> sends;
};

TEST_F(QueuedClientLogReporterTest, OnlyThePlayersOwnRecordsAreQueued) {
  auto r = reporter();
  const logging::LogProvenance others[] = {logging::LogProvenance::device("host-1", "dev-b"),
                                           logging::LogProvenance::device("host-2", "dev-a"),
                                           logging::LogProvenance::host("host-1")};
  // A different device, a different host or a bare host provenance is each enough to be turned
  // away. These settle before "mine", so a single pending entry shows that none of the three got
  // in.
  for (const auto& other : others) settle(loop, r->report(record(logging::LogLevel::warn, "theirs", other)));
  settle(loop, r->report(record(logging::LogLevel::warn, "mine")));
  ASSERT_EQ(queue->pending().size(), 1u);
  EXPECT_EQ(queue->pending()[0].payload.dump(),
            R"({"level":"warn","tag":"player.session","message":"mine","atIso":"2026-01-05T09:00:00.250Z"})");
}

TEST_F(QueuedClientLogReporterTest, AnErrorAsksForAnUploadAtOnceAWarningWaits) {
  auto r = reporter();
  settle(loop, r->report(record(logging::LogLevel::warn, "w")));
  EXPECT_TRUE(sends.empty());
  settle(loop, r->report(record(logging::LogLevel::error, "e")));
  loop.runUntilIdle();
  // One batch of two: the upload asked for by the error also carries the waiting warning.
  EXPECT_EQ(sends, std::vector<std::size_t>{2});
  EXPECT_TRUE(queue->pending().empty());
}

TEST_F(QueuedClientLogReporterTest, MessagesCarryTheErrorAndTraceAndAreCutAt8192Units) {
  auto r = record(logging::LogLevel::error, "failed");
  r.error = "boom";
  // The trailing newlines are dropped, so the message ends at "#1 start".
  r.stackTrace = "#0 main\n#1 start\n\n";
  EXPECT_EQ(clientLogMessage(r), "failed\n  error: boom\n#0 main\n#1 start");
  r.message = std::string(9000, 'x');
  EXPECT_EQ(clientLogPayload(r)["message"].get<std::string>().size(), 8192u);
  // A cut never splits a character.
  r.message = std::string(8191, 'x') + "é";
  // Error and trace belong to the text that is cut, so they must go for the message to be 8191 + 1
  // units long. In UTF-8 the last character takes two bytes, 8193 in all, so the limit is not
  // counted in bytes.
  r.error.reset();
  r.stackTrace.reset();
  EXPECT_EQ(clientLogPayload(r)["message"].get<std::string>(), std::string(8191, 'x') + "é");
}

TEST_F(QueuedClientLogReporterTest, ConstructionChecksTheProvenance) {
  auto uploader = std::make_shared<LogUploader>(queue, nullptr, nullptr, logger->scoped(kMine));
  // A host provenance is refused even though the logger's scope agrees with it.
  EXPECT_THROW(QueuedClientLogReporter(queue, uploader, logger->scoped(logging::LogProvenance::host("host-1")),
                                       std::nullopt, logging::LogProvenance::host("host-1")),
               ArgumentError);
  // Here kMine is acceptable, but the logger is scoped to device x instead of dev-a.
  EXPECT_THROW(QueuedClientLogReporter(queue, uploader, logger->scoped(logging::LogProvenance::device("host-1", "x")),
                                       std::nullopt, kMine),
               ArgumentError);
}

TEST_F(QueuedClientLogReporterTest, AFullQueueDropsTheOldestAndWarnsAtMostOnceAMinute) {
  auto r = reporter();
  // With room for 2000 entries, reports 2001 and 2002 push out one entry each. The first drop
  // warns with a count of 1; the second falls within the same minute and is just counted.
  for (std::size_t i = 0; i < kClientLogCapacity + 2; ++i) settle(loop, r->report(record(logging::LogLevel::warn, "w")));
  EXPECT_EQ(queue->pending().size(), kClientLogCapacity);
  EXPECT_EQ(queue->droppedCount(), 2);
  EXPECT_EQ(sink->takeSummaries(),
            std::vector<std::string>{"W reporting.telemetry client log queue full at 2000 entries; dropped 1 oldest entries so far"});
  // After a full minute the next drop warns again with the running total: 2 earlier drops plus
  // this one make 3.
  loop.advance(60s);
  settle(loop, r->report(record(logging::LogLevel::warn, "w")));
  EXPECT_EQ(sink->takeSummaries(),
            std::vector<std::string>{"W reporting.telemetry client log queue full at 2000 entries; dropped 3 oldest entries so far"});
}

}  // namespace
}  // namespace yosk::reporting
