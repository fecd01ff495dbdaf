/*
 * Keeps the queue and the playhead as two JSON texts in the preferences and joins them into one
 * snapshot when read. Writes and removals pass guardedPreferencesWrite a callback that owns its
 * keys and values. Reads go through readSnapshot, which turns a failure while waiting or decoding
 * into a logged warning and no snapshot.
 */
#include "features/player/data/queue/playback_queue_snapshot_store.h"

#include <algorithm>

#include "core/storage/storage_providers.h"
#include "features/player/data/queue/guarded_preferences_write.h"

namespace yosk::player {
namespace {

std::optional<PlaybackQueueSnapshot> decodeSnapshot(const storage::SharedPreferences& prefs,
                                                    const std::string& queueKey, const std::string& playheadKey) {
  const auto queueText = prefs.getString(queueKey);
  if (!queueText) return std::nullopt;
  // Malformed text makes parse throw, which readSnapshot logs. Valid JSON of the wrong shape, or
  // an empty queue, gives none without a log entry.
  auto queue = PersistedQueue::tryDecode(nlohmann::json::parse(*queueText));
  if (!queue || queue->tracks.empty()) return std::nullopt;
  std::optional<Playhead> playhead;
  if (const auto playheadText = prefs.getString(playheadKey)) {
    playhead = Playhead::tryDecode(nlohmann::json::parse(*playheadText));
  }
  PlaybackQueueSnapshot snapshot{queue->channelId, std::move(queue->tracks), {}, {}};
  // The two texts are stored under separate keys, so the playhead may name a track outside this
  // queue. Its position belongs to that other track, so it is dropped together with the id.
  const bool playheadInQueue = playhead &&
                               std::any_of(snapshot.tracks.begin(), snapshot.tracks.end(),
                                           [&](const PlayerTrack& track) { return track.id == playhead->trackId; });
  if (playheadInQueue) {
    snapshot.startTrackId = playhead->trackId;
    snapshot.startPosition = playhead->position;
  } else {
    snapshot.startTrackId = snapshot.tracks.front().id;
    snapshot.startPosition = std::chrono::microseconds(0);
  }
  return snapshot;
}

// Everything by value: the store may go while a read waits.
async::Future<std::optional<PlaybackQueueSnapshot>> readSnapshot(
    async::Future<std::shared_ptr<storage::SharedPreferences>> preferences, logging::ScopedAppLogger logger,
    std::string queueKey, std::string playheadKey) {
  // Capturing by reference is enough here: the parameters live in this coroutine's frame, which
  // stays suspended at the co_await below until the read is done.
  auto reading = async::attempt([&]() -> async::Future<std::optional<PlaybackQueueSnapshot>> {
    const auto prefs = co_await preferences;
    co_return decodeSnapshot(*prefs, queueKey, playheadKey);
  });
  auto outcome = co_await reading;
  if (outcome.failed()) {
    logger.warn(PlaybackQueueSnapshotStore::kLogTag, "failed to read queue snapshot", outcome.error());
    co_return std::nullopt;
  }
  co_return std::move(outcome.value());
}

}  // namespace

// The keys are built once here; the namespace dev-1 gives yosk.player.queue.dev-1 and
// yosk.player.playhead.dev-1.
PlaybackQueueSnapshotStore::PlaybackQueueSnapshotStore(
    async::Future<std::shared_ptr<storage::SharedPreferences>> preferences, logging::ScopedAppLogger logger,
    std::optional<std::string> storageNamespace)
    : preferences_(std::move(preferences)),
      logger_(std::move(logger)),
      queueKey_(storage::namespacedPreferenceKey(kQueueKey, storageNamespace)),
      playheadKey_(storage::namespacedPreferenceKey(kPlayheadKey, storageNamespace)) {}

async::Future<void> PlaybackQueueSnapshotStore::saveQueue(PersistedQueue queue) {
  // The callback runs only once the preferences are there, perhaps after this call has returned,
  // so it holds its own key and queue.
  return guardedPreferencesWrite(preferences_, logger_, kLogTag, "save queue",
                                 [key = queueKey_, queue = std::move(queue)](storage::SharedPreferences& prefs) {
                                   return std::vector<async::Future<bool>>{prefs.setString(key, queue.toJson().dump())};
                                 });
}

async::Future<void> PlaybackQueueSnapshotStore::savePlayhead(std::string trackId, std::chrono::microseconds position) {
  return guardedPreferencesWrite(
      preferences_, logger_, kLogTag, "save playhead",
      [key = playheadKey_, playhead = Playhead{std::move(trackId), position}](storage::SharedPreferences& prefs) {
        return std::vector<async::Future<bool>>{prefs.setString(key, playhead.toJson().dump())};
      });
}

async::Future<void> PlaybackQueueSnapshotStore::clear() {
  return guardedPreferencesWrite(
      preferences_, logger_, kLogTag, "clear",
      [queueKey = queueKey_, playheadKey = playheadKey_](storage::SharedPreferences& prefs) {
        // A braced list is evaluated from left to right, so the queue's removal is started before
        // the playhead's.
        return std::vector<async::Future<bool>>{prefs.remove(queueKey), prefs.remove(playheadKey)};
      });
}

async::Future<std::optional<PlaybackQueueSnapshot>> PlaybackQueueSnapshotStore::read() {
  // The members are copied into the coroutine's parameters, so the read does not touch this object
  // afterwards.
  return readSnapshot(preferences_, logger_, queueKey_, playheadKey_);
}

std::vector<std::string> PlaybackQueueSnapshotStore::storageKeys(const std::string& storageNamespace) {
  // Built from the same constants and function as in the constructor, so a purge finds a player's
  // keys without creating its store.
  return {storage::namespacedPreferenceKey(kQueueKey, storageNamespace),
          storage::namespacedPreferenceKey(kPlayheadKey, storageNamespace)};
}

}  // namespace yosk::player
