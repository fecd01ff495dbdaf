#pragma once
// The screens' PlayerScreenSource over one player's providers: the
// now-playing notifier, the volume and play-mode controllers and the output
// monitor, heard through their container. Every change of any of them that
// changes the derived state is delivered at once (inside the change);
// unchanged values deliver nothing. The stream ends when its provider is
// disposed (a rebuild or the container's disposal); current() then keeps the
// last state. Loop thread only.
#include <memory>

#include "core/async/stream.h"
#include "core/di/di.h"
#include "core/platform/audio_output_platform.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/domain/player_state.h"
#include "features/player/presentation/screens/player_screen_source.h"

namespace yosk::player {

// The screens' state of a player. The now-playing value is shown while it
// loads again or failed again (its last value); settled only when it is
// data that is not loading.
PlayerScreenState derivePlayerScreenState(const NowPlayingAsyncValue& nowPlaying, const PlayerVolume& volume,
                                          const PlayerPlaybackOptions& options,
                                          platform::AudioOutputStatus outputStatus);

class BoundPlayerScreenSource final : public PlayerScreenSource,
                                      public std::enable_shared_from_this<BoundPlayerScreenSource> {
 public:
  // Listens for as long as `ref`'s build lasts, and ends the stream with it.
  static std::shared_ptr<BoundPlayerScreenSource> listenThrough(const di::Ref& ref);

  PlayerScreenState current() const override { return state_; }
  async::Stream<PlayerScreenState> changes() const override { return changes_.stream(); }

 private:
  void follow();

  NowPlayingAsyncValue nowPlaying_ = NowPlayingAsyncValue::loading();
  PlayerVolume volume_;
  PlayerPlaybackOptions options_;
  platform::AudioOutputStatus outputStatus_ = platform::AudioOutputStatus::unknown;
  PlayerScreenState state_;
  async::StreamController<PlayerScreenState> changes_ =
      async::StreamController<PlayerScreenState>::broadcast(/*sync=*/true);
};

}  // namespace yosk::player
