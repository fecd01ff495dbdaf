#include "features/gateway/application/device_state.h"

#include <cmath>

#include "core/utils/app_version.h"
#include "features/player/application/now_playing_notifier.h"
#include "gen/timestamps.h"

namespace yosk::gateway {

namespace v1 = music::v1;

namespace {

v1::LoopMode loopOf(player::VenueLoopMode mode) {
  switch (mode) {
    case player::VenueLoopMode::off:
      return v1::LOOP_MODE_OFF;
    case player::VenueLoopMode::all:
      return v1::LOOP_MODE_ALL;
    case player::VenueLoopMode::one:
      return v1::LOOP_MODE_ONE;
  }
  return v1::LOOP_MODE_ALL;
}

v1::SupportSessionState phaseOf(SupportPhase phase) {
  switch (phase) {
    case SupportPhase::pending:
      return v1::SUPPORT_SESSION_STATE_PENDING;
    case SupportPhase::approved:
      return v1::SUPPORT_SESSION_STATE_APPROVED;
    case SupportPhase::active:
      return v1::SUPPORT_SESSION_STATE_ACTIVE;
    case SupportPhase::restoring:
      return v1::SUPPORT_SESSION_STATE_RESTORING;
    case SupportPhase::ended:
      return v1::SUPPORT_SESSION_STATE_ENDED;
  }
  return v1::SUPPORT_SESSION_STATE_ENDED;
}

}  // namespace

v1::DeviceState buildDeviceState(const std::string& clientInstanceId, const std::string& currentChannelId,
                                 const player::NowPlaying* settled, const player::PlayerPlaybackOptions& options,
                                 std::chrono::system_clock::time_point reportedAt, const StationPlaybackState& station,
                                 const SupportStateView& support, int volumePercent) {
  v1::DeviceState state;
  state.set_channel_id(currentChannelId);
  if (settled) {
    if (settled->track) {
      state.set_track_id(settled->track->id);
      state.set_track_title(settled->track->title);
    }
    state.set_playing(settled->intent == player::PlaybackIntent::playing);
    state.set_position_ms(static_cast<std::int32_t>(settled->position.count() / 1000));
  }
  state.set_volume(volumePercent);
  state.set_offline(false);
  *state.mutable_reported_at() = v1::fromDateTime(reportedAt);
  state.mutable_play_mode()->set_loop(loopOf(options.loopMode));
  state.mutable_play_mode()->set_shuffle(options.shuffleEnabled);
  state.set_app_version(kAppVersion);
  if (!station.stopReason) {
    state.set_station_id(station.stationId.value_or(""));
    state.set_station_version(station.stationVersion);
    state.set_station_block_id(station.blockId.value_or(""));
    state.set_station_local_date(station.chainLocalDate.value_or(""));
  }
  state.set_supports_support_sessions(!clientInstanceId.empty());
  state.set_client_instance_id(clientInstanceId);
  state.set_active_support_session_id(support.leaseSessionId.value_or(""));
  state.set_support_session_state(phaseOf(support.phase));
  state.set_supports_partial_play_mode(true);
  return state;
}

bool deviceStateIsSameMaterial(const std::optional<v1::DeviceState>& previous, const v1::DeviceState& next) {
  if (!previous) return false;
  const auto& a = *previous;
  const auto& b = next;
  return a.channel_id() == b.channel_id() && a.track_id() == b.track_id() && a.playing() == b.playing() &&
         a.volume() == b.volume() && a.offline() == b.offline() && a.play_mode().loop() == b.play_mode().loop() &&
         a.play_mode().shuffle() == b.play_mode().shuffle() && a.station_id() == b.station_id() &&
         a.station_version() == b.station_version() && a.station_local_date() == b.station_local_date() &&
         a.supports_support_sessions() == b.supports_support_sessions() &&
         a.supports_partial_play_mode() == b.supports_partial_play_mode() &&
         a.client_instance_id() == b.client_instance_id() &&
         a.active_support_session_id() == b.active_support_session_id() &&
         a.support_session_state() == b.support_session_state();
}

int volumePercentOf(double volume) { return static_cast<int>(std::round(volume * 100.0)); }

}  // namespace yosk::gateway
