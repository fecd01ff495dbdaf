/*
 * Wires the queue stores and the recorder into dependency injection. Both stores draw on the same
 * preferences, logger and namespace providers, so their keys carry the same suffix, and the
 * recorder is built on the provided snapshot store.
 */
#pragma once
// A player's queue snapshot store, resume store and queue recorder, one each
// per player runtime, over its preferences, logger and storage namespace.
#include <memory>

#include "core/di/di.h"
#include "core/logging/logging_providers.h"
#include "core/storage/storage_providers.h"
#include "features/player/data/queue/playback_queue_recorder.h"
#include "features/player/data/queue/playback_queue_snapshot_store.h"
#include "features/player/data/queue/playback_resume_store.h"

namespace yosk::player {

// The preferences are passed as a future, so the store can be built before they have loaded; its
// operations do the waiting.
inline const auto playbackQueueSnapshotStoreProvider = di::Provider<std::shared_ptr<PlaybackQueueSnapshotStore>>(
    "playbackQueueSnapshotStoreProvider", [](di::Ref ref) {
      return std::make_shared<PlaybackQueueSnapshotStore>(ref.watch(storage::sharedPreferencesProvider.future()),
                                                          ref.watch(logging::deviceRuntimeLoggerProvider),
                                                          ref.watch(storage::deviceRuntimeStorageNamespaceProvider));
    });

inline const auto playbackResumeStoreProvider = di::Provider<std::shared_ptr<PlaybackResumeStore>>(
    "playbackResumeStoreProvider", [](di::Ref ref) {
      return std::make_shared<PlaybackResumeStore>(ref.watch(storage::sharedPreferencesProvider.future()),
                                                   ref.watch(logging::deviceRuntimeLoggerProvider),
                                                   ref.watch(storage::deviceRuntimeStorageNamespaceProvider));
    });

// Watching the provider gives the recorder the same store that other users of the provider get,
// not a second one over the same keys.
inline const auto playbackQueueRecorderProvider = di::Provider<std::shared_ptr<PlaybackQueueRecorder>>(
    "playbackQueueRecorderProvider",
    [](di::Ref ref) { return std::make_shared<PlaybackQueueRecorder>(ref.watch(playbackQueueSnapshotStoreProvider)); });

}  // namespace yosk::player
