#include "features/downloads/presentation/binding/bound_storage_card_source.h"

#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/settings/application/cache_capacity_controller.h"

namespace yosk::downloads {

using player::cache::TrackCacheManager;

BoundStorageCardSource::BoundStorageCardSource(di::ProviderContainer& container) : container_(container) {
  controller_ = container_.listen(settings::cacheCapacityControllerProvider,
                                  [this](const auto&, const settings::CacheCapacityState&) { update(); });
  cacheLoad_ = container_.listen(
      player::cache::trackCacheManagerProvider,
      [this](const auto&, const di::AsyncValue<std::shared_ptr<TrackCacheManager>>& next) {
        if (cache_ || !next.hasValue()) return;
        cache_ = *next.value();
        cacheChanges_ = cache_->changes().listen([this](const std::int64_t&) { update(); });
        update();
      },
      {.fireImmediately = true});
  update();
}

void BoundStorageCardSource::update() {
  const auto capacity = container_.read(settings::cacheCapacityControllerProvider);
  StorageCardState next{capacity.capacity, capacity.busy, capacity.error != nullptr,
                        cache_ ? cache_->overageBytes() : 0, cache_ && cache_->storageFull()};
  if (next == state_) return;
  state_ = next;
  changes_.add(state_);
}

async::Future<void> BoundStorageCardSource::setCapacity(settings::CacheCapacity capacity) {
  return container_.read(settings::cacheCapacityControllerProvider.notifier())->setCapacity(capacity);
}

}  // namespace yosk::downloads
