#pragma once
// The player's audio engine, one per player runtime, and the crossfade switch
// it follows. The engine is replaceable: an output rebind swaps the engine
// behind it while every listener keeps its subscriptions.
#include <functional>
#include <memory>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "core/network/http/http_client.h"
#include "features/playback_host/routing/windows_route_adapter.h"
#include "features/player/data/audio/engine/playback_engine.h"
#include "features/player/data/audio/playback_audio_deck.h"

namespace yosk::player {

// False unless the runtime overrides it with the player's effective setting.
inline const auto crossfadeEnabledProvider =
    di::Provider<bool>("crossfadeEnabledProvider", [](di::Ref) { return false; });

// Makes the audio HTTP client of one engine; each engine gets its own and
// closes it when disposed. The Qt audio client unless overridden.
using AudioHttpClientFactory = std::function<async::Future<std::shared_ptr<network::HttpClient>>()>;
extern const di::Provider<AudioHttpClientFactory> audioHttpClientFactoryProvider;

// Makes one deck of an engine for its role, pinned to the route adapter (none
// when the player is not routed). A QuenzaDeck over a new audio player unless
// overridden.
using AudioDeckFactory = std::function<std::shared_ptr<PlaybackAudioDeck>(
    logging::ScopedAppLogger logger, std::shared_ptr<playback_host::WindowsRouteAdapter> adapter,
    playback_host::WindowsRouteRole role)>;
extern const di::Provider<AudioDeckFactory> audioDeckFactoryProvider;

// A ReplaceableAudioEngine; disposed with the provider.
extern const di::FutureProvider<std::shared_ptr<PlaybackEngine>> audioEngineProvider;

}  // namespace yosk::player
