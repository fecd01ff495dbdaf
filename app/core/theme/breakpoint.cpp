/*
 * Maps a window width to a width class, testing the limits from the widest down, and a class to
 * its content width.
 */
#include "core/theme/breakpoint.h"

#include <cmath>

namespace yosk::theme {

Breakpoint breakpointOf(double logicalWidth) {
  if (std::isnan(logicalWidth)) return Breakpoint::compact;
  if (logicalWidth >= 1024) return Breakpoint::expanded;
  if (logicalWidth >= 600) return Breakpoint::medium;
  return Breakpoint::compact;
}

double contentMaxWidth(Breakpoint breakpoint) {
  switch (breakpoint) {
    case Breakpoint::expanded:
      return 1120;
    case Breakpoint::medium:
      return 900;
    case Breakpoint::compact:
      break;
  }
  // Compact breaks out of the switch to here: its content is unbounded.
  return std::numeric_limits<double>::infinity();
}

double BreakpointX::contentMaxWidth(double width) {
  return theme::contentMaxWidth(breakpointOf(width));
}

}  // namespace yosk::theme
