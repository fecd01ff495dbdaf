/*
 * Drives the recovery on a manual event loop, with fakes for the wipe, the upload and the export,
 * and with a real failure view mounted by `replaceUi`. A test sets how many attempts fail and
 * queues the answers to the dialogs, then presses buttons on the view and runs the loop until
 * idle. Nothing asynchronous is expected to have settled before that run. What happened is read
 * back from the recorded root views, dialogs, outcomes, exits and log lines. The last two tests
 * need no recovery: one works on a view alone, the other on the localized texts.
 */
#include "features/playback_host/presentation/startup/windows_startup_recovery.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "core/async/manual_event_loop.h"
#include "core/logging/app_logger.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/utils/errors.h"
#include "features/playback_host/presentation/startup/windows_startup_failure_view.h"

namespace yosk::playback_host {
namespace {

using async::Future;
using async::Promise;

// Counts the requests even when they fail. Both kinds of answer are futures that are already
// complete, so the recovery goes on as soon as the loop runs.
class FakeWipe final : public WindowsAppDataWipe {
 public:
  Future<void> request() override {
    ++requests;
    return fails ? Future<void>::error(std::runtime_error("read-only folder")) : Future<void>::value();
  }
  Future<WindowsAppDataWipeOutcome> runIfRequested() override {
    return Future<WindowsAppDataWipeOutcome>::value(WindowsAppDataWipeNotRequested{});
  }
  Future<void> discardWipedCopies() override { return Future<void>::value(); }
  int requests = 0;
  bool fails = false;
};

class FakeUpload final : public WindowsStartupReportUpload {
 public:
  Future<WindowsStartupReportUploadResult> upload(const WindowsStartupFailure&) override {
    ++uploads;
    // Not sent is an ordinary result here, not an error: it is what leads the recovery to the
    // export.
    if (sent) return Future<WindowsStartupReportUploadResult>::value(UploadedStartupReport{"bundle-1"});
    return Future<WindowsStartupReportUploadResult>::value(StartupReportNotSent{});
  }
  int uploads = 0;
  bool sent = true;
};

class FakeExport final : public WindowsStartupReportExport {
 public:
  Future<std::filesystem::path> exportReport(const WindowsStartupFailure&) override {
    // The export is the last resort for a report, so this error travels through `sendReport` to
    // the view.
    if (fails) return Future<std::filesystem::path>::error(WindowsStartupReportException());
    return Future<std::filesystem::path>::value(std::filesystem::path("/home/venue/Desktop/YOSK-ZUV-startup-report-1.zip"));
  }
  bool fails = false;
};

// The recovery with its failure view mounted the way the Qt layer mounts it:
// every dialog answers from a queue the test fills.
class WindowsStartupRecoveryTest : public ::testing::Test {
 protected:
  // The logger is installed for the whole process, so the destructor takes it out again. The body
  // runs after the members are built, which is why `log` is already there to be added as a sink.
  WindowsStartupRecoveryTest() {
    auto logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
    logger->addSink(log);
    logging::AppLogger::install(logger);
  }
  ~WindowsStartupRecoveryTest() override {
    // A way out still open ends with the recovery; its wait finishes here.
    recovery.reset();
    // Runs while the logger and the fixture's members still exist, as the coroutine that wakes up
    // may use them.
    loop.runUntilIdle();
    logging::AppLogger::uninstall();
  }

  // Declared first, so it is built before and destroyed after the members that work on it.
  async::ManualEventLoop loop;
  std::shared_ptr<logging::testing::RecordingLogSink> log = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<FakeWipe> wipe = std::make_shared<FakeWipe>();
  std::shared_ptr<FakeUpload> upload = std::make_shared<FakeUpload>();
  std::shared_ptr<FakeExport> exporter = std::make_shared<FakeExport>();
  std::vector<std::string> shown;  // the root views in order
  std::vector<std::string> dialogs;
  // One entry is used up by each question, whichever dialog asks it, so the order in a test must
  // follow the order of the dialogs.
  std::deque<bool> answers;  // the venue's answers to the questions, in order
  std::vector<WindowsStartupReportOutcome> outcomes;
  std::unique_ptr<WindowsStartupFailureView> view;
  std::optional<WindowsStartupReopenScreen> reopen;
  std::vector<int> exits;
  int attempts = 0;
  int failingAttempts = 0;  // the first n attempts fail

  // Optional so that the destructor can end the recovery before the loop's last run. It stands
  // after the fakes because its initializer copies their pointers.
  std::optional<WindowsStartupRecovery> recovery{WindowsStartupRecovery::Collaborators{
      .wipe = wipe,
      .exporter = exporter,
      .upload = upload,
      .savedLanguage = i18n::AppLocale{"vi"},
      .supportAddress = "support@yosk.example",
      .replaceUi = [this](WindowsStartupRootView root) { mount(std::move(root)); },
      .exitProcess = [this](int code) { exits.push_back(code); },
  }};

  Future<bool> answer(const std::string& dialog) {
    dialogs.push_back(dialog);
    // An empty queue means "no": a dialog the test did not expect sends nothing and wipes nothing,
    // but still shows up in `dialogs`.
    if (answers.empty()) return Future<bool>::value(false);
    const bool a = answers.front();
    answers.pop_front();
    return Future<bool>::value(a);
  }

  void mount(WindowsStartupRootView root) {
    // Hidden before it is destroyed, so that work still under way in the old view opens no more
    // dialogs.
    if (view) view->hide();
    view.reset();
    if (std::holds_alternative<WindowsStartupScreen>(root)) {
      shown.push_back("startup");
    } else if (auto* reopenScreen = std::get_if<WindowsStartupReopenScreen>(&root)) {
      shown.push_back("reopen");
      // A copy, so the test can press the close button after `root` has gone.
      reopen = *reopenScreen;
    } else {
      shown.push_back("failure");
      view = std::make_unique<WindowsStartupFailureView>(
          std::get<WindowsStartupFailureScreen>(std::move(root)),
          WindowsStartupFailureView::Dialogs{
              .askToSendStartupReport = [this] { return answer("send report?"); },
              .confirmStartupSignInAgain = [this] { return answer("sign in again?"); },
              .showStartupReportOutcome =
                  [this](const WindowsStartupReportOutcome& outcome) {
                    outcomes.push_back(outcome);
                    return Future<void>::value();
                  },
          },
          [] {});
      // The screen's first frame.
      view->firstFrame();
    }
  }

  Future<void> attempt() {
    ++attempts;
    // Counted first, so with `failingAttempts` = 2 the calls numbered 1 and 2 fail and the third
    // succeeds.
    if (attempts <= failingAttempts) return Future<void>::error(StateError("account restore failed"));
    return Future<void>::value();
  }
  Future<void> run(std::exception_ptr initial = nullptr) {
    return recovery->run([this] { return attempt(); }, initial);
  }
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& s : log->summaries()) {
      // Keeps errors and warnings only. A summary starts with its level letter, and `rfind` with
      // position 0 matches at the very start, so an "E " further on in a message does not count.
      if (s.rfind("E ", 0) == 0 || s.rfind("W ", 0) == 0) out.push_back(s);
    }
    return out;
  }
};

// With no failure `run` never calls `replaceUi`, so not even the plain start-up screen is
// recorded.
TEST_F(WindowsStartupRecoveryTest, ASuccessfulFirstAttemptShowsNoFailure) {
  auto running = run();
  loop.runUntilIdle();
  EXPECT_TRUE(running.isCompleted());
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(attempts, 1);
}

TEST_F(WindowsStartupRecoveryTest, TryAgainRetriesUntilAnAttemptSucceedsAndOffersTheReportOnce) {
  // Attempt 1 runs at once, attempts 2 and 3 after a press each. Only the third succeeds.
  failingAttempts = 2;
  answers = {false};  // the report question: "Don't send"
  auto running = run();
  loop.runUntilIdle();
  EXPECT_EQ(shown, (std::vector<std::string>{"failure"}));
  EXPECT_EQ(dialogs, (std::vector<std::string>{"send report?"}));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->screen().language, i18n::AppLocale{"vi"});

  // Two quick presses start one attempt.
  view->pressTryAgain();
  // Without a guard the second press would complete the same promise twice. The counts below show
  // that it adds no attempt and no screen.
  view->pressTryAgain();
  loop.runUntilIdle();
  EXPECT_EQ(attempts, 2);
  // The "startup" in the middle is put up between the press and the second attempt; the second
  // "failure" comes from that attempt.
  EXPECT_EQ(shown, (std::vector<std::string>{"failure", "startup", "failure"}));
  EXPECT_EQ(dialogs, (std::vector<std::string>{"send report?"})) << "the second failure offers no report";
  EXPECT_FALSE(view->screen().offerReport);

  view->pressTryAgain();
  loop.runUntilIdle();
  EXPECT_TRUE(running.isCompleted());
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(shown.back(), "startup");
  // Not a start-up failure: logged as one of the launch.
  const auto logged = errors();
  // One line for each of the two failed attempts; the successful third one logs no error or
  // warning.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0],
            "E app.startup the Windows host could not start (hostLaunch) \u2014 offering an error report, retry "
            "and sign in again");
}

TEST_F(WindowsStartupRecoveryTest, AFailedIdentityIsShownBeforeAnyAttempt) {
  // Already a `WindowsStartupFailure`, so it is kept as it is and the log names its own step,
  // `hostIdentity`, instead of `hostLaunch`.
  auto running = run(std::make_exception_ptr(WindowsStartupFailure(
      WindowsStartupStep::hostIdentity, std::make_exception_ptr(StateError("sealed store unreadable")), "",
      loop.wallNow())));
  loop.runUntilIdle();
  // The initial failure parks `run` before it calls the attempt, so the first attempt waits for
  // "Try again".
  EXPECT_EQ(attempts, 0);
  EXPECT_EQ(shown, (std::vector<std::string>{"failure"}));
  EXPECT_NE(errors().at(0).find("(hostIdentity)"), std::string::npos);
  view->pressTryAgain();
  loop.runUntilIdle();
  EXPECT_TRUE(running.isCompleted());
}

// The report: sent, saved when not sent, or the report failure text.
TEST_F(WindowsStartupRecoveryTest, TheReportIsSentOrSavedOrShowsItsFailureText) {
  const struct {
    const char* name;
    bool sent;
    bool exportFails;
    std::optional<WindowsStartupReportOutcome> outcome;
  } cases[] = {
      {"sent", true, false, WindowsStartupReportSent{}},
      {"saved", false, false,
       WindowsStartupReportSaved{"/home/venue/Desktop/YOSK-ZUV-startup-report-1.zip"}},
      {"lost", false, true, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new recovery for each case, because one recovery offers its report only once and the view
    // asks its question only when there is an offer.
    WindowsStartupRecovery fresh{{
        .wipe = wipe,
        .exporter = exporter,
        .upload = upload,
        .savedLanguage = i18n::AppLocale{"en"},
        .supportAddress = "support@yosk.example",
        .replaceUi = [this](WindowsStartupRootView root) { mount(std::move(root)); },
        .exitProcess = [this](int code) { exits.push_back(code); },
    }};
    upload->sent = c.sent;
    exporter->fails = c.exportFails;
    outcomes.clear();
    answers = {true};
    // The count of attempts carries on over the cases, so this makes just the next one fail. In
    // the second case `attempts` is 2 and the limit becomes 3: attempt 3 fails and attempt 4,
    // after the press, succeeds.
    failingAttempts = attempts + 1;
    auto running = fresh.run([this] { return attempt(); }, nullptr);
    loop.runUntilIdle();
    ASSERT_TRUE(view) << c.name;
    EXPECT_FALSE(view->busy()) << c.name;
    if (c.outcome) {
      EXPECT_EQ(outcomes, (std::vector<WindowsStartupReportOutcome>{*c.outcome})) << c.name;
      EXPECT_FALSE(view->failureText()) << c.name;
    } else {
      // Upload and export have both failed, so there is no outcome to show and the text on the
      // screen takes its place.
      EXPECT_TRUE(outcomes.empty()) << c.name;
      EXPECT_EQ(view->failureText(), WindowsStartupFailureText::reportFailed) << c.name;
      EXPECT_TRUE(view->buttonsEnabled()) << "the screen stays usable";
    }
    // Ends the case's wait before `fresh` is destroyed. The start-up screen that follows also
    // clears `view`, so the next case cannot pass on an old one.
    view->pressTryAgain();
    loop.runUntilIdle();
    EXPECT_TRUE(running.isCompleted()) << c.name;
  }
}

TEST_F(WindowsStartupRecoveryTest, SignInAgainAsksFirstThenRecordsTheWipeAndShowsTheReopenScreen) {
  failingAttempts = 1;
  // The first answer belongs to the report question at the first frame, the second to the sign-in
  // question.
  answers = {false, false};  // no report; "Cancel"
  auto running = run();
  loop.runUntilIdle();
  view->pressSignInAgain();
  loop.runUntilIdle();
  EXPECT_EQ(dialogs.back(), "sign in again?");
  EXPECT_EQ(wipe->requests, 0) << "Cancel changes nothing";
  EXPECT_EQ(shown.back(), "failure");

  // The queue is empty by now. The report is not offered again on the same screen, so this answer
  // goes to the sign-in question.
  answers = {true};
  view->pressSignInAgain();
  loop.runUntilIdle();
  EXPECT_EQ(wipe->requests, 1);
  EXPECT_EQ(shown.back(), "reopen");
  // The reopen screen has no "Try again", so the promise stays open until the fixture destroys the
  // recovery.
  EXPECT_FALSE(running.isCompleted()) << "waits for the venue to close the app";
  EXPECT_EQ(errors().back(), "W app.startup the venue asked to sign in again \u2014 the next launch wipes the app data");
  ASSERT_TRUE(reopen);
  // The fake records the exit code instead of ending the process, which would take the test with
  // it.
  reopen->exitApp();
  EXPECT_EQ(exits, (std::vector<int>{0}));
}

TEST_F(WindowsStartupRecoveryTest, AFailedWipeRequestShowsTheSignInFailureTextAndTryAgainStillWorks) {
  failingAttempts = 1;
  wipe->fails = true;
  // Declines the report, then confirms signing in again, so that the failing request is really
  // reached.
  answers = {false, true};
  auto running = run();
  loop.runUntilIdle();
  view->pressSignInAgain();
  loop.runUntilIdle();
  EXPECT_EQ(view->failureText(), WindowsStartupFailureText::signInAgainFailed);
  EXPECT_FALSE(view->busy());
  // The error leaves `signInAgain` before it can replace the screen, so the same view is there to
  // show the text.
  EXPECT_EQ(shown.back(), "failure");
  EXPECT_EQ(errors().back(), "E app.startup could not ask the next launch to wipe the app data");
  view->pressTryAgain();
  loop.runUntilIdle();
  EXPECT_TRUE(running.isCompleted());
}

// The promise holds the report open, so the view can be observed in the middle of sending. The
// change callback should run once, when the view becomes busy.
TEST(WindowsStartupFailureViewTest, IsBusyWhileTheReportIsSentAndLeavesAHiddenViewAlone) {
  async::ManualEventLoop loop;
  Promise<WindowsStartupReportOutcome> sending;
  int changes = 0;
  int outcomesShown = 0;
  WindowsStartupFailureView view(
      WindowsStartupFailureScreen{.language = {"en"},
                                  .supportAddress = "support@yosk.example",
                                  .tryAgain = [] {},
                                  .signInAgain = [] { return Future<void>::value(); },
                                  .sendReport = [sending] { return sending.future(); },
                                  .offerReport = true},
      WindowsStartupFailureView::Dialogs{
          .askToSendStartupReport = [] { return Future<bool>::value(true); },
          .confirmStartupSignInAgain = [] { return Future<bool>::value(true); },
          .showStartupReportOutcome =
              [&](const WindowsStartupReportOutcome&) {
                ++outcomesShown;
                return Future<void>::value();
              },
      },
      [&] { ++changes; });
  loop.runUntilIdle();
  EXPECT_FALSE(view.busy()) << "asks only after the first frame";
  view.firstFrame();
  // A second frame must not ask again or report another change; the count below would show it.
  view.firstFrame();
  loop.runUntilIdle();
  EXPECT_TRUE(view.busy());
  EXPECT_FALSE(view.buttonsEnabled());
  EXPECT_EQ(changes, 1);
  // Hidden before the result arrives: when the promise completes, the view must neither open the
  // outcome dialog nor report that it is no longer busy.
  view.hide();
  sending.complete(WindowsStartupReportSent{});
  loop.runUntilIdle();
  EXPECT_EQ(outcomesShown, 0) << "a hidden view opens no dialog";
  EXPECT_EQ(changes, 1);
}

// Samples texts from the failure, report, sign-in and reopen screens in English or Vietnamese,
// including the places where an address or a path is filled in.
TEST(WindowsStartupTextsTest, EveryScreenHasItsTextsInBothLanguages) {
  const auto& en = i18n::lookupAppLocalizations({"en"});
  const auto& vi = i18n::lookupAppLocalizations({"vi"});
  EXPECT_EQ(windowsStartupFailureTexts(en, "help@yosk.example").supportLine, "YOSK support: help@yosk.example");
  EXPECT_EQ(windowsStartupFailureTexts(vi, "help@yosk.example").supportLine, "Hỗ trợ YOSK: help@yosk.example");
  EXPECT_EQ(windowsStartupFailureTexts(vi, "").headline, "YOSK ZUV chưa khởi động được");
  // The path stands on its own line between two sentences, so "/tmp/r.zip" must come out unchanged
  // with a blank line after it.
  EXPECT_EQ(startupReportOutcomeTexts(en, WindowsStartupReportSaved{"/tmp/r.zip"}).text,
            "The report was saved to:\n/tmp/r.zip\n\nYou can send this file to YOSK support.");
  EXPECT_EQ(startupReportOutcomeTexts(vi, WindowsStartupReportSent{}).title, "Đã gửi báo cáo lỗi");
  EXPECT_EQ(confirmStartupSignInAgainTexts(en).confirm, "Remove and sign in again");
  EXPECT_EQ(askToSendStartupReportTexts(vi).decline, "Không gửi");
  EXPECT_EQ(windowsStartupReopenTexts(en).closeApp, "Close the app");
}

}  // namespace
}  // namespace yosk::playback_host
