#pragma once
// Where the release manifest comes from: the maker's release host, built in,
// overridable for tests and the bundled service double by
// YOSK_RELEASE_BASE_URL (an https origin, or http on a loopback address).
#include <string>
#include <string_view>

namespace yosk::update {

inline constexpr std::string_view kBuiltInReleaseBaseUrl = "https://releases.yosk.music";
inline constexpr std::string_view kManifestPath = "/yosk-zuv/manifest.json";
inline constexpr const char* kReleaseBaseUrlVariable = "YOSK_RELEASE_BASE_URL";

struct ReleaseHost {
  std::string baseUrl;  // scheme, host and optional port, no trailing "/"
  std::string host;     // the host download links must be on

  std::string manifestUrl() const { return baseUrl + std::string(kManifestPath); }

  // The override when it is a valid origin, else the built-in host.
  static ReleaseHost resolve(const char* overrideBaseUrl);
  static ReleaseHost fromEnvironment();
};

}  // namespace yosk::update
