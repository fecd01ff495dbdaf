/*
 * Makes, reads and prints UUIDs over one 16-byte array. v4 fills the array with secureRandomBytes
 * and then fixes the version and variant bits; parse is tryParse with an exception in place of
 * nullopt, and toString writes the text that tryParse accepts.
 */
#include "core/utils/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "core/utils/errors.h"

namespace yosk::utils {

void secureRandomBytes(std::uint8_t* out, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    // getrandom may deliver fewer bytes than asked for, so each pass requests only the rest. A
    // signal can interrupt it before any byte arrives (EINTR), which is a reason to try again and
    // not an error.
    const ssize_t n = ::getrandom(out + filled, size - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw PlatformError(std::to_string(errno), "Secure random bytes are unavailable");
    }
    filled += static_cast<std::size_t>(n);
  }
}

Uuid Uuid::v4() {
  Bytes bytes;
  secureRandomBytes(bytes.data(), bytes.size());
  // Keeps the low bits random and sets the top ones: 0xFF becomes 0x4F here (version 4) and 0xBF
  // in byte 8 (variant 10xx).
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::tryParse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Bytes bytes{};
  std::size_t out = 0;
  // Holds the first digit of a pair until the second comes; -1 means none is waiting. The length
  // check leaves 32 digit positions beside the four hyphens, so `out` ends at exactly 16 and no
  // digit is left over.
  int high = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return std::nullopt;
      continue;
    }
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    if (high < 0) {
      high = v;
    } else {
      bytes[out++] = static_cast<std::uint8_t>((high << 4) | v);
      high = -1;
    }
  }
  return Uuid(bytes);
}

Uuid Uuid::parse(std::string_view text) {
  if (auto uuid = tryParse(text)) return *uuid;
  throw FormatError("Invalid UUID text");
}

std::string Uuid::toString() const {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // Byte offsets 4, 6, 8 and 10 are text positions 8, 13, 18 and 23, where tryParse expects the
    // hyphens.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kDigits[bytes_[i] >> 4];
    out += kDigits[bytes_[i] & 15];
  }
  return out;
}

}  // namespace yosk::utils
