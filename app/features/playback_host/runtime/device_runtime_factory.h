#pragma once
// Turns one player's descriptor into a built, bound and not yet started
// DeviceRuntime. The one place that decides what "this player" means inside
// a container: its credential and service clients, the host-wide objects it
// shares, the calls it is refused, its media session and audio route, and
// which of its providers start eagerly.
//
// One factory per host; it holds no per-player state. Loop thread only.
// create fails (and leaves nothing running) with:
//   StateError "Device <id> is not active"  before the credential is read;
//   DeviceRuntimeCredentialMissing          without a stored token;
//   the identity's errors                   for a descriptor without a
//                                           verified customer or with bad values;
//   the runtime's construction errors       for mismatched generations;
//   the binding error                       after the built runtime was shut down.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/network/identity/device_runtime_credential.h"
#include "core/network/rpc/device_runtime_transport.h"
#include "features/playback_host/domain/device_runtime_descriptor.h"
#include "features/playback_host/routing/output_routing_store.h"
#include "features/playback_host/runtime/device_runtime.h"
#include "features/playback_host/runtime/device_runtime_builder.h"
#include "features/playback_host/runtime/device_runtime_identity.h"
#include "features/playback_host/runtime/host_services.h"
#include "features/player/data/cache/transfer_participant_port.h"
#include "features/player/platform/media_session/yosk_audio_handler.h"

namespace yosk::playback_host {

using TransferParticipantPortFactory =
    std::function<std::shared_ptr<player::cache::TransferParticipantPort>(const DeviceRuntimeIdentity&)>;

class DeviceRuntimeFactory {
 public:
  // `hostOverrides`: hostDeviceSignOutProvider and
  // hostPendingRevokeRetryProvider bound to the host, put last in every
  // player container.
  DeviceRuntimeFactory(network::DeviceRuntimeConnectClientFactory clientFactory,
                       std::shared_ptr<network::ProvisionedDeviceRuntimeCredentialStore> credentialStore,
                       std::shared_ptr<OutputRoutingStore> routingStore,
                       std::shared_ptr<player::YoskAudioHandler> mediaHandler,
                       TransferParticipantPortFactory participantPortFactory, std::vector<di::Override> hostOverrides);

  async::Future<std::shared_ptr<DeviceRuntime>> create(DeviceRuntimeDescriptor descriptor, std::string descriptorPath,
                                                       HostServices hostServices) const;

  // The roster's builder: create with the path `descriptorPath` gives.
  DeviceRuntimeBuilder runtimeBuilder(std::function<std::string(const DeviceRuntimeDescriptor&)> descriptorPath) const;

 private:
  struct Parts;
  static async::Future<std::shared_ptr<DeviceRuntime>> build(std::shared_ptr<const Parts> parts,
                                                             DeviceRuntimeDescriptor descriptor,
                                                             std::string descriptorPath, HostServices hostServices);
  std::shared_ptr<const Parts> parts_;
};

}  // namespace yosk::playback_host
