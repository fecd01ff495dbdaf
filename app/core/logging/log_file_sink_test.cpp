/*
 * Runs the sink against real files in a temporary folder while a ManualEventLoop supplies virtual
 * time. Queued work waits for runUntilIdle(), and the flush timer fires only through advance(), so
 * a test decides exactly when a batch reaches the disk. The sink cases check format, batching,
 * rotation and reading; the last two call installAppLogging() and look at the ring, the files and
 * the uncaught-error route. Those two change process-wide state and reset it themselves.
 */
#include "core/logging/log_file_sink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "core/async/manual_event_loop.h"
#include "core/logging/install_app_logging.h"
#include "core/logging/stored_log_record.h"
#include "core/storage/testing/temp_dir.h"
#include "core/utils/errors.h"

namespace yosk::logging {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

std::vector<std::string> linesOf(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string text(const LogChunk& chunk) { return std::string(chunk.begin(), chunk.end()); }

// Gives each test an opened sink on a folder that does not exist beforehand, so open() must create
// both levels. Members are destroyed in reverse order: the sink goes first, then the folder, then
// the loop its timer belongs to.
class LogFileSinkTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  fs::path logs = dir / "support" / "logs";
  std::shared_ptr<LogFileSink> sink = std::make_shared<LogFileSink>(logs);
  const LogProvenance host = LogProvenance::host("h1");
  const LogProvenance playerA = LogProvenance::device("h1", "a");
  const LogProvenance playerB = LogProvenance::device("h1", "b");

  void SetUp() override {
    auto opened = sink->open();
    loop.runUntilIdle();
    // get() rethrows what open() failed with, so a broken setup shows here.
    opened.get();
  }
  LogRecord record(LogLevel level, const std::string& message, LogProvenance p = LogProvenance::host("h1")) {
    // 1767603600 seconds is 2026-01-05T09:00:00Z; the extra 1500 microseconds show up as .001500
    // in the stored text.
    return LogRecord{LogTime(std::chrono::seconds(1767603600)) + 1500us, level, std::move(p), "app.test",
                     message, std::nullopt, std::nullopt};
  }
  std::vector<std::string> liveLines() { return linesOf(logs / "app.log"); }
};

// Error level makes the sink write without waiting for the timer. The line break before "error:
// bad" must stay escaped in the JSON, since readers take one record per physical line.
TEST_F(LogFileSinkTest, WritesTheStoredRecordFormatByteForByte) {
  auto r = record(LogLevel::error, "boom", playerA);
  r.error = "bad";
  sink->add(r);
  loop.runUntilIdle();
  EXPECT_EQ(slurp(logs / "app.log"),
            "{\"version\":1,\"provenance\":{\"kind\":\"device\",\"hostId\":\"h1\",\"deviceId\":\"a\"},"
            "\"at\":\"2026-01-05T09:00:00.001500Z\",\"line\":\"2026-01-05T09:00:00.001500Z E app.test "
            "boom\\n  error: bad\"}\n");
}

TEST_F(LogFileSinkTest, AnErrorWritesEverythingPendingAtOnceInOrder) {
  sink->add(record(LogLevel::info, "one"));
  sink->add(record(LogLevel::warn, "two"));
  // Going idle does not move the clock, so the timer stays pending and the file empty.
  loop.runUntilIdle();
  EXPECT_TRUE(liveLines().empty());
  sink->add(record(LogLevel::error, "three"));
  loop.runUntilIdle();
  ASSERT_EQ(liveLines().size(), 3u);
  EXPECT_THAT(StoredLogRecord::tryDecode(liveLines()[2])->line, ::testing::EndsWith("E app.test three"));
}

// 99 records are one short of kFlushAtPending and wait for the timer: nothing at 999 ms, all at
// 1000 ms. The next 100 hit the limit and need no advance, giving 99 + 100 = 199 lines.
TEST_F(LogFileSinkTest, HundredPendingRecordsWriteAtOnceFewerWaitASecond) {
  for (int i = 0; i < 99; ++i) sink->add(record(LogLevel::debug, std::to_string(i)));
  loop.runUntilIdle();
  EXPECT_TRUE(liveLines().empty());
  loop.advance(999ms);
  EXPECT_TRUE(liveLines().empty());
  loop.advance(1ms);
  EXPECT_EQ(liveLines().size(), 99u);
  for (int i = 0; i < 100; ++i) sink->add(record(LogLevel::debug, std::to_string(i)));
  loop.runUntilIdle();
  EXPECT_EQ(liveLines().size(), 199u);
}

TEST_F(LogFileSinkTest, RotationKeepsTheLiveFileAndFourRotated) {
  for (int n = 1; n <= 4; ++n) std::ofstream(logs / ("app." + std::to_string(n) + ".log")) << "old" << n;
  std::ofstream(logs / "app.log") << "live";
  // Reopen so the counted size is the live file's length.
  sink = std::make_shared<LogFileSink>(logs);
  auto opened = sink->open();
  loop.runUntilIdle();
  // The message alone is as long as the limit, so with the 4 bytes of "live" the batch cannot fit:
  // every file moves up one and "old4" is deleted.
  sink->add(record(LogLevel::info, std::string(LogFileSink::kMaxLiveFileBytes, 'x')));
  sink->flush();
  loop.runUntilIdle();
  EXPECT_EQ(slurp(logs / "app.1.log"), "live");
  EXPECT_EQ(slurp(logs / "app.2.log"), "old1");
  EXPECT_EQ(slurp(logs / "app.3.log"), "old2");
  EXPECT_EQ(slurp(logs / "app.4.log"), "old3");
  EXPECT_FALSE(fs::exists(logs / "app.5.log"));
  EXPECT_EQ(liveLines().size(), 1u);
  EXPECT_GT(fs::file_size(logs / "app.log"), LogFileSink::kMaxLiveFileBytes);
  // An oversized batch on an empty live file went in without rotating; the
  // next batch rotates it away.
  sink->add(record(LogLevel::error, "next"));
  loop.runUntilIdle();
  EXPECT_EQ(liveLines().size(), 1u);
  // Second shift: the big file is now app.1.log, "live" has moved to 2, "old1" to 3 and "old2" to
  // 4, while "old3" is gone.
  EXPECT_EQ(slurp(logs / "app.2.log"), "live");
  EXPECT_EQ(slurp(logs / "app.4.log"), "old2");
  auto files = sink->bundleFiles();
  loop.runUntilIdle();
  std::vector<std::string> names;
  for (const auto& f : files.get()) names.push_back(f.filename().string());
  EXPECT_THAT(names, ElementsAre("app.4.log", "app.3.log", "app.2.log", "app.1.log", "app.log"));
}

TEST_F(LogFileSinkTest, ReadersSelectByProvenanceAcrossFilesOldestFirst) {
  // One readable host line, then two lines that must be skipped (not JSON, an unknown version),
  // then a device line without "at", which still decodes.
  std::ofstream(logs / "app.1.log")
      << StoredLogRecord{host, {}, "old host"}.encode() << "\n"
      << "not json\n"
      << R"({"version":2,"provenance":{"kind":"host","hostId":"h1"},"line":"future"})" << "\n"
      << R"({"version":1,"provenance":{"kind":"device","hostId":"h1","deviceId":"a"},"line":"no time"})"
      << "\n";
  sink->add(record(LogLevel::info, "host line"));
  sink->add(record(LogLevel::info, "a line\nsecond", playerA));
  sink->add(record(LogLevel::info, "b line", playerB));
  sink->add(record(LogLevel::info, "a again", playerA));

  // All four calls are made before the loop runs. The first three flush before reading, so the
  // buffered info records reach the file with no advance of the clock.
  auto startupHostOnly = sink->startupReportChunks();
  auto startupA = sink->startupReportChunks("a");
  auto bundleB = sink->bundleChunks(playerB);
  // The refusal arrives through the future, not as an exception from the call itself.
  auto bundleHost = sink->bundleChunks(host);
  loop.runUntilIdle();

  const std::string t = "2026-01-05T09:00:00.001500Z I app.test ";
  ASSERT_EQ(startupHostOnly.get().size(), 2u);
  EXPECT_EQ(text(startupHostOnly.get()[0]), "old host\n");
  EXPECT_EQ(text(startupHostOnly.get()[1]), t + "host line\n");
  ASSERT_EQ(startupA.get().size(), 2u);
  EXPECT_EQ(text(startupA.get()[0]), "old host\nno time\n");
  // The break inside "a line\nsecond" is a real one again here: escaped in the file, decoded in
  // the chunk.
  EXPECT_EQ(text(startupA.get()[1]), t + "host line\n" + t + "a line\nsecond\n" + t + "a again\n");
  ASSERT_EQ(bundleB.get().size(), 1u);  // the old file has none of its lines
  EXPECT_EQ(text(bundleB.get()[0]), t + "b line\n");
  try {
    bundleHost.get();
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "Diagnostic bundles require Device provenance");
    EXPECT_EQ(e.name(), "provenance");
  }
}

TEST_F(LogFileSinkTest, AReaderOutlivesTheSinkItAsked) {
  sink->add(record(LogLevel::error, "written", playerA));
  loop.runUntilIdle();
  sink->add(record(LogLevel::info, "pending", playerA));
  auto bundle = sink->bundleChunks(playerA);
  // Drops the only owner before the loop has run the reader's flush. That flush then writes
  // nothing, so the info record is lost, but the files on disk are still read.
  sink.reset();
  loop.runUntilIdle();
  ASSERT_EQ(bundle.get().size(), 1u);
  EXPECT_THAT(text(bundle.get()[0]), ::testing::EndsWith("E app.test written\n"));
}

TEST(InstallAppLoggingTest, InstallsTheLoggerOpensTheFilesAndLogsUncaughtErrors) {
  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  auto installed = installAppLogging(LogProvenance::host("h1"), dir.path());
  loop.runUntilIdle();
  auto sink = installed.get();
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(installedLogFileSink(), sink);
  // Takes the route of an error that escapes a loop callback: handler, logger, sink. The text is
  // redacted on the way, before it reaches the file.
  async::reportUncaught(std::make_exception_ptr(StateError("lost Bearer abc123")));
  auto flushed = sink->flush();
  loop.runUntilIdle();
  const auto lines = linesOf(dir / "logs" / "app.log");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(StoredLogRecord::tryDecode(lines[0])->line, ::testing::EndsWith("I app.lifecycle app started"));
  EXPECT_THAT(StoredLogRecord::tryDecode(lines[1])->line,
              ::testing::EndsWith("E app.crash Uncaught error outside the UI framework\n  error: lost "
                                  "Bearer <redacted>"));
  // The logger and the handler are process-wide; left in place they would leak into the next test.
  AppLogger::uninstall();
  async::setUncaughtErrorHandler({});
}

TEST(InstallAppLoggingTest, WithoutAFolderOrLiveFileItLogsToTheRingOnly) {
  // Each case leaves the app folder unusable for "logs/app.log".
  const std::vector<std::pair<std::string, std::function<fs::path(const fs::path&)>>> cases = {
      {"app folder is a file",
       [](const fs::path& root) {
         // create_directories() throws here, because a regular file stands in the middle of the
         // path.
         std::ofstream(root / "file") << "not a folder";
         return root / "file";
       }},
      {"live file cannot be opened",
       [](const fs::path& root) {
         // A directory stands where the live file belongs: the folder step succeeds, but opening
         // it for writing fails.
         fs::create_directories(root / "logs" / "app.log");
         return root;
       }},
  };
  for (const auto& [name, prepare] : cases) {
    SCOPED_TRACE(name);
    async::ManualEventLoop loop;
    storage::testing::TempDir dir;
    auto installed = installAppLogging(LogProvenance::host("h1"), prepare(dir.path()));
    loop.runUntilIdle();
    EXPECT_EQ(installed.get(), nullptr);
    EXPECT_EQ(installedLogFileSink(), nullptr);
    const auto recent = AppLogger::instance().recent(LogProvenance::host("h1"));
    // The warning comes first because opening the files is tried before "app started" is logged.
    // The failure costs only the disk copy; the ring still gets both records.
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].tag, "app.logging");
    EXPECT_EQ(recent[0].message, "on-disk logging is unavailable");
    EXPECT_TRUE(recent[0].error.has_value());
    EXPECT_EQ(recent[1].message, "app started");
    AppLogger::uninstall();
    async::setUncaughtErrorHandler({});
  }
}

}  // namespace
}  // namespace yosk::logging
