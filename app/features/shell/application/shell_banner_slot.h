#pragma once
// Which one banner the player shell shows: a support session first, then
// the takeover notice, a silent playback issue, a stopped station, and only
// without any playback issue the update banner or the quiet status note; an
// issue that is not silent takes what is left. Plain C++.
#include <string_view>

namespace yosk::shell {

enum class ShellIssueImpact { none, silent, atRisk };

struct ShellBannerInputs {
  // The support session is active and has a session.
  bool supportActive = false;
  bool supportRestoring = false;
  bool takeover = false;
  ShellIssueImpact issue = ShellIssueImpact::none;
  bool stationStopped = false;
  // The update banner has something to say.
  bool updateBanner = false;
  bool statusNote = false;
};

enum class ShellBanner { none, supportSession, supportRestoring, takeover, playbackIssue, stationStopped, update, statusNote };

ShellBanner shellBannerOf(const ShellBannerInputs& in);
// The name QML compares against: "none", "supportSession", ...
std::string_view shellBannerName(ShellBanner banner);

}  // namespace yosk::shell
