/*
 * Closes a player's remote-control link and gateway client one after the other, and binds that
 * closing to deviceRuntimeStreamsPortProvider for a player container.
 */
#include "features/playback_host/runtime/device_control_streams.h"

#include "features/gateway/application/device_control.h"
#include "features/gateway/application/gateway_providers.h"

namespace yosk::playback_host {

async::Future<void> DeviceControlStreams::closeDeviceStreams() {
  // Copied: the frame outlives the call.
  const di::Ref ref = ref_;
  // Reading a provider would create it, so exists keeps the teardown from opening a link just to
  // close it.
  if (ref.exists(gateway::deviceControlProvider)) {
    auto closing = ref.read(gateway::deviceControlProvider.notifier())->closeRuntimeStreams();
    co_await closing;
  }
  if (ref.exists(gateway::gatewayClientProvider)) {
    auto disposing = ref.read(gateway::gatewayClientProvider)->dispose();
    co_await disposing;
  }
}

di::Override deviceControlStreamsOverride() {
  return deviceRuntimeStreamsPortProvider.overrideWith([](di::Ref ref) -> std::shared_ptr<DeviceRuntimeStreamsPort> {
    return std::make_shared<DeviceControlStreams>(ref);
  });
}

}  // namespace yosk::playback_host
