#pragma once
// The stored form of the content-key vault: one secure-storage entry of
// compact JSON,
//   {"schemaVersion":1,"generation":g,"keys":{"<track id>":"<key>"}}
// with each key in unpadded base64url. While the vault is degraded,
// "degraded":true follows the generation, so that a restart keeps it so.
// Texts that hold keys live in SecretText, which wipes them.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "features/player/data/cache/content_key.h"

namespace yosk::player::cache {

// A string that wipes its bytes when it goes away.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string text) : text_(std::move(text)) {}
  SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.text_.clear(); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { wipe(); }

  std::string& text() { return text_; }
  const std::string& text() const { return text_; }
  void wipe();

 private:
  std::string text_;
};

struct ContentKeyVaultContent {
  std::uint64_t generation = 0;
  bool degraded = false;
  std::map<std::string, ContentKey> keys;
};

SecretText encodeContentKeyVaultEntry(const ContentKeyVaultContent& content);
// FormatError "content key vault entry is malformed" unless `text` has this
// form exactly (schema version 1, every key 32 bytes, no other field).
ContentKeyVaultContent decodeContentKeyVaultEntry(std::string_view text);

}  // namespace yosk::player::cache
