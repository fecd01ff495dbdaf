#pragma once
// The storage cards' port bound to a container: the capacity, busy flag and
// error of cacheCapacityControllerProvider, and the overage and
// storage-full flag of the track cache (followed through its change stream
// once it has loaded). Every change that changes the state is delivered at
// once. Loop thread only; the container must outlive this object.
#include <memory>

#include "core/di/di.h"
#include "features/downloads/presentation/storage_card_source.h"
#include "features/downloads/presentation/binding/followed_track_cache.h"

namespace yosk::downloads {

class BoundStorageCardSource final : public StorageCardSource {
 public:
  explicit BoundStorageCardSource(di::ProviderContainer& container);

  StorageCardState current() const override { return state_; }
  async::Stream<StorageCardState> changes() const override { return changes_.stream(); }
  // CacheCapacityController::setCapacity.
  async::Future<void> setCapacity(settings::CacheCapacity capacity) override;

 private:
  void update();

  di::ProviderContainer& container_;
  di::ProviderSubscription controller_;
  FollowedTrackCache cache_;
  StorageCardState state_;
  async::StreamController<StorageCardState> changes_ =
      async::StreamController<StorageCardState>::broadcast(/*sync=*/true);
};

}  // namespace yosk::downloads
