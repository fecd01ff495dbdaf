/*
 * Assembles a provisioning coordinator from two kinds of transport and the caller's stores. The
 * setup transport is chosen once, when the function runs, while a device transport is made on
 * demand from the credential handed to the datasource's factory. The stores are shared with the
 * caller, so a test can inspect them after the coordinator has used them.
 */
#pragma once
// A provisioning coordinator whose calls reach the service double: the setup
// account's calls over the setup transports (with the bearer proof when one
// is given), a provisioned player's calls with its own device token.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/network/http/http_client.h"
#include "core/network/rpc/auth_interceptor.h"
#include "core/network/rpc/connect_transport.h"
#include "features/pairing/data/device_provisioning_remote_datasource.h"
#include "features/playback_host/application/host_account_session.h"
#include "features/playback_host/data/device_provisioning_coordinator.h"
#include "features/playback_host/data/host_installation_identity.h"
#include "features/playback_host/data/secure_device_credential_sink.h"
#include "features/playback_host/data/secure_provisioning_operation_store.h"
#include "features/playback_host/data/windows_recovery_key_owner.h"

namespace yosk::playback_host::testing {

// Groups the stores a test prepares and keeps; their pointers are copied into the coordinator, so
// both sides work on the same objects.
struct DoubleProvisioningStores {
  std::shared_ptr<WindowsRecoveryKeyOwner> keys;
  std::shared_ptr<SecureHostInstallationIdentityStore> identity;
  std::shared_ptr<SecureProvisioningOperationStore> operations;
  std::shared_ptr<SecureDeviceCredentialSink> credentials;
};

inline std::shared_ptr<DeviceProvisioningCoordinator> provisioningOverDouble(
    SetupConnectTransportFactory& setupTransports, std::shared_ptr<network::HttpClient> http, std::string baseUrl,
    const std::optional<std::string>& proof, const DoubleProvisioningStores& stores) {
  // The proof is fixed here for the life of the coordinator; a new proof needs a new coordinator.
  auto transport = proof ? setupTransports.create(*proof) : setupTransports.createPublic();
  auto remote = std::make_shared<pairing::DeviceProvisioningRemoteDatasource>(
      transport, [http = std::move(http), base = std::move(baseUrl)](
                     const DeviceScopedCredential& credential) -> std::shared_ptr<rpc::Transport> {
        // The factory keeps its own client and base address and reuses them for each device
        // transport. The token is copied into the interceptor because the credential is only a
        // reference for the duration of this call, while the transport lives on.
        return std::make_shared<network::ConnectTransport>(
            base, http, std::vector{network::authInterceptor([token = credential.deviceToken()] {
              return network::Credential{network::kDeviceScheme, token};
            })});
      });
  return std::make_shared<DeviceProvisioningCoordinator>(DeviceProvisioningCoordinator::Collaborators{
      remote, stores.keys, stores.identity, stores.operations, stores.credentials});
}

}  // namespace yosk::playback_host::testing
