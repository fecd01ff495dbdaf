#include "features/schedule/application/schedule_audio_predownloader.h"

#include "core/async/attempt.h"
#include "core/logging/logging_providers.h"
#include "core/storage/storage_providers.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/settings/application/stream_quality_controller.h"

namespace yosk::schedule {

ScheduleAudioPredownloader::ScheduleAudioPredownloader(std::string ownerId,
                                                       std::shared_ptr<TrackCacheScheduleAudioPort> cache,
                                                       std::function<player::AudioQuality()> quality,
                                                       logging::ScopedAppLogger logger)
    : ownerId_(std::move(ownerId)), cache_(std::move(cache)), quality_(std::move(quality)), logger_(std::move(logger)) {}

async::Future<void> ScheduleAudioPredownloader::queue(std::function<async::Future<void>()> step) {
  auto logger = logger_;
  return chain_.run([step = std::move(step), logger]() -> async::Future<void> {
    auto running = async::attempt([&] { return step(); });
    auto ran = co_await running;
    if (ran.failed()) logger.warn(kLogTag, "schedule audio update failed", logging::LoggedError(ran.error()));
  });
}

async::Future<void> ScheduleAudioPredownloader::sync(ScheduleAudioDemand demand) {
  return queue([this, demand = std::move(demand)] { return demand.empty() ? releaseStep() : syncStep(demand); });
}

async::Future<void> ScheduleAudioPredownloader::release() {
  return queue([this] { return releaseStep(); });
}

async::Future<void> ScheduleAudioPredownloader::syncStep(ScheduleAudioDemand demand) {
  auto owners = cache_->retentionOwners();
  owners.insert(ownerId_);
  const auto budget = ScheduleAudioPolicy::ownerBudgetBytes(cache_->maxBytes(), static_cast<std::int64_t>(owners.size()),
                                                            cache_->pinnedBytes());
  auto cache = cache_;
  auto plan = ScheduleAudioPlanner::plan(
      budget, [cache](const std::string& id) { return cache->entryBytes(id); }, demand, quality_());
  auto retaining = cache_->setRetention(ownerId_, plan.trackIds());
  co_await retaining;
  plan_ = std::move(plan);
}

async::Future<void> ScheduleAudioPredownloader::releaseStep() {
  const bool hadTargets = !plan_.targets().empty();
  plan_ = ScheduleAudioPlan::empty();
  auto retaining = cache_->setRetention(ownerId_, {});
  co_await retaining;
  if (hadTargets) logger_.info(kLogTag, "released schedule audio for " + ownerId_);
}

async::Future<ScheduleAudioDemand> resolveScheduleAudioDemand(DeviceSchedule schedule,
                                                              std::shared_ptr<ScheduledChannelsPrefetcher> prefetcher,
                                                              ScheduleNowIn nowIn) {
  if (!schedule.enabled) co_return ScheduleAudioDemand::none();
  std::map<std::string, player::PlaybackContext> contexts;
  for (const auto& e : schedule.allEntries()) {
    if (e.channelId.empty() || contexts.count(e.channelId)) continue;
    auto reading = prefetcher->cachedContext(e.channelId);
    auto context = co_await reading;
    if (context && !context->tracks.empty()) contexts.emplace(e.channelId, std::move(*context));
  }
  const auto now = nowIn(schedule.timezone);
  co_return ScheduleAudioDemandBuilder::build(
      [&](const std::string& id) -> std::optional<player::PlaybackContext> {
        auto it = contexts.find(id);
        if (it == contexts.end()) return std::nullopt;
        return it->second;
      },
      now, schedule);
}

namespace {

class CachePort final : public TrackCacheScheduleAudioPort {
 public:
  explicit CachePort(std::shared_ptr<player::cache::TrackCacheManager> cache) : cache_(std::move(cache)) {}
  std::optional<std::int64_t> entryBytes(const std::string& id) const override { return cache_->entryBytes(id); }
  std::int64_t maxBytes() const override { return cache_->maxBytes(); }
  std::int64_t pinnedBytes() const override { return cache_->pinnedBytes(); }
  std::set<std::string> retentionOwners() const override { return cache_->retentionOwners(); }
  async::Future<void> setRetention(const std::string& owner, const std::vector<std::string>& ids) override {
    return cache_->setRetention(owner, ids);
  }

 private:
  std::shared_ptr<player::cache::TrackCacheManager> cache_;
};

// Made on first use, over the cache the player's container shares.
class PredownloadingScheduleAudio final : public ScheduleAudioSyncPort {
 public:
  explicit PredownloadingScheduleAudio(di::Ref ref) : ref_(std::move(ref)) {}

  async::Future<void> sync(const DeviceSchedule& schedule) override {
    auto opening = predownloader();
    auto downloader = co_await opening;
    auto prefetcherLoading = ref_.read(scheduledChannelsPrefetcherProvider.future());
    auto prefetcher = co_await prefetcherLoading;
    auto resolving = resolveScheduleAudioDemand(schedule, prefetcher, ref_.read(scheduleNowInTimezoneProvider));
    auto demand = co_await resolving;
    auto syncing = downloader->sync(demand);
    co_await syncing;
  }
  async::Future<void> release() override {
    auto opening = predownloader();
    auto downloader = co_await opening;
    auto releasing = downloader->release();
    co_await releasing;
  }

 private:
  async::Future<std::shared_ptr<ScheduleAudioPredownloader>> predownloader() {
    if (predownloader_) co_return predownloader_;
    auto loading = ref_.read(player::cache::trackCacheManagerProvider.future());
    auto cache = co_await loading;
    if (predownloader_) co_return predownloader_;
    auto ns = ref_.read(storage::deviceRuntimeStorageNamespaceProvider);
    auto ref = ref_;
    predownloader_ = std::make_shared<ScheduleAudioPredownloader>(
        ns.value_or("single"), std::make_shared<CachePort>(cache),
        [ref] { return ref.read(settings::streamQualityControllerProvider); },
        ref_.read(logging::deviceRuntimeLoggerProvider));
    co_return predownloader_;
  }

  di::Ref ref_;
  std::shared_ptr<ScheduleAudioPredownloader> predownloader_;
};

}  // namespace

std::shared_ptr<ScheduleAudioSyncPort> predownloadingScheduleAudio(di::Ref ref) {
  return std::make_shared<PredownloadingScheduleAudio>(std::move(ref));
}

}  // namespace yosk::schedule
