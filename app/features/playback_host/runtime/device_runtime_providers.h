#pragma once
// The providers through which a player's features learn which player they
// serve. Outside a player container the player-only ones fail with fixed
// texts (reading them there is a programming error); the start reason keeps
// its single-player default. The runtime's build overrides all of them.
#include <memory>
#include <vector>

#include "core/di/di.h"
#include "core/logging/logging_providers.h"
#include "core/utils/errors.h"
#include "features/playback_host/runtime/device_runtime_identity.h"
#include "features/playback_host/runtime/device_runtime_service_handles.h"
#include "features/playback_host/runtime/host_services.h"

namespace yosk::playback_host {

inline const auto deviceRuntimeIdentityProvider =
    di::Provider<DeviceRuntimeIdentity>("deviceRuntimeIdentityProvider", [](di::Ref) -> DeviceRuntimeIdentity {
      throw StateError("DeviceRuntimeIdentity is only available inside a Device runtime");
    });

inline const auto deviceRuntimeStartReasonProvider = di::Provider<DeviceRuntimeStartReason>(
    "deviceRuntimeStartReasonProvider", [](di::Ref) { return DeviceRuntimeStartReason::coldStart; });

inline const auto hostServicesProvider = di::Provider<HostServices>("hostServicesProvider", [](di::Ref) -> HostServices {
  throw StateError("HostServices are only available inside a Device runtime");
});

inline const auto deviceRuntimeServicesProvider = di::Provider<DeviceRuntimeServiceHandles>(
    "deviceRuntimeServicesProvider", [](di::Ref) -> DeviceRuntimeServiceHandles {
      throw StateError("DeviceRuntimeServiceHandles are only available inside a Device runtime");
    });

// The player's log provenance and logger, in this order: telemetry's
// provenance of the player, then the player's logger scoped to it on the
// installed logger.
std::vector<di::Override> deviceRuntimeLoggingOverrides(const DeviceRuntimeIdentity& identity);

}  // namespace yosk::playback_host
