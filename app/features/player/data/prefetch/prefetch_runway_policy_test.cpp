/*
 * Checks the prefetch policy against fixed tables and hand-made inputs, without a loop or a clock.
 * The two table tests name the failing row in their message, so a new rule needs only a new row.
 * The other two pin the edges: a duration of zero, below zero and just above it, and the lowest
 * and highest draw of the jitter.
 */
#include "features/player/data/prefetch/prefetch_runway_policy.h"

#include <gtest/gtest.h>

#include "core/utils/errors.h"
#include "features/player/data/cache/cache_errors.h"

namespace yosk::player::prefetch {
namespace {

using std::chrono::seconds;

TEST(PrefetchRunwayPolicyTest, BackoffDoublesFromItsBaseUpToTenMinutes) {
  struct Case {
    int failures;
    bool rateLimited;
    seconds expected;
  };
  // The rows around the cap matter most: 30 × 16 = 480 s is still under it and 30 × 32 = 960 s is
  // cut to 600, while the 60 s base passes it one failure earlier, at 60 × 16 = 960. Counts of -3
  // and 0 wait as long as 1.
  const Case cases[] = {
      {-3, false, seconds(30)}, {0, false, seconds(30)},  {1, false, seconds(30)},  {2, false, seconds(60)},
      {3, false, seconds(120)}, {5, false, seconds(480)}, {6, false, seconds(600)}, {16, false, seconds(600)},
      {17, false, seconds(600)}, {1000, false, seconds(600)}, {0, true, seconds(60)}, {1, true, seconds(60)},
      {2, true, seconds(120)},  {4, true, seconds(480)},  {5, true, seconds(600)},  {64, true, seconds(600)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrefetchRunwayPolicy::backoff(c.failures, c.rateLimited), c.expected)
        << c.failures << " failures, rate limited " << c.rateLimited;
  }
}

TEST(PrefetchRunwayPolicyTest, RateLimitsAreTheAudioNetworks429AndTheServiceAskingToWait) {
  // Puts a cause inside a download failure; nesting it twice proves that the walk does not stop at
  // the first cause.
  const auto wrapped = [](std::exception_ptr cause) {
    return std::make_exception_ptr(cache::TrackDownloadException("download of t1 failed", cause));
  };
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool expected;
  };
  const auto http = [](int status) { return std::make_exception_ptr(cache::AudioHttpFailure(status)); };
  const auto connect = [](ConnectCode code) { return std::make_exception_ptr(ConnectError(code, "no")); };
  const Case cases[] = {
      {"429", http(429), true},
      {"429 as the cause", wrapped(http(429)), true},
      {"429 two downloads deep", wrapped(wrapped(http(429))), true},
      {"503", wrapped(http(503)), false},
      {"unavailable", wrapped(connect(ConnectCode::unavailable)), true},
      {"resource exhausted", connect(ConnectCode::resourceExhausted), true},
      {"permission denied", wrapped(connect(ConnectCode::permissionDenied)), false},
      {"download without a cause", wrapped(nullptr), false},
      {"full disk", wrapped(std::make_exception_ptr(cache::CacheStorageExhaustedException())), false},
      {"state error", std::make_exception_ptr(StateError("x")), false},
      {"nothing", nullptr, false},
  };
  for (const auto& c : cases) EXPECT_EQ(PrefetchRunwayPolicy::isRateLimited(c.error), c.expected) << c.name;
}

TEST(PrefetchRunwayPolicyTest, UnknownDurationsCountAsThreeAndAHalfMinutes) {
  PlayerTrack track;
  EXPECT_EQ(PrefetchRunwayPolicy::effectiveDuration(track), seconds(210));
  // A negative length counts as unknown too, while a single microsecond is taken as it stands.
  track.duration = std::chrono::microseconds(-1);
  EXPECT_EQ(PrefetchRunwayPolicy::effectiveDuration(track), seconds(210));
  track.duration = std::chrono::microseconds(1);
  EXPECT_EQ(PrefetchRunwayPolicy::effectiveDuration(track), std::chrono::microseconds(1));
}

TEST(PrefetchRunwayPolicyTest, StartJitterSpansZeroToNinetySecondsInclusive) {
  std::size_t bound = 0;
  // Recording the bound shows that the draw is made among 90,001 values; returning n - 1 below
  // then gives the largest.
  EXPECT_EQ(PrefetchRunwayPolicy::startJitter([&](std::size_t n) {
              bound = n;
              return std::size_t{0};
            }),
            std::chrono::milliseconds(0));
  EXPECT_EQ(bound, 90'001u);
  EXPECT_EQ(PrefetchRunwayPolicy::startJitter([](std::size_t n) { return n - 1; }), std::chrono::milliseconds(90'000));
}

}  // namespace
}  // namespace yosk::player::prefetch
