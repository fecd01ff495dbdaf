#pragma once
// A player's part in the host-wide audio-data clear, made from the player's
// own providers in its runtime container. The host's roster reads
// audioClearParticipantProvider from each running player's container.
#include <memory>

#include "core/di/di.h"
#include "features/player/application/audio_clear_participant.h"
#include "features/player/application/now_playing_notifier.h"

namespace yosk::player {

// The now-playing notifier as the clear's playback port.
class NowPlayingAudioMaintenanceAdapter final : public PlayerAudioMaintenancePort {
 public:
  explicit NowPlayingAudioMaintenanceAdapter(std::shared_ptr<NowPlayingNotifier> notifier)
      : notifier_(std::move(notifier)) {}

  bool isPlaying() const override { return notifier_->isPlaying(); }
  async::Future<PlayerAudioMaintenanceSnapshot> closeAndDrainForAudioClear() override {
    return notifier_->closeAndDrainForAudioClear();
  }
  void reopenAdmissionAfterAudioClear() override { notifier_->reopenAdmissionAfterAudioClear(); }
  void ensurePlaying() override { notifier_->ensurePlaying(); }

 private:
  std::shared_ptr<NowPlayingNotifier> notifier_;
};

// The player's ports; read, never watched, so it is made once per runtime.
async::Future<AudioClearParticipant> audioClearParticipantOf(di::Ref ref);

// Player: this player's participant.
inline const auto audioClearParticipantProvider =
    di::FutureProvider<AudioClearParticipant>("audioClearParticipantProvider", audioClearParticipantOf);

}  // namespace yosk::player
