#include "features/schedule/application/host_schedule_audio_retention.h"

#include "core/async/attempt.h"

namespace yosk::schedule {

async::Future<void> HostScheduleAudioRetention::keepOnly(std::set<std::string> playerIds) {
  auto cache = cache_;
  auto logger = logger_;
  for (const auto& owner : cache->retentionOwners()) {
    if (playerIds.count(owner)) continue;
    auto releasing = async::attempt([&] { return cache->releaseRetention(owner); });
    auto released = co_await releasing;
    if (released.failed()) {
      logger.warn("schedule.audio", "releasing the schedule audio of a former player failed",
                  logging::LoggedError(released.error()));
    } else {
      logger.info("schedule.audio", "released schedule audio for " + owner);
    }
  }
}

}  // namespace yosk::schedule
