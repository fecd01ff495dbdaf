#pragma once
// The remote side of the service's provisioning protocol, one method per
// DeviceService call. Every answer is checked strictly; anything incomplete,
// inconsistent, or carrying a device token in the clear fails with
// DeviceProvisioningProtocolException, so nothing half-valid reaches the
// provisioning coordinator. Errors of the call itself (Connect, network)
// pass through unchanged. A secret or id of the wrong size is refused before
// anything is sent. Stateless apart from its two transports; calls may run
// concurrently. Loop thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "core/async/future.h"
#include "core/utils/app_version.h"
#include "features/pairing/data/provisioning_values.h"
#include "features/playback_host/data/device_scoped_credential.h"
#include "features/playback_host/data/provisioning_identifiers.h"
#include "gen/rpc/transport.h"

namespace yosk::pairing {

class DeviceProvisioningRemoteDatasource {
 public:
  static constexpr const char* kPlatform = "windows";
  static constexpr const char* kAppVersion = yosk::kAppVersion;

  // A transport authorised by one player's device token (acknowledge only).
  using CredentialTransportFactory =
      std::function<std::shared_ptr<rpc::Transport>(const playback_host::DeviceScopedCredential&)>;

  // `setupTransport`: unauthorised or with the setup bearer proof.
  DeviceProvisioningRemoteDatasource(std::shared_ptr<rpc::Transport> setupTransport,
                                     CredentialTransportFactory credentialTransport);

  // The protocol versions the service supports (not checked).
  async::Future<std::set<std::uint32_t>> getSetupCapabilities() const;
  // Sends platform "windows" and app version "0.17.1" whatever the request holds.
  async::Future<ModernPairingSession> startPairing(ModernPairingStartRequest request) const;
  // The operation id is not compared here: the coordinator compares it with
  // its session's.
  async::Future<ProvisioningStatus> pollPairing(std::string pairingSessionId, std::string sessionSecret) const;
  // RegisterDevice (`register` is a keyword).
  async::Future<ProvisioningReceipt> registerDevice(ModernRegistrationRequest request) const;
  async::Future<ProvisioningReceipt> finalizePairing(std::string hostId, std::string hostName,
                                                     std::string installationSecret,
                                                     playback_host::RecoveryOperationId operationId,
                                                     std::string recoverySecret, std::string sessionSecret) const;
  async::Future<RecoveryResult> recover(playback_host::RecoveryOperationId operationId,
                                        std::string recoverySecret) const;
  // Over the credential's own transport; the answer is not read.
  async::Future<void> acknowledge(playback_host::DeviceScopedCredential credential,
                                  playback_host::RecoveryOperationId operationId) const;

 private:
  std::shared_ptr<rpc::Transport> setupTransport_;
  CredentialTransportFactory credentialTransport_;
};

}  // namespace yosk::pairing
