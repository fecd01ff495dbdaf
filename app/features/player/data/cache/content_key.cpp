/*
 * Builds, copies, compares and wipes content keys; the size check stands alone so that other code
 * can refuse a raw key with the same error.
 */
#include "features/player/data/cache/content_key.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "features/player/data/cache/cache_errors.h"

namespace yosk::player::cache {

void requireContentKeySize(std::span<const std::uint8_t> key) {
  if (key.size() != ContentKey::kSize) throw contentKeySizeError();
}

ContentKey ContentKey::fromBytes(std::span<const std::uint8_t> bytes) {
  // Must precede the copy, which would otherwise run past the fixed array for longer input.
  requireContentKeySize(bytes);
  ContentKey key;
  std::copy(bytes.begin(), bytes.end(), key.bytes_.begin());
  return key;
}

ContentKey& ContentKey::operator=(const ContentKey& other) noexcept {
  bytes_ = other.bytes_;
  return *this;
}

// A plain memset on a dying object may be optimized away; OPENSSL_cleanse is not.
ContentKey::~ContentKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

bool ContentKey::operator==(const ContentKey& other) const noexcept {
  return CRYPTO_memcmp(bytes_.data(), other.bytes_.data(), kSize) == 0;
}

}  // namespace yosk::player::cache
