/*
 * Decides which manifest entry applies, fetches and filters it, and turns the result into a banner
 * or a launched download. The key from updatePlatformKey() feeds checkForUpdate(), whose outcome
 * feeds buildUpdateBanner(). openDownload() checks the address again by itself, so it does not
 * rely on the entry having come through checkForUpdate().
 */
#include "core/update/update_check.h"

#include <nlohmann/json.hpp>

#include "core/update/semver.h"

namespace yosk::update {

std::optional<std::string> updatePlatformKey(const std::string& platform, bool testDistribution,
                                             bool macAppStoreBuild, const InfoLog& logInfo) {
  if (testDistribution) {
    if (logInfo) logInfo("app.update", "yosk-zuv-test-distribution: production update checks disabled");
    return std::nullopt;
  }
  if (platform == "macos" && macAppStoreBuild) return std::nullopt;
  if (platform == kDevicePlatform) return std::string(kDesktopUpdatePlatformKey);
  if (platform == "macos") return platform;
  return std::nullopt;
}

// The parameters are taken by value because the coroutine goes on using them after it has been
// suspended.
async::Future<std::optional<UpdateManifestEntry>> checkForUpdate(
    std::optional<std::string> platformKey, std::shared_ptr<UpdateHttpClient> client,
    ReleaseHost releaseHost, std::string appVersion) {
  if (!platformKey) co_return std::nullopt;
  std::optional<HttpResponse> response;
  try {
    // The limit is given to the client and also set on the future, so a client that ignores its
    // own is still cut off.
    response = co_await client->get(releaseHost.manifestUrl(), kUpdateCheckTimeout)
                   .timeout(kUpdateCheckTimeout);
  } catch (...) {
    co_return std::nullopt;
  }
  if (response->status != 200) co_return std::nullopt;
  const auto json = nlohmann::json::parse(response->body, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) co_return std::nullopt;
  // entryFor() returns a reference into the temporary manifest; plain auto copies the entry before
  // that manifest is destroyed.
  const auto entry = UpdateManifest::fromJson(json).entryFor(*platformKey);
  if (!entry || !entry->isDownloadUrlTrusted(releaseHost.host)) co_return std::nullopt;
  // A malformed version is not newer either, so it is dropped here without a case of its own.
  if (compareSemver(entry->version, appVersion) != SemverComparison::newer) co_return std::nullopt;
  co_return entry;
}

std::optional<UpdateBanner> buildUpdateBanner(
    const std::optional<std::optional<UpdateManifestEntry>>& check, bool dismissed) {
  // The outer optional says whether the check has a result, the inner one whether that result is
  // an offer.
  if (dismissed || !check || !*check) return std::nullopt;
  return UpdateBanner{**check};
}

bool openDownload(const UpdateManifestEntry& entry, const std::string& releaseHost,
                  UrlLauncher& launcher) {
  if (!entry.isDownloadUrlTrusted(releaseHost)) return false;
  launcher.launch(entry.url);
  return true;
}

}  // namespace yosk::update
