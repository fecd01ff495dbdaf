#pragma once
// The host's running players as the audio-data clear sees them: every
// runtime of the host's roster that is ready, each with the participant of
// its own container. The host container binds it, so the clear service is
// built in the program and drains every player before it deletes anything.
//
// Loop thread only. A participant that cannot be made fails the listing,
// and the clear then deletes nothing.
#include <functional>
#include <memory>
#include <vector>

#include "core/di/di.h"
#include "features/playback_host/runtime/device_runtime.h"
#include "features/player/application/audio_clear_participant.h"

namespace yosk::playback_host {

class HostAudioClearRoster final : public player::AudioClearRoster {
 public:
  // The host's runtimes now (those not ready are skipped).
  using Runtimes = std::function<std::vector<std::shared_ptr<DeviceRuntime>>()>;
  explicit HostAudioClearRoster(Runtimes runtimes) : runtimes_(std::move(runtimes)) {}

  async::Future<std::vector<player::AudioClearParticipant>> runningPlayers() override;

 private:
  Runtimes runtimes_;
};

// The host container's audioClearRosterProvider over those runtimes.
di::Override hostAudioClearRosterOverride(HostAudioClearRoster::Runtimes runtimes);

}  // namespace yosk::playback_host
