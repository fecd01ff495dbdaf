#include "features/reporting/application/telemetry_log_sink.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/storage/testing/temp_dir.h"

namespace yosk::reporting {
namespace {

using async::testing::settle;
using logging::LogLevel;

const auto kMine = logging::LogProvenance::device("host-1", "dev-a");

logging::LogRecord record(LogLevel level, std::string tag, std::string message = "m",
                          logging::LogProvenance p = kMine) {
  return logging::LogRecord{logging::LogTime(std::chrono::seconds(1767603600)), level, std::move(p), std::move(tag),
                            std::move(message), std::nullopt, std::nullopt};
}

class TelemetryLogSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue->load();
    settle(loop, queue->reseedFrom(0));
    auto uploader = std::make_shared<LogUploader>(
        queue, [](std::vector<QueuedLog>) { return async::Future<std::int64_t>::value(0); }, [] { return false; },
        logger->scoped(kMine));
    reporter = std::make_shared<QueuedClientLogReporter>(queue, uploader, logger->scoped(kMine), std::nullopt, kMine);
    sink = std::make_shared<TelemetryLogSink>([this] { return granted; }, std::nullopt, kMine, reporter);
  }
  std::vector<std::string> queuedMessages() {
    std::vector<std::string> out;
    for (const auto& e : queue->pending()) out.push_back(e.payload["message"].get<std::string>());
    return out;
  }

  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  std::shared_ptr<LogQueue> queue = std::make_shared<LogQueue>(dir / "client_log.json", "clientLogs", kClientLogCapacity);
  std::shared_ptr<QueuedClientLogReporter> reporter;
  std::shared_ptr<TelemetryLogSink> sink;
  bool granted = true;
};

TEST_F(TelemetryLogSinkTest, ShipsWarningsErrorsAndTheInfoOfAFewTagsOfThisPlayerOnly) {
  struct Case {
    logging::LogRecord record;
    bool ships;
  };
  const std::vector<Case> cases = {
      {record(LogLevel::info, "player.session"), true},
      {record(LogLevel::info, "schedule.evaluator"), true},
      {record(LogLevel::info, "player.engine"), false},
      {record(LogLevel::debug, "player.session"), false},
      {record(LogLevel::warn, "player.engine"), true},
      {record(LogLevel::error, "app.crash"), true},
      {record(LogLevel::warn, "gateway.livelog"), false},
      {record(LogLevel::warn, "reporting.uploader"), false},
      {record(LogLevel::error, "reporting.telemetry"), false},
      {record(LogLevel::warn, "player.engine", "m", logging::LogProvenance::device("host-1", "dev-b")), false},
      {record(LogLevel::warn, "player.engine", "m", logging::LogProvenance::host("host-1")), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sink->shipsRecord(c.record), c.ships) << logLevelLabel(c.record.level) << " " << c.record.tag;
  }
  granted = false;
  EXPECT_FALSE(sink->shipsRecord(record(LogLevel::error, "app.crash")));
}

TEST_F(TelemetryLogSinkTest, RecordsReachTheQueueInOrderAndABurstKeepsTheNewest200) {
  for (int i = 0; i < 250; ++i) sink->add(record(LogLevel::warn, "player.engine", std::to_string(i)));
  loop.runUntilIdle();
  const auto messages = queuedMessages();
  // The first went straight to the reporter; of the 249 behind it, the newest 200 stayed.
  ASSERT_EQ(messages.size(), 201u);
  EXPECT_EQ(messages.front(), "0");
  EXPECT_EQ(messages[1], "50");
  EXPECT_EQ(messages.back(), "249");
}

TEST_F(TelemetryLogSinkTest, WithdrawnConsentQueuesNothingMoreAndPurgingEmptiesTheQueue) {
  settle(loop, reporter->report(record(LogLevel::warn, "player.engine", "earlier")));
  for (int i = 0; i < 5; ++i) sink->add(record(LogLevel::warn, "player.engine", std::to_string(i)));
  granted = false;
  settle(loop, sink->purgePendingExports());
  EXPECT_TRUE(queuedMessages().empty());
  sink->add(record(LogLevel::error, "app.crash"));
  settle(loop, sink->close());
  EXPECT_TRUE(queuedMessages().empty());
  granted = true;
  sink->add(record(LogLevel::error, "app.crash"));
  loop.runUntilIdle();
  EXPECT_TRUE(queuedMessages().empty()) << "a closed sink ships nothing";
}

TEST_F(TelemetryLogSinkTest, ConstructionChecksTheProvenances) {
  EXPECT_THROW(TelemetryLogSink([] { return true; }, std::nullopt, logging::LogProvenance::host("host-1"), reporter),
               ArgumentError);
  EXPECT_THROW(TelemetryLogSink([] { return true; }, std::nullopt, logging::LogProvenance::device("host-1", "dev-b"),
                                reporter),
               ArgumentError);
}

}  // namespace
}  // namespace yosk::reporting
