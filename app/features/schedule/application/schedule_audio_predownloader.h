#pragma once
// Keeps the tracks the schedule's running and coming slots will play
// retained for this player in the shared track cache, within the player's
// share of the cache: every sync plans anew (a new day drops the tracks of
// the day that passed), release lets go of them all. Steps run one after
// another; a failed step is logged and the next one runs. Loop thread only.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "core/logging/app_logger.h"
#include "features/player/domain/audio_quality.h"
#include "features/schedule/application/own_schedule.h"
#include "features/schedule/application/schedule_audio_plan.h"
#include "features/schedule/data/scheduled_channels_prefetcher.h"

namespace yosk::schedule {

// The track cache as schedule audio sees it.
class TrackCacheScheduleAudioPort {
 public:
  virtual ~TrackCacheScheduleAudioPort() = default;
  virtual std::optional<std::int64_t> entryBytes(const std::string& trackId) const = 0;
  virtual std::int64_t maxBytes() const = 0;
  virtual std::int64_t pinnedBytes() const = 0;
  virtual std::set<std::string> retentionOwners() const = 0;
  // The owner's retained set becomes exactly these ids.
  virtual async::Future<void> setRetention(const std::string& owner, const std::vector<std::string>& trackIds) = 0;
};

class ScheduleAudioPredownloader {
 public:
  static constexpr const char* kLogTag = "schedule.audio";

  ScheduleAudioPredownloader(std::string ownerId, std::shared_ptr<TrackCacheScheduleAudioPort> cache,
                             std::function<player::AudioQuality()> quality, logging::ScopedAppLogger logger);

  async::Future<void> sync(ScheduleAudioDemand demand);
  async::Future<void> release();
  const ScheduleAudioPlan& currentPlan() const { return plan_; }

 private:
  async::Future<void> syncStep(ScheduleAudioDemand demand);
  async::Future<void> releaseStep();
  async::Future<void> queue(std::function<async::Future<void>()> step);

  std::string ownerId_;
  std::shared_ptr<TrackCacheScheduleAudioPort> cache_;
  std::function<player::AudioQuality()> quality_;
  logging::ScopedAppLogger logger_;
  ScheduleAudioPlan plan_;
  async::SerialQueue chain_;
};

// The contexts of the schedule's channels, from the prefetched cache, and
// the demand of the slots around now in the schedule's zone.
async::Future<ScheduleAudioDemand> resolveScheduleAudioDemand(DeviceSchedule schedule,
                                                              std::shared_ptr<ScheduledChannelsPrefetcher> prefetcher,
                                                              ScheduleNowIn nowIn);

// Schedule audio through the player's pre-downloader over the host's track cache.
std::shared_ptr<ScheduleAudioSyncPort> predownloadingScheduleAudio(di::Ref ref);

}  // namespace yosk::schedule
