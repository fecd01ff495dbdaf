/*
 * Splits and rejoins microsecond counts with floor division, so times before the epoch keep a
 * non-negative sub-second part. `toLocalDateTime()` builds on `toDateTime()` and so saturates in
 * the same way.
 */
#include "gen/timestamps.h"

#include <cstdint>
#include <limits>

namespace yosk::music::v1 {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;

// Integer division in C++ truncates toward zero, so a negative inexact quotient is lowered by one:
// -500'000 / 1'000'000 gives 0 and becomes -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

google::protobuf::Timestamp fromDateTime(DateTime dateTime) {
  const std::int64_t micros = dateTime.time_since_epoch().count();
  const std::int64_t seconds = floorDiv(micros, kMicrosPerSecond);
  google::protobuf::Timestamp timestamp;
  timestamp.set_seconds(seconds);
  // For -500'000 us the seconds are -1, the remainder is 500'000 and the nanos are 500'000'000,
  // which fits 32 bits.
  timestamp.set_nanos(static_cast<std::int32_t>((micros - seconds * kMicrosPerSecond) * 1000));
  return timestamp;
}

DateTime toDateTime(const google::protobuf::Timestamp& timestamp) {
  const std::int64_t subMicros = floorDiv(timestamp.nanos(), 1000);
  std::int64_t micros = 0;
  // The service may send any int64; saturate rather than overflow.
  if (__builtin_mul_overflow(timestamp.seconds(), kMicrosPerSecond, &micros) ||
      __builtin_add_overflow(micros, subMicros, &micros)) {
    micros = timestamp.seconds() < 0 ? std::numeric_limits<std::int64_t>::min()
                                     : std::numeric_limits<std::int64_t>::max();
  }
  return DateTime(std::chrono::microseconds(micros));
}

LocalDateTime toLocalDateTime(const google::protobuf::Timestamp& timestamp) {
  return date::current_zone()->to_local(toDateTime(timestamp));
}

}  // namespace yosk::music::v1
