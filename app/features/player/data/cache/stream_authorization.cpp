/*
 * Manages the bytes of an authorization key, overwriting old contents before they are replaced,
 * and answers whether a stream authorization is encrypted or expired.
 */
#include "features/player/data/cache/stream_authorization.h"

#include <openssl/crypto.h>

namespace yosk::player::cache {

AuthorizationKey::AuthorizationKey(std::string_view bytes)
    : bytes_(reinterpret_cast<const std::uint8_t*>(bytes.data()),
             reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size()) {}

AuthorizationKey::AuthorizationKey(AuthorizationKey&& other) noexcept : bytes_(std::move(other.bytes_)) {
  other.bytes_.clear();
}

AuthorizationKey& AuthorizationKey::operator=(const AuthorizationKey& other) {
  // Without this test, assigning a key to itself would wipe the source before the copy.
  if (this != &other) {
    wipe();
    bytes_ = other.bytes_;
  }
  return *this;
}

AuthorizationKey& AuthorizationKey::operator=(AuthorizationKey&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

bool AuthorizationKey::operator==(const AuthorizationKey& other) const noexcept {
  // Lengths are compared first, since CRYPTO_memcmp takes one length for both buffers; its running
  // time does not depend on where the bytes differ. Two empty keys are equal.
  return bytes_.size() == other.bytes_.size() &&
         (bytes_.empty() || CRYPTO_memcmp(bytes_.data(), other.bytes_.data(), bytes_.size()) == 0);
}

void AuthorizationKey::wipe() noexcept {
  // Must come before clear(), which only drops the size and leaves the bytes in memory.
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_.clear();
}

bool StreamAuthorization::isEncrypted() const { return keyScheme == kEncryptedKeyScheme && contentKey.size() == 32; }

bool StreamAuthorization::isExpiredAt(std::chrono::system_clock::time_point now) const {
  // Without an expiry time it never expires; the exact instant of expiry already counts as
  // expired.
  return expiresAt && now >= *expiresAt;
}

}  // namespace yosk::player::cache
