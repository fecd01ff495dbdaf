/*
 * Pins the numbers behind the seek bar, equalizer, cover gradients and status pills by calling the
 * plain C++ functions, with no window or application. Formulas with edge cases are checked from
 * tables of input and expected result, and names and colours against literals, so a changed
 * constant shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/widgets/cover_gradient.h"
#include "core/widgets/equalizer_geometry.h"
#include "core/widgets/seek_bar_geometry.h"

namespace yosk::widgets {
namespace {

// At 0.02 of 200 the left edge would be 4 - 6 = -2, so it is held at 0; at 0.99 it would be 192,
// above the limit of 200 - 12 = 188. On a width of 8 the limit itself is -4, and 0 wins.
TEST(SeekBarGeometry, FillAndThumb) {
  const struct {
    double progress, width, fill, thumb;
  } cases[] = {
      {0.0, 200, 0, 0},      // thumb at 0, not -6
      {0.5, 200, 100, 94},   {1.0, 200, 200, 188},  {1.4, 200, 200, 188},  // a full track
      {-0.3, 200, 0, 0},     {0.02, 200, 4, 0},     {0.99, 200, 198, 188},
      {0.5, 8, 4, 0},        {NAN, 200, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.progress << " of " << c.width);
    EXPECT_DOUBLE_EQ(SeekBarGeometry::fillWidth(c.progress, c.width), c.fill);
    EXPECT_DOUBLE_EQ(SeekBarGeometry::thumbLeft(c.progress, c.width), c.thumb);
  }
  EXPECT_EQ(SeekBarGeometry::height(true, 4), 12);
  EXPECT_EQ(SeekBarGeometry::height(false, 4), 4);
}

// Positions past either end stick to that end, while a zero, negative or NaN width gives no value
// at all.
TEST(SeekBarGeometry, PointerToFraction) {
  EXPECT_EQ(SeekBarGeometry::fractionAt(200, 200), 1.0);   // far right edge
  EXPECT_EQ(SeekBarGeometry::fractionAt(250, 200), 1.0);
  EXPECT_EQ(SeekBarGeometry::fractionAt(-10, 200), 0.0);   // left of the start
  EXPECT_EQ(SeekBarGeometry::fractionAt(50, 200), 0.25);
  EXPECT_EQ(SeekBarGeometry::fractionAt(10, 0), std::nullopt);  // nothing without a width
  EXPECT_EQ(SeekBarGeometry::fractionAt(10, -5), std::nullopt);
  EXPECT_EQ(SeekBarGeometry::fractionAt(10, NAN), std::nullopt);
}

// The listed heights fit a cycle of length 1 at (t + phase), lowest at 0 and full at 0.5: bar 2 at
// t = 0.6 reaches 0.4 + 0.6 = 1, the low point again.
TEST(EqualizerGeometry, BarsRiseAndFallOutOfStep) {
  constexpr double h = 14;
  const struct {
    int bar;
    double t;
    double height;
  } cases[] = {
      // bar 0 (phase 0): low at t=0, full at t=0.5
      {0, 0.0, h * 0.3},  {0, 0.5, h},   {0, 0.25, h * 0.65}, {0, 0.75, h * 0.65},
      // bar 1 (phase 0.2) peaks at t=0.3; bar 2 (0.4) at 0.1; bar 3 (0.1) at 0.4; bar 4 (0.3) at 0.2
      {1, 0.3, h},        {2, 0.1, h},   {3, 0.4, h},         {4, 0.2, h},
      // bar 5 repeats bar 0's phase
      {5, 0.5, h},        {2, 0.6, h * 0.3},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(EqualizerGeometry::barHeight(c.bar, c.t, true, h), c.height, 1e-9)
        << "bar " << c.bar << " t " << c.t;
  }
  // A resting bar ignores the time. The small tolerance on the active one allows for rounding at
  // both limits.
  for (int bar = 0; bar < 4; ++bar) {
    for (const double t : {0.0, 0.37, 0.5, 0.99}) {
      EXPECT_DOUBLE_EQ(EqualizerGeometry::barHeight(bar, t, false, h), h * 0.3);
      const double active = EqualizerGeometry::barHeight(bar, t, true, h);
      EXPECT_GE(active, h * 0.3 - 1e-9);
      EXPECT_LE(active, h + 1e-9);
    }
  }
  // Both widths fit 5 × count - 2, but zero bars must give 0, not -2.
  EXPECT_EQ(EqualizerGeometry::width(3), 13);
  EXPECT_EQ(EqualizerGeometry::width(4), 18);
  EXPECT_EQ(EqualizerGeometry::width(0), 0);
}

// Comparing by index fixes the order as well as the names. Lookup is case-sensitive.
TEST(CoverGradient, NamesRoundTripInDeclarationOrder) {
  const char* names[] = {"cafe", "night", "spa", "dine", "pool", "gym"};
  for (std::size_t i = 0; i < kCoverGradients.size(); ++i) {
    EXPECT_EQ(coverGradientName(kCoverGradients[i]), names[i]);
    EXPECT_EQ(coverGradientFromName(names[i]), kCoverGradients[i]);
  }
  EXPECT_EQ(coverGradientFromName("Cafe"), std::nullopt);
  EXPECT_EQ(coverGradientFromName(""), std::nullopt);
}

TEST(CoverArt, ImageOnlyForANonBlankUrl) {
  EXPECT_TRUE(hasCoverImage("https://cdn/x.jpg"));
  EXPECT_TRUE(hasCoverImage("  https://cdn/x.jpg \n"));
  // The escaped bytes are multi-byte UTF-8, so a test for ASCII blanks would not be enough.
  for (const char* blank : {"", "   ", "\t\n", "\xC2\xA0", "\xE2\x80\x83 ", "\xEF\xBB\xBF"}) {
    EXPECT_FALSE(hasCoverImage(blank)) << blank;
  }
}

TEST(PillStatus, ColourByPosition) {
  EXPECT_EQ(pillStatusColor(PillStatus::playing), 0xFF97C6BFu);
  EXPECT_EQ(pillStatusColor(PillStatus::attention), 0xFFD3A56Du);
  EXPECT_EQ(pillStatusColor(PillStatus::idle), 0xFF9BA0AAu);
  EXPECT_EQ(pillStatusColor(PillStatus::error), 0xFFEA8375u);
}

}  // namespace
}  // namespace yosk::widgets
