#pragma once
// Where the player's current playback came from (a schedule entry, a manual
// choice, or nothing known). In memory only; the now-playing notifier resets
// it whenever a context is applied, before its caller marks it.
#include "core/di/di.h"
#include "features/player/domain/player_state.h"

namespace yosk::player {

class PlaybackSourceAttributionController : public di::Notifier<PlaybackSourceAttribution> {
 public:
  PlaybackSourceAttribution build() override { return {}; }
  void set(PlaybackSourceAttribution attribution) { setState(std::move(attribution)); }
  void reset() { setState({}); }
};

inline const auto playbackSourceAttributionProvider =
    di::NotifierProvider<PlaybackSourceAttributionController>("playbackSourceAttributionProvider");

}  // namespace yosk::player
