#pragma once
// What the removal of a player does to its downloads: its "downloads" folder
// goes, and so do its pins in the shared cache (otherwise they would stay in
// the index for ever, never evicted and counted against every budget).
// Clean-up: each step is tried, a failed one is logged ("<step> failed",
// warning, "downloads") and the future completes anyway. Run it once the
// player's runtime has stopped.
#include <memory>
#include <string>

#include "core/async/future.h"
#include "features/player/data/cache/track_cache_manager.h"

namespace yosk::player::downloads {

async::Future<void> purgeRemovedPlayerDownloads(std::shared_ptr<cache::TrackCacheManager> cache,
                                                std::string storageNamespace);

}  // namespace yosk::player::downloads
