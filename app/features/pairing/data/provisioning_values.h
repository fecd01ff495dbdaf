#pragma once
// The app values of the service's provisioning protocol: what goes in (built
// by the host's provisioning coordinator) and what the remote datasource
// gives back after checking the service's answer. Immutable once made; the
// secrets they hold are wiped when they go away.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "features/playback_host/data/device_scoped_credential.h"
#include "features/playback_host/data/provisioning_identifiers.h"
#include "features/playback_host/data/secret_string.h"

namespace yosk::pairing {

// Every refusal of a service answer; it does not say which rule failed.
class DeviceProvisioningProtocolException : public std::runtime_error {
 public:
  DeviceProvisioningProtocolException() : std::runtime_error("Invalid device provisioning response.") {}
};

// The first eight mirror the protocol's states 1 to 8; `unavailable` means
// the service has no status for the operation.
enum class ProvisioningOperationState {
  pendingAuthorization,
  grantAuthorized,
  committedUnacknowledged,
  acknowledged,
  expired,
  cancelled,
  receiptExpired,
  revoked,
  unavailable,
};

// The customer, zone and branch a pairing was authorised for; the three ids
// are canonical lower-case UUID text, the names non-empty, maxDevices > 0.
struct ProvisioningAuthorizationMetadata {
  std::string customerId;
  std::string customerName;
  std::string zoneId;
  std::string zoneName;
  std::string branchId;
  std::string branchName;
  std::string authorizedDeviceName;
  std::int64_t maxDevices = 0;

  bool operator==(const ProvisioningAuthorizationMetadata&) const = default;
};

struct ProvisioningStatus {
  playback_host::RecoveryOperationId operationId;
  ProvisioningOperationState state;
  std::optional<ProvisioningAuthorizationMetadata> authorization;

  bool operator==(const ProvisioningStatus&) const = default;
};

// A committed provisioning: the player's token only sealed to the
// operation's recovery key (a compact receipt the coordinator opens).
struct ProvisioningReceipt {
  ProvisioningStatus status;
  playback_host::DeviceProvisioningMetadata metadata;
  std::string encryptedDeviceToken;
};

struct RecoveryResult {
  ProvisioningStatus status;
  std::optional<ProvisioningReceipt> receipt;
};

// A pairing the service started: the code shown to the customer and the
// session's own 32-byte secret, a private copy that wipe() zero-fills.
class ModernPairingSession {
 public:
  // ArgumentError on sessionSecret "must contain 32 bytes" for another length.
  ModernPairingSession(std::string code, std::int32_t expiresInSeconds, std::string pairingSessionId,
                       std::string sessionSecret, ProvisioningStatus status);
  ModernPairingSession(const ModernPairingSession&) = default;
  ModernPairingSession(ModernPairingSession&&) = default;
  ModernPairingSession& operator=(const ModernPairingSession&) = default;
  ModernPairingSession& operator=(ModernPairingSession&&) = default;
  ~ModernPairingSession();

  const std::string& code() const { return code_; }
  std::int32_t expiresInSeconds() const { return expiresInSeconds_; }
  const std::string& pairingSessionId() const { return pairingSessionId_; }
  const std::string& sessionSecret() const { return sessionSecret_; }
  const ProvisioningStatus& status() const { return status_; }

  // Overwrites the secret's 32 bytes with zeros.
  void wipe();

 private:
  std::string code_;
  std::int32_t expiresInSeconds_;
  std::string pairingSessionId_;
  std::string sessionSecret_;
  ProvisioningStatus status_;
};

// What a registration or a pairing sends of this computer: the operation,
// its recovery key and secret, and the host's installation. ArgumentError
// ("must contain 32 bytes" / "must contain 16 bytes", naming the argument)
// for a secret or id of another length, so none leaves the computer.
class ModernProvisioningInput {
 public:
  ModernProvisioningInput(playback_host::RecoveryOperationId operationId, std::string recoveryPublicKey,
                          std::string recoverySecret, std::string hostId, std::string hostName,
                          std::string installationSecret);

  const playback_host::RecoveryOperationId& operationId() const { return operationId_; }
  const std::string& recoveryPublicKey() const { return recoveryPublicKey_; }
  const std::string& recoverySecret() const { return recoverySecret_.value(); }
  const std::string& hostId() const { return hostId_; }
  const std::string& hostName() const { return hostName_; }
  const std::string& installationSecret() const { return installationSecret_.value(); }

 private:
  playback_host::RecoveryOperationId operationId_;
  std::string recoveryPublicKey_;
  playback_host::SecretString recoverySecret_;
  std::string hostId_;
  std::string hostName_;
  playback_host::SecretString installationSecret_;
};

struct ModernPairingStartRequest {
  std::string platform;
  std::string appVersion;
  ModernProvisioningInput input;
};

struct ModernRegistrationRequest {
  std::string zoneId;
  std::string playerName;
  std::string platform;
  std::string appVersion;
  ModernProvisioningInput input;
};

}  // namespace yosk::pairing
