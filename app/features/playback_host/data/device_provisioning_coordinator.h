#pragma once
// Makes a new player of this computer a device of the service, by
// registration in a zone or by a pairing code, without its device token ever
// travelling in the clear: the service seals it to the operation's recovery
// key. Every step is first recorded in the host's one operation record with
// its phase (prepared, pairingStarting, dispatching, uncommitted, committed,
// acknowledged), so that a crash or a lost answer at any point resumes the
// same operation: an interrupted one is finished through the service's
// recovery with the recovery secret, never by registering again.
//
// Loop thread only; keeps nothing between calls and takes no lock: the host
// runs one setup action at a time. Errors of the stores, the key owner and
// the service pass through unchanged unless said otherwise.
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "features/pairing/data/device_provisioning_remote_datasource.h"
#include "features/playback_host/data/device_scoped_credential.h"
#include "features/playback_host/data/host_installation_identity.h"
#include "features/playback_host/data/provisioning_exceptions.h"
#include "features/playback_host/data/secure_device_credential_sink.h"
#include "features/playback_host/data/secure_provisioning_operation_store.h"
#include "features/playback_host/data/windows_recovery_key_owner.h"

namespace yosk::playback_host {

struct ProvisioningCompletion {
  RecoveryOperationId operationId;
  // As read back from the credential store.
  DeviceScopedCredential credential;
};

class DeviceProvisioningCoordinator {
 public:
  static constexpr const char* kPlatform = "windows";
  static constexpr const char* kAppVersion = "0.17.1";

  struct Collaborators {
    std::shared_ptr<pairing::DeviceProvisioningRemoteDatasource> remote;
    std::shared_ptr<WindowsRecoveryKeyOwner> keys;
    std::shared_ptr<SecureHostInstallationIdentityStore> identity;
    std::shared_ptr<SecureProvisioningOperationStore> operations;
    std::shared_ptr<SecureDeviceCredentialSink> credentials;
  };

  explicit DeviceProvisioningCoordinator(Collaborators collaborators);

  // ModernProvisioningUnsupportedException unless the service speaks version 1.
  async::Future<void> requireModernCapability();
  // Resumes a pending registration for the same zone and name, else starts
  // a new one (`register` is a keyword).
  async::Future<ProvisioningCompletion> registerDevice(std::string zoneId, std::string deviceName,
                                                       std::string hostName);
  // Always a new operation; any pending one is discarded first.
  async::Future<pairing::ModernPairingSession> startPairing(std::string hostName);
  // ProvisioningRecoveryRequiredException for a status of another operation.
  async::Future<pairing::ProvisioningStatus> pollPairing(pairing::ModernPairingSession session);
  async::Future<ProvisioningCompletion> finalizePairing(std::string hostName, pairing::ModernPairingSession session);
  // After the host committed the new player: the key and the record go.
  async::Future<void> completeHostCommit(RecoveryOperationId operationId);
  async::Future<void> discardPendingOperation();

 private:
  std::shared_ptr<const Collaborators> parts_;
};

}  // namespace yosk::playback_host
