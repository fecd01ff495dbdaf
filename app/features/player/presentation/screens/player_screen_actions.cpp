/*
 * Turns a screen's button presses into calls on the player controls without making the screen
 * wait. Each playback method wraps its PlayerControls call in a closure and passes it to launch,
 * which gives it to the runner and hangs a failure log on the resulting future. The output check
 * logs the same way but calls the controls directly. The methods return nothing, so a caller can't
 * tell from the call itself whether the action ran.
 */
#include "features/player/presentation/screens/player_screen_actions.h"

namespace yosk::player {

PlayerScreenActions::PlayerScreenActions(PlayerControls& controls, LocalActionRunner& runner,
                                         logging::ScopedAppLogger logger)
    : controls_(controls), runner_(runner), logger_(std::move(logger)) {}

// The actions hold the controls, not this object: a runner may start them
// after the screen that asked has gone.
void PlayerScreenActions::launch(LocalActionRunner::Action action) {
  // A runner may throw from run itself, before there is a future to fail. Calling it inside
  // futureOf turns that throw into a failed future, so it ends in the same warning.
  auto running = async::futureOf([&] { return runner_.run(std::move(action)); });
  // The completion may come after this object is gone, so it keeps its own copy of the logger.
  running.onComplete([logger = logger_](const async::Future<void>& done) {
    if (done.hasError()) logger.warn(kLogTag, kActionFailed, done.errorPtr());
  });
}

void PlayerScreenActions::togglePlay() {
  launch([c = &controls_] { return c->togglePlay(); });
}
void PlayerScreenActions::next() {
  launch([c = &controls_] { return c->next(); });
}
void PlayerScreenActions::previous() {
  launch([c = &controls_] { return c->previous(); });
}
void PlayerScreenActions::seek(std::chrono::microseconds position) {
  launch([c = &controls_, position] { return c->seek(position); });
}
void PlayerScreenActions::selectQueueIndex(std::size_t index) {
  launch([c = &controls_, index] { return c->selectQueueIndex(index); });
}
void PlayerScreenActions::cycleLoopMode() {
  launch([c = &controls_] { return c->cycleLoopMode(); });
}
void PlayerScreenActions::toggleShuffle() {
  launch([c = &controls_] { return c->toggleShuffle(); });
}
void PlayerScreenActions::setVolume(int percent) {
  launch([c = &controls_, percent] { return c->setVolume(percent); });
}
void PlayerScreenActions::commitVolume(int percent) {
  launch([c = &controls_, percent] { return c->commitVolume(percent); });
}
void PlayerScreenActions::toggleMute() {
  launch([c = &controls_] { return c->toggleMute(); });
}

void PlayerScreenActions::showOutputPicker(std::function<void(bool)> onResult) {
  launch([c = &controls_, onResult = std::move(onResult)] {
    // The inner closure copies the callback because the picker may answer after the outer closure
    // has been destroyed. An empty callback is allowed and skipped.
    return c->showOutputPicker().then([onResult](bool opened) {
      if (onResult) onResult(opened);
    });
  });
}

void PlayerScreenActions::checkOutput() {
  // Capturing this is enough here: futureOf makes the call before it returns, and the later
  // completion holds just a logger copy.
  auto checking = async::futureOf([this] { return controls_.checkOutput(); });
  checking.onComplete([logger = logger_](const async::Future<void>& done) {
    if (done.hasError()) logger.warn(kLogTag, kOutputCheckFailed, done.errorPtr());
  });
}

}  // namespace yosk::player
