#pragma once
// The sign-out the settings screen calls on whatever deviceLogoutProvider
// gives. Inside a host player container the factory overrides
// deviceLogoutProvider with HostOwnedDeviceLogout. Loop thread only.
#include <memory>
#include <variant>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/utils/errors.h"

namespace yosk::playback_host {

// A notifier of no state; signOut answers true when the service revocation
// succeeded or was not needed, false when it failed or timed out.
class DeviceLogout : public di::Notifier<std::monostate> {
 public:
  std::monostate build() override { return {}; }
  virtual async::Future<bool> signOut() = 0;
};

// This build has no single-player sign-out: only a host player signs out,
// through its own container's override.
class UnavailableDeviceLogout final : public DeviceLogout {
 public:
  async::Future<bool> signOut() override {
    return async::Future<bool>::error(StateError("Sign-out is only available inside a Device runtime"));
  }
};

inline const auto deviceLogoutProvider = di::NotifierProvider<DeviceLogout>(
    "deviceLogoutProvider", [] { return std::make_shared<UnavailableDeviceLogout>(); }, di::Disposal::autoDispose);

}  // namespace yosk::playback_host
