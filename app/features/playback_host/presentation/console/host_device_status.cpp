/*
 * Reduces a player's row to one status, and bases the problem and play/pause answers on that
 * status so that they cannot disagree with it. The checks run from strongest to weakest: pending
 * removal, revocation, output, then runtime. The snapshot functions search or count rows and keep
 * no state.
 */
#include "features/playback_host/presentation/console/host_device_status.h"

#include <algorithm>

namespace yosk::playback_host {
namespace {

// A player no start has reached yet, or one being started: its route is
// armed by that start, so a listed output without activation is not one
// that came back, and a retry must not race the start.
bool awaitingItsStart(const DeviceRuntimeView& runtime) {
  if (std::holds_alternative<DeviceRuntimeStartingView>(runtime)) return true;
  // Without a reason no start has been tried; with one, such as outputAbsent, the start was
  // skipped and a returned output is worth reporting.
  const auto* notStarted = std::get_if<DeviceRuntimeNotStartedView>(&runtime);
  return notStarted && !notStarted->reason;
}

}  // namespace

HostDeviceStatus hostDeviceStatus(const HostDeviceView& row) {
  // The order is the rule: a revoked player with a missing output and a pending removal reads as
  // revokePending, and without the removal as revoked.
  if (row.pendingRemoval) return HostDeviceStatus::revokePending;
  if (std::holds_alternative<DeviceRuntimeRevokedView>(row.runtimeView)) return HostDeviceStatus::revoked;
  switch (row.output) {
    case HostDeviceOutput::unbound:
      return HostDeviceStatus::pendingOutput;
    case HostDeviceOutput::missing:
      return HostDeviceStatus::outputMissing;
    case HostDeviceOutput::returned:
      if (awaitingItsStart(row.runtimeView)) return HostDeviceStatus::pendingOutput;
      return HostDeviceStatus::outputReturned;
    case HostDeviceOutput::present:
      // Only a present output lets the runtime decide.
      break;
  }
  return std::visit(
      [&](const auto& runtime) {
        using R = std::decay_t<decltype(runtime)>;
        if constexpr (std::is_same_v<R, DeviceRuntimeStoppedView> || std::is_same_v<R, DeviceRuntimeStoppingView> ||
                      std::is_same_v<R, DeviceRuntimeRevokedView>) {
          // The visitor must compile for every alternative, so the revoked view is named here
          // although it has already returned above.
          return HostDeviceStatus::revoked;
        } else if constexpr (std::is_same_v<R, DeviceRuntimeFailedView>) {
          return HostDeviceStatus::faulted;
        } else if constexpr (std::is_same_v<R, DeviceRuntimeRunningView>) {
          return row.playing ? HostDeviceStatus::playing : HostDeviceStatus::ready;
        } else {
          // What remains is not started or starting.
          return HostDeviceStatus::pendingOutput;
        }
      },
      row.runtimeView);
}

bool hostDeviceHasProblem(const HostDeviceView& row) {
  const auto status = hostDeviceStatus(row);
  return status != HostDeviceStatus::ready && status != HostDeviceStatus::playing;
}

bool hostDeviceCanTogglePlayback(const HostDeviceView& row) {
  const auto status = hostDeviceStatus(row);
  return status == HostDeviceStatus::ready || status == HostDeviceStatus::playing ||
         status == HostDeviceStatus::outputReturned;
}

const HostDeviceView* snapshotDevice(const HostPresentationSnapshot& snapshot, std::string_view deviceId) {
  for (const auto& row : snapshot.rows) {
    // Points into the caller's snapshot, so it is valid only as long as those rows are neither
    // changed nor destroyed.
    if (row.deviceId == deviceId) return &row;
  }
  return nullptr;
}

int snapshotProblemCount(const HostPresentationSnapshot& snapshot) {
  return static_cast<int>(std::count_if(snapshot.rows.begin(), snapshot.rows.end(), hostDeviceHasProblem));
}

int snapshotPlayingCount(const HostPresentationSnapshot& snapshot) {
  // Counts the row's own flag and not the derived status, so a playing row whose output is missing
  // counts here and as a problem.
  return static_cast<int>(
      std::count_if(snapshot.rows.begin(), snapshot.rows.end(), [](const auto& row) { return row.playing; }));
}

}  // namespace yosk::playback_host
