#include "features/player/data/audio/crossfade/equal_power_fade.h"

#include <cmath>
#include <numbers>

namespace yosk::player {

EqualPowerGains equalPowerGains(double x) {
  // Written so that NaN counts as the start, as a negative value does.
  const double clamped = x >= 1.0 ? 1.0 : (x > 0.0 ? x : 0.0);
  const double t = clamped * std::numbers::pi / 2.0;
  return {std::sin(t), std::cos(t)};
}

void EqualPowerFade::start(std::function<void()> done, Tick tick) {
  cancel();
  const std::uint64_t generation = runGeneration_;
  startedAt_ = async::EventLoop::current().now();
  timer_ = async::Timer::periodic(kTick, [this, generation, done = std::move(done), tick = std::move(tick)] {
    if (runGeneration_ != generation) return;
    // Elapsed time, not the tick count: a late tick lands on the curve where
    // the fade really is.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(async::EventLoop::current().now() - startedAt_);
    const double x = static_cast<double>(elapsed.count()) /
                     static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(kDuration).count());
    if (x >= 1.0) {
      // cancel() drops this callback's timer; keep what it needs.
      auto finish = done;
      cancel();
      if (finish) finish();
      return;
    }
    const auto gains = equalPowerGains(x);
    tick(gains.incoming, gains.outgoing, generation);
  });
}

void EqualPowerFade::cancel() {
  timer_.cancel();
  ++runGeneration_;
}

}  // namespace yosk::player
