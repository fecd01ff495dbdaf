/*
 * Parses addresses and the release manifest, keeping only what is well formed. fromJson() reads
 * each platform's entry through tryParse(), and entryFor() picks one by key. parseHttpUrl()
 * underlies the host check on download links and also validates the release host override, so a
 * change to what it accepts affects both.
 */
#include "core/update/update_manifest.h"
#include "core/utils/ascii.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace yosk::update {
namespace {

}  // namespace

std::optional<HttpUrl> parseHttpUrl(std::string_view url) {
  for (const char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    // Refuses spaces, control characters and non-ASCII bytes, and the backslash, which some URL
    // parsers read as a slash and so end the host elsewhere. The ::isdigit call below relies on
    // this, as it is undefined for negative char values.
    if (c <= 0x20 || c >= 0x7F || c == '\\') return std::nullopt;
  }
  const auto colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  HttpUrl out;
  out.scheme = asciiLower(url.substr(0, colon));
  if (out.scheme != "https" && out.scheme != "http") return std::nullopt;
  const auto rest = url.substr(colon + 3);
  const auto end = rest.find_first_of("/?#");
  const auto authority = rest.substr(0, end);
  out.pathAndRest = end == std::string_view::npos ? "" : std::string(rest.substr(end));
  if (authority.find_first_of("@%") != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  std::string_view port;
  // An IPv6 host has colons of its own, so the port is looked for after the bracket: "[::1]:8080"
  // gives host "::1" and port ":8080".
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    port = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!port.empty() && port.front() != ':') return std::nullopt;
  } else {
    const auto portColon = host.find(':');
    if (portColon != std::string_view::npos) {
      port = host.substr(portColon);
      host = host.substr(0, portColon);
    }
  }
  if (host.empty()) return std::nullopt;
  if (!port.empty()) {
    port.remove_prefix(1);
    // A colon with nothing after it is accepted and leaves out.port as it was.
    if (!port.empty()) {
      // At most five digits, so std::stoi sees 99999 at the highest and cannot overflow before the
      // range check.
      if (port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return std::nullopt;
      const int value = std::stoi(std::string(port));
      if (value > 65535) return std::nullopt;
      out.port = value;
    }
  }
  out.host = asciiLower(host);
  return out;
}

std::optional<UpdateManifestEntry> UpdateManifestEntry::tryParse(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto version = value.find("version");
  const auto url = value.find("url");
  // Only a non-empty string is required here; "0.18" passes and is dropped later by
  // compareSemver().
  if (version == value.end() || !version->is_string() || version->get_ref<const std::string&>().empty())
    return std::nullopt;
  if (url == value.end() || !url->is_string() || url->get_ref<const std::string&>().empty())
    return std::nullopt;
  UpdateManifestEntry entry{version->get<std::string>(), url->get<std::string>(), std::nullopt};
  const auto notes = value.find("notes");
  // Notes are optional, so a value of another type is ignored and the entry kept.
  if (notes != value.end() && notes->is_string()) entry.notes = notes->get<std::string>();
  return entry;
}

bool UpdateManifestEntry::isDownloadUrlTrusted(std::string_view releaseHost) const {
  const auto parsed = parseHttpUrl(url);
  // The host must match exactly apart from case, so a subdomain fails, and an empty release host
  // matches nothing.
  return parsed && parsed->scheme == "https" && !releaseHost.empty() &&
         parsed->host == asciiLower(releaseHost);
}

UpdateManifest UpdateManifest::fromJson(const nlohmann::json& object) {
  UpdateManifest manifest;
  if (!object.is_object()) return manifest;
  const auto read = [&](const char* key) -> std::optional<UpdateManifestEntry> {
    const auto it = object.find(key);
    // A missing or broken entry leaves just its own platform empty; the others are still read.
    return it == object.end() ? std::nullopt : UpdateManifestEntry::tryParse(*it);
  };
  manifest.android = read("android");
  manifest.windows = read("windows");
  manifest.macos = read("macos");
  manifest.linuxEntry = read("linux");
  return manifest;
}

const std::optional<UpdateManifestEntry>& UpdateManifest::entryFor(
    std::string_view platformKey) const {
  // Static, so the reference returned for an unknown key stays valid; the other references last
  // only as long as the manifest.
  static const std::optional<UpdateManifestEntry> kNone;
  if (platformKey == "android") return android;
  if (platformKey == "windows") return windows;
  if (platformKey == "macos") return macos;
  if (platformKey == "linux") return linuxEntry;
  return kNone;
}

}  // namespace yosk::update
