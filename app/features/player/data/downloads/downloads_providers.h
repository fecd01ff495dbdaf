#pragma once
// One player's downloads providers. Inside a player runtime the storage
// namespace is the player's id; jobs fetch through the player's downloader
// (cache::trackDownloaderProvider).
#include <memory>
#include <optional>
#include <string>

#include "core/di/di.h"
#include "core/storage/device_runtime_storage.h"
#include "core/storage/storage_providers.h"
#include "features/player/data/downloads/downloads_controller.h"
#include "features/player/data/downloads/downloads_registry.h"

namespace yosk::player::downloads {

// The player's records, in its "downloads" folder; read once per runtime.
inline const auto downloadsRegistryProvider = di::FutureProvider<std::shared_ptr<DownloadsRegistry>>(
    "downloadsRegistryProvider", [](di::Ref ref) -> async::Future<std::shared_ptr<DownloadsRegistry>> {
      const auto storageNamespace = ref.read(storage::deviceRuntimeStorageNamespaceProvider);
      return DownloadsRegistry::open(
          storage::deviceRuntimeStorageDirectoryForNamespace(storageNamespace, DownloadsRegistry::kFolderName));
    });

inline const auto downloadStatusBoardProvider = di::NotifierProvider<DownloadStatusBoard>("downloadStatusBoardProvider");

// The asynchronous list of the player's completed downloads; its notifier is
// the DownloadsController.
inline const auto downloadsControllerProvider = di::AsyncNotifierProvider<DownloadsController>(
    "downloadsControllerProvider");

// One track's download status; reading it starts the controller. A member
// goes once nothing watches it.
inline const auto trackDownloadStatusProvider = di::ProviderFamily<di::Provider<TrackDownloadStatus>, std::string>(
    "trackDownloadStatusProvider", [](di::Ref ref, std::string trackId) {
      ref.read(downloadsControllerProvider.notifier());
      return ref.watch(downloadStatusBoardProvider.select([trackId](const DownloadStatusMap& statuses) {
        const auto found = statuses.find(trackId);
        return found == statuses.end() ? TrackDownloadStatus::none() : found->second;
      }));
    },
    di::Disposal::autoDispose);

}  // namespace yosk::player::downloads
