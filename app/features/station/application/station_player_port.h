#pragma once
// What the station queue runtime drives of its player: the now-playing
// notifier and the playback slot. Loop thread only.
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/domain/player_state.h"
#include "features/player/domain/player_track.h"

namespace yosk::station {

class StationPlayerPort {
 public:
  virtual ~StationPlayerPort() = default;
  virtual void pause() = 0;
  // Shuffle off, loop the whole queue.
  virtual void setStationPlayMode() = 0;
  virtual async::Future<player::PlaybackSlotAdmission> ensureSlot(std::string channelId) = 0;
  virtual async::Future<void> applyResolvedChannel(player::PlaybackContext context,
                                                   player::ScheduledSlotPlayer::ApplyOptions options) = 0;
  // Of the player's settled state; none while it has none.
  virtual std::optional<std::string> currentTrackId() const = 0;
  virtual std::optional<player::PlaybackIntent> settledIntent() const = 0;
};

extern const di::Provider<std::shared_ptr<StationPlayerPort>> stationPlayerPortProvider;

}  // namespace yosk::station
