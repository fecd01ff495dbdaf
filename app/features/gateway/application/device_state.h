#pragma once
// The DeviceState a player publishes, built from what it reads at the moment
// of the publish, and which of its fields count as a material change (the
// others wait for the heartbeat). Also the remote-control state the app shell
// shows: the reason of the dashboard's last takeover.
#include <chrono>
#include <optional>
#include <string>

#include "features/gateway/application/remote_control_ports.h"
#include "features/player/domain/player_state.h"
#include "gen/service_descriptors.h"

namespace yosk::player {
struct NowPlaying;
}

namespace yosk::gateway {

struct RemoteControlState {
  std::optional<std::string> takeoverReason;
  RemoteControlState copyWith(std::optional<std::string> reason) const { return RemoteControlState{std::move(reason)}; }
  bool operator==(const RemoteControlState&) const = default;
};

// settled: the now-playing value when settled, null otherwise.
music::v1::DeviceState buildDeviceState(const std::string& clientInstanceId, const std::string& currentChannelId,
                                        const player::NowPlaying* settled,
                                        const player::PlayerPlaybackOptions& options,
                                        std::chrono::system_clock::time_point reportedAt,
                                        const StationPlaybackState& station, const SupportStateView& support,
                                        int volumePercent);

// False without a previous state; position, report time, app version, station
// block and track title are not material.
bool deviceStateIsSameMaterial(const std::optional<music::v1::DeviceState>& previous,
                               const music::v1::DeviceState& next);

// The engine's volume (0..1) as a whole percentage, halves away from zero.
int volumePercentOf(double volume);

}  // namespace yosk::gateway
