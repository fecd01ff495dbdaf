#pragma once
// The player's audio engine, one per player runtime, and the crossfade switch
// it follows. The engine is replaceable: an output rebind swaps the engine
// behind it while every listener keeps its subscriptions.
#include <memory>

#include "core/di/di.h"
#include "features/player/data/audio/engine/playback_engine.h"

namespace yosk::player {

// False unless the runtime overrides it with the player's effective setting.
inline const auto crossfadeEnabledProvider =
    di::Provider<bool>("crossfadeEnabledProvider", [](di::Ref) { return false; });

// A ReplaceableAudioEngine; disposed with the provider.
extern const di::FutureProvider<std::shared_ptr<PlaybackEngine>> audioEngineProvider;

}  // namespace yosk::player
