/*
 * Picks one banner by testing the inputs in order of rank and returning at the first that applies,
 * then gives that choice a name for QML.
 */
#include "features/shell/application/shell_banner_slot.h"

namespace yosk::shell {

ShellBanner shellBannerOf(const ShellBannerInputs& in) {
  if (in.supportActive) return ShellBanner::supportSession;
  if (in.supportRestoring) return ShellBanner::supportRestoring;
  if (in.takeover) return ShellBanner::takeover;
  if (in.issue == ShellIssueImpact::silent) return ShellBanner::playbackIssue;
  if (in.stationStopped) return ShellBanner::stationStopped;
  // A silent issue has already returned above, so past this block only atRisk is left.
  if (in.issue == ShellIssueImpact::none) {
    if (in.updateBanner) return ShellBanner::update;
    return in.statusNote ? ShellBanner::statusNote : ShellBanner::none;
  }
  return ShellBanner::playbackIssue;
}

// Views point at string literals and stay valid. none shares the final return with values outside
// the enum.
std::string_view shellBannerName(ShellBanner banner) {
  switch (banner) {
    case ShellBanner::supportSession: return "supportSession";
    case ShellBanner::supportRestoring: return "supportRestoring";
    case ShellBanner::takeover: return "takeover";
    case ShellBanner::playbackIssue: return "playbackIssue";
    case ShellBanner::stationStopped: return "stationStopped";
    case ShellBanner::update: return "update";
    case ShellBanner::statusNote: return "statusNote";
    case ShellBanner::none: break;
  }
  return "none";
}

}  // namespace yosk::shell
