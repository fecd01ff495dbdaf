#pragma once
// The service revocation of a signed-out player: a pending revoke is recorded
// first (so that a later retry can finish it with the player's own token),
// the call runs with a 5-second limit, and the record goes once it succeeded.
// Loop thread only; the token is never logged.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "core/network/identity/pending_device_revoke_store.h"

namespace yosk::playback_host {

class SignOutRevocation {
 public:
  static constexpr std::chrono::seconds kRevokeLimit{5};
  static constexpr const char* kLogTag = "device.logout";

  SignOutRevocation(std::shared_ptr<network::PendingDeviceRevokeStore> store, logging::ScopedAppLogger logger);

  // True when the call succeeded in time; false on failure or time-out.
  // Without a noted token nothing can be retried later, so nothing is
  // recorded.
  async::Future<bool> revoke(std::function<async::Future<void>()> revokeCall, std::string deviceId,
                             std::optional<std::string> token);

 private:
  std::shared_ptr<network::PendingDeviceRevokeStore> store_;
  logging::ScopedAppLogger logger_;
};

}  // namespace yosk::playback_host
