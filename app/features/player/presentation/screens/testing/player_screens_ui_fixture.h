/*
 * Connects the fake source and controls to a PlayerScreenModels and hands that to a QML window as
 * `win.player`. Clicks travel through the items and models into `controls`; source.update()
 * travels the other way, into what the items show. show() must succeed first, because the lookups,
 * clicks and counts use the window it creates.
 */
#pragma once
// One player's screens offscreen over a fake player: the models, a window
// holding the QML under test, and clicks and drags on its items.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "core/async/qt_event_loop.h"
#include "core/update/testing/fake_update_http_client.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"
#include "features/player/presentation/screens/player_screen_models.h"
#include "features/player/presentation/screens/testing/fake_player_controls.h"
#include "features/player/presentation/screens/testing/fake_player_screen_source.h"
#include "features/player/presentation/screens/testing/player_screen_states.h"

namespace yosk::player::testing {

class PlayerScreensUiFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }

  // The window goes first because its bindings read the models. Resetting an empty pointer does
  // nothing, so a test may call this itself between two show() calls and it still runs again at
  // the end.
  void TearDown() override {
    window_.reset();
    models_.reset();
  }

  // Shows `body` (QML items using `win.player`) in a window of that size;
  // the window counts the actions the components call in `opened`,
  // `queueToggles` and `closed`.
  QQuickWindow* show(const QString& body, QSize size = {1000, 700}) {
    installPlayerScreensQml(engine_);
    models_ = std::make_unique<PlayerScreenModels>(source, controls, runner,
                                                   logger_->scoped(logging::LogProvenance::host("host-1")), launcher,
                                                   widgets::qmlLocalizations());
    QQmlComponent component(&engine_);
    // The body replaces %1 inside the Window, which is why it can refer to `win`.
    component.setData(QStringLiteral(R"(
      import QtQuick
      import Yosk.Core
      import Yosk.Player
      Window {
        id: win
        required property var player
        property int opened: 0
        property int queueToggles: 0
        property int closed: 0
        color: "#0B1018"
        visible: true
        %1
      })")
                          .arg(body)
                          .toUtf8(),
                      QUrl("qrc:/test/PlayerScreenTest.qml"));
    // `player` is a required property, so it must be given at creation; setting it afterwards
    // would be too late. A failed creation gives null, reported below with the component's error
    // text.
    window_.reset(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{"player", QVariant::fromValue(static_cast<QObject*>(models_.get()))},
                                               {"width", size.width()},
                                               {"height", size.height()}})));
    EXPECT_NE(window_, nullptr) << component.errorString().toStdString();
    if (!window_) return nullptr;
    // Mouse events are sent to this window, so it has to be on screen before a test clicks.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return window_.get();
  }

  static QQuickItem* findItem(QQuickItem* root, const QString& name) { return widgets::testing::findItem(root, name); }
  // A missing item is recorded as a failure and returned as null, but the test goes on: click()
  // checks for that, while a caller that dereferences the result does not.
  QQuickItem* item(const char* name) {
    auto* found = findItem(window_->contentItem(), name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // The first item called `name` inside `scope`.
  QQuickItem* itemIn(const char* scope, const char* name) {
    auto* s = item(scope);
    auto* found = s ? findItem(s, name) : nullptr;
    EXPECT_NE(found, nullptr) << scope << "/" << name;
    return found;
  }
  QPoint centreOf(QQuickItem* i) { return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint(); }
  void click(QQuickItem* i) {
    ASSERT_NE(i, nullptr);
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(i));
  }
  int windowCount(const char* name) { return window_->property(name).toInt(); }

  // Members are destroyed in reverse order, so the loop outlives the engine, the fakes, the models
  // and the window declared after it.
  async::QtEventLoop loop_;
  QQmlEngine engine_;
  // Declared before models_, which is built over these fakes and must go before them.
  FakePlayerScreenSource source{playingScreenState()};
  FakePlayerControls controls;
  ImmediateLocalActionRunner runner;
  update::testing::RecordingUrlLauncher launcher;
  std::shared_ptr<logging::AppLogger> logger_ = std::make_shared<logging::AppLogger>(
      logging::LogProvenance::host("host-1"));
  std::unique_ptr<PlayerScreenModels> models_;
  std::unique_ptr<QQuickWindow> window_;
};

}  // namespace yosk::player::testing
