/*
 * Chooses the origin for the manifest, falling back to the built-in host whenever the override is
 * absent or refused.
 */
#include "core/update/release_host.h"

#include <cstdlib>

#include "core/update/update_manifest.h"

namespace yosk::update {
namespace {

// parseHttpUrl() has already lowercased the host and removed IPv6 brackets, so "[::1]" arrives as
// "::1".
bool isLoopback(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

}  // namespace

ReleaseHost ReleaseHost::resolve(const char* overrideBaseUrl) {
  if (overrideBaseUrl != nullptr) {
    std::string text(overrideBaseUrl);
    while (!text.empty() && text.back() == '/') text.pop_back();
    const auto url = parseHttpUrl(text);
    if (url && url->pathAndRest.empty() && (url->scheme == "https" || isLoopback(url->host))) {
      return {text, url->host};
    }
  }
  const auto builtIn = parseHttpUrl(kBuiltInReleaseBaseUrl);
  return {std::string(kBuiltInReleaseBaseUrl), builtIn->host};
}

ReleaseHost ReleaseHost::fromEnvironment() { return resolve(std::getenv(kReleaseBaseUrlVariable)); }

}  // namespace yosk::update
