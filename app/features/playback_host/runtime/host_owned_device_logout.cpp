/*
 * Signs out one player by settling its device id and token, halting playback, revoking it and
 * clearing its telemetry consent, and then calling the host's sign-out. The revocation's answer is
 * carried to the end, where it decides both the result and whether a retry is started.
 */
#include "features/playback_host/runtime/host_owned_device_logout.h"

#include "core/async/attempt.h"
#include "core/logging/logging_providers.h"
#include "core/network/identity/device_identity.h"
#include "core/network/identity/pending_device_revoke_store.h"
#include "features/pairing/data/device_remote_datasource.h"
#include "core/network/rpc/service_providers.h"
#include "features/playback_host/runtime/device_runtime_providers.h"
#include "features/playback_host/runtime/sign_out_revocation.h"
#include "features/settings/application/telemetry_consent_providers.h"
#include "features/player/application/now_playing_notifier.h"
#include "gen/service_clients.h"

namespace yosk::playback_host {

async::Future<bool> HostOwnedDeviceLogout::signOut() {
  // Keeps this object alive in the coroutine across its suspensions, even if the container lets go
  // of it.
  auto self = shared_from_this();
  const di::Ref ref = this->ref();
  auto logger = ref.read(logging::deviceRuntimeLoggerProvider);

  // A failed read becomes a value here, so a failure, a missing record and an empty id all fall
  // back to the runtime identity's id.
  auto pairing = async::attempt([&] { return ref.read(network::pairedDeviceControllerProvider.future()); });
  auto paired = co_await pairing;
  std::string deviceId;
  if (!paired.failed() && paired.value() && !paired.value()->deviceId.empty()) {
    deviceId = paired.value()->deviceId;
  } else {
    deviceId = ref.read(deviceRuntimeIdentityProvider).deviceId();
  }
  const std::optional<std::string> token = ref.read(network::deviceTokenControllerProvider.notifier())->currentToken();

  auto halting = player::haltPlaybackAndReleaseSlot(ref);
  co_await halting;

  // Stays true when there is no id, so a sign-out with nothing to revoke reports success and
  // starts no retry.
  bool revoked = true;
  if (!deviceId.empty()) {
    auto devices = ref.read(pairing::deviceRemoteDatasourceProvider);
    auto revokeSelf = [devices, deviceId]() -> async::Future<void> {
      return devices->revokeSelf(deviceId).then([](const music::v1::RevokeDeviceResponse&) {});
    };
    SignOutRevocation revocation(ref.read(network::pendingDeviceRevokeStoreProvider), logger);
    auto revoking = revocation.revoke(revokeSelf, deviceId, token);
    revoked = co_await revoking;
    auto clearing = settings::clearTelemetryConsentOfDevice(ref, deviceId);
    co_await clearing;
  }

  // Both callbacks are fetched together although the retry runs last, because the container may be
  // gone by then.
  const HostDeviceSignOut hostSignOut = ref.read(hostDeviceSignOutProvider);
  const HostPendingRevokeRetry retry = ref.read(hostPendingRevokeRetryProvider);

  auto signingOut = hostSignOut(deviceId);
  // An error from the host leaves the coroutine here, so the retry below is not started.
  co_await signingOut;

  if (!revoked) {
    auto retrying = async::futureOf(retry);
    // The retry is not awaited: signOut returns false while it may still be running. The logger is
    // captured by value because the callback can outlive this coroutine.
    retrying.onComplete([logger](const async::Future<void>& done) {
      if (done.hasError()) logger.warn(kLogTag, "pending Device revoke retry failed", done.errorPtr());
    });
  }
  co_return revoked;
}

}  // namespace yosk::playback_host
