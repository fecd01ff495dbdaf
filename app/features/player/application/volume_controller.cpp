/*
 * Turns percentages and mute switches into whole PlayerVolume values and passes each one through
 * change(), the one path that writes the persisted setting and publishes the state. A method that
 * alters only one half of the volume reads the other half from the current state.
 */
#include "features/player/application/volume_controller.h"

#include <algorithm>

#include "core/async/event_loop.h"
#include "features/player/application/player_setting_documents.h"

namespace yosk::player {
namespace {

// Clamped before the division, so 150 gives 1.0, -5 gives 0.0 and 37 gives 0.37.
double levelOf(int percent) { return std::clamp(percent, 0, 100) / 100.0; }

}  // namespace

VolumeController::VolumeController()
    : setting_({.baseKey = kKey,
                .tag = kLogTag,
                .unreadableMessage = "stored volume is unreadable; playing at full volume",
                .what = "save volume",
                .decode = decodeVolume,
                .encode = encodeVolume}) {}

PlayerVolume VolumeController::build() { return setting_.read(ref()); }

async::Future<void> VolumeController::change(PlayerVolume next) {
  YOSK_ASSERT_LOOP_THREAD(async::EventLoop::current());
  if (!mounted() || next == state()) return async::Future<void>::value();
  // Stored before it is published: a listener that changes it again writes after this.
  auto writing = setting_.write(ref(), next);
  setState(next);
  return writing;
}

async::Future<void> VolumeController::setLevel(int percent) { return change({levelOf(percent), false}); }

async::Future<void> VolumeController::setLevelKeepingMute(int percent) {
  const auto current = state();
  // Returning early keeps the stored level, which a later unmute goes back to.
  if (current.muted && std::clamp(percent, 0, 100) == 0) return async::Future<void>::value();
  return change({levelOf(percent), current.muted});
}

async::Future<void> VolumeController::setMuted(bool muted) { return change({state().level, muted}); }

async::Future<void> VolumeController::toggleMute() { return setMuted(!state().muted); }

}  // namespace yosk::player
