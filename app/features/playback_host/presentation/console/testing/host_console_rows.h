/*
 * Builds console data as plain values in three steps: a base row, a variation of it for one
 * status, and a snapshot that joins two rows. A row does not store its status. rowIn therefore
 * sets the fields the status is derived from, and must be kept in step with that derivation.
 */
#pragma once
// Console rows and snapshots for tests and screenshots: a row in any status
// and a running two-player host.
#include <string>

#include "features/playback_host/application/host_presentation_snapshot.h"
#include "features/playback_host/presentation/console/host_device_status.h"

namespace yosk::playback_host::testing {

// The defaults describe a running player with its output present and nothing playing, which is why
// the ready case below changes nothing.
inline HostDeviceView consoleRow(std::string id, std::string name, std::string branch, std::string zone,
                                 std::string output) {
  HostDeviceView row;
  row.deviceId = std::move(id);
  row.deviceName = std::move(name);
  row.branchName = std::move(branch);
  row.zoneName = std::move(zone);
  row.outputLabel = std::move(output);
  row.runtimeView = DeviceRuntimeRunningView{};
  row.output = HostDeviceOutput::present;
  row.volumePercent = 70;
  return row;
}

// A row whose derived status is `status`.
inline HostDeviceView rowIn(HostDeviceStatus status, HostDeviceView row = consoleRow("d1", "Bar", "Main St", "Lounge",
                                                                                     "Speakers")) {
  // Each case sets only the fields its status needs and leaves the others as passed in. A row that
  // was already altered may therefore end up with a different status; start from a fresh
  // consoleRow.
  switch (status) {
    case HostDeviceStatus::ready: break;
    case HostDeviceStatus::playing:
      row.playing = true;
      row.nowPlayingTitle = "Blue in Green";
      break;
    case HostDeviceStatus::outputMissing: row.output = HostDeviceOutput::missing; break;
    case HostDeviceStatus::outputReturned: row.output = HostDeviceOutput::returned; break;
    // An unbound output has no name to show, so the label is cleared too, and the runtime gives
    // the missing binding as its reason for not starting.
    case HostDeviceStatus::pendingOutput:
      row.output = HostDeviceOutput::unbound;
      row.outputLabel.reset();
      row.runtimeView = DeviceRuntimeNotStartedView{DeviceStartupSkipReason::noBinding};
      break;
    case HostDeviceStatus::revoked: row.runtimeView = DeviceRuntimeRevokedView{}; break;
    case HostDeviceStatus::revokePending:
      row.pendingRemoval = true;
      row.runtimeView = DeviceRuntimeNotStartedView{DeviceStartupSkipReason::pendingRemoval};
      break;
    case HostDeviceStatus::faulted: row.runtimeView = DeviceRuntimeFailedView{}; break;
  }
  return row;
}

// A running multi-player host with "Bar" playing and "Terrace" ready.
inline HostPresentationSnapshot twoPlayerSnapshot() {
  HostPresentationSnapshot s;
  s.surface = HostSurfaceRunning{};
  s.hostName = "FRONT-DESK";
  s.customerName = "Yosk Cafe";
  s.appVersion = "0.17.1";
  s.usageMode = UsageMode::multi;
  // "Bar" goes through rowIn to be playing, while "Terrace" is a plain base row and so counts as
  // ready.
  s.rows = {rowIn(HostDeviceStatus::playing, consoleRow("d1", "Bar", "Main St", "Lounge", "Speakers (USB Audio)")),
            consoleRow("d2", "Terrace", "Main St", "Garden", "HDMI Output")};
  s.selectedDeviceId = "d1";
  return s;
}

}  // namespace yosk::playback_host::testing
