/*
 * Pins down the exact text of log times, record lines and provenances, and the JSON form that
 * StoredLogRecord writes and reads. The time tests check both directions, so formatLogTime and
 * parseLogTime cannot drift apart unnoticed. Expected strings are spelled out in full, so a change
 * of layout, key order or escaping shows up as a failure. Each test builds its own records and
 * depends on no other test.
 */
#include "core/logging/log_record.h"

#include <gtest/gtest.h>

#include "core/logging/stored_log_record.h"

namespace yosk::logging {
namespace {

using namespace std::chrono;

// Builds a UTC time from calendar fields without checking them; us is the whole fraction in
// microseconds, so 6000 means 6 ms.
LogTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, long long us) {
  return LogTime(sys_days(year(y) / month(mo) / day(d))) + hours(h) + minutes(mi) + seconds(s) +
         microseconds(us);
}

// Each row is formatted and its text parsed again. The year 999 row needs zero padding, since the
// reader takes exactly four year digits.
TEST(LogTimeTest, FormatsMillisecondsAlwaysAndMicrosecondsOnlyWhenSet) {
  struct Row {
    LogTime time;
    const char* text;
  } rows[] = {
      {at(2026, 3, 7, 9, 5, 2, 0), "2026-03-07T09:05:02.000Z"},
      {at(2026, 3, 7, 9, 5, 2, 120000), "2026-03-07T09:05:02.120Z"},
      {at(2026, 3, 7, 9, 5, 2, 120004), "2026-03-07T09:05:02.120004Z"},
      {at(999, 12, 31, 23, 59, 59, 999999), "0999-12-31T23:59:59.999999Z"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(formatLogTime(row.time), row.text);
    EXPECT_EQ(parseLogTime(row.text), row.time) << row.text;
  }
}

// Every time is written as text that reads back: years 0000-9999 exactly,
// others as the nearest time inside them.
TEST(LogTimeTest, WritesOnlyWhatItReads) {
  const LogTime first = at(0, 1, 1, 0, 0, 0, 0);
  const LogTime last = at(9999, 12, 31, 23, 59, 59, 999999);
  struct Row {
    const char* name;
    LogTime time;
    const char* text;
    // Equals time for the rows inside the range and the nearest limit for the others, where the
    // round trip loses the original value.
    LogTime readBack;
  } rows[] = {
      {"first of year 0", first, "0000-01-01T00:00:00.000Z", first},
      {"last of year 9999", last, "9999-12-31T23:59:59.999999Z", last},
      {"just before year 0", first - microseconds(1), "0000-01-01T00:00:00.000Z", first},
      {"year 10000", at(10000, 1, 1, 0, 0, 0, 0), "9999-12-31T23:59:59.999999Z", last},
      {"earliest of the type", LogTime::min(), "0000-01-01T00:00:00.000Z", first},
      {"latest of the type", LogTime::max(), "9999-12-31T23:59:59.999999Z", last},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(formatLogTime(row.time), row.text) << row.name;
    EXPECT_EQ(parseLogTime(formatLogTime(row.time)), row.readBack) << row.name;
  }
  // Offsets that carry a read time out of those years.
  const std::pair<const char*, const char*> shifted[] = {
      {"9999-12-31T23:30:00-01:00", "9999-12-31T23:59:59.999999Z"},
      {"0000-01-01T00:30:00+01:00", "0000-01-01T00:00:00.000Z"},
      {"9999-12-31T22:30:00-01:00", "9999-12-31T23:30:00.000Z"},
  };
  for (const auto& [text, written] : shifted) {
    const auto read = parseLogTime(text);
    // Stops the test here on failure, because the next line dereferences the optional.
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(formatLogTime(*read), written) << text;
  }
}

TEST(LogTimeTest, ParsesOffsetsAndRejectsGarbage) {
  EXPECT_EQ(parseLogTime("2026-03-07T10:05:02+01:00"), at(2026, 3, 7, 9, 5, 2, 0));
  // A space may stand for "T", and both seconds and zone may be missing; the time then counts as
  // UTC with zero seconds.
  EXPECT_EQ(parseLogTime("2026-03-07 09:05"), at(2026, 3, 7, 9, 5, 0, 0));
  // The seventh fraction digit is cut off.
  EXPECT_EQ(parseLogTime("2026-03-07T09:05:02.1234567Z"), at(2026, 3, 7, 9, 5, 2, 123456));
  // In order: empty text, no digits, a day the month lacks, text left over after the zone, and an
  // hour above 23.
  for (const char* bad : {"", "yesterday", "2026-02-30T00:00:00Z", "2026-03-07T09:05:02Zx",
                          "2026-03-07T25:00:00Z"}) {
    EXPECT_FALSE(parseLogTime(bad).has_value()) << bad;
  }
}

// One record is changed step by step, so each expectation differs from the one before by the
// fields just set.
TEST(LogRecordTest, LineCarriesTimeLevelTagMessageErrorAndTrimmedTrace) {
  LogRecord r{at(2026, 1, 2, 3, 4, 5, 6000), LogLevel::warn, LogProvenance::host("h"),
              "app.lifecycle", "started", std::nullopt, std::nullopt};
  EXPECT_EQ(r.toLine(), "2026-01-02T03:04:05.006Z W app.lifecycle started");

  r.error = "boom";
  EXPECT_EQ(r.toLine(), "2026-01-02T03:04:05.006Z W app.lifecycle started\n  error: boom");

  r.level = LogLevel::error;
  // Has spaces and a tab at line ends plus blank lines at the close; none of them may reach the
  // output.
  r.stackTrace = "#0 main  \n#1 start\t\n\n  \n";
  EXPECT_EQ(r.toLine(),
            "2026-01-02T03:04:05.006Z E app.lifecycle started\n  error: boom\n  #0 main\n  #1 start");

  // Without an error the trace follows the message directly, which shows the two parts are
  // independent.
  r.error.reset();
  r.level = LogLevel::debug;
  EXPECT_EQ(r.toLine(), "2026-01-02T03:04:05.006Z D app.lifecycle started\n  #0 main\n  #1 start");
  r.level = LogLevel::info;
  EXPECT_EQ(logLevelLabel(r.level), "I");
}

TEST(LogProvenanceTest, TextFormsEqualityAndSingleDeviceForms) {
  EXPECT_EQ(LogProvenance::host("h1").toString(), "LogProvenance.host(h1)");
  EXPECT_EQ(LogProvenance::device("h1", "d1").toString(), "LogProvenance.device(h1, d1)");
  EXPECT_EQ(LogProvenance::device("h", "d"), LogProvenance::device("h", "d"));
  // Equality is the defaulted one and compares kind, hostId and deviceId; here the last differs as
  // well as the kind.
  EXPECT_NE(LogProvenance::host("h"), LogProvenance::device("h", "d"));
  EXPECT_EQ(singleDeviceProcessProvenance(), LogProvenance::host("legacy-singleton"));
  // An empty id and an absent one must give the same provenance.
  EXPECT_EQ(singleDeviceLogProvenance(""), LogProvenance::device("legacy-singleton", "unpaired"));
  EXPECT_EQ(singleDeviceLogProvenance(std::nullopt),
            LogProvenance::device("legacy-singleton", "unpaired"));
  EXPECT_EQ(singleDeviceLogProvenance("d7"), LogProvenance::device("legacy-singleton", "d7"));
}

TEST(StoredLogRecordTest, EncodesKeysInOrderCompactWithUtf8AndEscapedBreaks) {
  // The message holds non-ASCII letters and quotes, the error a line break: the letters must stay
  // as UTF-8, the others must be escaped so the encoded record remains one physical line.
  LogRecord r{at(2026, 1, 2, 3, 4, 5, 0), LogLevel::info, LogProvenance::device("h", "d"),
              "player.engine", "Tiếng Việt \"q\"", "line1\nline2", std::nullopt};
  const auto stored = StoredLogRecord::fromRecord(r);
  EXPECT_EQ(stored.encode(),
            "{\"version\":1,\"provenance\":{\"kind\":\"device\",\"hostId\":\"h\",\"deviceId\":\"d\"},"
            "\"at\":\"2026-01-02T03:04:05.000Z\",\"line\":\"2026-01-02T03:04:05.000Z I player.engine "
            "Tiếng Việt \\\"q\\\"\\n  error: line1\\nline2\"}");
  // A host provenance leaves the deviceId key out altogether instead of writing null.
  const auto host = StoredLogRecord{LogProvenance::host("h"), r.time, "x"};
  EXPECT_EQ(host.encode(),
            "{\"version\":1,\"provenance\":{\"kind\":\"host\",\"hostId\":\"h\"},"
            "\"at\":\"2026-01-02T03:04:05.000Z\",\"line\":\"x\"}");
  // Decoding has to undo the escaping, so the line comes back with its real line breaks and
  // quotes.
  const auto back = StoredLogRecord::tryDecode(stored.encode());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->provenance, r.provenance);
  EXPECT_EQ(back->at, r.time);
  EXPECT_EQ(back->line, stored.line);
}

TEST(StoredLogRecordTest, TextThatIsNotUtf8StillMakesALine) {
  // The byte 0xff never occurs in valid UTF-8. It comes back as U+FFFD, the three bytes ef bf bd,
  // and the text around it survives.
  const StoredLogRecord bad{LogProvenance::host("h"), LogTime{}, "bad \xff byte"};
  const auto back = StoredLogRecord::tryDecode(bad.encode());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->line, "bad \xef\xbf\xbd byte");
}

// The accepted rows show that "at" may be missing. The rejected ones cover a wrong or non-numeric
// version, a deviceId missing for a device or present for a host, an unknown kind, a missing
// hostId, values of the wrong type, and text that is no JSON object.
TEST(StoredLogRecordTest, DecodeAcceptsOnlyWellFormedLines) {
  struct Row {
    const char* line;
    bool accepted;
  } rows[] = {
      {R"({"version":1,"provenance":{"kind":"host","hostId":"h"},"at":"2026-01-01T00:00:00Z","line":"x"})", true},
      {R"({"version":1,"provenance":{"kind":"host","hostId":"h"},"line":"x"})", true},
      {R"({"version":1,"provenance":{"kind":"device","hostId":"h","deviceId":"d"},"line":"x"})", true},
      {R"({"version":2,"provenance":{"kind":"host","hostId":"h"},"line":"x"})", false},
      {R"({"version":"1","provenance":{"kind":"host","hostId":"h"},"line":"x"})", false},
      {R"({"version":1,"provenance":{"kind":"device","hostId":"h"},"line":"x"})", false},
      {R"({"version":1,"provenance":{"kind":"host","hostId":"h","deviceId":"d"},"line":"x"})", false},
      {R"({"version":1,"provenance":{"kind":"player","hostId":"h"},"line":"x"})", false},
      {R"({"version":1,"provenance":{"kind":"host"},"line":"x"})", false},
      {R"({"version":1,"provenance":"host","line":"x"})", false},
      {R"({"version":1,"provenance":{"kind":"host","hostId":"h"},"line":3})", false},
      {R"([1,2])", false},
      {"not json", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(StoredLogRecord::tryDecode(row.line).has_value(), row.accepted) << row.line;
  }
  // An unreadable time does not cost the record: it decodes with the epoch, the value of
  // LogTime{}, in place of the time.
  const auto noTime = StoredLogRecord::tryDecode(
      R"({"version":1,"provenance":{"kind":"host","hostId":"h"},"at":"soon","line":"x"})");
  ASSERT_TRUE(noTime.has_value());
  EXPECT_EQ(noTime->at, LogTime{});
}

}  // namespace
}  // namespace yosk::logging
