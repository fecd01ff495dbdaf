#pragma once
// Starts the downloads' actions for the screens without awaiting them: a
// failure is logged as the warning "download action failed" (tag
// "downloads") instead of reaching the uncaught-error handler. Loop thread
// only; the actions must outlive everything started here.
#include <functional>

#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "features/downloads/presentation/downloads_actions.h"

namespace yosk::downloads {

class DownloadsActionLauncher {
 public:
  static constexpr const char* kLogTag = "downloads";
  static constexpr const char* kActionFailed = "download action failed";

  DownloadsActionLauncher(DownloadsActions& actions, logging::ScopedAppLogger logger)
      : actions_(actions), logger_(std::move(logger)) {}

  DownloadsActions& actions() { return actions_; }
  // Runs `start` (a call on the actions) and logs its failure, thrown or
  // later.
  void launch(const std::function<async::Future<void>(DownloadsActions&)>& start);

 private:
  DownloadsActions& actions_;
  logging::ScopedAppLogger logger_;
};

}  // namespace yosk::downloads
