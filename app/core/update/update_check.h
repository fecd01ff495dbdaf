#pragma once
// Whether a newer release is offered for this platform, and the banner that
// says so.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/i18n/app_localizations.h"
#include "core/update/release_host.h"
#include "core/update/update_http_client.h"
#include "core/update/update_manifest.h"

namespace yosk::update {

// The platform key this system sends and reads ("windows"; see README).
inline constexpr const char* kDevicePlatform = "windows";
// The release manifest's entry for this build, which runs on Linux: the
// Windows download is not for it.
inline constexpr const char* kDesktopUpdatePlatformKey = "linux";
inline constexpr async::Duration kUpdateCheckTimeout = std::chrono::seconds(3);

using InfoLog = std::function<void(const std::string& tag, const std::string& message)>;

// The manifest key to check, or none: a test distribution checks nothing
// (and says so under "app.update"); a store build on macOS neither; the
// "windows" platform (this build) checks "linux", "macos" its own, any
// other platform has no release entry.
std::optional<std::string> updatePlatformKey(const std::string& platform, bool testDistribution,
                                             bool macAppStoreBuild, const InfoLog& logInfo);

// Fetches the manifest and offers its entry for `platformKey` when it is on
// the release host and newer than `appVersion`. Every failure (network,
// 3-second time-out, status, decoding) gives none; nothing is logged. No
// request without a key.
async::Future<std::optional<UpdateManifestEntry>> checkForUpdate(
    std::optional<std::string> platformKey, std::shared_ptr<UpdateHttpClient> client,
    ReleaseHost releaseHost, std::string appVersion);

// What the banner shows; built when the check offered an entry and the user
// has not closed the banner.
struct UpdateBanner {
  UpdateManifestEntry entry;
  bool operator==(const UpdateBanner&) const = default;
  std::string text(const i18n::AppLocalizations& l10n) const {
    return l10n.updateAvailable(entry.version);
  }
  static std::string downloadLabel(const i18n::AppLocalizations& l10n) {
    return l10n.text("updateDownload");
  }
  static std::string closeLabel(const i18n::AppLocalizations& l10n) {
    return l10n.text("updateClose");
  }
};

// `check` is none while the check runs or after it failed.
std::optional<UpdateBanner> buildUpdateBanner(
    const std::optional<std::optional<UpdateManifestEntry>>& check, bool dismissed);

// Opens the entry's address, only when it is https on the release host; a
// launcher failure is ignored. Returns whether it was handed to the launcher.
bool openDownload(const UpdateManifestEntry& entry, const std::string& releaseHost,
                  UrlLauncher& launcher);

}  // namespace yosk::update
