#pragma once
// The sign-out the settings screen calls on whatever deviceLogoutProvider
// gives: by default the player's own (AppDeviceLogout); inside a host player
// container the factory overrides it with HostOwnedDeviceLogout. Loop
// thread only.
#include <memory>
#include <variant>

#include "core/async/future.h"
#include "core/di/di.h"

namespace yosk::playback_host {

// A notifier of no state; signOut answers true when the service revocation
// succeeded or was not needed, false when it failed or timed out.
class DeviceLogout : public di::Notifier<std::monostate> {
 public:
  std::monostate build() override { return {}; }
  virtual async::Future<bool> signOut() = 0;
};

// The sign-out of a player over its own stores (AppDeviceLogout).
std::shared_ptr<DeviceLogout> makeAppDeviceLogout();

inline const auto deviceLogoutProvider = di::NotifierProvider<DeviceLogout>(
    "deviceLogoutProvider", [] { return makeAppDeviceLogout(); }, di::Disposal::autoDispose);

}  // namespace yosk::playback_host
