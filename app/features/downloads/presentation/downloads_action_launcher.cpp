/*
 * Runs a download action without awaiting it and logs its failure.
 */
#include "features/downloads/presentation/downloads_action_launcher.h"

namespace yosk::downloads {

void DownloadsActionLauncher::launch(const std::function<async::Future<void>(DownloadsActions&)>& start) {
  auto running = async::futureOf([&] { return start(actions_); });
  // The callback owns a copy of the logger, so logging does not depend on the launcher still
  // existing.
  running.onComplete([logger = logger_](const async::Future<void>& done) {
    if (done.hasError()) logger.warn(kLogTag, kActionFailed, done.errorPtr());
  });
}

}  // namespace yosk::downloads
