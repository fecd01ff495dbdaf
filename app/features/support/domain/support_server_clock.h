#pragma once
// The player's estimate of the service's clock, which every support time
// check uses. Without a valid estimate those checks fail closed.
//
// Loop thread only. One clock per player runtime; only the session controller
// observes, the device control invalidates.
#include <chrono>
#include <functional>
#include <optional>

#include "features/support/domain/support_session.h"

namespace yosk::support {

class SupportServerClock {
 public:
  static constexpr std::chrono::seconds kMaxOffset{600};
  static constexpr std::chrono::seconds kValidity{2100};

  using Now = std::function<Instant()>;

  // Default time source: the loop's wall clock in UTC.
  explicit SupportServerClock(Now now = {});

  // Accepts the observation when the two clocks are at most 600 s apart;
  // otherwise clears the estimate.
  bool observe(Instant localTime, Instant serviceTime);
  // None without an estimate, more than 2100 s after it, or when the local
  // clock went back before it.
  std::optional<Instant> serverNow() const;
  void invalidate();
  Instant localNow() const { return now_(); }

 private:
  Now now_;
  std::optional<std::chrono::microseconds> offset_;
  std::optional<Instant> observedAt_;
};

}  // namespace yosk::support
