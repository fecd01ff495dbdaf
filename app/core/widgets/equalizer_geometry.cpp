/*
 * Computes the equaliser's bar heights and row width from plain numbers, holding no state, so the
 * same time always gives the same picture.
 */
#include "core/widgets/equalizer_geometry.h"

#include <array>
#include <cmath>

namespace yosk::widgets {

double EqualizerGeometry::phase(int index) {
  static constexpr std::array<double, 5> kPhases{0.0, 0.2, 0.4, 0.1, 0.3};
  // In C++ the remainder of a negative number is negative, so 5 is added first: index -1 gives 4
  // and phase 0.3.
  return kPhases[static_cast<std::size_t>(((index % 5) + 5) % 5)];
}

double EqualizerGeometry::barHeight(int index, double t, bool active, double height) {
  if (!active) return height * 0.3;
  double cycle = std::fmod(t + phase(index), 1.0);
  if (cycle < 0) cycle += 1.0;
  // x falls from 1 to 0 and rises again over one cycle. Bar 1 at t = 0 has cycle 0.2 and x 0.6, so
  // its height is 0.3 + 0.7 × 0.4 = 0.58 of the full one.
  const double x = std::abs(2 * cycle - 1);
  return height * (0.3 + 0.7 * (1 - x));
}

double EqualizerGeometry::width(int barCount) {
  if (barCount <= 0) return 0;
  // Gaps lie only between bars: four bars take 4 × 3 + 3 × 2 = 18.
  return barCount * kBarWidth + (barCount - 1) * kBarGap;
}

}  // namespace yosk::widgets
