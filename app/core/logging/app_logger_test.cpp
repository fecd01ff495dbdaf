/*
 * Tests the logger through a fixture that builds one instance with a counting clock, so time
 * stamps are exact. Records are read back along the two routes an emit feeds: the ring, through
 * recent() and claimBacklog(), and the sinks, mostly through RecordingLogSink. The cases use that
 * instance directly without installing it, except the facade case, which checks the behaviour
 * before and after install(). Emitting is synchronous, so results are checked right after the call
 * and no loop is needed.
 */
#include "core/logging/app_logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/logging/log_redaction.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/utils/errors.h"

namespace yosk::logging {
namespace {

using ::testing::ElementsAre;
using testing::RecordingLogSink;

class AppLoggerTest : public ::testing::Test {
 protected:
  // The installed logger is process-wide, so it is cleared on both sides of a test: one left
  // behind would make the facade case find a logger where it expects none.
  void SetUp() override { AppLogger::uninstall(); }
  void TearDown() override { AppLogger::uninstall(); }

  std::shared_ptr<AppLogger> logger = std::make_shared<AppLogger>(
      LogProvenance::host("h"), std::vector<std::shared_ptr<LogSink>>{},
      [this] { return LogTime(std::chrono::microseconds(++ticks)); });
  // Initialised after logger, whose clock captures this, so the clock must not run before the
  // fixture is built. The first emitted record reads 1.
  long long ticks = 0;
};

// One record more than the ring holds: with 501 logged, "1" falls out and "2" becomes the oldest.
TEST_F(AppLoggerTest, RingKeepsTheNewest500) {
  for (int i = 1; i <= 501; ++i) logger->info("t", std::to_string(i));
  const auto recent = logger->recent(LogProvenance::host("h"));
  ASSERT_EQ(recent.size(), 500u);
  EXPECT_EQ(recent.front().message, "2");
  EXPECT_EQ(recent.back().message, "501");
}

// Each provenance has its own read mark. h1 lies between d1 and d2, yet it is still there for the
// host after the device has claimed past it; one shared mark would have skipped it.
TEST_F(AppLoggerTest, ClaimBacklogReturnsEachRecordOncePerProvenance) {
  const auto device = LogProvenance::device("h", "d");
  auto scoped = logger->scoped(device);
  scoped.info("t", "d1");
  logger->info("t", "h1");
  scoped.debug("t", "d2");
  const auto messages = [](const std::vector<LogRecord>& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs) out.push_back(r.message);
    return out;
  };
  EXPECT_THAT(messages(logger->claimBacklog(device)), ElementsAre("d1", "d2"));
  logger->info("t", "h2");
  scoped.warn("t", "d3");
  EXPECT_THAT(messages(logger->claimBacklog(LogProvenance::host("h"))), ElementsAre("h1", "h2"));
  EXPECT_THAT(messages(logger->claimBacklog(device)), ElementsAre("d3"));
  EXPECT_THAT(messages(logger->claimBacklog(device)), ElementsAre());
  // Claiming moves the mark but leaves the ring alone: a repeated claim is empty while recent()
  // still returns all three.
  EXPECT_THAT(messages(logger->recent(device)), ElementsAre("d1", "d2", "d3"));
}

TEST_F(AppLoggerTest, RecordsAreRedactedButTagsAreNot) {
  auto sink = std::make_shared<RecordingLogSink>();
  logger->addSink(sink);
  // The tag holds a Bearer pattern of its own to show that redaction passes it over, while the
  // message, the error and the trace each carry something to remove.
  logger->warn("Core.Bearer token", "sent Bearer abc.def", std::string("Bearer xyz failed"),
               std::string("at /home/anna/app.cpp:3"));
  ASSERT_EQ(sink->records.size(), 1u);
  const auto& r = sink->records[0];
  EXPECT_EQ(r.tag, "Core.Bearer token");
  EXPECT_EQ(r.message, "sent Bearer <redacted>");
  EXPECT_EQ(r.error, "Bearer <redacted> failed");
  EXPECT_EQ(r.stackTrace, "at app.cpp:3");
  EXPECT_EQ(logger->recent(LogProvenance::host("h"))[0].message, "sent Bearer <redacted>");
  EXPECT_EQ(r.time, LogTime(std::chrono::microseconds(1)));
}

TEST_F(AppLoggerTest, LongTextsAreCutBeforeRedaction) {
  auto sink = std::make_shared<RecordingLogSink>();
  logger->addSink(sink);
  const std::size_t cap = kMaxLoggedTextUnits;
  std::string trace;
  while (trace.size() < 256 * 1024) trace += "at /home/anna/x.cpp:1\n";
  // The run of a's reaches past the cut and is dropped whole, leaving "sent ". The error's first
  // cap units are spaces, so the mail address lies beyond the cut.
  logger->warn("t", "sent " + std::string(256 * 1024, 'a'),
               std::string(cap, ' ') + "mail anna@example.com", trace);
  ASSERT_EQ(sink->records.size(), 1u);
  const auto& r = sink->records[0];
  EXPECT_EQ(r.message, "sent ");
  EXPECT_EQ(r.error, std::string(cap, ' '));
  // 372 whole lines of 22 units, then "at /home" of the next, whose path is split.
  std::string cutTrace;
  // 372 lines of 22 units are 8184; the 8 units of "at /home" bring that to the cap of 8192.
  for (int i = 0; i < 372; ++i) cutTrace += "at x.cpp:1\n";
  EXPECT_EQ(r.stackTrace, cutTrace + "at ");
}

// Covers two of LoggedError's implicit conversions, from an exception_ptr and from a
// std::exception; both must yield the exception's message.
TEST_F(AppLoggerTest, ErrorObjectsBecomeTheirText) {
  auto sink = std::make_shared<RecordingLogSink>();
  logger->addSink(sink);
  logger->error("t", "m", std::make_exception_ptr(StateError("bad state")), std::nullopt);
  logger->warn("t", "m", ArgumentError("bad arg"));
  EXPECT_EQ(sink->records[0].error, "bad state");
  EXPECT_EQ(sink->records[0].level, LogLevel::error);
  EXPECT_EQ(sink->records[1].error, "bad arg");
  EXPECT_FALSE(sink->records[1].stackTrace.has_value());
}

// Fails on every record, to show that sinks registered after it are still served.
class ThrowingSink : public LogSink {
 public:
  void add(const LogRecord&) override { throw std::runtime_error("sink down"); }
};

// Removes another sink and adds a third while a record is being delivered.
class ReshufflingSink : public LogSink {
 public:
  ReshufflingSink(AppLogger& logger, std::shared_ptr<LogSink> victim, std::shared_ptr<LogSink> added)
      : logger_(logger), victim_(std::move(victim)), added_(std::move(added)) {}
  void add(const LogRecord&) override {
    logger_.removeSink(victim_);
    logger_.addSink(added_);
  }

 private:
  // A reference, not a shared_ptr: the logger owns this sink, and owning it back would form a
  // cycle.
  AppLogger& logger_;
  std::shared_ptr<LogSink> victim_, added_;
};

// Record "one" goes to the list as it stood before the reshuffling, so victim gets it and added
// does not. For "two" the list has changed, and adding the same sink again during that delivery
// has no effect.
TEST_F(AppLoggerTest, SinksAreIsolatedAndDeliveryWalksACopy) {
  auto first = std::make_shared<RecordingLogSink>();
  auto victim = std::make_shared<RecordingLogSink>();
  auto added = std::make_shared<RecordingLogSink>();
  logger->addSink(first);
  logger->addSink(std::make_shared<ThrowingSink>());
  logger->addSink(std::make_shared<ReshufflingSink>(*logger, victim, added));
  logger->addSink(victim);
  logger->addSink(first);  // registered once only
  logger->info("t", "one");
  EXPECT_EQ(first->records.size(), 1u);
  EXPECT_EQ(victim->records.size(), 1u);  // the copy still held it
  EXPECT_EQ(added->records.size(), 0u);
  logger->info("t", "two");
  EXPECT_EQ(first->records.size(), 2u);
  EXPECT_EQ(victim->records.size(), 1u);
  EXPECT_EQ(added->records.size(), 1u);
}

TEST_F(AppLoggerTest, FacadeDropsUntilInstalledAndInstanceRefuses) {
  // Nothing is installed yet, so this call is lost for good: recent() later shows two records, not
  // three.
  Log::info("t", "dropped");
  try {
    AppLogger::instance();
    FAIL() << "expected a state error";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "AppLogger.install must run before AppLogger.instance");
  }
  AppLogger::install(logger);
  Log::warn("t", "kept");
  Log::error("t", "also", std::string("e"));
  EXPECT_EQ(&AppLogger::instance(), logger.get());
  const auto recent = logger->recent(LogProvenance::host("h"));
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].message, "kept");
  EXPECT_EQ(recent[1].level, LogLevel::error);
}

}  // namespace
}  // namespace yosk::logging
