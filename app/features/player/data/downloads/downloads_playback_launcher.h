#pragma once
// "Play a download group": a playback action a person starts, so it runs
// through the player's local action runner (which first takes the player
// back from a support session) and plays the group's context from its first
// track. The future completes when the play was started and fails with the
// runner's or the player's error.
#include <memory>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/data/downloads/downloaded_track.h"
#include "features/player/presentation/screens/local_action_runner.h"

namespace yosk::player::downloads {

class DownloadsPlaybackLauncher {
 public:
  DownloadsPlaybackLauncher(std::shared_ptr<LocalActionRunner> runner, std::shared_ptr<NowPlayingNotifier> player)
      : runner_(std::move(runner)), player_(std::move(player)) {}

  async::Future<void> playDownloadGroup(const DownloadGroup& group);

 private:
  std::shared_ptr<LocalActionRunner> runner_;
  std::shared_ptr<NowPlayingNotifier> player_;
};

// Over localActionRunnerProvider and the player's now-playing notifier.
extern const di::Provider<std::shared_ptr<DownloadsPlaybackLauncher>> downloadsPlaybackLauncherProvider;

}  // namespace yosk::player::downloads
