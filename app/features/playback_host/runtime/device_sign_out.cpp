/*
 * Signs a device out step by step: halt playback, revoke, clear local data, then forget the
 * pairing and token. Steps wrapped in attempt only log a warning when they fail; an error from the
 * others ends the sign-out.
 */
#include "features/playback_host/runtime/device_sign_out.h"

#include "core/async/attempt.h"

namespace yosk::playback_host {

async::Future<bool> runDeviceSignOut(DeviceSignOutSteps steps, logging::ScopedAppLogger logger) {
  auto reading = steps.pairedDeviceId();
  // Id and token are read before anything is cleared, because revoke needs both. An empty id skips
  // revoke and consent, and the result stays true.
  const std::string deviceId = (co_await reading).value_or("");
  const std::optional<std::string> token = steps.currentToken();

  // The time limit turns a hanging halt into a logged failure.
  auto halting = async::attempt([&] { return steps.haltPlayback().timeout(kSignOutHaltLimit); });
  auto halted = co_await halting;
  if (halted.failed()) logger.warn(kDeviceLogoutTag, "playback slot was not released before sign-out", halted.error());

  bool revoked = true;
  if (!deviceId.empty()) {
    auto revoking = steps.revoke(deviceId, token);
    revoked = co_await revoking;
    auto clearing = async::attempt([&] { return steps.clearConsent(deviceId); });
    auto cleared = co_await clearing;
    if (cleared.failed()) {
      logger.warn(kDeviceLogoutTag, "telemetry consent of the signed-out pairing was not cleared", cleared.error());
    }
  }

  auto discarding = async::attempt([&] { return steps.discardReports(); });
  auto discarded = co_await discarding;
  if (discarded.failed()) {
    logger.warn(kDeviceLogoutTag, "queued reports of the signed-out pairing were not cleared", discarded.error());
  }

  auto purging = async::attempt([&] { return steps.discardHealthDiagnostics().timeout(kSignOutHealthLimit); });
  auto purged = co_await purging;
  if (purged.failed()) {
    logger.warn(kDeviceLogoutTag, "queued health diagnostics of the signed-out pairing were not cleared",
                purged.error());
  }

  auto forgetting = steps.clearPairing();
  co_await forgetting;
  auto dropping = steps.clearToken();
  co_await dropping;

  // A refused revoke does not stop the local clearing above; it leads to a scheduled retry and the
  // result false.
  if (!revoked) {
    auto scheduling = async::attempt([&] { return steps.scheduleRevokeRetry(); });
    auto scheduled = co_await scheduling;
    if (scheduled.failed()) logger.warn(kDeviceLogoutTag, "pending revoke retry was not scheduled", scheduled.error());
  }
  co_return revoked;
}

}  // namespace yosk::playback_host
