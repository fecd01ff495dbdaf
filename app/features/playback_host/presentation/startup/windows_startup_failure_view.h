#pragma once
// What the start-up screens show and do, in plain C++: their texts in the
// saved language, and the failure view's behaviour (the report question
// after the first frame, busy while an action runs, the failure text when
// one fails). The view checks that it is still shown after every wait.
//
// Loop thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/i18n/app_localizations.h"
#include "features/playback_host/presentation/startup/windows_startup_recovery.h"

namespace yosk::playback_host {

struct WindowsStartupFailureTexts {
  std::string headline, body, tryAgain, signInAgain, supportLine, signInAgainFailed, reportFailed;
};
WindowsStartupFailureTexts windowsStartupFailureTexts(const i18n::AppLocalizations& texts,
                                                      const std::string& supportAddress);

// A question: its title, text, the answer that declines and the one that confirms.
struct WindowsStartupQuestionTexts {
  std::string title, text, decline, confirm;
};
WindowsStartupQuestionTexts confirmStartupSignInAgainTexts(const i18n::AppLocalizations& texts);
WindowsStartupQuestionTexts askToSendStartupReportTexts(const i18n::AppLocalizations& texts);

struct WindowsStartupOutcomeTexts {
  std::string title, text, close;
};
WindowsStartupOutcomeTexts startupReportOutcomeTexts(const i18n::AppLocalizations& texts,
                                                     const WindowsStartupReportOutcome& outcome);

struct WindowsStartupReopenTexts {
  std::string headline, body, closeApp;
};
WindowsStartupReopenTexts windowsStartupReopenTexts(const i18n::AppLocalizations& texts);

enum class WindowsStartupFailureText { signInAgainFailed, reportFailed };

class WindowsStartupFailureView {
 public:
  // The dialogs the view opens; each answers when the venue closes it.
  struct Dialogs {
    std::function<async::Future<bool>()> askToSendStartupReport;
    std::function<async::Future<bool>()> confirmStartupSignInAgain;
    std::function<async::Future<void>(const WindowsStartupReportOutcome&)> showStartupReportOutcome;
  };

  // `changed` runs after busy or the failure text changed.
  WindowsStartupFailureView(WindowsStartupFailureScreen screen, Dialogs dialogs, std::function<void()> changed);
  ~WindowsStartupFailureView();
  WindowsStartupFailureView(const WindowsStartupFailureView&) = delete;
  WindowsStartupFailureView& operator=(const WindowsStartupFailureView&) = delete;

  // After the view's first frame: asks for the report when it is offered.
  void firstFrame();
  void pressTryAgain();
  void pressSignInAgain();
  // The view is no longer shown: nothing of it changes any more.
  void hide();

  bool busy() const { return busy_; }
  bool buttonsEnabled() const { return !busy_; }
  const std::optional<WindowsStartupFailureText>& failureText() const { return failureText_; }
  const WindowsStartupFailureScreen& screen() const { return screen_; }

 private:
  async::Future<void> askForReport();
  async::Future<void> confirmSignInAgain();
  // Busy while the action runs; its failure shows `failureText`.
  async::Future<bool> runBusy(std::function<async::Future<void>()> action, WindowsStartupFailureText failureText);
  bool shown() const { return *shown_; }

  WindowsStartupFailureScreen screen_;
  Dialogs dialogs_;
  std::function<void()> changed_;
  bool framed_ = false;
  bool busy_ = false;
  std::optional<WindowsStartupFailureText> failureText_;
  std::shared_ptr<bool> shown_ = std::make_shared<bool>(true);
};

}  // namespace yosk::playback_host
