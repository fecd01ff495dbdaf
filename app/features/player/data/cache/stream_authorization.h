#pragma once
// What the service granted for fetching one track's audio: a signed URL that
// may expire, and the key of the track's encrypted file. The URL is signed
// and the key is secret: neither is ever logged or put in an error's text,
// and the key's bytes are wiped whenever a copy goes away.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "features/player/domain/audio_quality.h"

namespace yosk::player::cache {

// Key bytes of any length (a handle may carry none, or one of another
// scheme); copies wipe their bytes when they go away or are overwritten.
class AuthorizationKey {
 public:
  AuthorizationKey() = default;
  explicit AuthorizationKey(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  explicit AuthorizationKey(std::string_view bytes);
  AuthorizationKey(const AuthorizationKey& other) : bytes_(other.bytes_) {}
  AuthorizationKey(AuthorizationKey&& other) noexcept;
  AuthorizationKey& operator=(const AuthorizationKey& other);
  AuthorizationKey& operator=(AuthorizationKey&& other) noexcept;
  ~AuthorizationKey() { wipe(); }

  std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
  std::size_t size() const noexcept { return bytes_.size(); }
  bool empty() const noexcept { return bytes_.empty(); }
  // Constant time over equal lengths.
  bool operator==(const AuthorizationKey& other) const noexcept;

 private:
  void wipe() noexcept;
  std::vector<std::uint8_t> bytes_;
};

enum class StreamAuthorizationOrigin { streamHandle, downloadHandle, offlineLease };

inline constexpr std::string_view kEncryptedKeyScheme = "AES-256-GCM";

struct StreamAuthorization {
  using Instant = std::chrono::sys_time<std::chrono::microseconds>;

  std::string trackId;
  // None for a lease, which names no encoding.
  std::optional<AudioQuality> quality;
  std::string url;
  std::string contentType;
  AuthorizationKey contentKey;
  std::string keyScheme;
  // None: no stated expiry, never expires.
  std::optional<Instant> expiresAt;
  StreamAuthorizationOrigin origin = StreamAuthorizationOrigin::streamHandle;

  // The scheme is "AES-256-GCM" and the key has 32 bytes.
  bool isEncrypted() const;
  // An expiry exists and `now` (UTC) is at or after it.
  bool isExpiredAt(std::chrono::system_clock::time_point now) const;
};

}  // namespace yosk::player::cache
