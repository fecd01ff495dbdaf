/*
 * Pins the breakpoint limits from both sides and the shape of the page fade: its ends, its
 * direction and one known point of the easing curve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/theme/app_theme.h"
#include "core/theme/breakpoint.h"

namespace yosk::theme {
namespace {

TEST(Breakpoint, WidthClassesAndContentWidths) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // 599.9 and 1023.9 fall just short of a limit, while 600 and 1024 already belong to the wider
  // class.
  const struct {
    double width;
    Breakpoint breakpoint;
    double contentMax;
  } cases[] = {
      {0, Breakpoint::compact, inf},         {599.9, Breakpoint::compact, inf},
      {600, Breakpoint::medium, 900},        {1023.9, Breakpoint::medium, 900},
      {1024, Breakpoint::expanded, 1120},    {4000, Breakpoint::expanded, 1120},
      {std::nan(""), Breakpoint::compact, inf}, {inf, Breakpoint::expanded, 1120},
  };
  for (const auto& c : cases) {
    // Names the width in a failure message, as all cases share the same checks.
    SCOPED_TRACE(c.width);
    EXPECT_EQ(breakpointOf(c.width), c.breakpoint);
    EXPECT_EQ(BreakpointX::contentMaxWidth(c.width), c.contentMax);
    EXPECT_EQ(BreakpointX::isWide(c.width), c.breakpoint != Breakpoint::compact);
    EXPECT_EQ(BreakpointX::isCompact(c.width), c.breakpoint == Breakpoint::compact);
    EXPECT_EQ(BreakpointX::isMedium(c.width), c.breakpoint == Breakpoint::medium);
    EXPECT_EQ(BreakpointX::isExpanded(c.width), c.breakpoint == Breakpoint::expanded);
  }
}

TEST(FadeOutgoing, CoveredPageFadesDuringTheFirstHalf) {
  EXPECT_DOUBLE_EQ(fadeOutgoingOpacity(0), 1.0);  // an uncovered page keeps full opacity
  // Progress 0.5 already gives the curve its full input of 1; larger values are clamped to it, so
  // the opacity stays at 0.
  EXPECT_NEAR(fadeOutgoingOpacity(0.5), 0.0, 1e-9);
  EXPECT_NEAR(fadeOutgoingOpacity(0.8), 0.0, 1e-9);
  EXPECT_NEAR(fadeOutgoingOpacity(1.0), 0.0, 1e-9);
  // Ease-out: more than half of the fade is done a quarter into the push.
  EXPECT_LT(fadeOutgoingOpacity(0.25), 0.5);
  // Samples progress 0.01 to 0.50, where the fade happens; the opacity may stay level between
  // samples but not rise.
  double previous = 1.0;
  for (int i = 1; i <= 50; ++i) {
    const double o = fadeOutgoingOpacity(i / 100.0);
    EXPECT_LE(o, previous);
    previous = o;
  }
}

TEST(FadeOutgoing, EaseOutCurveEnds) {
  EXPECT_NEAR(easeOut(0), 0, 1e-12);
  EXPECT_NEAR(easeOut(1), 1, 1e-12);
  // fadeOutgoingOpacity(0.25) uses this same point, which makes it about 0.315.
  EXPECT_NEAR(easeOut(0.5), 0.6846, 1e-3);  // CSS ease-out at 50 %
}

}  // namespace
}  // namespace yosk::theme
