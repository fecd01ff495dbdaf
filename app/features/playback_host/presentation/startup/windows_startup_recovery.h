#pragma once
// Runs the host start until it succeeds. A failed attempt is logged and
// replaced by the failure screen, which offers the error report (once per
// process), "Try again" and "Sign in again" (the next launch wipes the app
// data; the reopen screen then asks the venue to close the app). The
// screens replace the whole UI; which screen shows is decided here, drawing
// is the Qt layer's.
//
// Loop thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "core/async/future.h"
#include "core/i18n/app_localizations.h"
#include "features/playback_host/lifecycle/windows_app_data_wipe.h"
#include "features/playback_host/lifecycle/windows_startup_failure.h"
#include "features/playback_host/lifecycle/windows_startup_report.h"

namespace yosk::playback_host {

struct WindowsStartupReportSent {
  bool operator==(const WindowsStartupReportSent&) const = default;
};
struct WindowsStartupReportSaved {
  std::filesystem::path file;
  bool operator==(const WindowsStartupReportSaved&) const = default;
};
using WindowsStartupReportOutcome = std::variant<WindowsStartupReportSent, WindowsStartupReportSaved>;

// The failure screen's content and actions.
struct WindowsStartupFailureScreen {
  i18n::AppLocale language;
  std::string supportAddress;
  std::function<void()> tryAgain;
  // Raises when the wipe could not be asked for.
  std::function<async::Future<void>()> signInAgain;
  // Raises when the report could be neither sent nor saved.
  std::function<async::Future<WindowsStartupReportOutcome>()> sendReport;
  bool offerReport = false;
};

struct WindowsStartupReopenScreen {
  i18n::AppLocale language;
  // Ends the process with exit code 0, without the close hand-shake.
  std::function<void()> exitApp;
};

// The start-up screen shows no text.
struct WindowsStartupScreen {};

using WindowsStartupRootView = std::variant<WindowsStartupScreen, WindowsStartupFailureScreen, WindowsStartupReopenScreen>;

class WindowsStartupRecovery {
 public:
  struct Collaborators {
    std::shared_ptr<WindowsAppDataWipe> wipe;
    std::shared_ptr<WindowsStartupReportExport> exporter;
    std::shared_ptr<WindowsStartupReportUpload> upload;
    i18n::AppLocale savedLanguage;
    std::string supportAddress;
    // Replaces the whole UI with the view.
    std::function<void(WindowsStartupRootView)> replaceUi;
    // Ends the process at once with the exit code.
    std::function<void(int exitCode)> exitProcess;
  };

  explicit WindowsStartupRecovery(Collaborators collaborators);
  // An open way out ends with the recovery, so its wait lets go of the loop.
  ~WindowsStartupRecovery();

  // Completes when an attempt succeeds; never raises. `initialFailure` (may
  // be null) is shown before the first attempt.
  async::Future<void> run(std::function<async::Future<void>()> attempt, std::exception_ptr initialFailure);

  bool reportOffered() const { return reportOffered_; }

 private:
  // Completes when the venue presses "Try again".
  async::Future<void> offerWayOut(std::shared_ptr<WindowsStartupFailure> failure);
  async::Future<void> signInAgain();
  async::Future<WindowsStartupReportOutcome> sendReport(std::shared_ptr<WindowsStartupFailure> failure);

  Collaborators c_;
  bool reportOffered_ = false;
  async::Promise<void> wayOut_;
  bool wayOutOpened_ = false;
};

// A WindowsStartupFailure as it is, anything else as a failure of the launch.
std::shared_ptr<WindowsStartupFailure> startupFailureOf(std::exception_ptr error);

}  // namespace yosk::playback_host
