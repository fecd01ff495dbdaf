/*
 * A loop turns each failed host start into a screen, then waits on a promise until the venue asks
 * for another go. `run` drives it: it converts and logs the error, lets `offerWayOut` put up the
 * failure screen and awaits the future that "Try again" completes. The screen's other two actions
 * come back into `signInAgain` and `sendReport`. Neither completes that promise, so the loop stays
 * parked while they work.
 */
#include "features/playback_host/presentation/startup/windows_startup_recovery.h"

#include <utility>

#include "core/async/attempt.h"
#include "core/async/event_loop.h"
#include "core/logging/app_logger.h"
#include "core/utils/errors.h"

namespace yosk::playback_host {

namespace {
constexpr const char* kTag = "app.startup";
}

// Rethrowing is how the type inside an `exception_ptr` is found. A `StateError` from an attempt,
// for instance, comes out as a `hostLaunch` failure that wraps it and carries the stack and time
// of this call.
std::shared_ptr<WindowsStartupFailure> startupFailureOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const WindowsStartupFailure& failure) {
    return std::make_shared<WindowsStartupFailure>(failure);
  } catch (...) {
    return std::make_shared<WindowsStartupFailure>(WindowsStartupStep::hostLaunch, error, captureStackTrace(),
                                                   async::EventLoop::current().wallNow());
  }
}

WindowsStartupRecovery::WindowsStartupRecovery(Collaborators collaborators) : c_(std::move(collaborators)) {}

WindowsStartupRecovery::~WindowsStartupRecovery() {
  // Before the first failure screen there is no wait to end, and a completed promise must not be
  // completed again. The error makes the `co_await` in `run` throw, so the coroutine leaves its
  // loop before it touches `c_` again.
  if (wayOutOpened_ && !wayOut_.isCompleted())
    wayOut_.completeError(std::make_exception_ptr(StateError("the start-up recovery was closed")));
}

async::Future<void> WindowsStartupRecovery::run(std::function<async::Future<void>()> attempt,
                                                std::exception_ptr initialFailure) {
  std::shared_ptr<WindowsStartupFailure> failure = initialFailure ? startupFailureOf(initialFailure) : nullptr;
  while (true) {
    if (failure) {
      logging::Log::error(kTag,
                          "the Windows host could not start (" + std::string(windowsStartupStepName(failure->step())) +
                              ") \u2014 offering an error report, retry and sign in again",
                          failure->error(), failure->stackTrace());
      auto wayOut = offerWayOut(failure);
      co_await wayOut;
      // Takes the failure screen and its buttons away while the next attempt runs.
      c_.replaceUi(WindowsStartupScreen{});
    }
    auto starting = async::attempt([&] { return attempt(); });
    auto started = co_await starting;
    if (!started.failed()) co_return;
    failure = startupFailureOf(started.error());
  }
}

async::Future<void> WindowsStartupRecovery::offerWayOut(std::shared_ptr<WindowsStartupFailure> failure) {
  // Read before it is set: the first failure gets true, later ones from this recovery get false.
  const bool offer = !reportOffered_;
  reportOffered_ = true;
  // Kept here: the screen holding "Try again" is dropped when the reopen
  // screen replaces it, and the way out must then stay open.
  wayOut_ = async::Promise<void>();
  wayOutOpened_ = true;
  auto wayOut = wayOut_;
  c_.replaceUi(WindowsStartupFailureScreen{
      .language = c_.savedLanguage,
      .supportAddress = c_.supportAddress,
      .tryAgain =
          [wayOut] {
            if (!wayOut.isCompleted()) wayOut.complete();
          },
      .signInAgain = [this] { return signInAgain(); },
      .sendReport = [this, failure] { return sendReport(failure); },
      .offerReport = offer,
  });
  return wayOut.future();
}

async::Future<void> WindowsStartupRecovery::signInAgain() {
  auto requesting = async::attempt([&] { return c_.wipe->request(); });
  auto requested = co_await requesting;
  if (requested.failed()) {
    logging::Log::error(kTag, "could not ask the next launch to wipe the app data", requested.error(),
                        captureStackTrace());
    // Passed on to the screen, which is still up because no `replaceUi` has run, so "Try again"
    // stays usable.
    requested.rethrowIfFailed();
  }
  logging::Log::warn(kTag, "the venue asked to sign in again \u2014 the next launch wipes the app data");
  // Copied so that the reopen screen's button does not need `this`.
  auto exitProcess = c_.exitProcess;
  // Final for the process: the way out stays open until the venue closes the app.
  c_.replaceUi(WindowsStartupReopenScreen{
      .language = c_.savedLanguage,
      .exitApp = [exitProcess] { exitProcess(0); },
  });
}

async::Future<WindowsStartupReportOutcome> WindowsStartupRecovery::sendReport(
    std::shared_ptr<WindowsStartupFailure> failure) {
  auto uploading = c_.upload->upload(*failure);
  const auto uploaded = co_await uploading;
  // Any other upload result goes on to the file export, whose error reaches the caller.
  if (std::holds_alternative<UploadedStartupReport>(uploaded)) co_return WindowsStartupReportSent{};
  auto exporting = c_.exporter->exportReport(*failure);
  auto file = co_await exporting;
  co_return WindowsStartupReportSaved{std::move(file)};
}

}  // namespace yosk::playback_host
