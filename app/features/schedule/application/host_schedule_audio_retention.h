#pragma once
// The host's side of schedule audio: the pre-downloaders retain tracks in the
// shared cache under their player's id, so when a player leaves the roster
// nobody else would ever let go of its tracks. Releases the retention of the
// owners that are no longer live players.
//
// Loop thread only. Reconciliations run one after another, never
// overlapping; each release asks for the live players again, since the
// roster may change while it waits. Never fails: a failure is logged under
// "playback_host.retention" and the rest go on.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "features/player/data/cache/track_cache_manager.h"

namespace yosk::schedule {

class HostScheduleAudioRetention {
 public:
  static constexpr const char* kLogTag = "playback_host.retention";
  // The live players' ids, or none while the roster is not settled (then
  // nothing is released).
  using LiveOwners = std::function<std::optional<std::set<std::string>>()>;

  HostScheduleAudioRetention(std::shared_ptr<player::cache::TrackCacheManager> cache, logging::ScopedAppLogger logger)
      : cache_(std::move(cache)), logger_(std::move(logger)) {}

  // Completes when this reconciliation is over.
  async::Future<void> reconcile(LiveOwners liveOwners);

 private:
  std::shared_ptr<player::cache::TrackCacheManager> cache_;
  logging::ScopedAppLogger logger_;
  async::Future<void> tail_ = async::Future<void>::value();
};

}  // namespace yosk::schedule
