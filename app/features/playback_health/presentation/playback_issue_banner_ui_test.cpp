// The playback-issue banner offscreen: a silent issue with its report button
// and an at-risk one without, in English and Vietnamese, wide and narrow;
// the screenshots land in YOSK_SCREENSHOT_DIR (else the working folder).
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"
#include "core/widgets/testing/screenshot.h"
#include "core/logging/logging_providers.h"
#include "features/playback_health/application/playback_issue_display_controller.h"
#include "features/playback_health/presentation/playback_issue_banner_host_model.h"
#include "features/playback_health/presentation/playback_issue_banner_model.h"
#include "features/reporting/application/diagnostics_controllers.h"
#include "features/settings/application/telemetry_consent_providers.h"

namespace yosk::playback_health {
namespace {

using Cat = PlaybackIssueCategory;

// Shows the banner alone, with a model whose callbacks only record the category they are given.
// Nothing is uploaded or hidden as a result, so a test sees exactly what the banner asks of its
// host and sets any later status itself.
class PlaybackIssueBannerUi : public ::testing::Test {
 protected:
  // Suite set-up runs before the first fixture object is built, so the GUI application is there
  // before the QQmlEngine member is constructed.
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }
  // The window goes before the model because its QML holds a plain pointer to it. The
  // localizations object is shared between tests, so English is put back for whichever test runs
  // next.
  void TearDown() override {
    window_.reset();
    model_.reset();
    widgets::qmlLocalizations().setLocale({"en"});
  }

  // Builds a new model and window for one issue at the given size, replacing those of an earlier
  // call; pointers to items of the earlier window are then dead. Returns null, with a failure
  // already recorded, if the QML does not load, so callers assert on the result before using
  // child().
  QQuickItem* show(PlaybackHealthIssue issue, QSize size) {
    // The old window has to go first, since assigning model_ below destroys the model it is bound
    // to.
    window_.reset();
    installPlaybackHealthQml(engine_);
    model_ = std::make_unique<PlaybackIssueBannerModel>(
        widgets::qmlLocalizations(), [this](Cat c) { reported.push_back(c); },
        [this](Cat c) { dismissed.push_back(c); });
    model_->setIssue(issue, std::string("Bar 1"));
    QQmlComponent component(&engine_);
    component.setData(R"(
      import QtQuick
      import Yosk.PlaybackHealth
      Window {
        required property var bannerModel
        color: "#0B1018"
        visible: true
        PlaybackIssueBanner { objectName: "banner"; width: parent.width; model: bannerModel }
      })",
                      QUrl("qrc:/test/PlaybackIssueBannerTest.qml"));
    // bannerModel is a required property, so it has to be given at creation; setting it afterwards
    // would be too late. The cast to QObject* makes the QVariant hold a type that QML can read
    // properties from.
    window_.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
        {{"bannerModel", QVariant::fromValue(static_cast<QObject*>(model_.get()))},
         {"width", size.width()},
         {"height", size.height()}})));
    EXPECT_NE(window_, nullptr) << component.errorString().toStdString();
    // EXPECT_NE records the failure but does not stop, so this return keeps the lines below from
    // using a null window.
    if (!window_) return nullptr;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return window_->findChild<QQuickItem*>("banner");
  }
  // Searches by objectName and gives null when no such object exists, which is how a test tells a
  // missing button from a disabled one. Needs a window from show().
  QQuickItem* child(const char* name) { return window_->findChild<QQuickItem*>(name); }
  // The mouse event takes window coordinates, so the item's centre is mapped to the scene: a 100
  // by 40 item at (600, 16) is clicked at (650, 36). The assertion on null leaves only this
  // helper, not the calling test.
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(window_.get(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  }

  // Members are destroyed from last to first, so the window goes before the model, the model
  // before the engine, and the loop outlives all three.
  async::QtEventLoop loop_;
  QQmlEngine engine_;
  std::unique_ptr<PlaybackIssueBannerModel> model_;
  std::unique_ptr<QQuickWindow> window_;
  // Categories in the order the callbacks received them; each test gets a new fixture and so
  // starts with both lists empty.
  std::vector<Cat> reported;
  std::vector<Cat> dismissed;
};

TEST_F(PlaybackIssueBannerUi, TwoCategoriesInBothLanguages) {
  struct Shot {
    const char* name;
    PlaybackHealthIssue issue;
    bool report;
  };
  // One issue that may be reported and one that may not; the flag says whether the report button
  // is expected.
  const Shot shots[] = {{"playback-issue-network-slow", {Cat::networkSlow}, true},
                        {"playback-issue-offline-cached", {Cat::offlinePlayingFromCache, true}, false}};
  // Two locales times two issues give four screenshots, told apart by shot name and locale.
  for (const char* locale : {"en", "vi"}) {
    widgets::qmlLocalizations().setLocale({locale});
    for (const auto& shot : shots) {
      SCOPED_TRACE(std::string(shot.name) + " " + locale);
      const QSize size{900, 72};
      auto* banner = show(shot.issue, size);
      ASSERT_NE(banner, nullptr);
      EXPECT_TRUE(banner->isVisible());
      // Compared with the model instead of a literal, so the same check serves both languages.
      EXPECT_EQ(child("playbackIssueMessage")->property("text").toString(), model_->message());
      // Without a report the button must be absent from the object tree; being hidden is not
      // enough.
      EXPECT_EQ(child("playbackIssueReport") != nullptr, shot.report);
      widgets::testing::saveScreenshot(*window_, size, std::string(shot.name), locale, 8u);
    }
  }
}

TEST_F(PlaybackIssueBannerUi, NarrowBannersPutTheReportButtonUnderTheMessage) {
  for (int width : {900, 420}) {
    SCOPED_TRACE(width);
    ASSERT_NE(show({Cat::serviceSideError}, {width, 120}), nullptr);
    // Gives the layout time to settle before positions are read.
    QTest::qWait(50);
    auto* message = child("playbackIssueMessage");
    auto* report = child("playbackIssueReport");
    ASSERT_NE(report, nullptr);
    // Both boxes are taken in scene coordinates, because items with different parents cannot be
    // compared by their own x and y.
    const auto messageBox = message->mapRectToScene(QRectF(0, 0, message->width(), message->height()));
    const auto reportBox = report->mapRectToScene(QRectF(0, 0, report->width(), report->height()));
    // The widths 900 and 420 fall on either side of this limit. In the wide window the button must
    // begin where the message ends, with one pixel of slack for rounding.
    if (width >= 600) {
      EXPECT_GE(reportBox.left(), messageBox.right() - 1);
    } else {
      EXPECT_GE(reportBox.top(), messageBox.bottom() - 1);
      // At width 420 the button's right edge is expected around 414, so anything from 390 to 438
      // passes: it sits under the message but stays at the right.
      EXPECT_NEAR(reportBox.right(), width - 6, 24);
    }
  }
}

TEST_F(PlaybackIssueBannerUi, TheButtonsCallTheHostsActionsAndFollowTheStatus) {
  ASSERT_NE(show({Cat::networkBlocked}, {900, 72}), nullptr);
  click(child("playbackIssueReport"));
  EXPECT_EQ(reported, std::vector<Cat>{Cat::networkBlocked});
  // The recording callback starts no upload, so the status change is made by hand.
  model_->setStatus(reporting::DiagnosticsUploadStatus::sending);
  QTest::qWait(20);
  EXPECT_FALSE(child("playbackIssueReport")->isEnabled());
  // A click on the disabled button must not reach the callback, so the count stays at the one
  // report made above.
  click(child("playbackIssueReport"));
  EXPECT_EQ(reported.size(), 1u);
  model_->setStatus(reporting::DiagnosticsUploadStatus::queued);
  EXPECT_EQ(model_->reportLabel(), "Saved, will send later");
  // Closing works while a report is queued, and it passes the category to the host instead of
  // hiding the banner by itself.
  click(child("playbackIssueClose"));
  EXPECT_EQ(dismissed, std::vector<Cat>{Cat::networkBlocked});
}

// The host over the player's real display and upload controllers: a DNS
// failure while playing becomes the network-blocked banner after 12 s of
// silence; its report asks the venue, then sends a tagged user request.
class FakeInputs : public di::Notifier<PlaybackHealthInputs> {
 public:
  // Starts with default inputs; a test brings in trouble through set().
  PlaybackHealthInputs build() override { return {}; }
  void set(PlaybackHealthInputs in) { setState(std::move(in)); }
};
// The container below makes the real inputs provider watch this one, so a call to set() reaches
// the controllers by the same path as a real change.
const auto fakeInputsProvider = di::NotifierProvider<FakeInputs>("fakeBannerInputsProvider");

// Stands in for the diagnostics run: it records each request and answers at once with an admitted
// run, so the test can check what was asked for without a network.
class ScriptedRunPort final : public reporting::DiagnosticsRunPort {
 public:
  async::Future<reporting::DiagnosticsRunOutcome> requestRun(reporting::DiagnosticsTrigger trigger,
                                                             std::optional<std::string> note) override {
    requests.emplace_back(trigger, note);
    reporting::DiagnosticsRunOutcome outcome;
    outcome.admitted = true;
    outcome.runId = "run-1";
    return async::Future<reporting::DiagnosticsRunOutcome>::value(outcome);
  }
  bool wasDelivered(const std::string&) const override { return false; }
  async::Stream<std::string> deliveredRunIds() override { return delivered.stream(); }
  // Trigger and note of each request, in call order; empty means that nothing has been sent yet.
  std::vector<std::pair<reporting::DiagnosticsTrigger, std::optional<std::string>>> requests;
  async::StreamController<std::string> delivered = async::StreamController<std::string>::broadcast(true);
};

// Playback is wanted but buffering while the audio output is available, which leaves the DNS
// failure as the only trouble to report. The track id lets two calls give different inputs.
PlaybackHealthInputs dnsFailureLoading(std::string track) {
  PlaybackHealthInputs in;
  in.intent = player::PlaybackIntent::playing;
  in.processing = player::PlaybackProcessingState::buffering;
  in.audioOutputStatus = platform::AudioOutputStatus::available;
  player::SourceLoadImpairment load;
  load.trackId = std::move(track);
  load.transportFailure = network::TransportFailureKind::dnsFailure;
  load.retryable = true;
  in.impairment = load;
  return in;
}

TEST(PlaybackIssueBannerHostUi, ANetworkBlockedBannerReportsAfterTheVenueConfirms) {
  widgets::testing::guiTestApp();
  async::QtEventLoop loop;
  auto port = std::make_shared<ScriptedRunPort>();
  auto logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  // The clock is a shared value that the provider's lambda reads on each call, so the test can
  // move time forward without waiting.
  auto now = std::make_shared<HealthTime>(std::chrono::sys_days(std::chrono::year(2026) / 3 / 2) + std::chrono::hours(9));
  // Inputs, clock, run port, consent and logger are replaced; the display and upload logic between
  // them is the real one. Automatic shipping is off, the setting under which this test expects the
  // confirm step.
  di::ProviderContainer container({
      playbackHealthInputsProvider.overrideWith([](di::Ref ref) { return ref.watch(fakeInputsProvider); }),
      playbackHealthClockProvider.overrideWith(
          [now](di::Ref) -> std::function<HealthTime()> { return [now] { return *now; }; }),
      reporting::diagnosticsRunPortProvider.overrideWithValue(std::static_pointer_cast<reporting::DiagnosticsRunPort>(port)),
      settings::telemetryAutoShipProvider.overrideWith([](di::Ref) { return false; }),
      logging::deviceRuntimeLoggerProvider.overrideWithValue(
          logger->scoped(logging::LogProvenance::device("host-1", "dev-1"))),
  });
  QQmlEngine engine;
  installPlaybackHealthQml(engine);
  widgets::qmlLocalizations().setLocale({"en"});
  // Declared after the container and before the window: the model works on the container, and the
  // window's QML holds a plain pointer to the model.
  PlaybackIssueBannerHostModel model(container, widgets::qmlLocalizations(), std::string("Bar 1"));
  const QSize size(720, 480);
  const char* qml = R"(
    import QtQuick
    import Yosk.PlaybackHealth
    Window {
      id: win
      required property var model
      visible: true
      color: "#0B1018"
      PlaybackIssueBannerHost { width: parent.width; model: win.model }
    })";
  std::unique_ptr<QQuickWindow> window(widgets::testing::openTestWindow(
      engine, qml, QUrl("qrc:/test/PlaybackIssueBannerHostTest.qml"), "model", &model, size));
  ASSERT_TRUE(window);
  // Items are looked up afresh at each use, since they can come and go as the banner and the
  // confirm step change. shown() treats a missing item and a hidden one alike.
  auto item = [&](const char* name) { return widgets::testing::findItem(window->contentItem(), name); };
  auto shown = [&](const char* name) { return item(name) && item(name)->isVisible(); };

  async::QtEventLoop::dispatch([&] { container.read(fakeInputsProvider.notifier())->set(dnsFailureLoading("t-1")); });
  // The silence has only just begun, so the banner must still be hidden.
  QTest::qWait(20);
  EXPECT_FALSE(shown("playbackIssueBanner"));
  *now += std::chrono::seconds(13);
  // Moving the clock value notifies nobody, so a changed input is needed for the time to be looked
  // at again. The new track also shows that silence is counted from the first failure: 13 s have
  // passed since t-1 but none since t-2, and the banner still appears.
  async::QtEventLoop::dispatch([&] { container.read(fakeInputsProvider.notifier())->set(dnsFailureLoading("t-2")); });
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return shown("playbackIssueReport"); }));
  EXPECT_EQ(item("playbackIssueMessage")->property("text").toString(),
            "This network is blocking Yosk (Wi-Fi login page or firewall).");

  widgets::testing::clickCentre(window.get(), item("playbackIssueReport"));
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return shown("playbackIssueConfirmConfirm"); }));
  EXPECT_EQ(item("playbackIssueConfirmTitle")->property("text").toString(), "Send an error report to Yosk?");
  // Opening the question must not send anything; the request may go out only after the confirm
  // click.
  EXPECT_TRUE(port->requests.empty());
  widgets::testing::saveScreenshot(*window, size, "playback-issue-report-confirm", "en", 8u);
  // The locale changes while the question is open, so its title must follow without being
  // reopened. English is put back afterwards because the later label check expects "Sent".
  widgets::qmlLocalizations().setLocale({"vi"});
  ASSERT_TRUE(widgets::testing::waitUntil([&] {
    return item("playbackIssueConfirmTitle")->property("text").toString() == "Gửi báo cáo lỗi cho Yosk?";
  }));
  widgets::testing::saveScreenshot(*window, size, "playback-issue-report-confirm", "vi", 8u);
  widgets::qmlLocalizations().setLocale({"en"});

  widgets::testing::clickCentre(window.get(), item("playbackIssueConfirmConfirm"));
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return !port->requests.empty(); }));
  EXPECT_EQ(port->requests[0].first, reporting::DiagnosticsTrigger::user);
  EXPECT_EQ(port->requests[0].second, "playback_issue=network_blocked");
  // The outcome travels back through the upload controller to the banner's model after the request
  // is recorded, hence a second wait.
  ASSERT_TRUE(widgets::testing::waitUntil([&] {
    return static_cast<PlaybackIssueBannerModel*>(model.banner())->reportLabel() == "Sent";
  }));
  EXPECT_FALSE(item("playbackIssueReport")->isEnabled());

  // The close button hides the category.
  widgets::testing::clickCentre(window.get(), item("playbackIssueClose"));
  // The inputs still hold the DNS failure, so the banner goes away because it was dismissed, not
  // because playback recovered.
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return !shown("playbackIssueBanner"); }));
  // Closed while the model and container behind it are still alive.
  window.reset();
}

}  // namespace
}  // namespace yosk::playback_health
