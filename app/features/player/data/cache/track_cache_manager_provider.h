#pragma once
// The host-wide track cache. The host container builds it once; every
// player's container overrides this provider with the same instance. Its
// build only reads (never watches) what it needs, so it never rebuilds: the
// engine, which rebuilds whenever the cache does, keeps its sources, and
// capacity changes go through resizeMaxBytes. Its initial capacity is the
// stored choice.
#include <memory>

#include "core/di/di.h"
#include "core/platform/paths/app_folders.h"
#include "features/player/data/cache/cache_providers.h"
#include "features/player/data/cache/track_cache_manager.h"
#include "features/settings/data/cache_capacity_preference_reader.h"

namespace yosk::player::cache {

inline const auto trackCacheManagerProvider = di::FutureProvider<std::shared_ptr<TrackCacheManager>>(
    "trackCacheManagerProvider", [](di::Ref ref) -> async::Future<std::shared_ptr<TrackCacheManager>> {
      auto vault = ref.read(contentKeyVaultProvider);
      auto capacity = ref.read(settings::cacheCapacityPreferenceReaderProvider.future());
      const std::int64_t maxBytes = settings::cacheCapacityBytes(co_await capacity);
      auto loaded = TrackCacheManager::load(platform::appSupportDirectory() / TrackCacheManager::kFolderName,
                                            std::move(vault), maxBytes);
      co_return co_await loaded;
    });

}  // namespace yosk::player::cache
