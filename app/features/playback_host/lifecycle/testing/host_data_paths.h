#pragma once
// Where a configured host's data lies under $XDG_DATA_HOME, for the tool that
// seeds one (yosk_seed_host) and the checker that reads one back after a kill
// (testing/crash): both name the program's folders from here.
#include <filesystem>
#include <string>

#include "core/platform/paths/app_folders.h"
#include "core/storage/device_runtime_storage.h"
#include "core/storage/preferences_files.h"
#include "core/storage/secure_storage_platform.h"
#include "features/playback_host/routing/output_routing_binding_repository.h"

namespace yosk::playback_host::testing {

struct HostDataPaths {
  // The app folder: the host manifest and descriptors, preferences, the
  // sealed secure storage and the track cache.
  std::filesystem::path appSupport = platform::appSupportDirectory();
  // The per-user key folder beside it.
  std::filesystem::path keys = platform::userKeyDirectory();

  std::filesystem::path outputBindings() const { return OutputRoutingBindingRepository::folderFor(appSupport); }
  storage::PreferencesFiles preferences() const { return storage::PreferencesFiles(appSupport); }
  std::filesystem::path secureStorageFile() const {
    return appSupport / storage::SealedFileSecureStorage::kDataFileName;
  }
  // A player's report and health queues.
  static std::filesystem::path reporting(const std::string& device) {
    return storage::deviceRuntimeStorageDirectoryForNamespace(device, "reporting");
  }
};

}  // namespace yosk::playback_host::testing
