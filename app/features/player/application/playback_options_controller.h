#pragma once
// A player's loop mode and shuffle switch, persisted per player under
// "yosk.player.playMode" (+ "." + the storage namespace); loop all and
// shuffle off when nothing (or something unreadable) is stored. Listeners
// hear every change. Loop thread only.
#include <memory>
#include <string_view>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/player/application/persisted_player_setting.h"
#include "features/player/domain/player_state.h"

namespace yosk::player {

class PlaybackOptionsController : public di::Notifier<PlayerPlaybackOptions>,
                                  public std::enable_shared_from_this<PlaybackOptionsController> {
 public:
  static constexpr std::string_view kKey = "yosk.player.playMode";
  static constexpr const char* kLogTag = "player.playMode";

  PlaybackOptionsController();

  PlayerPlaybackOptions build() override;

  async::Future<void> setLoopMode(VenueLoopMode mode);
  async::Future<void> setShuffleEnabled(bool enabled);
  // What a station plays with: loop all, shuffle off.
  async::Future<void> applyStationDefaults();

 private:
  // Publishes `next` at once, then stores it.
  async::Future<void> change(PlayerPlaybackOptions next);

  PersistedPlayerSetting<PlayerPlaybackOptions> setting_;
};

inline const auto playerPlaybackOptionsProvider =
    di::NotifierProvider<PlaybackOptionsController>("playerPlaybackOptionsProvider");

}  // namespace yosk::player
