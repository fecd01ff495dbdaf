// Volume and play options kept in memory, and a player repository that must
// be overridden: what the now-playing tests link in place of the persisted
// controllers and the service-backed repository.
#include <algorithm>

#include "core/utils/errors.h"
#include "features/player/application/playback_options_controller.h"
#include "features/player/application/volume_controller.h"
#include "features/player/data/repository/player_repository.h"

namespace yosk::player {

PlayerVolume VolumeController::build() { return {}; }

async::Future<void> VolumeController::setLevel(int percent) {
  // Percent becomes a fraction: 45 gives 0.45, 130 gives 1.0 and -5 gives 0.0. Setting a level
  // this way also unmutes, even at 0.
  setState({std::clamp(percent, 0, 100) / 100.0, false});
  return async::Future<void>::value();
}

async::Future<void> VolumeController::setLevelKeepingMute(int percent) {
  const double level = std::clamp(percent, 0, 100) / 100.0;
  // While muted, a positive level is stored and the mute stays, but 0 is dropped so that unmuting
  // has a level to return to: muted at 0.6, a 30 stores 0.3 and a 0 keeps 0.6.
  if (!state().muted) {
    setState({level, false});
  } else if (level > 0) {
    setState({level, true});
  }
  return async::Future<void>::value();
}

async::Future<void> VolumeController::setMuted(bool muted) {
  // The level is carried over, so unmuting brings back the one from before.
  setState({state().level, muted});
  return async::Future<void>::value();
}

async::Future<void> VolumeController::toggleMute() { return setMuted(!state().muted); }

PlayerPlaybackOptions PlaybackOptionsController::build() { return {}; }

async::Future<void> PlaybackOptionsController::setLoopMode(VenueLoopMode mode) {
  // setState takes the whole value, so the other option is copied from the current state.
  setState({mode, state().shuffleEnabled});
  return async::Future<void>::value();
}

async::Future<void> PlaybackOptionsController::setShuffleEnabled(bool enabled) {
  setState({state().loopMode, enabled});
  return async::Future<void>::value();
}

async::Future<void> PlaybackOptionsController::applyStationDefaults() {
  setState({VenueLoopMode::all, false});
  return async::Future<void>::value();
}

const di::Provider<std::shared_ptr<PlayerRepository>> playerRepositoryProvider(
    "playerRepositoryProvider", [](di::Ref) -> std::shared_ptr<PlayerRepository> {
      // The throw sits in the factory, so linking this file is harmless to a test that doesn't
      // build the provider.
      throw StateError("the test overrides playerRepositoryProvider");
    });

}  // namespace yosk::player
