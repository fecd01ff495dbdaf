/*
 * Remembers what was last handed to the store and starts a new save only when a selection,
 * position or duration calls for one. A channel selection with tracks has to come first, since
 * positions and durations are ignored until then.
 */
#include "features/player/data/queue/playback_queue_recorder.h"

namespace yosk::player {

PlaybackQueueRecorder::PlaybackQueueRecorder(std::shared_ptr<PlaybackQueueSnapshotStore> store)
    : store_(std::move(store)) {}

void PlaybackQueueRecorder::recordSelection(const std::string& channelId, bool isStationContext,
                                            const std::string& trackId, const std::vector<PlayerTrack>& tracks) {
  enabled_ = !isStationContext && !tracks.empty();
  if (!enabled_) return;
  // Learned durations are merged before the comparison; otherwise a list arriving without them
  // would differ from lastQueue_ and be written again.
  auto queue = PersistedQueue::windowed(channelId, trackId, withLearnedDurations(tracks));
  if (queue != lastQueue_) save(std::move(queue));
  currentTrackId_ = trackId;
  lastPlayhead_ = std::chrono::microseconds(0);
  store_->savePlayhead(trackId, lastPlayhead_).ignore();
}

void PlaybackQueueRecorder::recordPosition(std::chrono::microseconds position) {
  if (!enabled_ || !currentTrackId_) return;
  const auto moved = position - lastPlayhead_;
  // Measured from the last saved position, not the last tick, so small ticks add up: after 12 s,
  // 16.9 s is skipped and 17 s is saved.
  if (moved < kPlayheadStep && moved > -kPlayheadStep) return;
  lastPlayhead_ = position;
  store_->savePlayhead(*currentTrackId_, position).ignore();
}

void PlaybackQueueRecorder::recordDuration(const std::string& trackId, std::chrono::microseconds duration) {
  if (!enabled_ || !lastQueue_ || duration <= std::chrono::microseconds(0)) return;
  learned_[trackId] = duration;
  PersistedQueue queue{lastQueue_->channelId, withLearnedDurations(lastQueue_->tracks)};
  if (queue != *lastQueue_) save(std::move(queue));
}

async::Future<void> PlaybackQueueRecorder::clear() {
  enabled_ = false;
  // With no last queue, the next selection writes its queue even if the tracks are the same as
  // before.
  lastQueue_.reset();
  currentTrackId_.reset();
  learned_.clear();
  lastPlayhead_ = std::chrono::microseconds(0);
  return store_->clear();
}

std::vector<PlayerTrack> PlaybackQueueRecorder::withLearnedDurations(const std::vector<PlayerTrack>& tracks) const {
  std::vector<PlayerTrack> out;
  out.reserve(tracks.size());
  for (const auto& track : tracks) {
    const auto learned = learned_.find(track.id);
    if (track.duration == std::chrono::microseconds(0) && learned != learned_.end()) {
      out.push_back(track.withDuration(learned->second));
    } else {
      out.push_back(track);
    }
  }
  return out;
}

void PlaybackQueueRecorder::save(PersistedQueue queue) {
  lastQueue_ = queue;
  store_->saveQueue(std::move(queue)).ignore();
}

}  // namespace yosk::player
