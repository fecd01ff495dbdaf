#pragma once
// How the roster asks for a player's runtime: built, bound and not yet
// started, for one descriptor and the host's services.
#include <functional>
#include <memory>

#include "core/async/future.h"
#include "features/playback_host/domain/device_runtime_descriptor.h"
#include "features/playback_host/runtime/device_runtime.h"
#include "features/playback_host/runtime/host_services.h"

namespace yosk::playback_host {

using DeviceRuntimeBuilder = std::function<async::Future<std::shared_ptr<DeviceRuntime>>(
    const DeviceRuntimeDescriptor& descriptor, const HostServices& hostServices)>;

}  // namespace yosk::playback_host
