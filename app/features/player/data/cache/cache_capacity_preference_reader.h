#pragma once
// The track cache's initial capacity in bytes, read once when the cache is
// built. Stand-in until the settings feature's reader of the stored
// "yosk.cacheCapacity" choice takes this name: it always answers the
// default choice, 2 GiB.
#include <cstdint>

#include "core/di/di.h"

namespace yosk::player::cache {

inline constexpr std::int64_t kDefaultCacheCapacityBytes = 2'147'483'648;  // 2 GiB

inline const auto cacheCapacityPreferenceReaderProvider = di::FutureProvider<std::int64_t>(
    "cacheCapacityPreferenceReaderProvider",
    [](di::Ref) { return async::Future<std::int64_t>::value(kDefaultCacheCapacityBytes); });

}  // namespace yosk::player::cache
