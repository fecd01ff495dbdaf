#pragma once
// The stored cache capacity, read when the track cache is built: the cache
// takes it as its initial capacity and later changes reach it through
// resizeMaxBytes, so this is read, never watched, by the cache.
#include <memory>
#include <string_view>

#include "core/di/di.h"
#include "core/storage/shared_preferences.h"
#include "core/storage/storage_providers.h"
#include "features/settings/domain/cache_capacity.h"

namespace yosk::settings {

inline constexpr std::string_view kCacheCapacityKey = "yosk.cacheCapacity";

// The choice under "yosk.cacheCapacity"; gib2 when nothing (or no known
// text) is stored.
CacheCapacity storedCacheCapacity(const storage::SharedPreferences& preferences);

// Awaits the preferences store. A store that cannot be opened reads as the
// default, gib2: the cache must still come up.
inline const auto cacheCapacityPreferenceReaderProvider = di::FutureProvider<CacheCapacity>(
    "cacheCapacityPreferenceReaderProvider", [](di::Ref ref) -> async::Future<CacheCapacity> {
      auto ready = ref.read(storage::sharedPreferencesProvider.future());
      std::shared_ptr<storage::SharedPreferences> preferences;
      try {
        preferences = co_await ready;
      } catch (const std::exception&) {
        co_return CacheCapacity::gib2;
      }
      co_return storedCacheCapacity(*preferences);
    });

}  // namespace yosk::settings
