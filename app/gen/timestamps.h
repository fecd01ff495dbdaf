#pragma once
// Conversions between google.protobuf.Timestamp and the app's date-times.
// A date-time here is a count of microseconds since 1970-01-01T00:00:00Z;
// precision below a microsecond is dropped when reading a timestamp.
#include <chrono>

#include <date/tz.h>
#include <google/protobuf/timestamp.pb.h>

namespace yosk::music::v1 {

using DateTime = std::chrono::sys_time<std::chrono::microseconds>;
using LocalDateTime = date::local_time<std::chrono::microseconds>;

// seconds = floor(us / 1e6), nanos = (us - seconds * 1e6) * 1000, so that
// nanos always lies in [0, 999'999'999], also before the epoch.
google::protobuf::Timestamp fromDateTime(DateTime dateTime);
// Any finer clock time (the loop's wall clock) is first floored to microseconds.
template <class Duration>
google::protobuf::Timestamp fromDateTime(std::chrono::sys_time<Duration> dateTime) {
  return fromDateTime(std::chrono::floor<std::chrono::microseconds>(dateTime));
}

// The timestamp as a UTC date-time: seconds * 1e6 + floor(nanos / 1000).
// Values beyond what microseconds in 64 bits can hold saturate at its ends.
DateTime toDateTime(const google::protobuf::Timestamp& timestamp);

// The same instant as wall time of the system's time zone.
LocalDateTime toLocalDateTime(const google::protobuf::Timestamp& timestamp);

}  // namespace yosk::music::v1
