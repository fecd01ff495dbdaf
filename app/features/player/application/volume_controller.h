#pragma once
// A player's volume: a level 0..1 and a mute switch, persisted per player
// under "yosk.player.volume" (+ "." + the storage namespace) as
// {"schemaVersion":1,"level":…,"muted":…}; {1.0, unmuted} when nothing (or
// something unreadable) is stored. Loop thread only.
#include <memory>
#include <string_view>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/player/application/persisted_player_setting.h"
#include "features/player/domain/player_state.h"

namespace yosk::player {

class VolumeController : public di::Notifier<PlayerVolume>,
                         public std::enable_shared_from_this<VolumeController> {
 public:
  static constexpr std::string_view kKey = "yosk.player.volume";
  static constexpr const char* kLogTag = "player.volume";

  VolumeController();

  PlayerVolume build() override;

  // Clamped to 0..100; unmutes.
  async::Future<void> setLevel(int percent);
  // Clamped to 0..100. While muted, a non-zero level is stored without
  // unmuting and a zero level changes nothing.
  async::Future<void> setLevelKeepingMute(int percent);
  async::Future<void> setMuted(bool muted);
  async::Future<void> toggleMute();

 private:
  // Publishes `next` at once (the engine follows the slider), then stores it.
  async::Future<void> change(PlayerVolume next);

  PersistedPlayerSetting<PlayerVolume> setting_;
};

inline const auto volumeControllerProvider = di::NotifierProvider<VolumeController>("volumeControllerProvider");

}  // namespace yosk::player
