#pragma once
// "co.yosk.music/recovery_key": one RSA-3072 key per provisioning operation,
// kept as a PEM file (0600) in the per-user key folder (0700); the private key
// never leaves it. The app gets the public key as DER SubjectPublicKeyInfo
// and hands back a sealed receipt: RSA-OAEP-SHA-256 of a 32-byte key, then
// AES-256-GCM of a device token.
// Thread: the UI thread; calls run one at a time.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/platform/channels/method_channel.h"

namespace yosk::host {

inline constexpr const char* kRecoveryKeyChannel = "co.yosk.music/recovery_key";

class RecoveryKeyChannel {
 public:
  explicit RecoveryKeyChannel(std::filesystem::path keyFolder);

  void HandleMethodCall(const channels::MethodCall& call, channels::MethodResult result);

  // The per-user key folder: $XDG_DATA_HOME/yosk-zuv-keys.
  static std::filesystem::path defaultKeyFolder();

 private:
  void HandleCreate(const std::string& operationId, channels::MethodResult result);
  void HandleReadPublicKey(const std::string& operationId, channels::MethodResult result);
  void HandleDecrypt(const std::string& operationId, const channels::EncodableValue& arguments,
                     channels::MethodResult result);
  void HandleDelete(const std::string& operationId, channels::MethodResult result);

  std::filesystem::path keyPath(const std::string& operationId) const;

  std::filesystem::path keyFolder_;
};

// The process-wide channel object: registering again replaces the previous one.
void registerRecoveryKeyChannel(channels::BinaryMessenger& messenger, std::filesystem::path keyFolder);
void releaseRecoveryKeyChannel();

// Exposed for tests.
bool isRecoveryOperationId(const std::string& text);
std::string recoveryKeyName(const std::string& operationId);
bool hasDeviceTokenForm(const channels::ByteList& plaintext);
void appendDerTlv(channels::ByteList& out, std::uint8_t tag, const channels::ByteList& content);
void appendDerInteger(channels::ByteList& out, const std::uint8_t* bigEndian, std::size_t length);

}  // namespace yosk::host
