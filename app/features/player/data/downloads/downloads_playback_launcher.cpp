/*
 * Hands the start of a download group to the local action runner, and builds the launcher from the
 * container's runner and now-playing notifier.
 */
#include "features/player/data/downloads/downloads_playback_launcher.h"

#include "features/player/presentation/screens/binding/player_screen_binding_providers.h"

namespace yosk::player::downloads {

async::Future<void> DownloadsPlaybackLauncher::playDownloadGroup(const DownloadGroup& group) {
  // The action owns the player pointer and the finished context, so it can run later without the
  // launcher or the caller's group.
  return runner_->run([player = player_, context = downloadGroupContext(group)]() {
    player->playContext(context, 0);
    return async::Future<void>::value();
  });
}

const di::Provider<std::shared_ptr<DownloadsPlaybackLauncher>> downloadsPlaybackLauncherProvider(
    "downloadsPlaybackLauncherProvider", [](di::Ref ref) {
      return std::make_shared<DownloadsPlaybackLauncher>(ref.read(localActionRunnerProvider),
                                                         ref.read(nowPlayingNotifierProvider.notifier()));
    });

}  // namespace yosk::player::downloads
