#pragma once
// Fetches, in the background, the tracks the schedule's running and coming
// slots will play into the shared track cache, and keeps them retained for
// this player within its share of the cache: every sync plans anew (a new
// day drops the tracks of the day that passed), release lets go of them all.
//
// It is the lowest user of the network: a job starts only while no transfer
// is active or queued and no other participant of the host's runway slot
// wants it, spaced and backed off on the host's lane; a running job is
// cancelled as soon as anything else needs the network or playback needs
// that very track. A finished file that no longer fits is not promoted.
//
// Thread: the loop thread. sync and release run one after another; a failed
// step is logged and the next one runs. Listeners only request an
// evaluation, which runs on the next microtask.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/track_downloader.h"
#include "features/player/data/cache/track_transfer_coordinator.h"
#include "features/player/data/prefetch/prefetch_runway_slot.h"
#include "features/player/domain/audio_quality.h"
#include "features/player/domain/queue_order.h"
#include "features/schedule/application/own_schedule.h"
#include "features/schedule/application/schedule_audio_plan.h"
#include "features/schedule/data/scheduled_channels_prefetcher.h"

namespace yosk::schedule {

// The track cache as schedule audio sees it.
class TrackCacheScheduleAudioPort {
 public:
  virtual ~TrackCacheScheduleAudioPort() = default;
  virtual bool has(const std::string& trackId) const = 0;
  virtual std::optional<std::int64_t> entryBytes(const std::string& trackId) const = 0;
  virtual std::int64_t maxBytes() const = 0;
  virtual std::int64_t protectedBytes() const = 0;
  virtual std::int64_t pinnedBytes() const = 0;
  virtual std::int64_t retainedBytes() const = 0;
  virtual std::int64_t retainedBytesOf(const std::string& owner) const = 0;
  virtual std::set<std::string> retentionOwners() const = 0;
  virtual bool isRetainedBy(const std::string& owner, const std::string& trackId) const = 0;
  // The owner's retained set becomes exactly these ids.
  virtual async::Future<void> setRetention(const std::string& owner, const std::vector<std::string>& trackIds) = 0;
};

// The host's transfers as schedule audio sees them.
class TrackTransfersScheduleAudioPort {
 public:
  virtual ~TrackTransfersScheduleAudioPort() = default;
  // A claim is queued, or a transfer of another track than `trackId` is active.
  virtual bool isBusyBesides(const std::optional<std::string>& trackId) const = 0;
  // Playback (or the standby deck) waits for the track's active transfer.
  virtual bool isAwaitedByPlayback(const std::string& trackId) const = 0;
  virtual bool isTransferActive(const std::string& trackId) const = 0;
  // Called, coalesced, after every claim, release and withdrawal; returns the remover.
  virtual std::function<void()> addActivityListener(std::function<void()> listener) = 0;
};

// The finished file did not fit the schedule's budget any more.
class ScheduleAudioPromotionRefused : public player::cache::TrackDownloadException {
 public:
  ScheduleAudioPromotionRefused(const std::string& trackId, std::int64_t bytes)
      : TrackDownloadException("schedule audio refused to promote " + trackId + " (" + std::to_string(bytes) + " B)") {}
};

class ScheduleAudioPredownloader : public std::enable_shared_from_this<ScheduleAudioPredownloader> {
 public:
  static constexpr const char* kLogTag = "schedule.audio";
  static constexpr int kPauseAfterFailures = 3;

  struct Parts {
    // The player's storage namespace, or "single".
    std::string ownerId;
    std::shared_ptr<TrackCacheScheduleAudioPort> cache;
    std::shared_ptr<player::cache::TrackDownloaderRunwayPort> downloader;
    // Whether the downloader admits downloads (closed while audio data is cleared).
    std::function<bool()> downloadsOpen;
    std::shared_ptr<TrackTransfersScheduleAudioPort> transfers;
    std::shared_ptr<player::prefetch::PrefetchRunwaySlot> slot;
    std::shared_ptr<ScheduleAudioHostLane> lane;
    // The player's cache reconciliation.
    async::Future<void> readiness;
    std::function<player::AudioQuality()> quality;
    logging::ScopedAppLogger logger;
    player::RandomIndex random;
  };

  // Listens to the transfers and the slot from now on.
  static std::shared_ptr<ScheduleAudioPredownloader> create(Parts parts);
  ~ScheduleAudioPredownloader();

  async::Future<void> sync(ScheduleAudioDemand demand);
  async::Future<void> release();
  // Stops for good: the job is cancelled and the slot withdrawn; the
  // retention stays. Idempotent.
  async::Future<void> dispose();

  const ScheduleAudioPlan& currentPlan() const { return plan_; }
  bool passActive() const { return passActive_; }
  std::optional<std::string> runningTrack() const;
  const std::string& participant() const { return participant_; }

  ScheduleAudioPredownloader(const ScheduleAudioPredownloader&) = delete;
  ScheduleAudioPredownloader& operator=(const ScheduleAudioPredownloader&) = delete;

 private:
  struct Job {
    std::string trackId;
    player::AudioQuality quality = player::AudioQuality::mp3128;
    std::shared_ptr<player::cache::EncryptedFetchCancellation> cancellation;
    std::optional<std::int64_t> refusedBytes;
    async::Future<void> done = async::Future<void>::value();
  };

  explicit ScheduleAudioPredownloader(Parts parts);

  async::Future<void> queue(std::function<async::Future<void>()> step);
  async::Future<bool> awaitReadiness();
  async::Future<void> syncStep(ScheduleAudioDemand demand);
  async::Future<void> releaseStep();
  async::Future<void> cancelJobAndWait();

  std::int64_t budget() const;
  bool fits(std::int64_t bytes, std::int64_t maxBytes, std::int64_t protectedBytes) const;
  bool startPass(std::int64_t budget);
  void endPass(const std::optional<std::string>& reason);
  void requestEvaluation();
  void evaluate();
  bool mustYield(const std::string& trackId) const;
  std::optional<async::Duration> waitBeforeStart(async::WallTime now) const;
  void scheduleWake(async::Duration wait);
  std::optional<ScheduleAudioTarget> nextTarget() const;
  async::Future<void> run(std::shared_ptr<Job> job);
  async::Future<void> admitPromotion(std::shared_ptr<Job> job, std::int64_t bytes,
                                     player::cache::CacheInstallationView view);
  void recordFailure(const Job& job, const std::exception_ptr& error);

  Parts parts_;
  std::string participant_;
  ScheduleAudioPlan plan_;
  bool passActive_ = false;
  std::optional<async::WallTime> notBefore_;
  std::set<std::string> failed_;
  int consecutiveFailures_ = 0;
  int fetched_ = 0;
  std::map<std::string, std::int64_t> knownSizes_;
  std::shared_ptr<Job> job_;
  async::Timer wake_;
  bool disposed_ = false;
  bool evaluationScheduled_ = false;
  async::SerialQueue chain_;
  std::vector<std::function<void()>> unsubscribers_;
};

// The contexts of the schedule's channels, from the prefetched cache, and
// the demand of the slots around now in the schedule's zone.
async::Future<ScheduleAudioDemand> resolveScheduleAudioDemand(DeviceSchedule schedule,
                                                              std::shared_ptr<ScheduledChannelsPrefetcher> prefetcher,
                                                              ScheduleNowIn nowIn);

// The ports over the host's cache and coordinator.
std::shared_ptr<TrackCacheScheduleAudioPort> trackCacheScheduleAudioPort(
    std::shared_ptr<player::cache::TrackCacheManager> cache);
std::shared_ptr<TrackTransfersScheduleAudioPort> trackTransfersScheduleAudioPort(
    std::shared_ptr<player::cache::TrackTransferCoordinator> transfers);

// Per player; the Windows host overrides it with one lane for all players.
inline const auto scheduleAudioHostLaneProvider = di::Provider<std::shared_ptr<ScheduleAudioHostLane>>(
    "scheduleAudioHostLaneProvider", [](di::Ref) { return std::make_shared<ScheduleAudioHostLane>(); });

// Per player: built once the cache and the downloader have loaded; disposed
// (job cancelled, slot withdrawn) with the provider.
extern const di::FutureProvider<std::shared_ptr<ScheduleAudioPredownloader>> scheduleAudioPredownloaderProvider;

// Schedule audio through the player's pre-downloader.
std::shared_ptr<ScheduleAudioSyncPort> predownloadingScheduleAudio(di::Ref ref);

}  // namespace yosk::schedule
