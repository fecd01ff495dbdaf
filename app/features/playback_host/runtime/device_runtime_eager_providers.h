#pragma once
// The providers a player container starts at once, in start order. Those of
// remote control, stations, the schedule evaluator, reporting, the live log
// and support join this list in their places once they run in a player.
#include <vector>

#include "features/playback_host/runtime/device_runtime.h"

namespace yosk::playback_host {

std::vector<DeviceRuntimeEagerProvider> deviceRuntimeEagerProviders();

}  // namespace yosk::playback_host
