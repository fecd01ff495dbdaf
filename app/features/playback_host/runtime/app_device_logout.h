#pragma once
// The sign-out of a player whose pairing record and token live in its own
// container's stores: halt, revoke, clear consent, drop its queued reports
// and health diagnostics, clear the record and the token, and schedule a
// retry of a revocation that did not complete (runDeviceSignOut). A host
// player's container overrides it with HostOwnedDeviceLogout. Loop thread.
#include "core/async/future.h"
#include "features/playback_host/runtime/device_logout.h"

namespace yosk::playback_host {

class AppDeviceLogout final : public DeviceLogout {
 public:
  async::Future<bool> signOut() override;
};

}  // namespace yosk::playback_host
