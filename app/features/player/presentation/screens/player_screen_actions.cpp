#include "features/player/presentation/screens/player_screen_actions.h"

namespace yosk::player {

PlayerScreenActions::PlayerScreenActions(PlayerControls& controls, LocalActionRunner& runner,
                                         logging::ScopedAppLogger logger)
    : controls_(controls), runner_(runner), logger_(std::move(logger)) {}

void PlayerScreenActions::launch(LocalActionRunner::Action action) {
  auto running = async::futureOf([&] { return runner_.run(std::move(action)); });
  running.onComplete([logger = logger_](const async::Future<void>& done) {
    if (done.hasError()) logger.warn(kLogTag, kActionFailed, done.errorPtr());
  });
}

void PlayerScreenActions::togglePlay() {
  launch([this] { return controls_.togglePlay(); });
}
void PlayerScreenActions::next() {
  launch([this] { return controls_.next(); });
}
void PlayerScreenActions::previous() {
  launch([this] { return controls_.previous(); });
}
void PlayerScreenActions::seek(std::chrono::microseconds position) {
  launch([this, position] { return controls_.seek(position); });
}
void PlayerScreenActions::selectQueueIndex(std::size_t index) {
  launch([this, index] { return controls_.selectQueueIndex(index); });
}
void PlayerScreenActions::cycleLoopMode() {
  launch([this] { return controls_.cycleLoopMode(); });
}
void PlayerScreenActions::toggleShuffle() {
  launch([this] { return controls_.toggleShuffle(); });
}
void PlayerScreenActions::setVolume(int percent) {
  launch([this, percent] { return controls_.setVolume(percent); });
}
void PlayerScreenActions::commitVolume(int percent) {
  launch([this, percent] { return controls_.commitVolume(percent); });
}
void PlayerScreenActions::toggleMute() {
  launch([this] { return controls_.toggleMute(); });
}

void PlayerScreenActions::showOutputPicker(std::function<void(bool)> onResult) {
  launch([this, onResult = std::move(onResult)] {
    return controls_.showOutputPicker().then([onResult](bool opened) {
      if (onResult) onResult(opened);
    });
  });
}

void PlayerScreenActions::checkOutput() {
  auto checking = async::futureOf([this] { return controls_.checkOutput(); });
  checking.onComplete([logger = logger_](const async::Future<void>& done) {
    if (done.hasError()) logger.warn(kLogTag, kOutputCheckFailed, done.errorPtr());
  });
}

}  // namespace yosk::player
