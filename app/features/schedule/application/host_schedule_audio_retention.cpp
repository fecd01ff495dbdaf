/*
 * Releases cached schedule audio whose owners are no longer live. Each reconcile() waits for the
 * previous one through tail_, so passes do not overlap; a pass first collects the departed owners,
 * then releases them one at a time.
 */
#include "features/schedule/application/host_schedule_audio_retention.h"

#include <vector>

namespace yosk::schedule {

namespace {

async::Future<void> runReconcile(async::Future<void> previous, std::shared_ptr<player::cache::TrackCacheManager> cache,
                                 logging::ScopedAppLogger logger, HostScheduleAudioRetention::LiveOwners liveOwners) {
  const char* tag = HostScheduleAudioRetention::kLogTag;
  try {
    // An earlier pass that failed must not stop this one.
    co_await previous;
  } catch (...) {
  }
  std::vector<std::string> departed;
  try {
    const auto live = liveOwners();
    // With no live set to compare against, nothing is released.
    if (!live) co_return;
    for (const auto& owner : cache->retentionOwners()) {
      if (!live->count(owner)) departed.push_back(owner);
    }
  } catch (...) {
    logger.warn(tag, "could not read schedule audio retention", logging::LoggedError(std::current_exception()));
    co_return;
  }
  for (const auto& owner : departed) {
    std::exception_ptr failure;
    try {
      // Asked again because each release suspends, and an owner may have come back meanwhile.
      const auto live = liveOwners();
      if (!live || live->count(owner)) continue;
      auto releasing = cache->releaseRetention(owner);
      co_await releasing;
      logger.info(tag, "released the schedule audio of departed owner " + owner);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) logger.warn(tag, "could not release the schedule audio of " + owner, logging::LoggedError(failure));
  }
}

}  // namespace

async::Future<void> HostScheduleAudioRetention::reconcile(LiveOwners liveOwners) {
  tail_ = runReconcile(tail_, cache_, logger_, std::move(liveOwners));
  return tail_;
}

}  // namespace yosk::schedule
