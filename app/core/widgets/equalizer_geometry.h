#pragma once
// Bar heights of the animated equaliser that marks the playing item.
#include <chrono>

namespace yosk::widgets {

struct EqualizerGeometry {
  static constexpr std::chrono::milliseconds kPeriod{900};
  static constexpr double kBarWidth = 3;
  static constexpr double kBarGap = 2;

  // Phase of bar i: [0.0, 0.2, 0.4, 0.1, 0.3] at i modulo 5.
  static double phase(int index);
  // With t in [0, 1) the animation's value: height × (0.3 + 0.7 × (1 − x)),
  // x = |2 × ((t + phase) mod 1) − 1|, while active; height × 0.3 otherwise.
  static double barHeight(int index, double t, bool active, double height);
  // Row width: bars 3 wide with 2 between them.
  static double width(int barCount);
};

}  // namespace yosk::widgets
