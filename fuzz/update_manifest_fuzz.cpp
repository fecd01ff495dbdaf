// The release manifest as the update check reads it, and the versions and
// download links inside it. A link that passes the trust check is https on
// exactly the release host; a version that parses compares.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/update/release_host.h"
#include "core/update/semver.h"
#include "core/update/update_manifest.h"

namespace u = yosk::update;

namespace {

void checkEntry(const u::UpdateManifestEntry& entry, const u::ReleaseHost& releaseHost) {
  if (entry.version.empty() || entry.url.empty()) std::abort();
  if (entry.isDownloadUrlTrusted(releaseHost.host)) {
    const auto url = u::parseHttpUrl(entry.url);
    if (!url || url->scheme != "https" || url->host != releaseHost.host) std::abort();
  }
  const auto comparison = u::compareSemver(entry.version, "0.17.1");
  if ((comparison == u::SemverComparison::malformed) != !u::parseSemver(entry.version)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  static const u::ReleaseHost releaseHost = u::ReleaseHost::resolve(nullptr);
  const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!json.is_discarded() && json.is_object()) {
    const auto manifest = u::UpdateManifest::fromJson(json);
    for (const char* key : {"android", "windows", "macos", "linux", "ios"}) {
      if (const auto& entry = manifest.entryFor(key)) checkEntry(*entry, releaseHost);
    }
  }
  // The whole input as one link and one version, for the scanners alone.
  if (const auto url = u::parseHttpUrl(body)) {
    if (url->scheme != "http" && url->scheme != "https") std::abort();
  }
  (void)u::compareSemver(body, "0.17.1");
  return 0;
}
