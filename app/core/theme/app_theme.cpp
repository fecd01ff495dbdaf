#include "core/theme/app_theme.h"

#include <algorithm>
#include <cmath>

namespace yosk::theme {
namespace {

// One coordinate of a cubic Bézier from (0,0) to (1,1).
double bezier(double a, double b, double s) {
  return 3 * a * (1 - s) * (1 - s) * s + 3 * b * (1 - s) * s * s + s * s * s;
}

}  // namespace

double easeOut(double t) {
  t = std::clamp(t, 0.0, 1.0);
  constexpr double x1 = 0.0, y1 = 0.0, x2 = 0.58, y2 = 1.0;
  // x(s) is monotonic; bisect for s with x(s) = t.
  double lo = 0, hi = 1;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    (bezier(x1, x2, mid) < t ? lo : hi) = mid;
  }
  return bezier(y1, y2, (lo + hi) / 2);
}

double fadeOutgoingOpacity(double coverProgress) {
  const double firstHalf = std::clamp(coverProgress / 0.5, 0.0, 1.0);
  return 1.0 - easeOut(firstHalf);
}

}  // namespace yosk::theme
