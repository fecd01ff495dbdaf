#pragma once
// The player's stored channel queue and playhead, in its preferences under
// keys carrying its storage namespace, so that the players of one host never
// share them. No operation fails: a failed write or removal is logged
// ("failed to save queue", "failed to save playhead", "failed to clear") and
// leaves what the preferences hold; a read that fails is logged ("failed to
// read queue snapshot") and gives none. Each operation waits for the
// preferences, then changes them at once, so calls reach the store in call
// order; its future completes when the change is on disk (or its write
// failed, which the preferences store reports itself). Loop thread only.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "core/storage/shared_preferences.h"
#include "features/player/data/queue/persisted_queue.h"

namespace yosk::player {

class PlaybackQueueSnapshotStore {
 public:
  static constexpr const char* kLogTag = "player.queueSnapshot";
  static constexpr std::string_view kQueueKey = "yosk.player.queue";
  static constexpr std::string_view kPlayheadKey = "yosk.player.playhead";

  PlaybackQueueSnapshotStore(async::Future<std::shared_ptr<storage::SharedPreferences>> preferences,
                             logging::ScopedAppLogger logger, std::optional<std::string> storageNamespace);

  async::Future<void> saveQueue(PersistedQueue queue);
  async::Future<void> savePlayhead(std::string trackId, std::chrono::microseconds position);
  // The stored queue (none when absent, of the wrong shape or empty) starting
  // at the stored playhead when it names a queue track, else at the first
  // track from zero.
  async::Future<std::optional<PlaybackQueueSnapshot>> read();
  // Removes the queue key, then the playhead key.
  async::Future<void> clear();

  // A player's two keys, queue then playhead, for the purge of a removed player.
  static std::vector<std::string> storageKeys(const std::string& storageNamespace);

 private:
  async::Future<std::shared_ptr<storage::SharedPreferences>> preferences_;
  logging::ScopedAppLogger logger_;
  std::string queueKey_;
  std::string playheadKey_;
};

}  // namespace yosk::player
