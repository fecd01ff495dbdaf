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
#include "features/playback_health/presentation/playback_issue_banner_model.h"

namespace yosk::playback_health {
namespace {

using Cat = PlaybackIssueCategory;

class PlaybackIssueBannerUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }
  void TearDown() override {
    window_.reset();
    model_.reset();
    widgets::qmlLocalizations().setLocale({"en"});
  }

  QQuickItem* show(PlaybackHealthIssue issue, QSize size) {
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
    window_.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
        {{"bannerModel", QVariant::fromValue(static_cast<QObject*>(model_.get()))},
         {"width", size.width()},
         {"height", size.height()}})));
    EXPECT_NE(window_, nullptr) << component.errorString().toStdString();
    if (!window_) return nullptr;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return window_->findChild<QQuickItem*>("banner");
  }
  QQuickItem* child(const char* name) { return window_->findChild<QQuickItem*>(name); }
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(window_.get(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  }

  async::QtEventLoop loop_;
  QQmlEngine engine_;
  std::unique_ptr<PlaybackIssueBannerModel> model_;
  std::unique_ptr<QQuickWindow> window_;
  std::vector<Cat> reported;
  std::vector<Cat> dismissed;
};

TEST_F(PlaybackIssueBannerUi, TwoCategoriesInBothLanguages) {
  struct Shot {
    const char* name;
    PlaybackHealthIssue issue;
    bool report;
  };
  const Shot shots[] = {{"playback-issue-network-slow", {Cat::networkSlow}, true},
                        {"playback-issue-offline-cached", {Cat::offlinePlayingFromCache, true}, false}};
  for (const char* locale : {"en", "vi"}) {
    widgets::qmlLocalizations().setLocale({locale});
    for (const auto& shot : shots) {
      SCOPED_TRACE(std::string(shot.name) + " " + locale);
      const QSize size{900, 72};
      auto* banner = show(shot.issue, size);
      ASSERT_NE(banner, nullptr);
      EXPECT_TRUE(banner->isVisible());
      EXPECT_EQ(child("playbackIssueMessage")->property("text").toString(), model_->message());
      EXPECT_EQ(child("playbackIssueReport") != nullptr, shot.report);
      widgets::testing::saveScreenshot(*window_, size, std::string(shot.name), locale, 8u);
    }
  }
}

TEST_F(PlaybackIssueBannerUi, NarrowBannersPutTheReportButtonUnderTheMessage) {
  for (int width : {900, 420}) {
    SCOPED_TRACE(width);
    ASSERT_NE(show({Cat::serviceSideError}, {width, 120}), nullptr);
    QTest::qWait(50);
    auto* message = child("playbackIssueMessage");
    auto* report = child("playbackIssueReport");
    ASSERT_NE(report, nullptr);
    const auto messageBox = message->mapRectToScene(QRectF(0, 0, message->width(), message->height()));
    const auto reportBox = report->mapRectToScene(QRectF(0, 0, report->width(), report->height()));
    if (width >= 600) {
      EXPECT_GE(reportBox.left(), messageBox.right() - 1);
    } else {
      EXPECT_GE(reportBox.top(), messageBox.bottom() - 1);
      EXPECT_NEAR(reportBox.right(), width - 6, 24);
    }
  }
}

TEST_F(PlaybackIssueBannerUi, TheButtonsCallTheHostsActionsAndFollowTheStatus) {
  ASSERT_NE(show({Cat::networkBlocked}, {900, 72}), nullptr);
  click(child("playbackIssueReport"));
  EXPECT_EQ(reported, std::vector<Cat>{Cat::networkBlocked});
  model_->setStatus(reporting::DiagnosticsUploadStatus::sending);
  QTest::qWait(20);
  EXPECT_FALSE(child("playbackIssueReport")->isEnabled());
  click(child("playbackIssueReport"));
  EXPECT_EQ(reported.size(), 1u);
  model_->setStatus(reporting::DiagnosticsUploadStatus::queued);
  EXPECT_EQ(model_->reportLabel(), "Saved, will send later");
  click(child("playbackIssueClose"));
  EXPECT_EQ(dismissed, std::vector<Cat>{Cat::networkBlocked});
}

}  // namespace
}  // namespace yosk::playback_health
