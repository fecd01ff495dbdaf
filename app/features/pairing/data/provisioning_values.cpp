/*
 * Builds the provisioning values and refuses secrets and ids of the wrong length before an object
 * exists. Both constructors pass these through one length check, which throws out of the
 * initialiser list.
 */
#include "features/pairing/data/provisioning_values.h"

#include "core/storage/sealed_box.h"
#include "core/utils/errors.h"

namespace yosk::pairing {

namespace {

std::string requireLength(std::string bytes, std::size_t length, const char* name) {
  if (bytes.size() != length) {
    // When this throws, the constructor has not finished and its destructor will not run, so the
    // rejected bytes are wiped here. A 31-byte secret, for instance, is wiped and then reported as
    // "must contain 32 bytes".
    playback_host::wipeString(bytes);
    throw ArgumentError(name, "must contain " + std::to_string(length) + " bytes");
  }
  return bytes;
}

}  // namespace

ModernPairingSession::ModernPairingSession(std::string code, std::int32_t expiresInSeconds,
                                           std::string pairingSessionId, std::string sessionSecret,
                                           ProvisioningStatus status)
    : code_(std::move(code)),
      expiresInSeconds_(expiresInSeconds),
      pairingSessionId_(std::move(pairingSessionId)),
      sessionSecret_(requireLength(std::move(sessionSecret), 32, "sessionSecret")),
      status_(std::move(status)) {}

ModernPairingSession::~ModernPairingSession() { wipe(); }

// The length stays the same, so sessionSecret() then returns 32 zero bytes, not an empty string.
void ModernPairingSession::wipe() { storage::wipeMemory(sessionSecret_.data(), sessionSecret_.size()); }

// Members are checked in declaration order: if recoverySecret and hostId are both wrong, the error
// names recoverySecret. The public key and host name are taken unchecked.
ModernProvisioningInput::ModernProvisioningInput(playback_host::RecoveryOperationId operationId,
                                                 std::string recoveryPublicKey, std::string recoverySecret,
                                                 std::string hostId, std::string hostName,
                                                 std::string installationSecret)
    : operationId_(std::move(operationId)),
      recoveryPublicKey_(std::move(recoveryPublicKey)),
      recoverySecret_(requireLength(std::move(recoverySecret), 32, "recoverySecret")),
      hostId_(requireLength(std::move(hostId), 16, "hostId")),
      hostName_(std::move(hostName)),
      installationSecret_(requireLength(std::move(installationSecret), 32, "installationSecret")) {}

}  // namespace yosk::pairing
