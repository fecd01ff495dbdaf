// The start-up screens drawn offscreen through the root that the launch
// uses: the failure screen with its report question after the first frame,
// busy while the report is sent, the outcome; sign in again to the reopen
// screen. Screenshots land in <build>/screenshots/startup-*.png.
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"
#include "core/widgets/testing/screenshot.h"
#include "features/playback_host/presentation/startup/windows_startup_models.h"

namespace yosk::playback_host {
namespace {

using widgets::testing::waitUntil;

// Hands hand-made screens to a real `WindowsStartupRoot` and clicks on the QML items it draws. No
// recovery takes part: the screen's actions only count calls, return the test's promise or show
// the reopen screen. Drawing takes its own time, so the tests poll with `waitUntil` before they
// check or click.
class WindowsStartupScreensUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }

  WindowsStartupScreensUi() {
    widgets::installYoskQml(engine);
    window.resize(size);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    root = std::make_unique<WindowsStartupRoot>(engine, window);
  }
  // The root goes first, while the promise and the counters that its screen's callbacks use still
  // exist. Left to member order, those would be destroyed before it.
  ~WindowsStartupScreensUi() override { root.reset(); }

  WindowsStartupFailureScreen failureScreen(const char* language, bool offerReport) {
    return WindowsStartupFailureScreen{
        .language = {language},
        .supportAddress = "support@yosk.example",
        .tryAgain = [this] { ++tries; },
        .signInAgain =
            [this] {
              ++wipes;
              async::QtEventLoop::dispatch([this] {
                // Plays the recovery's part after a confirmed sign in. Its language is fixed to
                // English, whatever language the failure screen had.
                root->show(WindowsStartupReopenScreen{.language = {"en"}, .exitApp = [this] { ++exits; }});
              });
              return async::Future<void>::value();
            },
        .sendReport = [this] { return sending.future(); },
        .offerReport = offerReport,
    };
  }

  // Looked up anew on each call, so a poll can begin before the item exists and go on through a
  // change of screen.
  QQuickItem* item(const QString& name) { return widgets::testing::findItem(window.contentItem(), name); }
  QString text(const QString& name) {
    auto* i = item(name);
    // A missing item gives a text that names it, so a comparison fails with a useful message
    // instead of following a null pointer.
    return i ? i->property("text").toString() : QString("<missing " + name + ">");
  }
  bool shown(const QString& name) {
    auto* i = item(name);
    return i && i->isVisible();
  }
  // A dialog's buttons once its opening transition has laid them out.
  bool dialogShown(const QString& name) {
    if (!waitUntil([&] { return shown(name); })) return false;
    QTest::qWait(400);
    return true;
  }
  void click(const QString& name) {
    auto* i = item(name);
    // `ASSERT_NE` returns from this helper only; the test itself goes on after it.
    ASSERT_NE(i, nullptr) << name.toStdString();
    widgets::testing::clickCentre(&window, i);
  }

  const QSize size{720, 560};
  async::QtEventLoop loop;
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<WindowsStartupRoot> root;
  // Stays open until a test completes it, which keeps the failure screen busy for as long as the
  // checks need.
  async::Promise<WindowsStartupReportOutcome> sending;
  int tries = 0;
  int wipes = 0;
  int exits = 0;
};

TEST_F(WindowsStartupScreensUi, TheFirstFailureOffersTheReportAndShowsWhereItWasSaved) {
  async::QtEventLoop::dispatch([&] { ASSERT_TRUE(root->show(failureScreen("en", true))); });
  ASSERT_TRUE(dialogShown("startupDialogConfirm")) << "asked after the first frame";
  EXPECT_EQ(text("startupHeadline"), "YOSK ZUV could not start");
  EXPECT_EQ(text("startupDialogTitle"), "Send an error report to YOSK?");
  EXPECT_EQ(text("startupDialogDecline"), "Don't send");
  EXPECT_EQ(text("startupSupportLine"), "YOSK support: support@yosk.example");
  widgets::testing::saveScreenshot(window, size, "startup-failure-report-question", "en", 8);

  click("startupDialogConfirm");
  ASSERT_TRUE(waitUntil([&] { return shown("startupBusy"); }));
  EXPECT_FALSE(item("startupTryAgain")->isEnabled());
  EXPECT_FALSE(item("startupSignInAgain")->isEnabled());
  async::QtEventLoop::dispatch(
      [&] { sending.complete(WindowsStartupReportSaved{"/home/venue/Desktop/YOSK-ZUV-startup-report-1.zip"}); });
  // The question and the outcome use the same item names, so the title is what tells that the
  // second dialog has replaced the first.
  ASSERT_TRUE(waitUntil([&] { return text("startupDialogTitle") == "The error report was not sent yet"; }));
  EXPECT_EQ(text("startupDialogText"),
            "The report was saved to:\n/home/venue/Desktop/YOSK-ZUV-startup-report-1.zip\n\nYou can send this file "
            "to YOSK support.");
  EXPECT_TRUE(item("startupTryAgain")->isEnabled());
  ASSERT_TRUE(dialogShown("startupDialogConfirm"));
  click("startupDialogConfirm");
  // The next click aims at the screen beneath the dialog, so the dialog has to be gone first.
  ASSERT_TRUE(waitUntil([&] { return root->failureModel()->dialog().isEmpty(); }));

  click("startupTryAgain");
  ASSERT_TRUE(waitUntil([&] { return tries == 1; }));
}

TEST_F(WindowsStartupScreensUi, SignInAgainInVietnameseAsksThenShowsTheReopenScreen) {
  async::QtEventLoop::dispatch([&] { ASSERT_TRUE(root->show(failureScreen("vi", false))); });
  ASSERT_TRUE(waitUntil([&] { return text("startupHeadline") == "YOSK ZUV chưa khởi động được"; }));
  // Nothing can be polled for when a dialog should stay away, so this leaves it time to appear
  // before the check.
  QTest::qWait(50);
  EXPECT_FALSE(shown("startupDialogConfirm")) << "a later failure offers no report";
  EXPECT_EQ(text("startupTryAgain"), "Thử lại");
  widgets::testing::saveScreenshot(window, size, "startup-failure", "vi", 8);

  click("startupSignInAgain");
  ASSERT_TRUE(dialogShown("startupDialogDecline"));
  EXPECT_EQ(text("startupDialogConfirm"), "Xoá và đăng nhập lại");
  click("startupDialogDecline");
  ASSERT_TRUE(waitUntil([&] { return root->failureModel()->dialog().isEmpty(); }));
  // Declining closes the dialog without calling the screen's `signInAgain`; only the confirmed
  // round below adds to the count.
  EXPECT_EQ(wipes, 0);

  click("startupSignInAgain");
  ASSERT_TRUE(dialogShown("startupDialogConfirm"));
  click("startupDialogConfirm");
  ASSERT_TRUE(waitUntil([&] { return root->reopenModel() != nullptr; }));
  EXPECT_EQ(wipes, 1);
  // The model can exist before its items are visible, so the button is waited for separately.
  ASSERT_TRUE(waitUntil([&] { return shown("startupCloseApp"); }));
  // English after a Vietnamese failure screen, because the reopen screen in this fixture carries
  // its own language.
  EXPECT_EQ(text("startupHeadline"), "Open YOSK ZUV again");
  widgets::testing::saveScreenshot(window, size, "startup-reopen", "en", 8);
  click("startupCloseApp");
  ASSERT_TRUE(waitUntil([&] { return exits == 1; }));
}

}  // namespace
}  // namespace yosk::playback_host
