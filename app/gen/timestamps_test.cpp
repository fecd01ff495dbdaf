/*
 * Pins the rounding and the limits of the timestamp conversions with tables of exact values. The
 * cases before the epoch matter most, because truncation and floor differ there. Further tests
 * cover clock times finer than a microsecond, values that overflow, the unset message and the way
 * to local time and back.
 */
#include <gtest/gtest.h>

#include <limits>

#include "gen/timestamps.h"

namespace yosk::music::v1 {
namespace {

using std::chrono::microseconds;

TEST(Timestamps, FromDateTimeFloorsBeforeTheEpoch) {
  struct Case {
    std::int64_t micros;
    std::int64_t seconds;
    std::int32_t nanos;
  };
  const Case cases[] = {
      {-500'000, -1, 500'000'000},  // 1969-12-31T23:59:59.5Z
      {0, 0, 0},
      {1, 0, 1'000},
      {-1, -1, 999'999'000},
      {-1'000'000, -1, 0},
      {1'500'000, 1, 500'000'000},
      {1'700'000'000'123'456, 1'700'000'000, 123'456'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.micros);
    auto ts = fromDateTime(DateTime(microseconds(c.micros)));
    EXPECT_EQ(ts.seconds(), c.seconds);
    EXPECT_EQ(ts.nanos(), c.nanos);
    // The inputs are whole microseconds, so the way back must return exactly the same count.
    EXPECT_EQ(toDateTime(ts).time_since_epoch().count(), c.micros);
  }
}

TEST(Timestamps, FinerClockTimesAreFlooredToMicroseconds) {
  using std::chrono::nanoseconds;
  // One nanosecond before the epoch floors to -1 us, hence second -1 with 999'999 us left;
  // truncation would give the epoch itself.
  auto before = fromDateTime(std::chrono::sys_time<nanoseconds>(nanoseconds(-1)));
  EXPECT_EQ(before.seconds(), -1);
  EXPECT_EQ(before.nanos(), 999'999'000);
  auto after = fromDateTime(std::chrono::sys_time<nanoseconds>(nanoseconds(1'999)));
  EXPECT_EQ(after.seconds(), 0);
  EXPECT_EQ(after.nanos(), 1'000);
  auto wall = fromDateTime(std::chrono::system_clock::time_point(std::chrono::seconds(5)));
  EXPECT_EQ(wall.seconds(), 5);
}

TEST(Timestamps, ToDateTimeDropsSubMicroseconds) {
  struct Case {
    std::int64_t seconds;
    std::int32_t nanos;
    std::int64_t micros;
  };
  // The row {1, 1'999} keeps one whole microsecond of its nanos, giving 1'000'001. The last two
  // rows overflow the multiplication by a million and must end at the int64 limits.
  const Case cases[] = {
      {0, 999'999'999, 999'999},
      {-1, 500'000'000, -500'000},
      {1, 1'999, 1'000'001},
      {0, 0, 0},
      {std::numeric_limits<std::int64_t>::max(), 0, std::numeric_limits<std::int64_t>::max()},
      {std::numeric_limits<std::int64_t>::min(), 0, std::numeric_limits<std::int64_t>::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    google::protobuf::Timestamp ts;
    ts.set_seconds(c.seconds);
    ts.set_nanos(c.nanos);
    EXPECT_EQ(toDateTime(ts).time_since_epoch().count(), c.micros);
  }
}

TEST(Timestamps, UnsetTimestampIsTheEpoch) {
  EXPECT_EQ(toDateTime(google::protobuf::Timestamp()).time_since_epoch().count(), 0);
}

TEST(Timestamps, LocalTimeIsTheSameInstantInTheSystemZone) {
  google::protobuf::Timestamp ts;
  ts.set_seconds(1'700'000'000);
  const auto local = toLocalDateTime(ts);
  // A local time can occur twice when clocks go back, and `to_sys` without a choice throws on it;
  // `earliest` settles such a case.
  EXPECT_EQ(date::current_zone()->to_sys(local, date::choose::earliest), toDateTime(ts));
}

}  // namespace
}  // namespace yosk::music::v1
