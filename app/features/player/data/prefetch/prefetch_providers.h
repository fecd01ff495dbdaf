#pragma once
// The player's prefetch runway and queue prefetch, as providers. Both are
// built once the engine, the downloader and the cache have loaded; the
// now-playing notifier reads them at its build so that they exist.
#include <memory>

#include "core/di/di.h"
#include "features/player/data/cache/track_downloader.h"
#include "features/player/data/prefetch/prefetch_runway.h"
#include "features/player/data/prefetch/queue_prefetch_coordinator.h"

namespace yosk::player::prefetch {

// Per player; disposing them cancels their fetches (and withdraws the runway
// from the host's slot).
extern const di::FutureProvider<std::shared_ptr<PrefetchRunwayBinding>> prefetchRunwayBindingProvider;
extern const di::FutureProvider<std::shared_ptr<QueuePrefetchBinding>> queuePrefetchBindingProvider;

}  // namespace yosk::player::prefetch
