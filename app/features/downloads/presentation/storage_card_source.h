#pragma once
// What the storage cards read and change: the capacity choice and the track
// cache's fill. Contract: loop thread only; current() is the latest value,
// changes() every later one (no replay), ending when the source goes;
// setCapacity starts a change and never fails (its failure is the state's).
#include <cstdint>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "features/settings/domain/cache_capacity.h"

namespace yosk::downloads {

struct StorageCardState {
  settings::CacheCapacity capacity = settings::CacheCapacity::gib2;
  // A new limit is being applied.
  bool busy = false;
  // The last change failed.
  bool failed = false;
  // What the cache holds beyond its capacity (pinned and playing tracks).
  std::int64_t overageBytes = 0;
  // A write failed for lack of space.
  bool storageFull = false;
  bool operator==(const StorageCardState&) const = default;
};

class StorageCardSource {
 public:
  virtual ~StorageCardSource() = default;
  virtual StorageCardState current() const = 0;
  virtual async::Stream<StorageCardState> changes() const = 0;
  virtual async::Future<void> setCapacity(settings::CacheCapacity capacity) = 0;
};

}  // namespace yosk::downloads
