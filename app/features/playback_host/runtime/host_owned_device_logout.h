#pragma once
// The sign-out of one host player, in place of the single-player sign-out:
// stop the player, revoke it at the service with its own credential, then
// hand the removal of its configuration to the host. Created per player
// container by deviceLogoutProvider. Loop thread only.
#include <functional>
#include <memory>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/utils/errors.h"
#include "features/playback_host/runtime/device_logout.h"

namespace yosk::playback_host {

// The host's sign-out of one player (the composition root overrides it).
using HostDeviceSignOut = std::function<async::Future<void>(const std::string& deviceId)>;
inline const auto hostDeviceSignOutProvider =
    di::Provider<HostDeviceSignOut>("hostDeviceSignOutProvider", [](di::Ref) -> HostDeviceSignOut {
      throw StateError("hostDeviceSignOutProvider must be overridden in a Host-owned Device runtime");
    });

// Schedules a later retry of the revokes still pending.
using HostPendingRevokeRetry = std::function<async::Future<void>()>;
inline const auto hostPendingRevokeRetryProvider =
    di::Provider<HostPendingRevokeRetry>("hostPendingRevokeRetryProvider", [](di::Ref) -> HostPendingRevokeRetry {
      throw StateError("hostPendingRevokeRetryProvider must be overridden in a Host-owned Device runtime");
    });

class HostOwnedDeviceLogout final : public DeviceLogout, public std::enable_shared_from_this<HostOwnedDeviceLogout> {
 public:
  static constexpr const char* kLogTag = "playback_host.signout";

  // The player is signed out locally either way; a failing host sign-out
  // fails this with its error after the revocation was attempted. Nothing is
  // read from the container once the host's sign-out has begun: it shuts
  // this very runtime down.
  async::Future<bool> signOut() override;
};

}  // namespace yosk::playback_host
