#pragma once
// Here the route adapter pins audio players to PulseAudio sinks ("pulse/<sink>").
// The route adapter of the player whose runtime this is; none outside a
// player's runtime, which overrides it with the adapter of its active route.
#include <memory>

#include "core/di/di.h"
#include "features/playback_host/routing/windows_route_adapter.h"

namespace yosk::playback_host {

inline const auto windowsRouteAdapterProvider = di::Provider<std::shared_ptr<WindowsRouteAdapter>>(
    "windowsRouteAdapterProvider", [](di::Ref) { return std::shared_ptr<WindowsRouteAdapter>(); });

}  // namespace yosk::playback_host
