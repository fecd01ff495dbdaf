#pragma once
// Layout and input maths of the seek bar, in the width the bar receives.
#include <optional>

namespace yosk::widgets {

struct SeekBarGeometry {
  static constexpr double kThumbDiameter = 12;

  static double clampProgress(double progress);
  // Width of the filled part: clamped progress × width.
  static double fillWidth(double progress, double width);
  // Left edge of the thumb: progress × width − 6, held in [0, width − 12].
  static double thumbLeft(double progress, double width);
  // 12 with the thumb shown, else the track height.
  static double height(bool thumbShown, double trackHeight);
  // The fraction a pointer at x seeks to, held in [0, 1]; none while the
  // width is not positive.
  static std::optional<double> fractionAt(double x, double width);
};

}  // namespace yosk::widgets
