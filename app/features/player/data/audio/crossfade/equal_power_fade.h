#pragma once
// The equal-power fade: 3 s of (sin, cos) gains delivered every 50 ms. It
// follows elapsed time on the loop's monotonic clock, not the tick count, so
// a late tick catches up to the curve and never stretches the fade. Loop
// thread only.
#include <chrono>
#include <cstdint>
#include <functional>

#include "core/async/event_loop.h"

namespace yosk::player {

struct EqualPowerGains {
  double incoming = 0.0;
  double outgoing = 1.0;
  bool operator==(const EqualPowerGains&) const = default;
};

// t = x clamped to 0..1, times pi/2: incoming = sin t, outgoing = cos t.
EqualPowerGains equalPowerGains(double x);

class EqualPowerFade {
 public:
  static constexpr std::chrono::milliseconds kDuration{3000};
  static constexpr std::chrono::milliseconds kTick{50};
  using Tick = std::function<void(double incoming, double outgoing, std::uint64_t runGeneration)>;

  EqualPowerFade() = default;
  EqualPowerFade(const EqualPowerFade&) = delete;
  EqualPowerFade& operator=(const EqualPowerFade&) = delete;
  ~EqualPowerFade() { cancel(); }

  // Cancels any running fade, then ticks every 50 ms with the gains of the
  // elapsed fraction; once 3 s have passed it cancels itself and calls `done`
  // (that last tick delivers no gains).
  void start(std::function<void()> done, Tick tick);
  // Stops the timer and invalidates pending ticks.
  void cancel();

  bool isRunning() const { return timer_.isActive(); }
  std::uint64_t runGeneration() const { return runGeneration_; }

 private:
  async::Timer timer_;
  async::MonoTime startedAt_{};
  std::uint64_t runGeneration_ = 0;
};

}  // namespace yosk::player
