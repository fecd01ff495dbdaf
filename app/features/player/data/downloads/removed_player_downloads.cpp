/*
 * Deletes a removed player's downloads folder and then releases its pins. Each step handles its
 * own errors, so a folder that cannot be deleted does not keep the pins from being released.
 */
#include "features/player/data/downloads/removed_player_downloads.h"

#include <filesystem>
#include <system_error>

#include "core/async/attempt.h"
#include "core/logging/app_logger.h"
#include "core/storage/device_runtime_storage.h"
#include "features/player/data/downloads/downloads_registry.h"

namespace yosk::player::downloads {

using logging::Log;

async::Future<void> purgeRemovedPlayerDownloads(std::shared_ptr<cache::TrackCacheManager> cache,
                                                std::string storageNamespace) {
  try {
    const auto folder =
        storage::deviceRuntimeStorageDirectoryForNamespace(storageNamespace, DownloadsRegistry::kFolderName);
    // A missing folder is no error for remove_all, so a player without downloads logs nothing.
    // Real errors are thrown to share the handler with a refused namespace.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (ec) throw std::system_error(ec, "remove_all");
  } catch (...) {
    Log::warn(DownloadsRegistry::kLogTag, "purging the downloads folder failed", std::current_exception());
  }
  auto releasing = async::attempt(cache->releasePins(storageNamespace));
  auto released = co_await releasing;
  if (released.failed()) Log::warn(DownloadsRegistry::kLogTag, "releasing the download pins failed", released.error());
}

}  // namespace yosk::player::downloads
