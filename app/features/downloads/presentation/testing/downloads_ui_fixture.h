/*
 * Puts QML under test in a real Window over a DownloadsModels, which is built from fakes seeded
 * with mixedDownloads() and handed to the QML as its `downloads` property. A test calls show()
 * first, because item(), itemIn(), click() and text() all search or click in the window it stores.
 * From then on the test can set new values on the fake sources, click items and read what
 * `actions` recorded.
 */
#pragma once
// The download widgets offscreen over fakes: the models, a window holding
// the QML under test, and clicks on its items.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "core/async/qt_event_loop.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"
#include "features/downloads/presentation/downloads_models.h"
#include "features/downloads/presentation/testing/downloads_fixtures.h"
#include "features/downloads/presentation/testing/fake_downloads.h"

namespace yosk::downloads::testing {

class DownloadsUiFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }

  DownloadsUiFixture() { logger_->addSink(sink); }
  void TearDown() override {
    // The window goes before the models: its QML items bind to them through `downloads` and must
    // not outlive them.
    window_.reset();
    models_.reset();
  }

  // Shows `body` (QML items using `win.downloads`) in a window of that
  // size; the window counts back actions in `backs`.
  QQuickWindow* show(const QString& body, QSize size = {900, 700}) {
    installDownloadsQml(engine_);
    models_ = std::make_unique<DownloadsModels>(downloads, actions, storage,
                                                logger_->scoped(logging::LogProvenance::host("host-1")),
                                                widgets::qmlLocalizations());
    QQmlComponent component(&engine_);
    // The QML is compiled from memory, with `body` put in place of %1 as content of the Window.
    // The URL names the source in error messages.
    component.setData(QStringLiteral(R"(
      import QtQuick
      import Yosk.Core
      import Yosk.Downloads
      Window {
        id: win
        required property var downloads
        property int backs: 0
        color: "#0B1018"
        visible: true
        %1
      })")
                          .arg(body)
                          .toUtf8(),
                      QUrl("qrc:/test/DownloadsTest.qml"));
    // A QML mistake in `body` ends here: the test is marked failed with the engine's message and
    // the caller gets null.
    if (!component.isReady()) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    // `downloads` is a required property, so it has to be given at creation; setting it afterwards
    // would be too late. The cast to QObject* stores a pointer type that QML can read from the
    // variant.
    window_.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
        {{"downloads", QVariant::fromValue(static_cast<QObject*>(models_.get()))},
         {"width", size.width()},
         {"height", size.height()}})));
    EXPECT_NE(window_, nullptr) << component.errorString().toStdString();
    if (!window_) return nullptr;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return window_.get();
  }

  static QQuickItem* findItem(QQuickItem* root, const QString& name) { return widgets::testing::findItem(root, name); }
  QQuickItem* item(const QString& name) {
    // Needs a window from show(). A missing name records a failure and returns null without
    // stopping the test; text() then gives an empty string and click() stops at its own assertion.
    auto* found = findItem(window_->contentItem(), name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
  }
  QQuickItem* itemIn(const QString& scope, const QString& name) {
    auto* s = item(scope);
    auto* found = s ? findItem(s, name) : nullptr;
    EXPECT_NE(found, nullptr) << scope.toStdString() << "/" << name.toStdString();
    return found;
  }
  void click(QQuickItem* i) {
    ASSERT_NE(i, nullptr);
    widgets::testing::clickCentre(window_.get(), i);
  }
  QString text(const QString& name) {
    auto* i = item(name);
    return i ? i->property("text").toString() : QString();
  }

  // Members are destroyed in reverse order, so the loop and the engine, declared first, outlive
  // the fakes, the models and the window.
  async::QtEventLoop loop_;
  QQmlEngine engine_;
  FakeDownloadsScreenSource downloads{mixedDownloads()};
  FakeDownloadsActions actions;
  FakeStorageCardSource storage{StorageCardState{settings::CacheCapacity::gib2, false, false, 0, false}};
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger_ = std::make_shared<logging::AppLogger>(
      logging::LogProvenance::host("host-1"));
  std::unique_ptr<DownloadsModels> models_;
  std::unique_ptr<QQuickWindow> window_;
};

}  // namespace yosk::downloads::testing
