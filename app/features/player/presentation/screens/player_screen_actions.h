#pragma once
// The screens' controls, each started through the local action runner and
// never awaited: the screen goes on at once. A failure, of the runner's
// preparation or of the action, is logged as the warning
// "local playback action failed" (tag "player.ui") instead of reaching the
// uncaught-error handler. Loop thread only; the controls and the runner
// must outlive every action started here.
#include <cstddef>
#include <functional>

#include "core/logging/app_logger.h"
#include "features/player/presentation/screens/local_action_runner.h"
#include "features/player/presentation/screens/player_controls.h"

namespace yosk::player {

class PlayerScreenActions {
 public:
  static constexpr const char* kLogTag = "player.ui";
  static constexpr const char* kActionFailed = "local playback action failed";
  static constexpr const char* kOutputCheckFailed = "audio output check failed";

  PlayerScreenActions(PlayerControls& controls, LocalActionRunner& runner, logging::ScopedAppLogger logger);

  void togglePlay();
  void next();
  void previous();
  void seek(std::chrono::microseconds position);
  void selectQueueIndex(std::size_t index);
  void cycleLoopMode();
  void toggleShuffle();
  void setVolume(int percent);
  void commitVolume(int percent);
  void toggleMute();
  // `onResult` hears whether the picker opened; nothing when it failed.
  void showOutputPicker(std::function<void(bool)> onResult);
  // Not a playback action: it skips the runner.
  void checkOutput();

 private:
  void launch(LocalActionRunner::Action action);

  PlayerControls& controls_;
  LocalActionRunner& runner_;
  logging::ScopedAppLogger logger_;
};

}  // namespace yosk::player
