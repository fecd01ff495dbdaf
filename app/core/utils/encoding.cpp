/*
 * Implements the base64 and hexadecimal forms. Both base64 variants share one encoder and one
 * digit decoder and differ in alphabet and padding, which the public functions settle before or
 * around the shared step. Decoders check as they go and throw on the first violation, so a caller
 * never receives partial output.
 */
#include "core/utils/encoding.h"

#include <array>
#include <cstdint>

#include "core/utils/errors.h"

namespace yosk::utils {
namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Splits 24 bits into four 6-bit digits: "ab?" is 0x61623F, which gives 24, 22, 8 and 63, or
// "YWI_" in the URL alphabet. One or two leftover bytes are filled up with zero bits, and these
// are the bits that decodeDigits insists are zero.
std::string encode(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out;
  // Rounds up to whole groups of four; without padding the result may be up to two characters
  // shorter.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // One byte fills two digits with four zero bits left over: "a" gives 24 and 16, "YQ".
    const std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

// Inverts an alphabet into a table indexed by byte value, with -1 for bytes outside it. Digit
// values end at 63, so they fit an int8_t.
std::array<std::int8_t, 256> reverse(std::string_view alphabet) {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

// Decodes unpadded digits; `message` is the fixed error text.
std::string decodeDigits(std::string_view text, const std::array<std::int8_t, 256>& table,
                         const char* message) {
  // A single digit after full groups holds 6 bits, too few for a byte.
  if (text.size() % 4 == 1) throw FormatError(message);
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char c : text) {
    const std::int8_t v = table[static_cast<unsigned char>(c)];
    if (v < 0) throw FormatError(message);
    // Old bits shifted out at the top are already written: at most 12 bits are pending here, and
    // unsigned overflow is well defined.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // For "YQ" the second digit brings bits to 12; one byte goes out and four zero bits remain.
    // "YR" would leave 0001 and be refused below.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Unused trailing bits must be zero, or two texts would give the same bytes.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) throw FormatError(message);
  return out;
}

}  // namespace

std::string base64UrlEncode(std::string_view bytes) { return encode(bytes, kUrl, false); }

std::string base64UrlDecode(std::string_view text) {
  // Built on the first call and shared by later ones; C++ makes this initialization thread-safe.
  static const auto table = reverse(kUrl);
  return decodeDigits(text, table, "Invalid base64url text");
}

std::string base64Encode(std::string_view bytes) { return encode(bytes, kStandard, true); }

std::string base64Decode(std::string_view text) {
  static const auto table = reverse(kStandard);
  constexpr const char* kMessage = "Invalid base64 text";
  if (text.size() % 4 != 0) throw FormatError(kMessage);
  // At most two "=" are removed. A third stays among the digits, where the table refuses it, as in
  // "Y===".
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view digits = text.substr(0, text.size() - padding);
  return decodeDigits(digits, table, kMessage);
}

std::string hexEncode(std::string_view bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Through unsigned char, since a negative char would give a wrong index after the shift.
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string hexDecode(std::string_view text) {
  constexpr const char* kMessage = "Invalid hexadecimal text";
  if (text.size() % 2 != 0) throw FormatError(kMessage);
  // Throws from inside the loop for anything but a lower-case digit, so "FF" is refused.
  const auto digit = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw FormatError(kMessage);
  };
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    out += static_cast<char>((digit(text[i]) << 4) | digit(text[i + 1]));
  }
  return out;
}

}  // namespace yosk::utils
