#pragma once
// Which PulseAudio (or PipeWire) sink names the app can route to: 1 to 255
// letters, digits and . _ : - (the names the servers make for real outputs).
// One rule for the host's output list and the app's endpoint check, so that
// nothing is listed that can never play.
#include <string_view>

namespace yosk {

inline constexpr std::size_t kMaxPulseSinkNameLength = 255;

constexpr bool isRoutablePulseSinkName(std::string_view name) {
  if (name.empty() || name.size() > kMaxPulseSinkNameLength) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == ':' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace yosk
