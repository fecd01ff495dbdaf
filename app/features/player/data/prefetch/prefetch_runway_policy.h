#pragma once
// The numbers of background prefetching: how long to wait after a failure,
// which failures are the service asking us to slow down, how long a track of
// unknown length counts for, and how far a start is spread. Pure functions.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>

#include "features/player/domain/audio_quality.h"
#include "features/player/domain/queue_order.h"
#include "features/player/domain/player_track.h"

namespace yosk::player::prefetch {

// Bytes per second a stream of the quality takes: what an uncached track is
// expected to cost in the cache.
std::int64_t audioQualityByteRate(AudioQuality quality);

class PrefetchRunwayPolicy {
 public:
  static constexpr std::chrono::seconds kBackoffBase{30};
  static constexpr std::chrono::seconds kRateLimitedBackoffBase{60};
  static constexpr std::chrono::seconds kBackoffCap{600};
  static constexpr std::chrono::seconds kUnknownDuration{210};
  static constexpr std::chrono::milliseconds kMaxStartJitter{90'000};

  // base × 2^(failures − 1), at most 10 minutes; failures below 1 count as 1.
  static std::chrono::seconds backoff(int failures, bool rateLimited);
  // An audio-network 429, or a service answer unavailable or resource
  // exhausted, also as the cause (at any depth) of a TrackDownloadException.
  static bool isRateLimited(const std::exception_ptr& error);
  // The track's duration, or 210 s while it is not known.
  static std::chrono::microseconds effectiveDuration(const PlayerTrack& track);
  // 0 to 90,000 ms inclusive, drawn with `random` (a whole number below its bound).
  static std::chrono::milliseconds startJitter(const RandomIndex& random);
};

}  // namespace yosk::player::prefetch
