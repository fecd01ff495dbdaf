#pragma once
// The output fact of one console row, in the order the console ranks them.
#include <optional>

#include "features/playback_host/routing/output_routing_types.h"

namespace yosk::playback_host {

enum class HostDeviceOutput {
  unbound,   // the player has no route
  missing,   // the bound output is not listed
  returned,  // listed again, but the route has no activation request yet
  present,   // listed, with an activation request
};

inline HostDeviceOutput outputFact(const std::optional<OutputRouteState>& route) {
  if (!route) return HostDeviceOutput::unbound;
  if (route->availability.presence == WindowsEndpointPresence::missing) return HostDeviceOutput::missing;
  return route->activationRequest ? HostDeviceOutput::present : HostDeviceOutput::returned;
}

}  // namespace yosk::playback_host
