#pragma once
// The last channel and track a player selected, restored at start when it
// has no stored queue, and whether the venue last wanted it playing, so that
// it plays on by itself after a restart; in its preferences under keys
// carrying its storage namespace. No operation fails: errors are logged
// ("failed to save resume point", "failed to read resume point", "failed to
// clear resume point", "failed to save play intent") and a failed read gives
// none. Loop thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "core/storage/shared_preferences.h"
#include "features/player/domain/player_track.h"
#include "features/player/domain/resume_point.h"

namespace yosk::player {

class PlaybackResumeStore {
 public:
  static constexpr const char* kLogTag = "player.resume";
  static constexpr std::string_view kChannelKey = "yosk.player.lastChannelId";
  static constexpr std::string_view kTrackKey = "yosk.player.lastTrackId";
  // "playing" or "paused".
  static constexpr std::string_view kIntentKey = "yosk.player.playIntent";

  PlaybackResumeStore(async::Future<std::shared_ptr<storage::SharedPreferences>> preferences,
                      logging::ScopedAppLogger logger, std::optional<std::string> storageNamespace);

  // Writes the channel, then the track; a point with an empty id is not saved.
  async::Future<void> save(ResumePoint point);
  // None when either key is absent or empty.
  async::Future<std::optional<ResumePoint>> read();
  // Removes the channel key, the track key, then the intent key.
  async::Future<void> clear();
  async::Future<void> saveIntent(PlaybackIntent intent);
  // None when nothing readable is stored.
  async::Future<std::optional<PlaybackIntent>> readIntent();

 private:
  async::Future<std::shared_ptr<storage::SharedPreferences>> preferences_;
  logging::ScopedAppLogger logger_;
  std::string channelKey_;
  std::string trackKey_;
  std::string intentKey_;
};

}  // namespace yosk::player
