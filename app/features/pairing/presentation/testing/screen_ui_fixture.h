/*
 * Builds a small QML window around one screen component and gives the test access to the items
 * inside it. The world supplies a container of fakes, the container feeds the model, and the model
 * is passed to the window as a property. A test scripts the world first, then calls open, and only
 * after that can look up items, since the lookups go through the window.
 */
#pragma once
// One onboarding screen in a real window over its model, for the UI tests:
// opening it, and finding, reading and clicking its items by object name.
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/async/qt_event_loop.h"
#include "core/di/provider_container.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/testing/gui_test_support.h"
#include "features/pairing/presentation/pairing_screen_model.h"

namespace yosk::pairing::testing {

// World must offer makeContainer(), and Model must be a QObject constructible from a container and
// the localizations.
template <class World, class Model>
class ScreenUiFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }
  // Users go before what they use: the window's bindings read the model, and the model refers to
  // the container.
  void TearDown() override {
    window.reset();
    model.reset();
    container.reset();
  }

  // Opens `component` of Yosk.Pairing with the model bound to `property`.
  QQuickWindow* open(const std::string& component, const std::string& property, QSize size) {
    // The module must be registered before the QML below is loaded, because that text imports it.
    installPairingQml(engine);
    model = std::make_unique<Model>(*container, widgets::qmlLocalizations());
    // For "PairingScreen" and "pairing" the body becomes PairingScreen { anchors.fill: parent;
    // pairing: win.pairing }. The property is required, so the window cannot be created without
    // its model.
    const std::string qml = "import QtQuick\nimport Yosk.Pairing\nWindow {\n  id: win\n  required property var " +
                            property + "\n  visible: true\n  color: \"#0B1018\"\n  " + component +
                            " { anchors.fill: parent; " + property + ": win." + property + " }\n}\n";
    window.reset(widgets::testing::openTestWindow(engine, qml.c_str(),
                                                  QUrl(QString::fromStdString("qrc:/test/" + component + "Test.qml")),
                                                  QString::fromStdString(property), model.get(), size));
    return window.get();
  }
  static QQuickItem* find(QQuickItem* root, const QString& name) { return widgets::testing::findItem(root, name); }
  // A missing item fails the test but does not stop it, so the caller still has to cope with null.
  QQuickItem* item(const QString& name) {
    auto* found = find(window->contentItem(), name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
  }
  QString text(const QString& name) {
    auto* i = item(name);
    return i ? i->property("text").toString() : QString();
  }
  void click(const QString& name) {
    auto* i = item(name);
    ASSERT_NE(i, nullptr);
    widgets::testing::clickCentre(window.get(), i);
  }

  async::QtEventLoop loop;
  World world;
  std::unique_ptr<di::ProviderContainer> container = world.makeContainer();
  // Declared before the window, so it is destroyed after the objects it created.
  QQmlEngine engine;
  std::unique_ptr<Model> model;
  std::unique_ptr<QQuickWindow> window;
};

}  // namespace yosk::pairing::testing
