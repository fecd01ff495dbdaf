#pragma once
// Byte encodings with strict, canonical readers: each text form has exactly
// one accepted spelling, so decoding and re-encoding gives the same text.
// Bytes travel in std::string (any byte values). Decoding failures raise
// FormatError with a fixed message that never quotes the input.
#include <span>
#include <string>
#include <string_view>

namespace yosk::utils {

// RFC 4648 section 5 alphabet ("-", "_"), no padding.
std::string base64UrlEncode(std::string_view bytes);
// Refuses padding, other characters, a length of 4n+1 and non-zero unused
// trailing bits.
std::string base64UrlDecode(std::string_view text);

// RFC 4648 section 4 alphabet ("+", "/"), padded with "=".
std::string base64Encode(std::string_view bytes);
// Requires the padding; refuses white space and non-zero unused bits.
std::string base64Decode(std::string_view text);

// Lower-case hexadecimal, two digits per byte.
std::string hexEncode(std::string_view bytes);
// Accepts lower-case digits only, an even number of them.
std::string hexDecode(std::string_view text);

inline std::string_view asBytes(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace yosk::utils
