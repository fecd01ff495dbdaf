#pragma once
// The player's downloader, over the host's cache and coordinator, the
// player's participant port and authorisation repository, and an audio HTTP
// client of its own (made by audioHttpClientFactoryProvider, as the engine's
// are). Disposing the provider cancels the fetches under way, waits for
// them, then closes the client.
#include <memory>

#include "core/di/di.h"
#include "features/player/data/cache/track_downloader.h"

namespace yosk::player::cache {

extern const di::FutureProvider<std::shared_ptr<TrackDownloader>> trackDownloaderProvider;

}  // namespace yosk::player::cache
