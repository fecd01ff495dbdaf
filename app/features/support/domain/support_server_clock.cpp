/*
 * Estimates service time by storing the offset seen at one observation and adding it to later
 * local readings while that observation is fresh.
 */
#include "features/support/domain/support_server_clock.h"

#include "core/async/event_loop.h"

namespace yosk::support {

SupportServerClock::SupportServerClock(Now now) : now_(std::move(now)) {
  if (!now_) {
    // The loop is looked up at each reading, not at construction, so one must be current whenever
    // the time is read.
    now_ = [] { return std::chrono::floor<std::chrono::microseconds>(async::EventLoop::current().wallNow()); };
  }
}

bool SupportServerClock::observe(Instant localTime, Instant serviceTime) {
  const auto candidate = serviceTime - localTime;
  if (candidate <= std::chrono::microseconds(kMaxOffset) && candidate >= -std::chrono::microseconds(kMaxOffset)) {
    offset_ = candidate;
    observedAt_ = localTime;
    return true;
  }
  invalidate();
  return false;
}

std::optional<Instant> SupportServerClock::serverNow() const {
  if (!offset_ || !observedAt_) return std::nullopt;
  const auto t = now_();
  // Both limits are inclusive: ages of 0 and 2100 s still count.
  const auto age = t - *observedAt_;
  if (age < std::chrono::microseconds::zero() || age > std::chrono::microseconds(kValidity)) return std::nullopt;
  return t + *offset_;
}

void SupportServerClock::invalidate() {
  offset_.reset();
  observedAt_.reset();
}

}  // namespace yosk::support
