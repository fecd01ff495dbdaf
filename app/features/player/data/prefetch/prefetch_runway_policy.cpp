/*
 * Turns a failure count, an error, a track or a random draw into the numbers that pace background
 * fetching. The answer of isRateLimited is what backoff takes as its second argument, where it
 * picks the base to double. Nothing is kept between calls, so the caller counts the failures.
 */
#include "features/player/data/prefetch/prefetch_runway_policy.h"

#include <algorithm>

#include "core/utils/errors.h"
#include "features/player/data/cache/cache_errors.h"

namespace yosk::player::prefetch {

std::int64_t audioQualityByteRate(AudioQuality quality) {
  switch (quality) {
    case AudioQuality::mp3128:
      return 16'000;
    case AudioQuality::mp3320:
      return 40'000;
    case AudioQuality::lossless:
      return 176'400;
  }
  return 16'000;
}

std::chrono::seconds PrefetchRunwayPolicy::backoff(int failures, bool rateLimited) {
  const std::chrono::seconds base = rateLimited ? kRateLimitedBackoffBase : kBackoffBase;
  // 2^4 already passes the cap for either base; stop doubling there.
  const int doublings = std::clamp(failures, 1, 16) - 1;
  // Six failures that are no rate limit ask for 30 × 2^5 = 960 s and get the 600 s cap.
  const auto wanted = base.count() * (std::int64_t{1} << std::min(doublings, 15));
  return std::chrono::seconds(std::min<std::int64_t>(wanted, kBackoffCap.count()));
}

bool PrefetchRunwayPolicy::isRateLimited(const std::exception_ptr& error) {
  std::exception_ptr current = error;
  // Causes form a chain; bound the walk so that a cycle cannot hang us.
  for (int depth = 0; current && depth < 16; ++depth) {
    try {
      std::rethrow_exception(current);
    } catch (const cache::TrackDownloadException& failure) {
      // The handler keeps the wrapper alive while its cause replaces it; a null cause ends the
      // loop, and the answer is then false.
      current = failure.cause();
      continue;
    } catch (const cache::AudioHttpFailure& failure) {
      return failure.status() == 429;
    } catch (const ConnectError& failure) {
      return failure.code() == ConnectCode::unavailable || failure.code() == ConnectCode::resourceExhausted;
    } catch (...) {
      return false;
    }
  }
  return false;
}

std::chrono::microseconds PrefetchRunwayPolicy::effectiveDuration(const PlayerTrack& track) {
  return track.hasKnownDuration() ? track.duration : std::chrono::microseconds(kUnknownDuration);
}

std::chrono::milliseconds PrefetchRunwayPolicy::startJitter(const RandomIndex& random) {
  // One more than the maximum, because a draw stays below its bound: 90,001 makes 90,000
  // reachable.
  const auto span = static_cast<std::size_t>(kMaxStartJitter.count()) + 1;
  return std::chrono::milliseconds(static_cast<std::int64_t>(random(span) % span));
}

}  // namespace yosk::player::prefetch
