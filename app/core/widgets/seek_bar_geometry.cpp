/*
 * Turns progress into pixels and a pointer position back into progress, clamping what lies out of
 * range.
 */
#include "core/widgets/seek_bar_geometry.h"

#include <algorithm>
#include <cmath>

namespace yosk::widgets {

double SeekBarGeometry::clampProgress(double progress) {
  // NaN compares false with both bounds, so the clamp alone would not bring it into range.
  if (std::isnan(progress)) return 0;
  return std::clamp(progress, 0.0, 1.0);
}

double SeekBarGeometry::fillWidth(double progress, double width) {
  return clampProgress(progress) * std::max(width, 0.0);
}

double SeekBarGeometry::thumbLeft(double progress, double width) {
  const double left = clampProgress(progress) * width - kThumbDiameter / 2;
  // max() last: on a bar narrower than the thumb the thumb sits at 0.
  return std::max(0.0, std::min(left, width - kThumbDiameter));
}

double SeekBarGeometry::height(bool thumbShown, double trackHeight) {
  return thumbShown ? kThumbDiameter : trackHeight;
}

std::optional<double> SeekBarGeometry::fractionAt(double x, double width) {
  // Written as !(width > 0) to refuse a NaN width too.
  if (!(width > 0) || std::isnan(x)) return std::nullopt;
  return std::clamp(x / width, 0.0, 1.0);
}

}  // namespace yosk::widgets
