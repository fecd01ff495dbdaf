/*
 * Signs a player out by filling a DeviceSignOutSteps with closures over the container's providers
 * and handing it to runDeviceSignOut, whose answer becomes the result of signOut. Apart from the
 * logger, no provider is read while the closures are being filled; each closure looks up what it
 * needs when its step is called. The device id and token reach the steps that need them as
 * arguments, not through shared fields.
 */
#include "features/playback_host/runtime/app_device_logout.h"

#include "core/logging/logging_providers.h"
#include "core/network/identity/device_identity.h"
#include "core/network/identity/pending_device_revoke_store.h"
#include "features/pairing/application/pending_device_revoke_retrier.h"
#include "features/pairing/data/device_remote_datasource.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/playback_host/runtime/device_sign_out.h"
#include "features/playback_host/runtime/sign_out_revocation.h"
#include "features/reporting/application/reporting_providers.h"
#include "features/reporting/health/application/health_diagnostics_providers.h"
#include "features/settings/application/telemetry_consent_providers.h"

namespace yosk::playback_host {

async::Future<bool> AppDeviceLogout::signOut() {
  // The closures capture this copy rather than the notifier itself, so no step reaches through an
  // object whose provider is autoDispose.
  const di::Ref ref = this->ref();
  auto logger = ref.read(logging::deviceRuntimeLoggerProvider);
  DeviceSignOutSteps steps;
  steps.pairedDeviceId = [ref]() -> async::Future<std::optional<std::string>> {
    auto reading = ref.read(network::pairedDeviceControllerProvider.future());
    auto paired = co_await reading;
    // A record with an empty deviceId counts as no pairing, just like a missing record. ref
    // belongs to the closure and not to the coroutine frame, so it must not be used after the
    // co_await.
    if (!paired || paired->deviceId.empty()) co_return std::nullopt;
    co_return paired->deviceId;
  };
  steps.currentToken = [ref] { return ref.read(network::deviceTokenControllerProvider.notifier())->currentToken(); };
  steps.haltPlayback = [ref] { return player::haltPlaybackAndReleaseSlot(ref); };
  steps.revoke = [ref, logger](const std::string& deviceId, std::optional<std::string> token) {
    auto devices = ref.read(pairing::deviceRemoteDatasourceProvider);
    auto revokeSelf = [devices, deviceId]() -> async::Future<void> {
      return devices->revokeSelf(deviceId).then([](const music::v1::RevokeDeviceResponse&) {});
    };
    auto revocation =
        std::make_shared<SignOutRevocation>(ref.read(network::pendingDeviceRevokeStoreProvider), logger);
    // The empty callback holds revocation, which keeps the object alive until its revoke has
    // ended; the local pointer is gone as soon as this closure returns.
    return revocation->revoke(revokeSelf, deviceId, std::move(token)).whenComplete([revocation] {});
  };
  steps.clearConsent = [ref](const std::string& deviceId) { return settings::clearTelemetryConsentOfDevice(ref, deviceId); };
  steps.discardReports = [ref]() -> async::Future<void> {
    auto reading = ref.read(reporting::reportingServiceProvider.future());
    auto service = co_await reading;
    auto discarding = service->discardAll();
    co_await discarding;
  };
  steps.discardHealthDiagnostics = [ref]() -> async::Future<void> {
    // Asking exists first avoids building a coordinator only to discard its data. A coordinator
    // with a value handles the release alone; without one, the queue is purged directly.
    if (ref.exists(health::healthDiagnosticsCoordinatorProvider)) {
      const auto coordinator = ref.read(health::healthDiagnosticsCoordinatorProvider);
      if (const auto* ready = coordinator.value()) {
        auto releasing = (*ready)->releasePairing();
        co_await releasing;
        co_return;
      }
    }
    auto reading = ref.read(health::healthDiagnosticsQueueProvider.future());
    auto queue = co_await reading;
    auto purging = queue->purgeForUnpair();
    co_await purging;
  };
  steps.clearPairing = [ref] {
    ref.read(network::pairedDeviceControllerProvider.notifier())->clear();
    return async::Future<void>::value();
  };
  steps.clearToken = [ref] { return ref.read(network::deviceTokenControllerProvider.notifier())->clear(); };
  steps.scheduleRevokeRetry = [ref] { return ref.read(pairing::pendingDeviceRevokeRetrierProvider)->scheduleRetry(); };
  auto signingOut = runDeviceSignOut(std::move(steps), logger);
  co_return co_await signingOut;
}

std::shared_ptr<DeviceLogout> makeAppDeviceLogout() { return std::make_shared<AppDeviceLogout>(); }

}  // namespace yosk::playback_host
