/*
 * Draws 16 random bytes, stamps the UUID version and variant bits over them and writes them as hex
 * text.
 */
#include "features/gateway/domain/app_process_identity.h"

#include "core/utils/uuid.h"

namespace yosk::gateway {

std::string createAppProcessIdentity(const SecureRandomBytes& random) {
  std::array<std::uint8_t, 16> bytes{};
  if (random) {
    random(bytes);
  } else {
    utils::secureRandomBytes(bytes.data(), bytes.size());
  }
  // Keeps the low four bits and forces the high ones to 4: 0xFF becomes 0x4F.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  // Forces the top two bits to 10: 0xFF becomes 0xBF and 0x00 becomes 0x80.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

const std::string& appProcessIdentity() {
  static const std::string identity = createAppProcessIdentity();
  return identity;
}

}  // namespace yosk::gateway
