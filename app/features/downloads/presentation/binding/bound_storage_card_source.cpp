/*
 * Merges the capacity controller's state with the track cache's figures into one card state,
 * rebuilt in full on each report from either. Capacity changes go the other way, straight to the
 * controller, and show up here through its next report.
 */
#include "features/downloads/presentation/binding/bound_storage_card_source.h"

#include "features/settings/application/cache_capacity_controller.h"

namespace yosk::downloads {

using player::cache::TrackCacheManager;

BoundStorageCardSource::BoundStorageCardSource(di::ProviderContainer& container) : container_(container) {
  controller_ = container_.listen(settings::cacheCapacityControllerProvider,
                                  [this](const auto&, const settings::CacheCapacityState&) { update(); });
  cache_.follow(container_, [this] { update(); });
  update();
}

void BoundStorageCardSource::update() {
  const auto capacity = container_.read(settings::cacheCapacityControllerProvider);
  const auto* cache = cache_.get();
  // The error is reduced to a flag. Before the cache has loaded, the overage is 0 and the storage
  // counts as not full.
  StorageCardState next{capacity.capacity, capacity.busy, capacity.error != nullptr,
                        cache ? cache->overageBytes() : 0, cache && cache->storageFull()};
  if (next == state_) return;
  // Stored first, so a listener called from add reads the same state through current().
  state_ = next;
  changes_.add(state_);
}

async::Future<void> BoundStorageCardSource::setCapacity(settings::CacheCapacity capacity) {
  return container_.read(settings::cacheCapacityControllerProvider.notifier())->setCapacity(capacity);
}

}  // namespace yosk::downloads
