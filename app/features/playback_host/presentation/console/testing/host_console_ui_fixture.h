/*
 * Wires the scripted port into the provider container, and the container and navigator into the
 * context that the console's models use. A test calls show() first, because item(), shown() and
 * click() search the window it creates. After a click or a published change, settle() runs the Qt
 * loop for 20 ms, and the test can then check the screen, the port's calls or the navigator's
 * visits.
 */
#pragma once
// The console's screens offscreen: a host container over a scripted port
// with two players, a navigator that records where the screens go, and a
// window holding the QML under test.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"
#include "features/playback_host/presentation/console/host_console_models.h"
#include "features/playback_host/presentation/console/host_console_qml.h"
#include "features/playback_host/presentation/console/testing/host_console_rows.h"
#include "features/playback_host/presentation/port/testing/scripted_host_presentation_port.h"

namespace yosk::playback_host::testing {

class RecordingNavigator final : public HostConsoleNavigator {
 public:
  void go(const std::string& path) override { visits.push_back("go " + path); }
  void push(const std::string& path) override { visits.push_back("push " + path); }
  // The attempt is recorded whatever the answer; set canPop to false to act out a navigator with
  // nothing to go back to.
  bool pop() override {
    visits.push_back("pop");
    return canPop;
  }
  std::vector<std::string> visits;
  bool canPop = true;
};

class HostConsoleUiFixture : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built, since the QML engine among its members needs
  // the application to exist.
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }

  // The locale is fixed so that expected texts do not depend on the machine's language.
  HostConsoleUiFixture() {
    widgets::qmlLocalizations().setLocale({"en"});
    port->current = twoPlayerSnapshot();
  }

  // TearDown comes before any fixture destructor, so the window closes while the engine and any
  // models held by a derived fixture still exist.
  void TearDown() override { window_.reset(); }

  // Shows `body` (QML items using `win.model`) in a window of that size.
  QQuickWindow* show(const QString& body, QObject* model, QSize size = {1280, 800}) {
    installHostConsoleQml(engine_);
    QQmlComponent component(&engine_);
    component.setData(QStringLiteral(R"(
      import QtQuick
      import QtQuick.Controls
      import Yosk.Core
      import Yosk.HostConsole
      ApplicationWindow {
        id: win
        required property var model
        color: "#0B1018"
        visible: true
        %1
      })")
                          .arg(body)
                          .toUtf8(),
                      QUrl("qrc:/test/HostConsoleTest.qml"));
    if (!component.isReady()) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    // Initial properties are set before creation completes, which the required `model` depends on.
    // The caller owns the created object, hence the unique_ptr; a root that is not a window casts
    // to null and is reported below.
    window_.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
        {{"model", QVariant::fromValue(model)}, {"width", size.width()}, {"height", size.height()}})));
    EXPECT_NE(window_, nullptr) << component.errorString().toStdString();
    if (!window_) return nullptr;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return window_.get();
  }

  QQuickItem* item(const char* name) {
    auto* found = widgets::testing::findItem(window_->contentItem(), name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Unlike item(), a missing name is no test failure here, so this can check that something is
  // absent.
  bool shown(const char* name) {
    auto* found = widgets::testing::findItem(window_->contentItem(), name);
    return found && found->isVisible();
  }
  void click(const char* name) {
    auto* i = item(name);
    // The assertion leaves only click(), not the calling test, which goes on with the failure
    // recorded.
    ASSERT_NE(i, nullptr);
    widgets::testing::clickCentre(window_.get(), i);
  }
  // Lets the loop deliver what the port and the models posted.
  static void settle() { QTest::qWait(20); }

  // Members are destroyed in reverse order: the window goes before its engine, the context before
  // the container and navigator it refers to, and the loop last.
  async::QtEventLoop loop_;
  std::shared_ptr<ScriptedHostPresentationPort> port = std::make_shared<ScriptedHostPresentationPort>();
  di::ProviderContainer container{
      {hostPresentationPortProvider.overrideWithValue(std::shared_ptr<HostPresentationPort>(port))}};
  RecordingNavigator navigator;
  HostConsoleContext context{container, navigator, widgets::qmlLocalizations()};
  QQmlEngine engine_;
  std::unique_ptr<QQuickWindow> window_;
};

}  // namespace yosk::playback_host::testing
