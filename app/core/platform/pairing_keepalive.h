#pragma once
// Asks the host to hold or release the keep-awake request while a player is
// registered and remote-controllable. A failure never reaches the caller.
#include <exception>
#include <functional>
#include <string>

#include <memory>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/logging/logging_providers.h"

namespace yosk::platform {

inline constexpr const char* kKeepaliveChannel = "co.yosk.music/keepalive";

class PairingKeepalive {
 public:
  // Logs a warning under the tag "pairing.keepalive" (default: the installed logger).
  using WarningSink = std::function<void(const std::string& message, std::exception_ptr error)>;

  // requester tells this player's request apart from the others' in the host.
  explicit PairingKeepalive(std::string requester = {}, WarningSink warn = {});

  async::Future<void> setActive(bool active);

 private:
  std::string requester_;
  WarningSink warn_;
};

// One PairingKeepalive per container, logging with the container's logger;
// inside a player's runtime the player is its requester.
inline const auto pairingKeepaliveProvider = di::Provider<std::shared_ptr<PairingKeepalive>>(
    "pairingKeepaliveProvider", [](di::Ref ref) {
      logging::ScopedAppLogger logger = ref.watch(logging::deviceRuntimeLoggerProvider);
      return std::make_shared<PairingKeepalive>(
          logger.provenance().deviceId.value_or(""),
          [logger](const std::string& message, std::exception_ptr error) {
            logger.warn("pairing.keepalive", message, logging::LoggedError(error));
          });
    });

}  // namespace yosk::platform
