#pragma once
// Keeps the player's stored queue and playhead up to date while it plays a
// channel. The queue is written only when it changed, the playhead on every
// selection (at zero) and then only after the position moved 5 seconds or
// more either way, so position ticks do not each reach the disk. Station
// contexts and empty lists are not recorded: they disable the recorder until
// the next channel selection. Saves are started, not awaited, in call order.
// Loop thread only.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "features/player/data/queue/persisted_queue.h"
#include "features/player/data/queue/playback_queue_snapshot_store.h"

namespace yosk::player {

class PlaybackQueueRecorder {
 public:
  static constexpr std::chrono::microseconds kPlayheadStep = std::chrono::seconds(5);

  explicit PlaybackQueueRecorder(std::shared_ptr<PlaybackQueueSnapshotStore> store);

  // Every selection of a track.
  void recordSelection(const std::string& channelId, bool isStationContext, const std::string& trackId,
                       const std::vector<PlayerTrack>& tracks);
  // The selected deck's positions while the player means to play.
  void recordPosition(std::chrono::microseconds position);
  // A track's real duration, once the player learned it; it fills in tracks
  // stored without one.
  void recordDuration(const std::string& trackId, std::chrono::microseconds duration);
  // On unpairing: forgets everything and empties the keys.
  async::Future<void> clear();

 private:
  std::vector<PlayerTrack> withLearnedDurations(const std::vector<PlayerTrack>& tracks) const;
  void save(PersistedQueue queue);

  std::shared_ptr<PlaybackQueueSnapshotStore> store_;
  std::optional<PersistedQueue> lastQueue_;
  std::optional<std::string> currentTrackId_;
  std::chrono::microseconds lastPlayhead_{0};
  bool enabled_ = false;
  std::map<std::string, std::chrono::microseconds> learned_;
};

}  // namespace yosk::player
