/*
 * Strict UTF-8 validation of raw bytes, and lookup of a string key in a map value.
 */
#include "core/platform/channels/encodable_value.h"

namespace yosk::channels {

bool isValidUtf8(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    std::uint8_t c = p[i];
    std::size_t extra;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      extra = 1;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      extra = 2;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the sequence's last byte, so a sequence cut off by the end of the
    // buffer fails before anything past it is read.
    if (i + extra >= n) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      std::uint8_t cc = p[i + k];
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // The smallest code point for each count of extra bytes: C0 80 decodes to 0, below 0x80, and
    // is refused as overlong.
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += extra + 1;
  }
  return true;
}


const EncodableValue* EncodableValue::find(const std::string& key) const {
  const auto* map = getIf<EncodableMap>();
  if (!map) return nullptr;
  // A scan in wire order: the first match wins, and keys that are not strings are passed over.
  for (const auto& [k, v] : *map) {
    if (const auto* text = k.getIf<std::string>(); text && *text == key) return &v;
  }
  return nullptr;
}

}  // namespace yosk::channels
