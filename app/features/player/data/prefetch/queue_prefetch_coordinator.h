#pragma once
// The queue prefetch of one player: the track that plays next, fetched into
// the cache while the current one plays, without waiting for the host's
// runway slot. 5 s after the selected track became audible it fetches the
// first successor as a prefetch, unless that one is live, cached or already
// in transfer. A change of successor cancels the fetch (and a pending start);
// notifyConnectivityRestored retries a failed fetch at once.
//
// Audible here: the engine reports the selected track ready and playing.
//
// Thread: the loop thread. Failures are logged under "player.prefetch".
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/logging/app_logger.h"
#include "features/player/data/audio/engine/playback_engine.h"
#include "features/player/data/cache/track_cache_manager.h"
#include "features/player/data/cache/track_downloader.h"
#include "features/player/data/cache/track_transfer_coordinator.h"
#include "features/player/domain/audio_quality.h"
#include "features/player/domain/queue_projection.h"

namespace yosk::player::prefetch {

class QueuePrefetchBinding {
 public:
  virtual ~QueuePrefetchBinding() = default;
  // Retries a failed fetch of the successor at once. The caller does not wait.
  virtual void notifyConnectivityRestored() = 0;
  // Until resume, no fetch starts; the fetch in flight is cancelled, and the
  // future completes once it has ended. On resume a successor that became
  // due meanwhile is fetched. Both are idempotent.
  virtual async::Future<void> pause() = 0;
  virtual void resume() = 0;
};

class QueuePrefetchCoordinator : public QueuePrefetchBinding,
                                 public std::enable_shared_from_this<QueuePrefetchCoordinator> {
 public:
  static constexpr const char* kLogTag = "player.prefetch";
  static constexpr std::chrono::seconds kAudibleDelay{5};

  struct Parts {
    std::shared_ptr<cache::TrackDownloaderRunwayPort> downloader;
    std::shared_ptr<cache::TrackCacheManager> cache;
    std::shared_ptr<cache::TrackTransferCoordinator> transfers;
    std::shared_ptr<QueueProjectionConsumerRegistry> projections;
    std::shared_ptr<PlaybackEngine> engine;
    logging::ScopedAppLogger logger;
    AudioQuality quality = AudioQuality::mp3128;
  };

  static std::shared_ptr<QueuePrefetchCoordinator> start(Parts parts);
  ~QueuePrefetchCoordinator() override;

  void notifyConnectivityRestored() override;
  async::Future<void> pause() override;
  void resume() override;
  void setStreamQuality(AudioQuality quality) { parts_.quality = quality; }
  // Cancels the fetch and stops following. Idempotent.
  void dispose();

  QueuePrefetchCoordinator(const QueuePrefetchCoordinator&) = delete;
  QueuePrefetchCoordinator& operator=(const QueuePrefetchCoordinator&) = delete;

 private:
  explicit QueuePrefetchCoordinator(Parts parts) : parts_(std::move(parts)) {}

  void follow();
  void onProjection(const EffectiveQueueProjection& projection);
  void onSnapshot(const EnginePlaybackSnapshot& snapshot);
  void update();
  void cancelFetch();
  void fetchSuccessor();
  async::Future<void> runFetch(PlayerTrack track, std::shared_ptr<cache::EncryptedFetchCancellation> cancellation,
                               AudioQuality quality, async::Promise<void> ended);

  Parts parts_;
  bool disposed_ = false;
  bool paused_ = false;
  std::optional<std::string> current_;
  std::optional<PlayerTrack> successor_;
  std::optional<EnginePlaybackSnapshot> snapshot_;
  bool audible_ = false;
  // The current track was audible for 5 s: the successor is due.
  bool due_ = false;
  async::Timer delay_;
  std::shared_ptr<cache::EncryptedFetchCancellation> fetch_;
  // Completed once the fetch of fetch_ has ended.
  async::Promise<void> fetchEnded_;
  // The last fetch of this successor failed (not cancelled).
  bool failed_ = false;
  QueueProjectionSubscription projectionSubscription_;
  async::Subscription snapshots_;
};

}  // namespace yosk::player::prefetch
