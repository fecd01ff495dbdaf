#pragma once
// Width classes that screens use to pick their layout and content width.
#include <limits>

namespace yosk::theme {

enum class Breakpoint { compact, medium, expanded };

// By the window's logical width: expanded from 1024, medium from 600,
// compact below (and for a width that is not a number).
Breakpoint breakpointOf(double logicalWidth);

// The screen-width queries screens ask of their window.
struct BreakpointX {
  static bool isCompact(double width) { return breakpointOf(width) == Breakpoint::compact; }
  static bool isMedium(double width) { return breakpointOf(width) == Breakpoint::medium; }
  static bool isExpanded(double width) { return breakpointOf(width) == Breakpoint::expanded; }
  static bool isWide(double width) { return !isCompact(width); }
  // 1120 expanded, 900 medium, unbounded (infinity) compact.
  static double contentMaxWidth(double width);
};

double contentMaxWidth(Breakpoint breakpoint);

}  // namespace yosk::theme
