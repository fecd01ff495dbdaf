#pragma once
// The fixed order of a player's sign-out, over the calls it makes, so that
// the order and the time bounds do not depend on how a container provides
// them. Each step is awaited before the next; the token is read before
// anything is stopped or cleared, so that the revocation and any retry use
// the credential that was valid when the user asked. Loop thread only.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/logging/app_logger.h"

namespace yosk::playback_host {

struct DeviceSignOutSteps {
  // The pairing record's device id, or none without a record.
  std::function<async::Future<std::optional<std::string>>()> pairedDeviceId;
  std::function<std::optional<std::string>()> currentToken;
  std::function<async::Future<void>()> haltPlayback;
  // True when the service confirmed within its bound (SignOutRevocation).
  std::function<async::Future<bool>(const std::string& deviceId, std::optional<std::string> token)> revoke;
  std::function<async::Future<void>(const std::string& deviceId)> clearConsent;
  std::function<async::Future<void>()> discardReports;
  std::function<async::Future<void>()> discardHealthDiagnostics;
  std::function<async::Future<void>()> clearPairing;
  std::function<async::Future<void>()> clearToken;
  std::function<async::Future<void>()> scheduleRevokeRetry;
};

inline constexpr std::chrono::seconds kSignOutHaltLimit{3};
inline constexpr std::chrono::seconds kSignOutHealthLimit{5};
inline constexpr const char* kDeviceLogoutTag = "device.logout";

// True when the revocation completed or there was no device to revoke.
// Failures of clearing the pairing record or the token are passed on; every
// other failure is logged under "device.logout" and the sign-out goes on.
async::Future<bool> runDeviceSignOut(DeviceSignOutSteps steps, logging::ScopedAppLogger logger);

}  // namespace yosk::playback_host
