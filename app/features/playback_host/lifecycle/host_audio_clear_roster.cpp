/*
 * Lists the participants of the ready runtimes and binds that listing into a container as its
 * roster.
 */
#include "features/playback_host/lifecycle/host_audio_clear_roster.h"

#include "features/player/application/audio_clear_participant_binding.h"

namespace yosk::playback_host {

async::Future<std::vector<player::AudioClearParticipant>> HostAudioClearRoster::runningPlayers() {
  std::vector<std::shared_ptr<DeviceRuntime>> ready;
  // An unset function counts as no runtimes. The ready ones are collected before the first
  // co_await, and the shared pointers keep them alive while participants are awaited one after
  // another, even if the host drops a runtime meanwhile.
  for (auto& runtime : runtimes_ ? runtimes_() : std::vector<std::shared_ptr<DeviceRuntime>>{}) {
    if (runtime && std::holds_alternative<DeviceRuntimeReady>(runtime->state()) && runtime->container()) {
      ready.push_back(std::move(runtime));
    }
  }
  std::vector<player::AudioClearParticipant> participants;
  participants.reserve(ready.size());
  for (const auto& runtime : ready) {
    auto making = runtime->container()->read(player::audioClearParticipantProvider.future());
    participants.push_back(co_await making);
  }
  co_return participants;
}

di::Override hostAudioClearRosterOverride(HostAudioClearRoster::Runtimes runtimes) {
  return player::audioClearRosterProvider.overrideWith(
      [runtimes = std::move(runtimes)](di::Ref) -> std::shared_ptr<player::AudioClearRoster> {
        return std::make_shared<HostAudioClearRoster>(runtimes);
      });
}

}  // namespace yosk::playback_host
