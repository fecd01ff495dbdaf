#include <gtest/gtest.h>

#include <date/date.h>

#include "core/network/identity/iso_time.h"
#include "core/network/identity/paired_device_info.h"
#include "core/network/identity/pending_device_revoke.h"
#include "core/utils/errors.h"

namespace yosk::network {
namespace {

using namespace date::literals;
using namespace std::chrono;
const UtcTime kNoon = time_point_cast<microseconds>(date::sys_days(2026_y / 1 / 5)) + 12h;

TEST(IsoTime, MillisecondsAlwaysMicrosecondsOnlyWhenSet) {
  EXPECT_EQ(formatUtcIso(kNoon), "2026-01-05T12:00:00.000Z");
  EXPECT_EQ(formatUtcIso(kNoon + 1500us), "2026-01-05T12:00:00.001500Z");
  EXPECT_EQ(formatUtcIso(kNoon + 7ms), "2026-01-05T12:00:00.007Z");
  const std::pair<const char*, std::optional<UtcTime>> table[] = {
      {"2026-01-05T12:00:00.000Z", kNoon},
      {"2026-01-05T12:00:00Z", kNoon},
      {"2026-01-05 12:00", kNoon},
      {"2026-01-05T14:00:00+02:00", kNoon},
      {"2026-01-05T07:30:00-0430", kNoon},
      {"2026-01-05T12:00:00.0015Z", kNoon + 1500us},
      {"2026-01-05", kNoon - 12h},
      {"yesterday", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-01-05T12:00:00Zjunk", std::nullopt},
      {"", std::nullopt},
  };
  for (auto [text, expected] : table) EXPECT_EQ(parseIsoLenient(text), expected) << text;
}

// Every time is written as text that reads back: years 0000-9999 exactly,
// others as the nearest time inside them.
TEST(IsoTime, WritesOnlyWhatItReads) {
  const UtcTime first = time_point_cast<microseconds>(date::sys_days(date::year{0} / 1 / 1));
  const UtcTime last = time_point_cast<microseconds>(date::sys_days(date::year{10000} / 1 / 1)) - 1us;
  const std::tuple<const char*, UtcTime, const char*, UtcTime> rows[] = {
      {"first of year 0", first, "0000-01-01T00:00:00.000Z", first},
      {"last of year 9999", last, "9999-12-31T23:59:59.999999Z", last},
      {"just before year 0", first - 1us, "0000-01-01T00:00:00.000Z", first},
      {"year 10000", last + 1us, "9999-12-31T23:59:59.999999Z", last},
      {"earliest of the type", UtcTime::min(), "0000-01-01T00:00:00.000Z", first},
      {"latest of the type", UtcTime::max(), "9999-12-31T23:59:59.999999Z", last},
  };
  for (const auto& [name, time, text, readBack] : rows) {
    EXPECT_EQ(formatUtcIso(time), text) << name;
    EXPECT_EQ(parseIsoLenient(formatUtcIso(time)), readBack) << name;
  }
  // Texts that read as times outside those years.
  const std::pair<const char*, const char*> shifted[] = {
      {"9999-12-31T23:30:00-01:00", "9999-12-31T23:59:59.999999Z"},
      {"9999-12-31T24:00:00Z", "9999-12-31T23:59:59.999999Z"},
      {"0000-01-01T00:30:00+01:00", "0000-01-01T00:00:00.000Z"},
      {"-0001-06-01", "0000-01-01T00:00:00.000Z"},
      {"9999-12-31T22:30:00-01:00", "9999-12-31T23:30:00.000Z"},
  };
  for (const auto& [text, written] : shifted) {
    const auto read = parseIsoLenient(text);
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(formatUtcIso(*read), written) << text;
  }
}

TEST(PairedDeviceInfo, JsonFormInKeyOrderAndBack) {
  PairedDeviceInfo info{"dev-1", "zone-1", "Lobby", "Front desk", "windows", "active", kNoon};
  EXPECT_EQ(info.toJson().dump(),
            R"({"deviceId":"dev-1","zoneId":"zone-1","zoneName":"Lobby","name":"Front desk","platform":"windows",)"
            R"("status":"active","pairedAt":"2026-01-05T12:00:00.000Z"})");
  EXPECT_EQ(PairedDeviceInfo::fromJson(nlohmann::json::parse(info.toJson().dump())), info);
}

TEST(PairedDeviceInfo, LenientReadOfOlderAndPartialRecords) {
  auto earlier = PairedDeviceInfo::fromJson(nlohmann::json::parse(R"({"deviceId":"d","branchId":"b"})"));
  EXPECT_EQ(earlier.zoneId, "b");
  EXPECT_EQ(earlier.name, "");
  EXPECT_EQ(PairedDeviceInfo::fromJson(nlohmann::json::parse(R"({"zoneId":"z","branchId":"b"})")).zoneId, "z");
  for (const char* text : {R"({"deviceId":"d"})", R"({"deviceId":"d","pairedAt":"soon"})",
                           R"({"deviceId":"d","pairedAt":5})"}) {
    auto info = PairedDeviceInfo::fromJson(nlohmann::json::parse(text));
    EXPECT_EQ(info.pairedAt, std::nullopt) << text;
    EXPECT_FALSE(info.toJson().contains("pairedAt")) << text;
  }
  EXPECT_THROW(PairedDeviceInfo::fromJson(nlohmann::json::parse(R"({"deviceId":7})")), FormatError);
  EXPECT_THROW(PairedDeviceInfo::fromJson(nlohmann::json::parse(R"({"branchId":null})")), FormatError);
}

TEST(PendingDeviceRevoke, JsonFormTextFormAndAttempts) {
  PendingDeviceRevoke revoke("dev-1", "ydt_secret", kNoon);
  EXPECT_EQ(revoke.toJson().dump(),
            R"({"deviceId":"dev-1","token":"ydt_secret","signedOutAt":"2026-01-05T12:00:00.000Z","attempts":0})");
  EXPECT_EQ(revoke.toString(), "PendingDeviceRevoke(deviceId: dev-1, attempts: 0)");
  std::ostringstream streamed;
  streamed << revoke.withAttempt().withAttempt();
  EXPECT_EQ(streamed.str(), "PendingDeviceRevoke(deviceId: dev-1, attempts: 2)");
  EXPECT_EQ(streamed.str().find("ydt_secret"), std::string::npos);
  EXPECT_EQ(PendingDeviceRevoke::fromJson(nlohmann::json::parse(revoke.toJson().dump())), revoke);
}

TEST(PendingDeviceRevoke, MalformedRecordsAreRefused) {
  for (const char* text : {
           R"({"token":"t","signedOutAt":"2026-01-05T12:00:00Z","attempts":0})",
           R"({"deviceId":"","token":"t","signedOutAt":"2026-01-05T12:00:00Z","attempts":0})",
           R"({"deviceId":"d","token":"","signedOutAt":"2026-01-05T12:00:00Z","attempts":0})",
           R"({"deviceId":"d","token":"t","signedOutAt":"later","attempts":0})",
           R"({"deviceId":"d","token":"t","signedOutAt":12,"attempts":0})",
           R"({"deviceId":"d","token":"t","signedOutAt":"2026-01-05T12:00:00Z","attempts":1.5})",
           R"({"deviceId":"d","token":"t","signedOutAt":"2026-01-05T12:00:00Z","attempts":"1"})",
           R"({"deviceId":"d","token":"t","signedOutAt":"2026-01-05T12:00:00Z"})",
           R"(["not an object"])",
       }) {
    try {
      PendingDeviceRevoke::fromJson(nlohmann::json::parse(text));
      ADD_FAILURE() << text;
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), "Malformed pending device revoke record");
    }
  }
}

}  // namespace
}  // namespace yosk::network
