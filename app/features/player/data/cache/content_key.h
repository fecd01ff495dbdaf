#pragma once
// A track's 32-byte AES-256-GCM content key. Every copy wipes its bytes when
// it goes away or is overwritten; compare with == (constant time). Never log
// or print one.
#include <array>
#include <cstdint>
#include <span>

namespace yosk::player::cache {

class ContentKey {
 public:
  static constexpr std::size_t kSize = 32;

  // ArgumentError "content key must be 32 bytes" for any other length.
  static ContentKey fromBytes(std::span<const std::uint8_t> bytes);

  ContentKey(const ContentKey& other) noexcept : bytes_(other.bytes_) {}
  ContentKey& operator=(const ContentKey& other) noexcept;
  ~ContentKey();

  std::span<const std::uint8_t, kSize> bytes() const noexcept { return bytes_; }
  bool operator==(const ContentKey& other) const noexcept;

 private:
  ContentKey() = default;
  std::array<std::uint8_t, kSize> bytes_{};
};

// Throws the error of ContentKey::fromBytes unless `key` has 32 bytes.
void requireContentKeySize(std::span<const std::uint8_t> key);

}  // namespace yosk::player::cache
