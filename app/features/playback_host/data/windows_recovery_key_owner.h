#pragma once
// The app's side of the per-operation recovery key material: an RSA key that
// the host program keeps in the per-user key folder (the private half never
// leaves it) and a 32-byte recovery secret in the backed-up secure storage
// under "yosk.playback_host.recovery.secret.<operation id>" (unpadded
// base64url). The host program opens receipts sealed to the key; the owner
// checks the receipt before and the token after.
//
// Loop thread only; keeps nothing in memory. Every failure is one of the
// recovery-key family (recovery_key_errors.h) with its fixed text; secret
// buffers are zero-filled on every path.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/platform/channels/encodable_value.h"
#include "core/storage/secure_storage_platform.h"
#include "features/playback_host/data/provisioning_identifiers.h"
#include "features/playback_host/data/recovery_key_errors.h"
#include "features/playback_host/data/secret_string.h"

namespace yosk::playback_host {

inline constexpr const char* kRecoveryKeyChannelName = "co.yosk.music/recovery_key";
inline constexpr const char* kRecoverySecretEntryPrefix = "yosk.playback_host.recovery.secret.";

// The secret and the public key (DER SubjectPublicKeyInfo, 350 to 1,024
// bytes) of one operation; private copies.
class RecoveryKeyMaterial {
 public:
  RecoveryKeyMaterial(RecoveryOperationId operationId, std::string recoverySecret, std::string publicKey)
      : operationId_(std::move(operationId)), secret_(std::move(recoverySecret)), publicKey_(std::move(publicKey)) {}

  const RecoveryOperationId& operationId() const { return operationId_; }
  const std::string& recoverySecret() const { return secret_.value(); }
  const std::string& publicKey() const { return publicKey_; }
  void wipe() { secret_.wipe(); }

 private:
  RecoveryOperationId operationId_;
  SecretString secret_;
  std::string publicKey_;
};

class WindowsRecoveryKeyOwner {
 public:
  // One call of the host's recovery-key channel: fails with
  // platform::MissingHandlerError when the host has none, PlatformError
  // (code, message) for the host's error answers.
  using ChannelCall =
      std::function<async::Future<channels::EncodableValue>(const std::string& method, channels::EncodableValue)>;

  // The channel defaults to the host program's "co.yosk.music/recovery_key".
  WindowsRecoveryKeyOwner(std::shared_ptr<storage::SecureStoragePlatform> storage,
                          SecureRandomSource random = systemSecureRandom(), ChannelCall channel = nullptr);

  // Secret first, key second, each only where missing; a key without a
  // secret is never completed (RecoveryKeyStateException).
  async::Future<RecoveryKeyMaterial> create(RecoveryOperationId operationId);
  // Nothing when neither half exists; RecoveryKeyStateException when only one does.
  async::Future<std::optional<RecoveryKeyMaterial>> read(RecoveryOperationId operationId);
  // The device token the receipt seals; RecoveryReceiptException for a
  // receipt that is malformed, of another operation, or does not open.
  async::Future<std::string> decrypt(RecoveryOperationId operationId, std::string receipt);
  // Both halves; safe to repeat.
  async::Future<void> deleteMaterial(RecoveryOperationId operationId);

  static std::string secretEntry(const RecoveryOperationId& operationId) {
    return kRecoverySecretEntryPrefix + operationId.text();
  }

 private:
  std::shared_ptr<storage::SecureStoragePlatform> storage_;
  SecureRandomSource random_;
  ChannelCall channel_;
};

}  // namespace yosk::playback_host
