#pragma once
// ASCII case folding for protocol text (schemes, host names, header values,
// media types), where Unicode case rules must not apply.
#include <string>
#include <string_view>

namespace yosk {

inline std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace yosk
