#pragma once
// The host's track cache as a screen binding follows it: once the player's
// container has loaded it, every change of the cache calls `onChange`.
// Loop thread only.
#include <functional>
#include <memory>

#include "core/di/di.h"
#include "features/player/data/cache/track_cache_manager.h"
#include "features/player/data/cache/track_cache_manager_provider.h"

namespace yosk::downloads {

class FollowedTrackCache {
 public:
  void follow(di::ProviderContainer& container, std::function<void()> onChange) {
    using player::cache::TrackCacheManager;
    load_ = container.listen(
        player::cache::trackCacheManagerProvider,
        [this, onChange](const auto&, const di::AsyncValue<std::shared_ptr<TrackCacheManager>>& next) {
          if (cache_ || !next.hasValue()) return;
          cache_ = *next.value();
          changes_ = cache_->changes().listen([onChange](const std::int64_t&) { onChange(); });
          onChange();
        },
        {.fireImmediately = true});
  }
  // None until the cache has loaded.
  const player::cache::TrackCacheManager* get() const { return cache_.get(); }

 private:
  std::shared_ptr<player::cache::TrackCacheManager> cache_;
  di::ProviderSubscription load_;
  async::Subscription changes_;
};

}  // namespace yosk::downloads
