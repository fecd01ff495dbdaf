#pragma once
// Removes everything that would let the host resume as signed in: every
// player credential, the setup account's refresh token, the earlier
// single-player version's credential and identity, then the output routes
// and the host files. When a sign-in could not be removed, the host files
// stay, so that the next start finds the manifest and signs out again
// instead of taking the leftovers for an upgrade from the earlier version.
//
// Loop thread only. Best effort: each step that fails is logged
// ("playback_host.signout") and counted as left behind. The only error that
// escapes is one that is not a file-system error while listing the players.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/network/identity/device_runtime_credential.h"
#include "features/playback_host/data/secure_host_account_refresh_store.h"
#include "features/playback_host/migration/legacy_migration_ports.h"

namespace yosk::playback_host {

class LocalHostSignedOutCleanup {
 public:
  static constexpr const char* kLogTag = "playback_host.signout";

  struct Collaborators {
    // The folder "playback_host" of the application-support folder.
    std::filesystem::path hostFolder;
    std::shared_ptr<network::DeviceCredentialSink> credentials;
    std::shared_ptr<HostAccountRefreshStore> refreshStore;
    std::shared_ptr<LegacyIdentitySource> legacyIdentity;
    // Deletes every routing binding file.
    std::function<async::Future<void>()> removeRoutes;
  };

  explicit LocalHostSignedOutCleanup(Collaborators collaborators);

  // The given players first, then every player folder on disk.
  async::Future<void> removeHostState(std::vector<std::string> deviceIds);

  // Deletes every file under the folder and then its emptied sub-folders
  // (links are not followed; the folder itself stays). Gives the count of
  // deleted files; fails with the first file-system error after trying all.
  static std::int64_t removeHostArea(const std::filesystem::path& hostFolder);

 private:
  std::shared_ptr<const Collaborators> c_;
};

}  // namespace yosk::playback_host
