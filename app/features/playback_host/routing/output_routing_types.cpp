#include "features/playback_host/routing/output_routing_types.h"

#include <algorithm>
#include <cctype>

#include "core/utils/errors.h"
#include "quenza_platform_interface/invalid_argument_error.h"

namespace yosk::playback_host {
namespace {

// Length of a white-space character at s[i] (ASCII or the Unicode spaces a
// trim removes), 0 when there is none.
std::size_t spaceAt(const std::string& s, std::size_t i) {
  auto u = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = u(i);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c == 0xc2 && i + 1 < s.size() && (u(i + 1) == 0x85 || u(i + 1) == 0xa0)) return 2;
  if (i + 2 >= s.size()) return 0;
  unsigned a = u(i + 1), b = u(i + 2);
  if (c == 0xe1 && a == 0x9a && b == 0x80) return 3;                          // U+1680
  if (c == 0xe2 && a == 0x80 && ((b >= 0x80 && b <= 0x8a) || b == 0xa8 || b == 0xa9 || b == 0xaf))
    return 3;                                                                 // U+2000-200A, 2028, 2029, 202F
  if (c == 0xe2 && a == 0x81 && b == 0x9f) return 3;                          // U+205F
  if (c == 0xe3 && a == 0x80 && b == 0x80) return 3;                          // U+3000
  if (c == 0xef && a == 0xbb && b == 0xbf) return 3;                          // U+FEFF
  return 0;
}

bool endsWithSpace(const std::string& s) {
  for (std::size_t len : {1u, 2u, 3u}) {
    if (s.size() >= len && spaceAt(s, s.size() - len) == len) return true;
  }
  return false;
}

}  // namespace

void requireOpaqueId(const std::string& text, const std::string& description) {
  bool ok = !text.empty() && spaceAt(text, 0) == 0 && !endsWithSpace(text);
  for (unsigned char c : text) {
    if (c < 32 || c == 127) ok = false;
  }
  if (!ok) throw FormatError("invalid " + description);
}

PlaybackHostDeviceId PlaybackHostDeviceId::parse(const std::string& text) {
  requireOpaqueId(text, "device identifier");
  return PlaybackHostDeviceId(text);
}

WindowsEndpointId WindowsEndpointId::parse(const std::string& text) {
  requireOpaqueId(text, "Windows endpoint identifier");
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "auto" || lower == "default" || lower == "default-device" ||
      lower == "system-default")
    throw FormatError("default or automatic endpoint is not allowed");
  return WindowsEndpointId(text);
}

OutputRoutingSnapshot::OutputRoutingSnapshot(std::int64_t generation,
                                             std::vector<OutputBinding> bindings)
    : generation_(generation), bindings_(std::move(bindings)) {
  if (generation < 0)
    throw quenza::InvalidArgumentError("generation", std::to_string(generation),
                                       "must not be negative");
  std::stable_sort(bindings_.begin(), bindings_.end(), [](const auto& a, const auto& b) {
    return a.deviceId.value() < b.deviceId.value();
  });
}

}  // namespace yosk::playback_host
