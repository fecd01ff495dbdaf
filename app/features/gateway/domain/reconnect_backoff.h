#pragma once
// The wait before the gateway stream is reopened: exponential with equal
// jitter (half of the cap fixed, the other half drawn), reset by every frame.
#include <chrono>
#include <cstdint>
#include <functional>

namespace yosk::gateway {

class ReconnectBackoff {
 public:
  // Draws a uniform integer from lo to hi, both included. It need not be secure.
  using RandomSource = std::function<std::int64_t(std::int64_t lo, std::int64_t hi)>;

  static constexpr std::chrono::milliseconds kDefaultBase{1000};
  static constexpr std::chrono::milliseconds kDefaultMaximum{30000};
  static constexpr int kMaxShift = 20;

  // Without a random source, a fresh pseudo-random generator seeded once.
  explicit ReconnectBackoff(std::chrono::milliseconds base = kDefaultBase,
                            std::chrono::milliseconds maximum = kDefaultMaximum, RandomSource random = {});

  // The next wait; counts one more attempt.
  std::chrono::milliseconds next();
  void reset() { attempt_ = 0; }
  int attempt() const { return attempt_; }

 private:
  std::chrono::milliseconds base_;
  std::chrono::milliseconds maximum_;
  RandomSource random_;
  int attempt_ = 0;
};

}  // namespace yosk::gateway
