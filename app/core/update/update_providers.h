#pragma once
// The update check as providers: which manifest key to check, the one check
// per container, and whether the user closed the banner. The default HTTP
// client is the Qt Network one (this header's module is core_update_qt).
#include <memory>
#include <optional>
#include <string>

#include "core/di/di.h"
#include "core/update/app_version.h"
#include "core/update/release_host.h"
#include "core/update/update_check.h"

namespace yosk::update {

// The default client of updateHttpClientProvider.
std::shared_ptr<UpdateHttpClient> makeDefaultUpdateHttpClient();

inline const auto devicePlatformProvider = di::Provider<std::string>(
    "devicePlatformProvider", [](di::Ref) { return std::string(kDevicePlatform); });
inline const auto testDistributionProvider =
    di::Provider<bool>("testDistributionProvider", [](di::Ref) { return false; });
inline const auto macAppStoreBuildProvider =
    di::Provider<bool>("macAppStoreBuildProvider", [](di::Ref) { return false; });

// The release host: built in, or YOSK_RELEASE_BASE_URL.
inline const auto releaseHostProvider = di::Provider<ReleaseHost>(
    "releaseHostProvider", [](di::Ref) { return ReleaseHost::fromEnvironment(); });

// Logs through the process logger (kept out of this header, which Qt code
// includes).
std::optional<std::string> buildUpdatePlatformKey(const di::Ref& ref);

inline const auto updatePlatformKeyProvider = di::Provider<std::optional<std::string>>(
    "updatePlatformKeyProvider", [](di::Ref ref) { return buildUpdatePlatformKey(ref); },
    di::Disposal::autoDispose);

inline const auto updateHttpClientProvider = di::Provider<std::shared_ptr<UpdateHttpClient>>(
    "updateHttpClientProvider", [](di::Ref ref) {
      auto client = makeDefaultUpdateHttpClient();
      ref.onDispose([client] { client->close(); });
      return client;
    });

inline const auto updateCheckProvider = di::FutureProvider<std::optional<UpdateManifestEntry>>(
    "updateCheckProvider", [](di::Ref ref) {
      return checkForUpdate(ref.watch(updatePlatformKeyProvider), ref.watch(updateHttpClientProvider),
                            ref.watch(releaseHostProvider), kAppVersion);
    });

// Whether the user closed the banner; false at start, in memory only.
class UpdateBannerDismissed : public di::Notifier<bool> {
 public:
  bool build() override { return false; }
  void dismiss() { setState(true); }
};
inline const auto updateBannerDismissedProvider =
    di::NotifierProvider<UpdateBannerDismissed>("updateBannerDismissedProvider");

// The banner for the calling screen's build: watches the check (its value
// once loaded; nothing while loading or after an error) and the dismissal.
std::optional<UpdateBanner> buildUpdateBanner(const di::Ref& ref);

}  // namespace yosk::update
