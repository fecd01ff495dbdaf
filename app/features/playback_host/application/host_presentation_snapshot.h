#pragma once
// What every host screen reads: one immutable snapshot of the host as a
// whole and one row per player. Only the coordinator builds snapshots;
// hostRosterRow is the pure row builder.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/di/di.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/playback_host/application/host_device_output.h"
#include "features/playback_host/domain/device_runtime_descriptor.h"
#include "features/playback_host/domain/host_manifest.h"

namespace yosk::playback_host {

// Why a start pass left a player unstarted.
enum class DeviceStartupSkipReason {
  notSelectedInSingleMode,
  pendingRemoval,
  noBinding,
  routeMissing,
  generationMismatch,
  outputAbsent,
  startupIncomplete,
};

struct DeviceRuntimeRevokedView {
  bool operator==(const DeviceRuntimeRevokedView&) const = default;
};
struct DeviceRuntimeStartingView {
  bool operator==(const DeviceRuntimeStartingView&) const = default;
};
// Holds the player's container, so that the player's own screens read it.
struct DeviceRuntimeRunningView {
  std::shared_ptr<di::ProviderContainer> container;
  bool operator==(const DeviceRuntimeRunningView&) const = default;
};
struct DeviceRuntimeStoppingView {
  bool operator==(const DeviceRuntimeStoppingView&) const = default;
};
struct DeviceRuntimeStoppedView {
  bool operator==(const DeviceRuntimeStoppedView&) const = default;
};
struct DeviceRuntimeFailedView {
  bool operator==(const DeviceRuntimeFailedView&) const = default;
};
struct DeviceRuntimeNotStartedView {
  std::optional<DeviceStartupSkipReason> reason;
  bool operator==(const DeviceRuntimeNotStartedView&) const = default;
};
using DeviceRuntimeView =
    std::variant<DeviceRuntimeRevokedView, DeviceRuntimeStartingView, DeviceRuntimeRunningView,
                 DeviceRuntimeStoppingView, DeviceRuntimeStoppedView, DeviceRuntimeFailedView,
                 DeviceRuntimeNotStartedView>;

// One console row.
struct HostDeviceView {
  std::string deviceId;
  std::string deviceName;
  std::string branchName;
  std::string zoneName;
  std::optional<std::string> outputLabel;
  DeviceRuntimeView runtimeView;
  HostDeviceOutput output = HostDeviceOutput::unbound;
  std::optional<std::string> nowPlayingTitle;
  int volumePercent = 100;
  bool pendingRemoval = false;
  bool playing = false;
  bool outputRecoveryFailed = false;
  bool operator==(const HostDeviceView&) const = default;
};

// What the host shows as a whole.
enum class HostRecoveryReason { routing, manifest, upgrade };
struct HostSurfaceRunning {
  bool operator==(const HostSurfaceRunning&) const = default;
};
struct HostSurfaceUnconfigured {
  bool operator==(const HostSurfaceUnconfigured&) const = default;
};
struct HostSurfaceUpgradeResuming {
  bool operator==(const HostSurfaceUpgradeResuming&) const = default;
};
struct HostSurfaceRecoveryRequired {
  HostRecoveryReason reason;
  bool operator==(const HostSurfaceRecoveryRequired&) const = default;
};
using HostSurface =
    std::variant<HostSurfaceRunning, HostSurfaceUnconfigured, HostSurfaceUpgradeResuming, HostSurfaceRecoveryRequired>;

// One line of the console's zone counts.
struct HostZoneQuota {
  std::string zoneName;
  std::string branchName;
  int registeredPlayers = 0;
  int maximumPlayers = 0;
  bool operator==(const HostZoneQuota&) const = default;
};

// One listed output as the console and the setup offer it.
enum class HostEndpointPresence { present, missing };
struct HostAudioEndpoint {
  std::string selectionId;
  std::string label;
  std::string detail;
  HostEndpointPresence presence = HostEndpointPresence::present;
  bool flagged = false;
  bool isDefault = false;
  std::optional<std::string> ownerDeviceId;
  std::optional<std::string> ownerDeviceName;
  // Free, or held by `deviceId` itself.
  bool availableTo(const std::optional<std::string>& deviceId) const {
    return !ownerDeviceId || ownerDeviceId == deviceId;
  }
  bool operator==(const HostAudioEndpoint&) const = default;
};

struct HostPresentationSnapshot {
  HostSurface surface;
  std::string hostName;
  std::optional<std::string> customerName;
  std::string appVersion;
  std::optional<UsageMode> usageMode;
  std::vector<HostDeviceView> rows;
  std::vector<HostZoneQuota> zoneQuotas;
  bool zoneQuotasStale = false;
  std::optional<std::string> selectedDeviceId;
  std::int64_t outputInventoryRevision = 0;
  bool operator==(const HostPresentationSnapshot&) const = default;
};

struct HostRosterRowInput {
  const DeviceRuntimeDescriptor& descriptor;
  std::optional<double> volume = std::nullopt;  // 0..1, 0 while muted; none while not ready
  std::optional<player::NowPlaying> nowPlaying = std::nullopt;  // the settled state, if any
  HostDeviceOutput output = HostDeviceOutput::unbound;
  std::optional<std::string> outputLabel = std::nullopt;
  bool pendingRemoval = false;
  bool playing = false;
  bool outputRecoveryFailed = false;
  DeviceRuntimeView runtimeView;
};

HostDeviceView hostRosterRow(const HostRosterRowInput& input);

}  // namespace yosk::playback_host
