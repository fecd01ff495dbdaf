#include "features/playback_host/routing/windows_audio_session_name.h"

#include <openssl/rand.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace yosk::playback_host {
namespace {

bool isSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); }

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isSpace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && isSpace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Byte length of the UTF-8 sequence starting with `lead`.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xe) return 3;
  if ((lead >> 3) == 0x1e) return 4;
  return 1;
}

std::size_t utf16Length(std::string_view s) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = sequenceLength(static_cast<unsigned char>(s[i]));
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

// The longest prefix of at most `limit` UTF-16 code units that does not split
// a surrogate pair or a UTF-8 sequence.
std::string_view utf16Prefix(std::string_view s, std::size_t limit) {
  std::size_t units = 0, i = 0;
  while (i < s.size()) {
    std::size_t n = sequenceLength(static_cast<unsigned char>(s[i]));
    std::size_t u = n == 4 ? 2 : 1;
    if (units + u > limit || i + n > s.size()) break;
    units += u;
    i += n;
  }
  return s.substr(0, i);
}

}  // namespace

std::string windowsAudioSessionName(const std::string& playerName) {
  const std::string brand = "YOSK ZUV";
  std::string name = trim(playerName);
  if (name.empty()) return brand;
  if (utf16Length(name) > 40) return brand + " — " + trim(utf16Prefix(name, 39)) + "…";
  return brand + " — " + name;
}

std::string newActivationKey() {
  std::uint32_t words[4];
  if (RAND_bytes(reinterpret_cast<unsigned char*>(words), sizeof words) != 1)
    throw std::runtime_error("secure random numbers are unavailable");
  char buf[33];
  std::snprintf(buf, sizeof buf, "%08x%08x%08x%08x", words[0], words[1], words[2], words[3]);
  return buf;
}

}  // namespace yosk::playback_host
