/*
 * Keeps loop mode and shuffle as one value, read from the preferences in build() and replaced
 * through change(). The public setters differ in the pair they build; change() drops a pair equal
 * to the current state, so repeating a setting writes nothing and notifies nobody.
 */
#include "features/player/application/playback_options_controller.h"

#include "core/async/event_loop.h"
#include "features/player/application/player_setting_documents.h"

namespace yosk::player {

PlaybackOptionsController::PlaybackOptionsController()
    : setting_({.baseKey = kKey,
                .tag = kLogTag,
                .unreadableMessage = "stored play mode is unreadable; using loop all, shuffle off",
                .what = "save play mode",
                .decode = decodePlaybackOptions,
                .encode = encodePlaybackOptions}) {}

PlayerPlaybackOptions PlaybackOptionsController::build() { return setting_.read(ref()); }

async::Future<void> PlaybackOptionsController::change(PlayerPlaybackOptions next) {
  YOSK_ASSERT_LOOP_THREAD(async::EventLoop::current());
  if (!mounted() || next == state()) return async::Future<void>::value();
  // Stored before it is published: a listener that changes it again writes after this.
  auto writing = setting_.write(ref(), next);
  setState(next);
  return writing;
}

async::Future<void> PlaybackOptionsController::setLoopMode(VenueLoopMode mode) {
  // Shuffle is carried over from the current state: with shuffle on, choosing loop all passes
  // {all, true}.
  return change({mode, state().shuffleEnabled});
}

async::Future<void> PlaybackOptionsController::setShuffleEnabled(bool enabled) {
  return change({state().loopMode, enabled});
}

async::Future<void> PlaybackOptionsController::applyStationDefaults() { return change({VenueLoopMode::all, false}); }

}  // namespace yosk::player
