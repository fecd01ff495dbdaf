#pragma once
// The prefetch runway of one player: keeps the next tracks of its queue
// projection cached ahead of playback, so that the music goes on from the
// cache when the network drops.
//
// - Ready once the player's cache reconciliation succeeded (a failure keeps
//   the runway off for the runtime, logged once).
// - Targets, from each projection: the successors in order, leaving out live
//   tracks, empty ids and repeats, until their durations reach 30 minutes or
//   8 tracks are taken.
// - It tells the host's runway slot what its targets take in the cache
//   (cached size, or the stream quality's byte rate times the duration),
//   whether it wants the slot (a target is not cached, not in transfer and
//   not failed, and a job could start now), and how to refresh the recency of
//   its cached targets.
// - Only targets that fit in the cache beside its pinned and retained entries
//   are fetched: more would evict the earlier ones.
// - One job at a time, only while holding the slot: fetch the first wanted
//   target as a prefetch at the current stream quality, then release the
//   slot. A track that stopped being a target is refused before it is
//   installed. After a job, another player's demand gets the slot first.
// - Every failure waits out a back-off; a failure that is not a rate limit
//   also marks the track failed until the targets change.
// - No job starts while the downloader's (or the transfers') admission is
//   closed, nor while paused (the host clearing its audio data).
//
// Thread: the loop thread. Nothing here throws to its caller; the detached
// job logs under "player.prefetch".
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/logging/app_logger.h"
#include "features/player/data/cache/track_cache_manager.h"
#include "features/player/data/cache/track_downloader.h"
#include "features/player/data/cache/track_transfer_coordinator.h"
#include "features/player/data/prefetch/prefetch_runway_slot.h"
#include "features/player/domain/audio_quality.h"
#include "features/player/domain/queue_projection.h"

namespace yosk::player::prefetch {

class PrefetchRunwayBinding {
 public:
  virtual ~PrefetchRunwayBinding() = default;
  // Once ready: drops the back-off and the failed marks and looks again. The
  // caller does not wait for anything.
  virtual void notifyConnectivityRestored() = 0;
  // Until resume, no job starts and the slot is not asked for; the job in
  // flight is cancelled, and the future completes once it has ended. Both
  // are idempotent.
  virtual async::Future<void> pause() = 0;
  virtual void resume() = 0;
};

class PrefetchRunway : public PrefetchRunwayBinding, public std::enable_shared_from_this<PrefetchRunway> {
 public:
  static constexpr const char* kLogTag = "player.prefetch";
  static constexpr std::chrono::seconds kHorizon{1800};
  static constexpr std::size_t kMaxTargets = 8;

  struct Parts {
    // The player's owner id (storage namespace, or "single").
    std::string owner;
    std::shared_ptr<cache::TrackDownloaderRunwayPort> downloader;
    // The player's cache reconciliation.
    async::Future<void> readiness;
    std::shared_ptr<cache::TrackCacheManager> cache;
    std::shared_ptr<cache::TrackTransferCoordinator> transfers;
    std::shared_ptr<PrefetchRunwaySlot> slot;
    std::shared_ptr<QueueProjectionConsumerRegistry> projections;
    logging::ScopedAppLogger logger;
    AudioQuality quality = AudioQuality::mp3128;
  };

  // Starts waiting for the readiness; from then on it follows the projections.
  static std::shared_ptr<PrefetchRunway> start(Parts parts);
  ~PrefetchRunway() override;

  // The targets of a projection, in play order.
  static std::vector<PlayerTrack> targetsOf(const EffectiveQueueProjection& projection);

  void notifyConnectivityRestored() override;
  async::Future<void> pause() override;
  void resume() override;
  // The stream quality fetches use from now on (and the estimate of uncached targets).
  void setStreamQuality(AudioQuality quality);
  // Cancels the job, withdraws from the slot and stops following. Idempotent.
  void dispose();

  const std::string& participant() const { return participant_; }
  bool isReady() const { return ready_; }

  PrefetchRunway(const PrefetchRunway&) = delete;
  PrefetchRunway& operator=(const PrefetchRunway&) = delete;

 private:
  struct Job {
    std::string trackId;
    std::shared_ptr<cache::EncryptedFetchCancellation> cancellation;
    // Completed once the fetch has ended, whatever its outcome.
    async::Promise<void> ended;
  };

  explicit PrefetchRunway(Parts parts);

  async::Future<void> awaitReadiness();
  void becomeReady();
  void onProjection(const EffectiveQueueProjection& projection);
  bool isTarget(const std::string& trackId) const;
  bool admissionOpen() const;
  bool canStartJob() const;
  // The cached size, or the estimate at the stream quality.
  std::int64_t bytesOf(const PlayerTrack& track) const;
  std::optional<std::string> firstWanted() const;
  void announce();
  void evaluate();
  void step();
  void startJob(const std::string& trackId);
  async::Future<void> runJob(std::string trackId, std::shared_ptr<cache::EncryptedFetchCancellation> cancellation,
                             AudioQuality quality, async::Promise<void> ended);
  void finishJob(const std::string& trackId, const std::exception_ptr& error, bool canceled);
  void releaseSlot();
  async::Future<void> touchCachedTargets();

  Parts parts_;
  std::string participant_;
  bool ready_ = false;
  bool disposed_ = false;
  bool paused_ = false;
  std::vector<PlayerTrack> targets_;
  std::set<std::string> failed_;
  std::optional<Job> job_;
  int failures_ = 0;
  async::Timer backoff_;
  // After a job, others that want the slot take it first.
  bool yielding_ = false;
  bool releasing_ = false;
  bool evaluating_ = false;
  bool evaluateAgain_ = false;
  QueueProjectionSubscription projectionSubscription_;
  async::Subscription cacheChanges_;
  std::function<void()> removeActivityListener_;
  std::function<void()> removeReleaseListener_;
  std::function<void()> removeDemandListener_;
};

}  // namespace yosk::player::prefetch
