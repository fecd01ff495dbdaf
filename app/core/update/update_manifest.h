#pragma once
// The release manifest: one entry per platform key, each naming the newest
// version and where to download it.
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace yosk::update {

struct UpdateManifestEntry {
  std::string version;
  std::string url;
  std::optional<std::string> notes;  // read, never shown

  // An object whose "version" and "url" are non-empty strings; "notes" is
  // kept when it is a string. Anything else gives none.
  static std::optional<UpdateManifestEntry> tryParse(const nlohmann::json& value);

  // The url is https on exactly the release host (no other host, no
  // subdomain, no user information, nothing a browser could read otherwise).
  bool isDownloadUrlTrusted(std::string_view releaseHost) const;
  bool operator==(const UpdateManifestEntry&) const = default;
};

struct UpdateManifest {
  std::optional<UpdateManifestEntry> android;
  std::optional<UpdateManifestEntry> windows;
  std::optional<UpdateManifestEntry> macos;
  std::optional<UpdateManifestEntry> linuxEntry;  // "linux" (a GNU macro name)

  static UpdateManifest fromJson(const nlohmann::json& object);
  // The entry of "android", "windows", "macos" or "linux"; none for another key.
  const std::optional<UpdateManifestEntry>& entryFor(std::string_view platformKey) const;
};

// An absolute http(s) URL taken apart. Only plain ASCII URLs are accepted:
// no blanks, control characters, backslashes, percent signs in the
// authority or user information, so that what is checked is what a browser
// opens.
struct HttpUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case, brackets removed from an IPv6 literal
  std::optional<int> port;
  std::string pathAndRest;  // from the first "/", "?" or "#" on
};
std::optional<HttpUrl> parseHttpUrl(std::string_view url);

}  // namespace yosk::update
