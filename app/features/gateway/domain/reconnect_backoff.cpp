/*
 * Works out each wait from the attempt count, the base and the maximum, then draws the jitter from
 * the given or the built-in random source.
 */
#include "features/gateway/domain/reconnect_backoff.h"

#include <algorithm>
#include <memory>
#include <random>

namespace yosk::gateway {

namespace {

ReconnectBackoff::RandomSource pseudoRandomSource() {
  // Held by shared_ptr so that copies of the returned function advance one engine instead of
  // repeating the same sequence.
  auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
  return [engine](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(*engine);
  };
}

}  // namespace

ReconnectBackoff::ReconnectBackoff(std::chrono::milliseconds base, std::chrono::milliseconds maximum,
                                   RandomSource random)
    : base_(base), maximum_(maximum), random_(random ? std::move(random) : pseudoRandomSource()) {}

std::chrono::milliseconds ReconnectBackoff::next() {
  // Bounds the shift however long the failures last: the default base gives at most 1000 << 20 =
  // 1048576000, well within 64 bits.
  const int a = std::clamp(attempt_, 0, kMaxShift);
  const std::int64_t shifted = static_cast<std::int64_t>(base_.count()) << a;
  const std::int64_t cap = std::min<std::int64_t>(shifted, maximum_.count());
  const std::int64_t half = cap / 2;
  // Drawing up to cap - half keeps an odd cap reachable: cap 5 gives half 2, a draw of 0 to 3 and
  // a wait of 2 to 5 ms.
  const std::int64_t delay = half + random_(0, cap - half);
  ++attempt_;
  return std::chrono::milliseconds(delay);
}

}  // namespace yosk::gateway
