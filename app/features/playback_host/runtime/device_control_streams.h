#pragma once
// The player's device streams as its runtime closes them: the remote-control
// link first (its teardown awaited), then the gateway client, when each was
// created in this player. Loop thread only; made in the player's container
// and used only while that container lives.
#include "core/async/future.h"
#include "core/di/di.h"
#include "features/playback_host/runtime/device_runtime_ports.h"

namespace yosk::playback_host {

class DeviceControlStreams : public DeviceRuntimeStreamsPort {
 public:
  explicit DeviceControlStreams(di::Ref ref) : ref_(ref) {}
  async::Future<void> closeDeviceStreams() override;

 private:
  di::Ref ref_;
};

// The override a player container gets.
di::Override deviceControlStreamsOverride();

}  // namespace yosk::playback_host
