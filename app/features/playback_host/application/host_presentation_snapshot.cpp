/*
 * Flattens one player's descriptor and current state into a console row: a missing volume shows as
 * 100, a muted one arrives as 0 and stays 0, and 0.125 becomes 12.5 and rounds to 13.
 */
#include "features/playback_host/application/host_presentation_snapshot.h"

#include <cmath>

namespace yosk::playback_host {

HostDeviceView hostRosterRow(const HostRosterRowInput& input) {
  HostDeviceView row;
  row.deviceId = input.descriptor.deviceId();
  row.deviceName = input.descriptor.deviceName();
  row.branchName = input.descriptor.branchName();
  row.zoneName = input.descriptor.zoneName();
  row.outputLabel = input.outputLabel;
  row.runtimeView = input.runtimeView;
  row.output = input.output;
  // The title stays empty both without a settled state and with a state that has no track.
  if (input.nowPlaying && input.nowPlaying->track) row.nowPlayingTitle = input.nowPlaying->track->title;
  // std::round rounds halves away from zero.
  row.volumePercent = input.volume ? static_cast<int>(std::round(*input.volume * 100)) : 100;
  row.pendingRemoval = input.pendingRemoval;
  row.playing = input.playing;
  row.outputRecoveryFailed = input.outputRecoveryFailed;
  return row;
}

}  // namespace yosk::playback_host
