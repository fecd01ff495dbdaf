#pragma once
// Builds the whole host once per process: the host container the screens
// run on, the host-wide objects every player container shares, the runtime
// factory, the manifest load and the start-up outcome, the roster when the
// host is configured, and the coordinator, initialised. Starts no player:
// the coordinator does that after the first frame.
//
// Loop thread only. A failure disposes what was built so far, so a later
// attempt starts from nothing (no second inventory subscription).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/playback_host/application/host_output_ports.h"
#include "features/playback_host/application/windows_host_coordinator.h"
#include "features/playback_host/data/host_installation_identity.h"
#include "features/playback_host/routing/windows_endpoint_inventory.h"

namespace yosk::logging {
class LogFileSink;
}
namespace yosk::player {
class YoskAudioHandler;
}
namespace yosk::player::cache {
class ContentKeyVault;
}
namespace yosk::storage {
class SecureStoragePlatform;
}

namespace yosk::playback_host {

struct WindowsHostBootstrapArguments {
  std::filesystem::path applicationSupport;
  std::shared_ptr<player::cache::ContentKeyVault> vault;
  std::shared_ptr<SecureHostInstallationIdentityStore> installationIdentity;
  std::string hostName;
  std::shared_ptr<logging::LogFileSink> logFileSink;  // may be null
  std::shared_ptr<player::YoskAudioHandler> audioHandler;
  std::shared_ptr<storage::SecureStoragePlatform> secureStorage;
  // Host-wide overrides of the host container beyond the root's own (for
  // example the pending-revoke lifecycle's collaborators).
  std::vector<di::Override> hostOverrides = {};
  // The client of the host's endpoint channel; the real one unless a test
  // stands in for the host program.
  std::shared_ptr<WindowsMethodChannelEndpointInventory> endpointChannel = nullptr;
  // Runs once the coordinator exists, before it is initialised (the close
  // hand-shake is installed here).
  std::function<void(const std::shared_ptr<WindowsHostCoordinator>&)> coordinatorCreated = nullptr;
};

struct WindowsHostApplication {
  std::shared_ptr<di::ProviderContainer> container;
  std::shared_ptr<WindowsHostCoordinator> coordinator;
};

async::Future<WindowsHostApplication> bootstrapWindowsHost(WindowsHostBootstrapArguments arguments);

// The start-up outcome of a manifest load: loaded is ready, absent is a
// fresh host, damage is recovery with the last valid generation.
HostStartupOutcome hostStartupOutcomeOf(const HostManifestLoadResult& load);

}  // namespace yosk::playback_host
