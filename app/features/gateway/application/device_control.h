#pragma once
// The remote-control link of one player, active exactly while the player has
// a device token. While active it keeps the computer awake (asked under this
// player's own id), keeps the gateway command stream open, hands every
// command to the dispatch, and publishes the player's DeviceState: every
// heartbeat, and at once on every material change (a position tick alone
// waits for the heartbeat; a volume drag publishes once, 500 ms after its
// last change). Its own state is the reason of the dashboard's last takeover.
//
// Loop thread only. Lives in the player's runtime container; the runtime
// awaits closeRuntimeStreams when it closes, then disposes the gateway client.
// A failing command ends only its own handling, with a warning under
// "gateway.dispatch"; no error of a detached step leaves this class.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "features/gateway/application/device_command_dispatch.h"
#include "features/gateway/application/device_state.h"
#include "features/gateway/application/remote_control_ports.h"

namespace yosk::platform {
class PairingKeepalive;
}

namespace yosk::gateway {

class GatewayClient;
class LiveLogSession;

inline const auto deviceHeartbeatIntervalProvider = di::Provider<std::chrono::milliseconds>(
    "deviceHeartbeatIntervalProvider", [](di::Ref) { return std::chrono::milliseconds(15'000); });

class DeviceControl : public di::Notifier<RemoteControlState>, public std::enable_shared_from_this<DeviceControl> {
 public:
  static constexpr std::chrono::milliseconds kVolumeDebounce{500};

  // The support origin, or a session command type whatever the origin.
  static bool isSupportGatewayCommand(const music::v1::DeviceCommand& command);
  static bool isSameMaterial(const std::optional<music::v1::DeviceState>& previous,
                             const music::v1::DeviceState& next);

  DeviceControl();
  ~DeviceControl() override;

  RemoteControlState build() override;

  // The shell closed the takeover notice.
  void dismissTakeover();
  // Stops the stream, timers and listeners at once, then drains what the link
  // held; releases the keep-awake request. Later calls get the last teardown.
  async::Future<void> closeRuntimeStreams();

  bool isActive() const { return active_; }
  const std::optional<music::v1::DeviceState>& lastPublished() const { return lastPublished_; }

 private:
  struct Attached;
  struct RuntimeResources;

  void attach();
  void publish(bool heartbeat);
  void onVolumeChanged();
  void onConnected();
  void route(const music::v1::DeviceCommand& command);
  async::Future<void> dispatch(const music::v1::DeviceCommand& command);
  DeviceCommandTargets targets() const;
  void setKeepAwake(bool active);
  void detachLogged(async::Future<void> future, const std::string& what) const;

  static async::Future<void> handle(std::weak_ptr<DeviceControl> weak, music::v1::DeviceCommand command);
  static async::Future<void> finishTeardown(RuntimeResources resources);

  bool active_ = false;
  std::shared_ptr<platform::PairingKeepalive> keepalive_;
  std::optional<bool> keepAwakeSent_;
  std::unique_ptr<Attached> attached_;
  std::optional<music::v1::DeviceState> lastPublished_;
  async::Future<bool> reconcileGate_;
  async::Future<void> lastTeardown_;
  // Kept across rebuilds.
  std::shared_ptr<ScheduledSlotFollowUps> followUps_ = std::make_shared<ScheduledSlotFollowUps>();
  std::shared_ptr<OrderedCommandQueue> queue_ = std::make_shared<OrderedCommandQueue>();
};

inline const auto deviceControlProvider = di::NotifierProvider<DeviceControl>("deviceControlProvider");

}  // namespace yosk::gateway
