#pragma once
// The station controller as the remote-control side sees it (commands of the
// service and the device state report).
#include "core/di/di.h"
#include "features/gateway/application/remote_control_ports.h"
#include "features/station/application/station_playback_controller.h"

namespace yosk::station {

gateway::StationPlaybackState remoteStationState(const StationPlaybackState& state);

// The player runtime's remoteStationPortProvider: its station controller.
di::Override remoteStationPortOverride();

}  // namespace yosk::station
