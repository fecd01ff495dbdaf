#pragma once
// What the player screens show of one player, as one immutable value: the
// now-playing state, its queue, the play modes, the volume and the audio
// output's status. A player's runtime delivers it through
// PlayerScreenSource; the screens never look further.
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/platform/audio_output_platform.h"
#include "features/player/domain/playback_processing_state.h"
#include "features/player/domain/player_state.h"
#include "features/player/domain/player_track.h"

namespace yosk::player {

struct PlayerScreenState {
  // The selected track, or none.
  std::optional<PlayerTrack> track;
  std::chrono::microseconds position{0};
  // None while the engine has not reported one.
  std::optional<std::chrono::microseconds> duration;
  PlaybackIntent intent = PlaybackIntent::paused;
  PlaybackProcessingState processing = PlaybackProcessingState::idle;
  bool audible = false;
  // In effective (play) order; the index of the selected track in it.
  std::vector<PlayerTrack> queue;
  std::optional<std::size_t> currentIndex;
  VenueLoopMode loopMode = VenueLoopMode::all;
  bool shuffle = false;
  PlayerVolume volume;
  // The now-playing state has been built and is not in error; without it
  // the controls do nothing.
  bool settled = false;
  platform::AudioOutputStatus outputStatus = platform::AudioOutputStatus::unknown;

  bool operator==(const PlayerScreenState&) const = default;
};

}  // namespace yosk::player
