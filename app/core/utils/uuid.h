#pragma once
// RFC 4122 UUIDs: version-4 generation from the operating system's secure
// random source, parsing, and the canonical lower-case text.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yosk::utils {

class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // The nil UUID.
  constexpr Uuid() = default;
  explicit constexpr Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // 122 random bits from getrandom(2); raises PlatformError when the system
  // cannot supply them.
  static Uuid v4();
  // The 8-4-4-4-12 hexadecimal form, either case; FormatError otherwise.
  static Uuid parse(std::string_view text);
  static std::optional<Uuid> tryParse(std::string_view text);

  // Lower-case 8-4-4-4-12 text.
  std::string toString() const;
  int version() const { return bytes_[6] >> 4; }
  // True for the RFC 4122 variant (10xx in the top bits of byte 8).
  bool isRfc4122Variant() const { return (bytes_[8] & 0xC0) == 0x80; }
  bool isNil() const { return *this == Uuid(); }
  const Bytes& bytes() const { return bytes_; }

  friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

// Fills the buffer from the operating system's secure random source;
// raises PlatformError when it cannot.
void secureRandomBytes(std::uint8_t* out, std::size_t size);

}  // namespace yosk::utils
