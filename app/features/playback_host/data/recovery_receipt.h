#pragma once
// The receipt that carries a provisioned player's device token sealed to the
// operation's recovery key: a compact JWE (RSA-OAEP-256 key management,
// A256GCM content encryption), checked strictly here before any of it goes
// to the host program, which holds the private key and decrypts it. With the
// two strict decoders it needs, and the form of a decrypted device token.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "features/playback_host/data/provisioning_identifiers.h"
#include "features/playback_host/data/recovery_key_errors.h"

namespace yosk::playback_host {

// Bytes of the unpadded base64url text, refusing every other spelling (empty
// text, padding, a length of 4n+1, non-zero leftover bits); FormatError.
std::string decodeBase64UrlStrict(std::string_view text);

// A flat JSON object of printable-ASCII strings without escapes, members in
// text order; FormatError for anything else (empty objects, duplicate names,
// numbers, literals, nesting).
class StrictStringObject {
 public:
  using Members = std::vector<std::pair<std::string, std::string>>;
  static Members parse(std::string_view text);
};

// The five parts of a validated receipt (bytes in std::string).
class CompactRecoveryJwe {
 public:
  // RecoveryReceiptException for any malformed receipt or one issued for
  // another operation; it does not say which rule failed.
  static CompactRecoveryJwe parse(std::string_view receipt, const RecoveryOperationId& operationId);

  // The ASCII of the receipt's first part (the encoded protected header).
  const std::string& authenticatedData() const { return authenticatedData_; }
  const std::string& encryptedKey() const { return encryptedKey_; }
  const std::string& iv() const { return iv_; }
  const std::string& ciphertext() const { return ciphertext_; }
  const std::string& tag() const { return tag_; }

 private:
  CompactRecoveryJwe() = default;
  std::string authenticatedData_;
  std::string encryptedKey_;
  std::string iv_;
  std::string ciphertext_;
  std::string tag_;
};

// The device-token prefix and the strict unpadded base64url of exactly 32
// bytes: a token as the service mints it.
bool isServerMintedDeviceToken(std::string_view text);

}  // namespace yosk::playback_host
