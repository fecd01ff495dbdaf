#pragma once
// The last channel and track a player selected, restored at start when it
// has no stored queue; in its preferences under keys carrying its storage
// namespace. No operation fails: errors are logged ("failed to save resume
// point", "failed to read resume point", "failed to clear resume point")
// and a failed read gives none. Loop thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "core/storage/shared_preferences.h"
#include "features/player/domain/resume_point.h"

namespace yosk::player {

class PlaybackResumeStore {
 public:
  static constexpr const char* kLogTag = "player.resume";
  static constexpr std::string_view kChannelKey = "yosk.player.lastChannelId";
  static constexpr std::string_view kTrackKey = "yosk.player.lastTrackId";

  PlaybackResumeStore(async::Future<std::shared_ptr<storage::SharedPreferences>> preferences,
                      logging::ScopedAppLogger logger, std::optional<std::string> storageNamespace);

  // Writes the channel, then the track; a point with an empty id is not saved.
  async::Future<void> save(ResumePoint point);
  // None when either key is absent or empty.
  async::Future<std::optional<ResumePoint>> read();
  // Removes the channel key, then the track key.
  async::Future<void> clear();

 private:
  async::Future<std::shared_ptr<storage::SharedPreferences>> preferences_;
  logging::ScopedAppLogger logger_;
  std::string channelKey_;
  std::string trackKey_;
};

}  // namespace yosk::player
