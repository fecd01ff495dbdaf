#pragma once
// The support feature of a player's runtime container: the server clock,
// the session gateway, controller and state, the playback snapshot store,
// runtime, restorer and lifecycle, the device-control wiring and the local
// action runner. Each object is made on first use and kept for the life of
// the container. supportRuntimeOverrides() puts them where the player's
// remote control, live log and screens look for them.
#include <memory>
#include <optional>
#include <vector>

#include "core/di/di.h"
#include "features/support/application/support_device_control.h"
#include "features/support/application/support_local_action_runner.h"
#include "features/support/application/support_playback_lifecycle.h"
#include "features/support/application/support_playback_runtime.h"

namespace yosk::support {

extern const di::Provider<std::shared_ptr<SupportServerClock>> supportServerClockProvider;
extern const di::Provider<std::shared_ptr<SupportSessionGateway>> supportSessionGatewayProvider;
extern const di::Provider<std::shared_ptr<SupportSessionActivation>> supportSessionActivationPortProvider;
extern const di::Provider<std::shared_ptr<SupportSessionRestoration>> supportSessionRestorationPortProvider;
extern const di::Provider<std::shared_ptr<SupportSessionController>> supportSessionControllerProvider;
// First the controller's current state, then every later one.
extern const di::StreamProvider<SupportSessionState> supportSessionStateProvider;
// None while the state is loading or failed or has no lease.
extern const di::Provider<std::optional<SupportSessionLease>> activeSupportSessionLeaseProvider;
extern const di::Provider<std::shared_ptr<SupportPlaybackSnapshotStore>> supportPlaybackSnapshotStoreProvider;
extern const di::Provider<std::shared_ptr<SupportPlaybackRuntime>> supportPlaybackRuntimeProvider;
extern const di::Provider<std::shared_ptr<SupportPlaybackRestorer>> supportPlaybackRestorerProvider;
extern const di::Provider<std::shared_ptr<SupportPlaybackLifecycle>> supportPlaybackLifecycleProvider;
extern const di::Provider<std::shared_ptr<SupportDeviceControl>> supportDeviceControlProvider;
extern const di::Provider<std::shared_ptr<SupportAudioMaintenancePort>> supportAudioMaintenancePortProvider;
extern const di::Provider<std::shared_ptr<SupportLocalActionRunner>> supportLocalActionProvider;
// The health feature's temporary support runs; none until it provides them.
extern const di::Provider<std::shared_ptr<HealthDiagnosticsCoordinator>> supportHealthDiagnosticsProvider;

// For a player's runtime container: the remote-support port of its device
// control, the live-log permit and the screens' local action runner.
std::vector<di::Override> supportRuntimeOverrides();

}  // namespace yosk::support
