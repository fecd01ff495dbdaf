// The diagnostics screens drawn offscreen over the real request and upload
// controllers (the health run behind them a scripted port): support's
// request through the gate, then the settings card with the venue's own
// dialog; screenshots in both languages land in
// <build>/screenshots/diagnostics-*.png.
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
#include "features/reporting/presentation/diagnostics_model.h"
#include "features/settings/application/telemetry_consent_providers.h"

namespace yosk::reporting {
namespace {

using widgets::testing::waitUntil;

// Answers every run as scripted and records the requests.
class ScriptedRunPort final : public DiagnosticsRunPort {
 public:
  // Every run gets the future of the same promise, so it stays unfinished until the test completes
  // pending. That holds the card in its sending state long enough to be checked.
  async::Future<DiagnosticsRunOutcome> requestRun(DiagnosticsTrigger trigger, std::optional<std::string> note) override {
    requests.emplace_back(trigger, note);
    return pending.future();
  }
  bool wasDelivered(const std::string&) const override { return false; }
  async::Stream<std::string> deliveredRunIds() override { return delivered.stream(); }

  std::vector<std::pair<DiagnosticsTrigger, std::optional<std::string>>> requests;
  async::Promise<DiagnosticsRunOutcome> pending;
  async::StreamController<std::string> delivered = async::StreamController<std::string>::broadcast(true);
};

// Puts the real model and QML over a container in which the run port, telemetry auto-ship, device
// provenance and logger are overridden. Tests act by clicking items found by name or by
// dispatching controller calls, then wait for the screen, the model or the port to show the
// effect.
class DiagnosticsScreensUi : public ::testing::Test {
 protected:
  // Runs before the first fixture is constructed, so the GUI application is set up before the
  // QQmlEngine member is created.
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }

  DiagnosticsScreensUi() {
    const auto provenance = logging::LogProvenance::device("host-1", "dev-1");
    // Built in the constructor body, when port and logger already have their values from the
    // member initialisers. The auto-ship override reads autoShip when the provider is evaluated,
    // while the other overrides are fixed here.
    container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        diagnosticsRunPortProvider.overrideWithValue(std::static_pointer_cast<DiagnosticsRunPort>(port)),
        settings::telemetryAutoShipProvider.overrideWith([this](di::Ref) { return autoShip; }),
        logging::telemetryDeviceProvenanceProvider.overrideWithValue(provenance),
        logging::deviceRuntimeLoggerProvider.overrideWithValue(logger->scoped(provenance)),
    });
  }
  ~DiagnosticsScreensUi() override {
    // The window goes first because its QML is bound to the model. Both must be gone before the
    // locale is set back, or the change would still refresh the model.
    window.reset();
    model.reset();
    // The localizations object is shared by the tests, so a test that ended in Vietnamese must not
    // pass that on to the next.
    widgets::qmlLocalizations().setLocale({"en"});
  }

  // Builds the model and shows the window. It is separate from the constructor so that a test can
  // change state or queue a remote request beforehand.
  void open(QSize size) {
    // Has to come before the window is loaded, as the QML below imports Yosk.Reporting.
    installReportingQml(engine);
    widgets::qmlLocalizations().setLocale({"en"});
    // The opener reads policyOpens at each call, so a test can change the result after the window
    // is up.
    model = std::make_unique<DiagnosticsModel>(*container, widgets::qmlLocalizations(), [this] {
      ++policyOpened;
      return policyOpens;
    });
    const char* qml = R"(
      import QtQuick
      import Yosk.Reporting
      Window {
        id: win
        required property var model
        visible: true
        color: "#0B1018"
        SendDiagnosticsCard { x: 16; y: 16; width: parent.width - 32; model: win.model }
        DiagnosticsGate { model: win.model }
      }
    )";
    window.reset(widgets::testing::openTestWindow(engine, qml, QUrl("qrc:/test/DiagnosticsScreensTest.qml"), "model",
                                                  model.get(), size));
    // A failed ASSERT returns only from this helper, which is why the tests call open() inside
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(window);
  }
  QQuickItem* item(const QString& name) { return widgets::testing::findItem(window->contentItem(), name); }
  // A missing item yields a marker such as "<missing sendDiagnosticsNote>" instead of an empty
  // string, so a failed comparison names the item and a waitUntil simply keeps polling.
  QString text(const QString& name) {
    auto* i = item(name);
    return i ? i->property("text").toString() : QString("<missing " + name + ">");
  }
  // isVisible() also takes the parents into account, so an item inside a hidden dialog does not
  // count as shown.
  bool shown(const QString& name) {
    auto* i = item(name);
    return i && i->isVisible();
  }
  void click(const QString& name) {
    auto* i = item(name);
    ASSERT_NE(i, nullptr) << name.toStdString();
    widgets::testing::clickCentre(window.get(), i);
  }
  DiagnosticsUploadStatus status() { return container->read(diagnosticsUploadControllerProvider); }

  // Members are destroyed in reverse order, so the loop outlives the container, engine, model and
  // window declared after it.
  async::QtEventLoop loop;
  bool autoShip = false;
  int policyOpened = 0;
  bool policyOpens = true;
  std::shared_ptr<ScriptedRunPort> port = std::make_shared<ScriptedRunPort>();
  std::shared_ptr<logging::AppLogger> logger =
      std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  std::unique_ptr<di::ProviderContainer> container;
  QQmlEngine engine;
  std::unique_ptr<DiagnosticsModel> model;
  std::unique_ptr<QQuickWindow> window;
};

// Takes a remote request through both answers: declined, the port sees nothing; asked again and
// allowed, it sees one run, whose outcome then reaches the card.
TEST_F(DiagnosticsScreensUi, SupportsRequestWaitsForTheVenueAndSendsOnlyWhenAllowed) {
  const QSize size(720, 560);
  // Asked before the screens were up: the gate asks when it is built.
  async::QtEventLoop::dispatch([&] { async::detach(container->read(diagnosticsRequestControllerProvider.notifier())->handleRemoteRequest()); });
  ASSERT_NO_FATAL_FAILURE(open(size));
  ASSERT_TRUE(waitUntil([&] { return shown("diagnosticsRemoteConfirm"); }));
  EXPECT_EQ(text("diagnosticsRemoteTitle"), "Yosk support has requested a diagnostics report");
  EXPECT_EQ(text("diagnosticsRemoteCancel"), "Don't send");
  widgets::testing::saveScreenshot(*window, size, "diagnostics-remote-request", "en", 8);
  // The locale changes while the question is open, so this checks that localeChanged gives the
  // dialog new texts without closing it.
  widgets::qmlLocalizations().setLocale({"vi"});
  ASSERT_TRUE(waitUntil([&] { return text("diagnosticsRemoteConfirm") == "Cho phép và gửi"; }));
  widgets::testing::saveScreenshot(*window, size, "diagnostics-remote-request", "vi", 8);
  widgets::qmlLocalizations().setLocale({"en"});
  // A second request while the first waits opens no second dialog.
  async::QtEventLoop::dispatch([&] { async::detach(container->read(diagnosticsRequestControllerProvider.notifier())->handleRemoteRequest()); });

  click("diagnosticsRemoteCancel");
  // The click only dispatches the answer, so the closed gate has to be waited for.
  ASSERT_TRUE(waitUntil([&] { return !model->remoteRequestOpen(); }));
  // That nothing happens cannot be waited for as a condition; the pause gives a wrongly started
  // run time to reach the port.
  QTest::qWait(50);
  EXPECT_TRUE(port->requests.empty()) << "declined, yet sent";

  // The decline closed the gate, so a new request opens the question again.
  async::QtEventLoop::dispatch([&] { async::detach(container->read(diagnosticsRequestControllerProvider.notifier())->handleRemoteRequest()); });
  ASSERT_TRUE(waitUntil([&] { return shown("diagnosticsRemoteConfirm"); }));
  click("diagnosticsRemoteConfirm");
  // The decline left the list empty, so a size of 1 means that this entry comes from the allowed
  // request.
  ASSERT_TRUE(waitUntil([&] { return port->requests.size() == 1; }));
  EXPECT_EQ(port->requests[0].first, DiagnosticsTrigger::remote);
  // The port has not completed the run yet, so the card must show it as in progress with the
  // button disabled.
  ASSERT_TRUE(waitUntil([&] { return text("sendDiagnosticsButton") == "Sending…"; }));
  EXPECT_FALSE(item("sendDiagnosticsButton")->isEnabled());
  // An admitted outcome with a run id moves the card to its sent note, although the port reports
  // no run as delivered.
  async::QtEventLoop::dispatch([&] { DiagnosticsRunOutcome sent;
    sent.admitted = true;
    sent.runId = "run-1";
    port->pending.complete(sent); });
  ASSERT_TRUE(waitUntil([&] { return text("sendDiagnosticsNote") == "Sent to Yosk technical support."; }));
}

// Covers the settings card from its idle texts through a cancelled and a confirmed venue dialog to
// a failed upload.
TEST_F(DiagnosticsScreensUi, TheCardAsksTheVenueFirstAndShowsTheOutcome) {
  const QSize size(720, 560);
  ASSERT_NO_FATAL_FAILURE(open(size));
  EXPECT_EQ(text("sendDiagnosticsLabel"), "Send error report");
  EXPECT_EQ(text("sendDiagnosticsButton"), "Send");
  EXPECT_TRUE(text("sendDiagnosticsNote").startsWith("Runs five technical health checks"));
  widgets::testing::saveScreenshot(*window, size, "diagnostics-card", "en", 8);
  widgets::qmlLocalizations().setLocale({"vi"});
  ASSERT_TRUE(waitUntil([&] { return text("sendDiagnosticsLabel") == "Gửi báo cáo lỗi"; }));
  widgets::testing::saveScreenshot(*window, size, "diagnostics-card", "vi", 8);
  widgets::qmlLocalizations().setLocale({"en"});

  // Cancelled: nothing is sent.
  click("sendDiagnosticsButton");
  // The card's button on its own opens the question; the port is reached only after the confirm
  // button.
  ASSERT_TRUE(waitUntil([&] { return shown("diagnosticsVenueConfirm"); }));
  EXPECT_EQ(text("diagnosticsVenueTitle"), "Send an error report to Yosk?");
  widgets::testing::saveScreenshot(*window, size, "diagnostics-venue-request", "en", 8);
  click("diagnosticsVenueCancel");
  ASSERT_TRUE(waitUntil([&] { return !model->venueRequestOpen(); }));
  QTest::qWait(50);
  EXPECT_TRUE(port->requests.empty());

  click("sendDiagnosticsButton");
  ASSERT_TRUE(waitUntil([&] { return shown("diagnosticsVenueConfirm"); }));
  click("diagnosticsVenueConfirm");
  ASSERT_TRUE(waitUntil([&] { return port->requests.size() == 1; }));
  EXPECT_EQ(port->requests[0].first, DiagnosticsTrigger::user);
  // A send from the card carries no note, unlike the trigger, which marks it as the user's.
  EXPECT_EQ(port->requests[0].second, std::nullopt);
  // A default outcome, with nothing filled in, is taken as a failure.
  async::QtEventLoop::dispatch([&] { port->pending.complete(DiagnosticsRunOutcome{}); });
  ASSERT_TRUE(waitUntil([&] { return status() == DiagnosticsUploadStatus::failed; }));
  // Waited for separately from the status, since the note reaches the screen only after the model
  // has refreshed and QML has reread it.
  ASSERT_TRUE(waitUntil([&] {
    return text("sendDiagnosticsNote") == "Could not send — check the network connection and try again.";
  }));
  // A failed upload must leave the button usable, so that the venue can try again.
  EXPECT_TRUE(item("sendDiagnosticsButton")->isEnabled());
}

// Both dialogs link the privacy policy, and tell when it could not open.
TEST_F(DiagnosticsScreensUi, BothDialogsLinkThePrivacyPolicy) {
  const QSize size(720, 560);
  ASSERT_NO_FATAL_FAILURE(open(size));
  async::QtEventLoop::dispatch([&] { async::detach(container->read(diagnosticsRequestControllerProvider.notifier())->handleRemoteRequest()); });
  ASSERT_TRUE(waitUntil([&] { return shown("diagnosticsRemotePrivacyPolicy") && shown("diagnosticsRemoteConfirm"); }));
  QTest::qWait(300);  // the dialog's entrance
  click("diagnosticsRemotePrivacyPolicy");
  ASSERT_TRUE(waitUntil([&] { return policyOpened == 1; }));
  // Gives the model's changed() time to reach QML before checking that the question stayed open
  // and no failure text appeared.
  QTest::qWait(30);
  EXPECT_TRUE(shown("diagnosticsRemoteConfirm")) << "the link closed the question";
  EXPECT_FALSE(shown("diagnosticsRemotePrivacyPolicyFailure"));
  click("diagnosticsRemoteCancel");
  ASSERT_TRUE(waitUntil([&] { return !model->remoteRequestOpen(); }));

  // From here the same opener reports failure, so the venue dialog covers the other outcome.
  policyOpens = false;
  click("sendDiagnosticsButton");
  ASSERT_TRUE(waitUntil([&] { return shown("diagnosticsVenuePrivacyPolicy") && shown("diagnosticsVenueConfirm"); }));
  QTest::qWait(300);
  EXPECT_EQ(text("diagnosticsVenuePrivacyPolicy"), "Privacy policy");
  click("diagnosticsVenuePrivacyPolicy");
  ASSERT_TRUE(waitUntil([&] { return shown("diagnosticsVenuePrivacyPolicyFailure"); }));
  // The counter runs across both dialogs: one click in the remote dialog and one here.
  EXPECT_EQ(policyOpened, 2);
  EXPECT_EQ(text("diagnosticsVenuePrivacyPolicyFailure"), "Could not open the privacy policy in your browser.");
  EXPECT_TRUE(shown("diagnosticsVenueConfirm"));
  widgets::testing::saveScreenshot(*window, size, "diagnostics-venue-request-policy", "en", 8);
  click("diagnosticsVenueCancel");
  ASSERT_TRUE(waitUntil([&] { return !model->venueRequestOpen(); }));
  // Both questions were answered with a cancel, so following the links must not have started a
  // run.
  EXPECT_TRUE(port->requests.empty());
}

}  // namespace
}  // namespace yosk::reporting
