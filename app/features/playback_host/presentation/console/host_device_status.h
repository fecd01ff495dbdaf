#pragma once
// The derived reading of a snapshot that every console label, count and
// button follows: a row's status, whether it is a problem, whether it may be
// played or paused, and the snapshot's counts. Pure.
#include <optional>
#include <string_view>

#include "features/playback_host/application/host_presentation_snapshot.h"

namespace yosk::playback_host {

enum class HostDeviceStatus { ready, playing, outputMissing, outputReturned, pendingOutput, revoked, revokePending, faulted };

HostDeviceStatus hostDeviceStatus(const HostDeviceView& row);
// Anything but ready and playing.
bool hostDeviceHasProblem(const HostDeviceView& row);
// Ready, playing or output returned.
bool hostDeviceCanTogglePlayback(const HostDeviceView& row);

// The first row of that player, or none.
const HostDeviceView* snapshotDevice(const HostPresentationSnapshot& snapshot, std::string_view deviceId);
int snapshotProblemCount(const HostPresentationSnapshot& snapshot);
int snapshotPlayingCount(const HostPresentationSnapshot& snapshot);

}  // namespace yosk::playback_host
