/*
 * Picks the texts of the start-up screens from the localizations and runs the failure view's
 * actions. Presses and the first frame start detached coroutines, which open a dialog, wait for
 * its answer and then run the chosen action as busy work. Because the view may be destroyed during
 * a wait, each coroutine takes its own copy of the shared shown flag first and tests that copy
 * before touching a member again. The flag only ever goes from true to false.
 */
#include "features/playback_host/presentation/startup/windows_startup_failure_view.h"

#include <utility>

#include "core/async/attempt.h"

namespace yosk::playback_host {

WindowsStartupFailureTexts windowsStartupFailureTexts(const i18n::AppLocalizations& texts,
                                                      const std::string& supportAddress) {
  return {
      .headline = texts.text("startupFailureHeadline"),
      .body = texts.text("startupFailureBody"),
      .tryAgain = texts.text("startupTryAgain"),
      .signInAgain = texts.text("startupSignInAgain"),
      .supportLine = texts.format("startupSupportLine", {{"address", supportAddress}}),
      .signInAgainFailed = texts.text("startupSignInAgainFailed"),
      .reportFailed = texts.text("startupReportFailed"),
  };
}

WindowsStartupQuestionTexts confirmStartupSignInAgainTexts(const i18n::AppLocalizations& texts) {
  // Filled by position: title, text, declining answer, confirming answer. Swapping the last two
  // would put the wrong label on each button.
  return {texts.text("startupSignInAgainTitle"), texts.text("startupSignInAgainText"),
          texts.text("startupSignInAgainCancel"), texts.text("startupSignInAgainConfirm")};
}

WindowsStartupQuestionTexts askToSendStartupReportTexts(const i18n::AppLocalizations& texts) {
  return {texts.text("startupSendReportTitle"), texts.text("startupSendReportText"),
          texts.text("startupSendReportDecline"), texts.text("startupSendReportConfirm")};
}

WindowsStartupOutcomeTexts startupReportOutcomeTexts(const i18n::AppLocalizations& texts,
                                                     const WindowsStartupReportOutcome& outcome) {
  // Only a saved report names a path; whatever else the outcome holds gets the "sent" texts, so a
  // further kind of outcome needs its own branch here.
  if (const auto* saved = std::get_if<WindowsStartupReportSaved>(&outcome)) {
    return {texts.text("startupReportSavedTitle"),
            texts.format("startupReportSavedText", {{"path", saved->file.string()}}), texts.text("startupReportClose")};
  }
  return {texts.text("startupReportSentTitle"), texts.text("startupReportSentText"), texts.text("startupReportClose")};
}

WindowsStartupReopenTexts windowsStartupReopenTexts(const i18n::AppLocalizations& texts) {
  return {texts.text("startupReopenHeadline"), texts.text("startupReopenBody"), texts.text("startupCloseApp")};
}

WindowsStartupFailureView::WindowsStartupFailureView(WindowsStartupFailureScreen screen, Dialogs dialogs,
                                                     std::function<void()> changed)
    : screen_(std::move(screen)), dialogs_(std::move(dialogs)), changed_(std::move(changed)) {}

WindowsStartupFailureView::~WindowsStartupFailureView() { hide(); }

void WindowsStartupFailureView::hide() { *shown_ = false; }

void WindowsStartupFailureView::firstFrame() {
  // Asks at most once, however many frames are reported, and not at all once hidden.
  if (framed_ || !shown()) return;
  framed_ = true;
  if (screen_.offerReport) async::detach(askForReport());
}

void WindowsStartupFailureView::pressTryAgain() {
  if (shown() && screen_.tryAgain) screen_.tryAgain();
}

void WindowsStartupFailureView::pressSignInAgain() {
  // busy_ is set only after the question is confirmed, so a press while the question is still open
  // asks again.
  if (!shown() || busy_) return;
  async::detach(confirmSignInAgain());
}

async::Future<void> WindowsStartupFailureView::askForReport() {
  auto shown = shown_;
  auto asking = dialogs_.askToSendStartupReport();
  const bool send = co_await asking;
  if (!send || !*shown) co_return;
  // runBusy takes an action without a result, so the outcome travels through this slot, shared by
  // the callback and this coroutine. It stays empty when sending fails; then no outcome dialog
  // opens and the failure text alone tells of it.
  auto outcome = std::make_shared<std::optional<WindowsStartupReportOutcome>>();
  // Copied out of screen_ so that the action does not need the view.
  auto sendReport = screen_.sendReport;
  auto sending = runBusy(
      [sendReport, outcome] { return sendReport().then([outcome](const WindowsStartupReportOutcome& o) { *outcome = o; }); },
      WindowsStartupFailureText::reportFailed);
  co_await sending;
  if (!*shown || !*outcome) co_return;
  auto showing = dialogs_.showStartupReportOutcome(**outcome);
  co_await showing;
}

async::Future<void> WindowsStartupFailureView::confirmSignInAgain() {
  auto shown = shown_;
  auto confirming = dialogs_.confirmStartupSignInAgain();
  const bool confirmed = co_await confirming;
  if (!confirmed || !*shown) co_return;
  auto running = runBusy(screen_.signInAgain, WindowsStartupFailureText::signInAgainFailed);
  co_await running;
}

// Gives true only when the action succeeded and the view is still shown. The earlier failure text
// is cleared before the action starts, so a retry does not show the old error.
async::Future<bool> WindowsStartupFailureView::runBusy(std::function<async::Future<void>()> action,
                                                       WindowsStartupFailureText failureText) {
  auto shown = shown_;
  busy_ = true;
  failureText_.reset();
  changed_();
  // The reference capture holds because action is a by-value parameter and lives in the coroutine
  // frame across the wait.
  auto running = async::attempt([&] { return action(); });
  auto outcome = co_await running;
  if (!*shown) co_return false;
  // The failure text and busy_ are both settled before changed_ runs, so a listener reads them as
  // a matching pair.
  if (outcome.failed()) failureText_ = failureText;
  busy_ = false;
  changed_();
  co_return !outcome.failed();
}

}  // namespace yosk::playback_host
