#pragma once
// The computer's track cache capacity: the choice the storage card shows and
// changes. A change is applied to the running cache first (which evicts down
// to it), then stored under "yosk.cacheCapacity" for the next cache build.
// Changes run one at a time in call order. Loop thread only.
#include <exception>
#include <memory>
#include <optional>

#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "core/di/di.h"
#include "features/settings/domain/cache_capacity.h"

namespace yosk::settings {

struct CacheCapacityState {
  CacheCapacity capacity = CacheCapacity::gib2;
  // A change is being applied.
  bool busy = false;
  // The last change's failure, if any.
  std::exception_ptr error;
  bool operator==(const CacheCapacityState&) const = default;
};

class CacheCapacityController : public di::Notifier<CacheCapacityState>,
                                public std::enable_shared_from_this<CacheCapacityController> {
 public:
  // The last published state; before any change, the stored choice (gib2
  // until it is read), not busy, no error.
  CacheCapacityState build() override;

  // Queues the change and completes when it has run; it never fails, its
  // failure is the state's error:
  // - the cache could not be had, or it refused the capacity: the previous
  //   choice comes back with the error and nothing is stored;
  // - the cache took the capacity but eviction failed, or storing failed:
  //   the new choice stands (stored in the first case) with that error.
  async::Future<void> setCapacity(CacheCapacity capacity);

 private:
  async::Future<void> change(CacheCapacity capacity);
  void publish(CacheCapacityState next);

  std::optional<CacheCapacityState> published_;
  async::SerialQueue changes_;
};

inline const auto cacheCapacityControllerProvider = di::NotifierProvider<CacheCapacityController>(
    "cacheCapacityControllerProvider");

}  // namespace yosk::settings
