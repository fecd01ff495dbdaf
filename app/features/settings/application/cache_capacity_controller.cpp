/*
 * Carries out a capacity change in two steps, resizing the running cache and then writing the
 * preference, and publishes a busy state before them and a settled one after. The serial queue
 * keeps the steps of two changes from mixing, so the previous choice read at the start of a change
 * is a settled one.
 */
#include "features/settings/application/cache_capacity_controller.h"

#include <string>

#include "core/storage/storage_providers.h"
#include "core/utils/errors.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/settings/data/cache_capacity_preference_reader.h"

namespace yosk::settings {

CacheCapacityState CacheCapacityController::build() {
  // Watching makes build() run again once the preference has been read; a published state wins
  // over it, so a late read cannot undo a choice.
  const auto stored = ref().watch(cacheCapacityPreferenceReaderProvider);
  if (published_) return *published_;
  return CacheCapacityState{stored.hasValue() ? *stored.value() : CacheCapacity::gib2, false, nullptr};
}

async::Future<void> CacheCapacityController::setCapacity(CacheCapacity capacity) {
  return changes_.run([self = shared_from_this(), capacity] { return self->change(capacity); });
}

void CacheCapacityController::publish(CacheCapacityState next) {
  published_ = next;
  setState(std::move(next));
}

async::Future<void> CacheCapacityController::change(CacheCapacity capacity) {
  // Kept alive by the frame, so a change that outlives the provider still finishes.
  const auto self = shared_from_this();
  if (!mounted()) co_return;
  const CacheCapacity previous = state().capacity;
  publish({capacity, true, nullptr});
  const std::int64_t bytes = cacheCapacityBytes(capacity);
  // Both reads start before the first co_await, so ref() is not needed after a wait during which
  // the provider may have gone.
  auto cacheReady = ref().read(player::cache::trackCacheManagerProvider.future());
  auto preferencesReady = ref().read(storage::sharedPreferencesProvider.future());

  std::shared_ptr<player::cache::TrackCacheManager> cache;
  std::exception_ptr resizeError;
  try {
    cache = co_await cacheReady;
    // Fits or still over capacity: the storage card shows the overage.
    auto resized = cache->resizeMaxBytes(bytes);
    co_await resized;
  } catch (...) {
    resizeError = std::current_exception();
  }
  // The cache's limit tells the failures apart: if it already equals the new size, only a later
  // part such as eviction failed, so the choice stands and is still stored.
  if (resizeError && (!cache || cache->maxBytes() != bytes)) {
    publish({previous, false, resizeError});
    co_return;
  }

  std::exception_ptr writeError;
  try {
    const auto preferences = co_await preferencesReady;
    auto written =
        preferences->setString(std::string(kCacheCapacityKey), std::string(cacheCapacityStorageText(capacity)));
    const bool stored = co_await written;
    if (!stored) writeError = std::make_exception_ptr(StateError("capacity preference write was rejected"));
  } catch (...) {
    writeError = std::current_exception();
  }
  publish({capacity, false, resizeError ? resizeError : writeError});
}

}  // namespace yosk::settings
