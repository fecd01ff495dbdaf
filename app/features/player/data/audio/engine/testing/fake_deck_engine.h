#pragma once
// The collaborators of an engine over two fake decks, with the rest answering
// inertly: ready at once, crossfade off, no gains, nothing to drop from the
// cache, no audio client. A test changes the fields it is about.
#include <memory>
#include <optional>
#include <string>

#include "features/player/data/audio/engine/audio_engine.h"
#include "features/player/data/audio/engine/testing/engine_test_support.h"
#include "features/player/data/audio/testing/fake_deck.h"

namespace yosk::player::testing {

inline AudioEngineCollaborators fakeDeckCollaborators(std::shared_ptr<FakeDeck> selected,
                                                      std::shared_ptr<FakeDeck> standby,
                                                      std::shared_ptr<EngineOutputRoute> route,
                                                      ScriptedSourcePreparation& prep,
                                                      std::shared_ptr<DeviceMediaSession> session,
                                                      std::shared_ptr<QueueProjectionConsumerRegistry> registry,
                                                      logging::ScopedAppLogger logger) {
  return AudioEngineCollaborators{
      .selectedDeck = std::move(selected),
      .standbyDeckFactory = [standby]() -> std::shared_ptr<PlaybackAudioDeck> { return standby; },
      .route = std::move(route),
      .prepareSource = prep.function(),
      .removeCachedTrack = [](const std::string&) { return async::Future<void>::value(); },
      .mediaSession = std::move(session),
      .queueProjections = std::move(registry),
      .readiness = [] { return async::Future<void>::value(); },
      .crossfadeEnabled = [] { return false; },
      .gainLookup = [](const std::string&) -> std::optional<double> { return std::nullopt; },
      .closeAudioClient = {},
      .logger = std::move(logger),
  };
}

}  // namespace yosk::player::testing
