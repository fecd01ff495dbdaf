#pragma once
// The host's side of schedule audio: the pre-downloaders retain tracks in the
// shared cache under their player's id, so when a player leaves the roster
// nobody else would ever let go of its tracks. Given the roster, releases the
// retention of every other owner. Loop thread only; never fails (a failed
// release is logged under "schedule.audio" and the rest go on).
#include <memory>
#include <set>
#include <string>

#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "features/player/data/cache/track_cache_manager.h"

namespace yosk::schedule {

class HostScheduleAudioRetention {
 public:
  HostScheduleAudioRetention(std::shared_ptr<player::cache::TrackCacheManager> cache, logging::ScopedAppLogger logger)
      : cache_(std::move(cache)), logger_(std::move(logger)) {}

  async::Future<void> keepOnly(std::set<std::string> playerIds);

 private:
  std::shared_ptr<player::cache::TrackCacheManager> cache_;
  logging::ScopedAppLogger logger_;
};

}  // namespace yosk::schedule
