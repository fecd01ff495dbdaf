/*
 * Turns bytes into spaced lower-case hex pairs and back, so that expected wire data can be written
 * readably.
 */
#pragma once
// Hex helpers for wire tests: "48 01" <-> bytes.
#include <cstdio>
#include <string>
#include <string_view>

namespace yosk::music::v1::testing {

inline std::string hex(std::string_view bytes) {
  std::string out;
  // Room for a space, two digits and the terminator.
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02x" : " %02x", c);
    out += buf;
  }
  return out;
}

inline std::string unhex(std::string_view text) {
  std::string out;
  int high = -1;
  for (char c : text) {
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    // Skips whatever is not a lower-case hex digit, upper-case letters included; a final unpaired
    // digit yields no byte.
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

}  // namespace yosk::music::v1::testing
