#pragma once
// Runs each named start-up step under a deadline. A step that overruns is
// not abandoned: it keeps running, the start fails with a
// WindowsStartupFailure, and the next run of that name waits for the same
// still-running work instead of starting it again, so steps on the secure
// storage, the content keys or the audio service never run twice at once.
//
// Loop thread only; one runner per launch, shared by every retry.
#include <any>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/async/attempt.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "features/playback_host/lifecycle/windows_startup_failure.h"

namespace yosk::playback_host {

class WindowsStartupSteps {
 public:
  static constexpr std::chrono::seconds kDeadline{30};

  explicit WindowsStartupSteps(std::chrono::seconds deadline = kDeadline)
      : deadline_(deadline), overruns_(std::make_shared<std::map<std::string, std::any>>()) {}

  // The step's value or its own error unchanged; WindowsStartupFailure of
  // `step` with a WindowsStartupStepOverrun when the deadline passes first.
  template <class T>
  async::Future<T> run(WindowsStartupStep step, const std::string& name, std::function<async::Future<T>()> action) {
    std::optional<async::Future<T>> running;
    if (const auto found = overruns_->find(name); found != overruns_->end()) {
      running.emplace(std::any_cast<async::Future<T>>(found->second));
      overruns_->erase(found);
    } else {
      running.emplace(async::futureOf(std::move(action)));
    }
    return awaitStep<T>(overruns_, deadline_, step, name, *running);
  }

  bool isOverrun(const std::string& name) const { return overruns_->contains(name); }

 private:
  template <class T>
  static async::Future<T> awaitStep(std::shared_ptr<std::map<std::string, std::any>> overruns,
                                    std::chrono::seconds deadline, WindowsStartupStep step, std::string name,
                                    async::Future<T> running) {
    auto limited = async::attempt(running.timeout(deadline));
    auto outcome = co_await limited;
    if (outcome.failed() && !running.isCompleted()) {
      // Kept for the next attempt; its late error is that attempt's.
      running.ignore();
      (*overruns)[name] = running;
      logging::Log::error("app.startup", "the startup step \"" + name + "\" did not finish within " +
                                             std::to_string(deadline.count()) +
                                             "s \u2014 it keeps running and the next attempt waits for it");
      throw WindowsStartupFailure(step, std::make_exception_ptr(WindowsStartupStepOverrun(name, deadline)),
                                  captureStackTrace(), async::EventLoop::current().wallNow());
    }
    if constexpr (std::is_void_v<T>) {
      outcome.rethrowIfFailed();
    } else {
      co_return std::move(outcome.value());
    }
  }

  std::chrono::seconds deadline_;
  std::shared_ptr<std::map<std::string, std::any>> overruns_;
};

// The app's side of "co.yosk.music/window_readiness". Errors of the host
// (its codes "invalid_arguments", "window_unavailable") reach the caller as
// PlatformError; nothing is retried.
class WindowsWindowReadiness {
 public:
  static constexpr const char* kChannel = "co.yosk.music/window_readiness";
  // Shows the hidden main window and brings it to the front.
  async::Future<void> showSynchronously() const;
  // Shows the window and view again, drops the splash and redraws.
  async::Future<void> repairRenderSurface() const;
};

}  // namespace yosk::playback_host
