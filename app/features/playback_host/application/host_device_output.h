#pragma once
// The output fact of one console row from a route alone (the chosen
// outputs' own outputFact gives the same from their caches).
#include <optional>

#include "features/playback_host/application/outputs/host_chosen_outputs.h"
#include "features/playback_host/routing/output_routing_types.h"

namespace yosk::playback_host {

inline HostDeviceOutput outputFact(const std::optional<OutputRouteState>& route) {
  if (!route) return HostDeviceOutput::unbound;
  if (route->availability.presence == WindowsEndpointPresence::missing) return HostDeviceOutput::missing;
  return route->activationRequest ? HostDeviceOutput::present : HostDeviceOutput::returned;
}

}  // namespace yosk::playback_host
