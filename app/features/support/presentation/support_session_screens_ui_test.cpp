// The support screens drawn offscreen over the real controller (its service
// a fake gateway): the request dialog, the venue's answer through the view
// model, then the banner with its countdown and the settings card of the
// active session; screenshots in both languages land in
// <build>/screenshots/support-*.png.
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "core/async/qt_event_loop.h"
#include "core/logging/logging_providers.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"
#include "core/widgets/testing/screenshot.h"
#include "features/support/application/support_providers.h"
#include "features/support/presentation/support_session_model.h"
#include "features/support/testing/fake_support_session_gateway.h"
#include "features/support/testing/support_test_values.h"

namespace yosk::support {
namespace {

namespace v1 = music::v1;
using widgets::testing::waitUntil;
using Phase = SupportSessionPhase;

// Lets activation succeed immediately with finished futures, so the tests can reach the active
// phase without a real activation.
class AllowingActivation final : public SupportSessionActivation {
 public:
  async::Future<bool> capture(const SupportSession&) override { return async::Future<bool>::value(true); }
  async::Future<void> rollback(const SupportSession&) override { return async::Future<void>::value(); }
};

// Wires the real controller and model to a fake gateway. The constructor prepares the services;
// the engine setup, model and window wait for open(), which a test calls first.
class SupportSessionScreensUi : public ::testing::Test {
 protected:
  // The Qt application has to exist before any fixture builds its QML engine.
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }

  SupportSessionScreensUi() {
    controller = std::make_shared<SupportSessionController>(gateway, clock, "me", std::make_shared<AllowingActivation>(),
                                                            nullptr);
    // Overrides the three providers the model reads: controller, clock and logger. The clock is
    // the same object the controller got, so both work from one service time.
    container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        supportSessionControllerProvider.overrideWithValue(controller),
        supportServerClockProvider.overrideWithValue(clock),
        logging::deviceRuntimeLoggerProvider.overrideWithValue(logger->scoped(logging::singleDeviceProcessProvenance())),
    });
  }
  ~SupportSessionScreensUi() override {
    // The window goes first because its QML items are bound to the model; deleting the model
    // earlier would leave bindings without their source.
    window.reset();
    model.reset();
    // The localizations object is shared by the whole process, so a test that stopped while in
    // Vietnamese must not affect the next one.
    widgets::qmlLocalizations().setLocale({"en"});
  }

  // A fatal assertion in here returns from this helper only, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void open(QSize size) {
    // Must precede loading the QML below, which imports Yosk.Support.
    installSupportQml(engine);
    widgets::qmlLocalizations().setLocale({"en"});
    model = std::make_unique<SupportSessionModel>(*container, widgets::qmlLocalizations());
    // Puts banner and card in one layout with the dialog beside them, all bound to the same model,
    // so a single window shows every state in turn.
    const char* qml = R"(
      import QtQuick
      import QtQuick.Layouts
      import Yosk.Support
      Window {
        id: win
        required property var model
        visible: true
        color: "#0B1018"
        ColumnLayout {
          anchors.fill: parent
          spacing: 16
          SupportSessionBanner { Layout.fillWidth: true; model: win.model }
          SupportSessionSettingsCard { Layout.fillWidth: true; Layout.margins: 16; model: win.model }
          Item { Layout.fillHeight: true }
        }
        SupportSessionRequestDialog { model: win.model }
      }
    )";
    window.reset(widgets::testing::openTestWindow(engine, qml, QUrl("qrc:/test/SupportScreensTest.qml"), "model",
                                                  model.get(), size));
    ASSERT_TRUE(window);
  }
  QQuickItem* item(const QString& name) { return widgets::testing::findItem(window->contentItem(), name); }
  // Returns a marker with the object name for a missing item, so a failed comparison says what was
  // not found instead of crashing on a null pointer.
  QString text(const QString& name) {
    auto* i = item(name);
    return i ? i->property("text").toString() : QString("<missing " + name + ">");
  }
  // Keeps the event loop turning until the future completes; false means that the wait ran out.
  // The result itself is not inspected.
  bool run(async::Future<void> f) {
    bool done = false;
    f.onComplete([&](const auto&) { done = true; });
    return waitUntil([&] { return done; });
  }

  // Declared first and therefore destroyed last, after the objects that may still use the loop.
  async::QtEventLoop loop;
  std::shared_ptr<logging::AppLogger> logger =
      std::make_shared<logging::AppLogger>(logging::singleDeviceProcessProvenance());
  // Plays the service: tests put sessions into records and read back what was sent from responds
  // and ends.
  std::shared_ptr<testing::FakeSupportSessionGateway> gateway = std::make_shared<testing::FakeSupportSessionGateway>();
  std::shared_ptr<SupportServerClock> clock = std::make_shared<SupportServerClock>();
  std::shared_ptr<SupportSessionController> controller;
  std::unique_ptr<di::ProviderContainer> container;
  QQmlEngine engine;
  std::unique_ptr<SupportSessionModel> model;
  std::unique_ptr<QQuickWindow> window;
};

// Walks one session through its life: pending, approved, active and ended. Each part starts from
// the phase the part before it reached.
TEST_F(SupportSessionScreensUi, RequestAnsweredThroughTheDialogThenTheBannerCountsDown) {
  const QSize size(720, 760);
  ASSERT_NO_FATAL_FAILURE(open(size));
  const auto local = testing::wallInstant();
  // The gate needs a known service time before it opens. Both arguments are the same instant, so
  // expiry times built from wallInstant() fit the service time.
  clock->observe(local, local);
  auto record = testing::sessionRecord("s1", Phase::pending, local + std::chrono::minutes(10),
                                       {SupportSessionScope::playbackControl, SupportSessionScope::liveLogs});
  record.note = "Music stops after a few tracks";
  // The record is stored before the command is handled, because the command carries the session's
  // id and not its contents.
  gateway->records["s1"] = record;
  ASSERT_TRUE(run(controller->handleGatewayCommand(
      testing::supportCommand(v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION, "s1", "c1"))));
  // Waits for the dialog's button as well as the flag, since the checks and the click below need
  // the item itself.
  ASSERT_TRUE(waitUntil([&] { return model->requestOpen() && item("supportRequestAllow"); }));
  EXPECT_EQ(text("supportRequestTitle"), "Yosk support wants temporary access");
  EXPECT_EQ(text("supportRequestReason"), "Playback — Music stops after a few tracks");
  EXPECT_EQ(text("supportRequestDuration"), "30m");
  EXPECT_FALSE(item("supportBanner")->isVisible());
  EXPECT_EQ(text("supportCardTitle"), "Pending support request");
  widgets::testing::saveScreenshot(*window, size, "support-request", "en", 8);
  widgets::qmlLocalizations().setLocale({"vi"});
  // Read right after setLocale() with no wait: the model refreshes directly on localeChanged, not
  // on the next tick.
  EXPECT_EQ(text("supportRequestTitle"), "Bộ phận hỗ trợ Yosk muốn truy cập tạm thời");
  EXPECT_EQ(text("supportRequestAllow"), "Cho phép");
  widgets::testing::saveScreenshot(*window, size, "support-request", "vi", 8);
  widgets::qmlLocalizations().setLocale({"en"});

  // Clicks the real button, so the path from QML through allow() and the gate to the controller is
  // covered.
  widgets::testing::clickCentre(window.get(), item("supportRequestAllow"));
  // Both conditions are needed: the sent answer is read from responds[0] below, and the activation
  // that follows expects an approved session.
  ASSERT_TRUE(waitUntil([&] { return !gateway->responds.empty() && controller->state().phase == Phase::approved; }));
  EXPECT_TRUE(gateway->responds[0].approve);
  EXPECT_EQ(gateway->responds[0].scopes, record.requestedScopes);
  ASSERT_TRUE(waitUntil([&] { return !model->requestOpen(); }));

  // The service's record gets a new expiry for the active session. The 30 s on top of 29 min leave
  // a margin, so the text still starts with "29:" if the next steps take a while.
  gateway->records["s1"].expiresAt = testing::wallInstant() + std::chrono::minutes(29) + std::chrono::seconds(30);
  ASSERT_TRUE(run(controller->handleGatewayCommand(
      testing::supportCommand(v1::COMMAND_TYPE_SUPPORT_SESSION_ACTIVATED, "s1", "c2"))));
  ASSERT_TRUE(waitUntil([&] { return model->bannerVisible(); }));
  EXPECT_EQ(text("supportBannerAccess"), "Access: Playback control, Temporary technical logs");
  const auto first = text("supportBannerRemaining");
  EXPECT_TRUE(first.startsWith("Time remaining: 29:")) << first.toStdString();
  // The timer fires once a second, so 3000 ms gives it several chances to change the text.
  ASSERT_TRUE(waitUntil([&] { return text("supportBannerRemaining") != first; }, 3000)) << "the countdown did not tick";
  EXPECT_EQ(text("supportCardTitle"), "Current support session");
  EXPECT_TRUE(item("supportCardEnd")->isVisible());
  widgets::testing::saveScreenshot(*window, size, "support-session", "en", 8);
  widgets::qmlLocalizations().setLocale({"vi"});
  EXPECT_EQ(text("supportCardTitle"), "Phiên hỗ trợ hiện tại");
  EXPECT_TRUE(text("supportBannerRemaining").startsWith("Thời gian còn lại: "));
  widgets::testing::saveScreenshot(*window, size, "support-session", "vi", 8);
  widgets::qmlLocalizations().setLocale({"en"});

  // Ends the session from the banner's button; the card's button calls for the same reason and is
  // only checked for visibility above.
  widgets::testing::clickCentre(window.get(), item("supportBannerEnd"));
  ASSERT_TRUE(waitUntil([&] { return controller->state().phase == Phase::ended; }));
  ASSERT_TRUE(waitUntil([&] { return !model->bannerVisible(); }));
  EXPECT_EQ(text("supportCardTitle"), "Recent support session");
  EXPECT_EQ(text("supportCardEnded"), "This session has ended.");
  // The phase can read ended before the gateway has been told, so the request gets its own wait.
  ASSERT_TRUE(waitUntil([&] { return !gateway->ends.empty(); }));
  EXPECT_EQ(gateway->ends[0].first, SupportSessionEndReason::normal);
}

// Nothing but time passes here: no new command arrives, so the countdown timer has to close the
// dialog.
TEST_F(SupportSessionScreensUi, ARequestThatExpiresWhileShownClosesWithoutAnAnswer) {
  ASSERT_NO_FATAL_FAILURE(open(QSize(640, 600)));
  const auto local = testing::wallInstant();
  clock->observe(local, local);
  // Long enough to see the dialog open, short enough to keep the test quick.
  gateway->records["s1"] = testing::sessionRecord("s1", Phase::pending, local + std::chrono::milliseconds(1500));
  ASSERT_TRUE(run(controller->handleGatewayCommand(
      testing::supportCommand(v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION, "s1", "c1"))));
  ASSERT_TRUE(waitUntil([&] { return model->requestOpen(); }));
  // The request expires after 1.5 s and the next one-second tick notices it, so about 2.5 s at
  // worst, well within the 4 s limit.
  ASSERT_TRUE(waitUntil([&] { return !model->requestOpen(); }, 4000));
  // Calls the model directly, like a tap that arrives just after the dialog has closed; the gate
  // has no open request and drops it.
  model->allow();
  // Gives dispatched work time to run; without the wait, an empty list would prove nothing.
  QTest::qWait(100);
  EXPECT_TRUE(gateway->responds.empty()) << "no answer for a request that expired";
}

}  // namespace
}  // namespace yosk::support
