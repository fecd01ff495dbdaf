/*
 * Carries out a player's shutdown steps by looking up the provider each one needs in the bound
 * container at the time of the call. closeAdmissions starts the notifier's drain; drainSources and
 * releaseAll then await that drain and check its result. Slots, reporting and streams are handled
 * apart from it. A notifier or session that was never created, or a port left at none, makes its
 * step succeed with nothing done. The container is held weakly, so these handles do not keep the
 * player alive.
 */
#include "features/playback_host/runtime/device_runtime_provider_handles.h"

#include "core/logging/logging_providers.h"
#include "core/utils/errors.h"
#include "features/playback_host/runtime/device_runtime.h"
#include "features/playback_host/runtime/device_runtime_ports.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/application/playback_session_controller.h"

namespace yosk::playback_host {

DeviceRuntimeTransportAdapter::DeviceRuntimeTransportAdapter(std::shared_ptr<network::DeviceRuntimeTransport> transport)
    : transport_(std::move(transport)) {
  // The check looks at the member because the parameter has already been moved from and is null by
  // now.
  if (!transport_) throw ArgumentError("transport", "Must not be null");
}

std::shared_ptr<DeviceRuntimeProviderHandles> DeviceRuntimeProviderHandles::create(
    std::shared_ptr<network::DeviceRuntimeTransport> rpc, std::shared_ptr<network::DeviceRuntimeTransport> gateway) {
  return std::make_shared<DeviceRuntimeProviderHandles>(std::move(rpc), std::move(gateway));
}

DeviceRuntimeProviderHandles::DeviceRuntimeProviderHandles(std::shared_ptr<network::DeviceRuntimeTransport> rpc,
                                                           std::shared_ptr<network::DeviceRuntimeTransport> gateway)
    : rpc_(std::make_shared<DeviceRuntimeTransportAdapter>(std::move(rpc))),
      gateway_(std::make_shared<DeviceRuntimeTransportAdapter>(std::move(gateway))) {}

// shared_from_this needs an owning shared_ptr, so the object has to come from create(). Each role
// in the result is a strong reference to this same object, which keeps it alive as long as any
// role is held.
DeviceRuntimeServiceHandles DeviceRuntimeProviderHandles::handles() {
  auto self = shared_from_this();
  return DeviceRuntimeServiceHandles{
      .admission = self,
      .playback = self,
      .reporting = self,
      .protection = self,
      .streams = self,
      .rpcTransport = rpc_,
      .gatewayTransport = gateway_,
      .logger = self,
      .eagerServices = {},
  };
}

void DeviceRuntimeProviderHandles::bind(const std::shared_ptr<di::ProviderContainer>& container) {
  if (bound_) throw StateError("Runtime provider handles already bound");
  if (!container) throw ArgumentError("container", "Must not be null");
  container_ = container;
  bound_ = true;
}

// Returns a strong reference, so the container cannot vanish while the caller is using it. The two
// messages tell a call made too early from one made after the container was destroyed.
std::shared_ptr<di::ProviderContainer> DeviceRuntimeProviderHandles::bound() const {
  if (!bound_) throw StateError("Runtime provider handles are not bound");
  auto container = container_.lock();
  if (!container) throw StateError("Device runtime container is gone");
  return container;
}

namespace {

// The player's notifier when it was created; a shutdown never builds one
// just to close it.
std::shared_ptr<player::NowPlayingNotifier> existingNotifier(di::ProviderContainer& container) {
  // Reading a provider would build it, so its existence has to be asked first.
  if (!container.exists(player::nowPlayingNotifierProvider)) return nullptr;
  return container.read(player::nowPlayingNotifierProvider.notifier());
}

}  // namespace

void DeviceRuntimeProviderHandles::closeAdmissions() {
  auto container = bound();
  // The binding is checked before the flag, so a call made too early throws and leaves the flag
  // unset, and a later call can still start the drain.
  if (admissionsClosed_) return;
  admissionsClosed_ = true;
  auto notifier = existingNotifier(*container);
  if (!notifier) return;
  // Read now and captured by value, because the drain may complete when the container is already
  // gone. No caller waits for this future, so a failure is logged here.
  auto logger = container->read(logging::deviceRuntimeLoggerProvider);
  // drainSources awaits the same drain; this only makes sure it has begun.
  notifier->closeAndDrainForAudioClear().onComplete([logger](const auto& drained) {
    if (drained.hasError()) logger.warn(DeviceRuntime::kLogTag, "closeAdmissions failed", drained.errorPtr());
  });
}

async::Future<void> DeviceRuntimeProviderHandles::releaseSlots() {
  // bound() can throw. Inside futureOf that becomes a failed future, so callers have a single way
  // to receive errors.
  return async::futureOf([this] {
    auto container = bound();
    // No session controller: this player never asked for a slot.
    if (!container->exists(player::playbackSessionControllerProvider)) return async::Future<void>::value();
    return container->read(player::playbackSessionControllerProvider)->end();
  });
}

void DeviceRuntimeProviderHandles::requestStopAndMute() {
  if (auto notifier = existingNotifier(*bound())) notifier->pause();
}

// Shared by drainSources and releaseAll, which may overlap: each awaits the notifier's drain and
// judges the snapshot for itself, so both fail when it is not verified.
async::Future<void> DeviceRuntimeProviderHandles::verifiedDrain() {
  auto notifier = existingNotifier(*bound());
  // Without a notifier no playback source was ever opened.
  if (!notifier) co_return;
  auto draining = notifier->closeAndDrainForAudioClear();
  const player::PlayerAudioMaintenanceSnapshot snapshot = co_await draining;
  if (!snapshot.isVerified()) throw StateError("Device playback sources did not drain completely");
}

async::Future<void> DeviceRuntimeProviderHandles::drainSources() {
  return async::futureOf([this] { return verifiedDrain(); });
}

async::Future<void> DeviceRuntimeProviderHandles::releaseAll() {
  return async::futureOf([this] { return verifiedDrain(); });
}

async::Future<void> DeviceRuntimeProviderHandles::persistRetryIntent() {
  return async::futureOf([this] {
    auto reporting = bound()->read(deviceRuntimeReportingPortProvider);
    // No reporting service in this player: nothing to persist.
    if (!reporting) return async::Future<void>::value();
    return reporting->persistRetryIntent();
  });
}

async::Future<void> DeviceRuntimeProviderHandles::drain() {
  return async::futureOf([this] {
    auto reporting = bound()->read(deviceRuntimeReportingPortProvider);
    if (!reporting) return async::Future<void>::value();
    // The timeout ends only the wait and does not cancel the port's drain. A drain still open at 3
    // s therefore completes without error, while any other exception leaves the handler again and
    // fails the returned future.
    return reporting->drainForShutdown().timeout(kReportingDrainLimit).catchError([](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const TimeoutError&) {
        // What did not reach the service stays queued for the next start.
      }
    });
  });
}

async::Future<void> DeviceRuntimeProviderHandles::closeStreams() {
  return async::futureOf([this] {
    auto streams = bound()->read(deviceRuntimeStreamsPortProvider);
    // No device control or gateway stream in this player: nothing to close.
    if (!streams) return async::Future<void>::value();
    return streams->closeDeviceStreams();
  });
}

// Needs the binding like the other operations, since the logger comes from the player's container;
// called before bind, it throws instead of logging.
void DeviceRuntimeProviderHandles::runtimeFailed(std::exception_ptr error, std::optional<std::string> stackTrace) {
  bound()->read(logging::deviceRuntimeLoggerProvider)
      .error(DeviceRuntime::kLogTag, "Device runtime failed", logging::LoggedError(error), std::move(stackTrace));
}

}  // namespace yosk::playback_host
