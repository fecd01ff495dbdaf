// The sign-in screen's view model over the real controller on the virtual
// clock (no window), then the screen itself offscreen.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "core/async/manual_event_loop.h"
#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"
#include "core/widgets/testing/screenshot.h"
#include "features/pairing/presentation/login_screen_model.h"
#include "features/pairing/presentation/pairing_screen_model.h"
#include "features/pairing/testing/pairing_fakes.h"
#include "features/pairing/presentation/testing/screen_ui_fixture.h"

namespace yosk::pairing {
namespace {

// The fake account and stores behind both fixtures. Tests keep access to the same objects the
// container uses, so they can check what was registered and written.
struct LoginWorld {
  LoginWorld() {
    // The data gives each path through the flow: b1 has two zones, so a zone must be chosen; b2
    // has one, so choosing it leads straight to the name form. That single zone, z3, is also the
    // full one.
    account->branches = {{"b1", "Downtown"}, {"b2", "Airport"}};
    account->zones = {{"z1", "Lobby", "b1"}, {"z2", "Bar", "b1"}, {"z3", "Gate", "b2"}};
    account->fullZones = {"z3"};
  }
  // The controller stays real; just the account service and the two stores are replaced.
  std::unique_ptr<di::ProviderContainer> makeContainer() {
    return std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        deviceLoginRepositoryProvider.overrideWithValue(std::shared_ptr<DeviceLoginRepository>(account)),
        network::deviceTokenStoreProvider.overrideWithValue(std::shared_ptr<network::DeviceTokenStore>(tokens)),
        network::pairedDeviceStoreProvider.overrideWithValue(std::shared_ptr<network::PairedDeviceStore>(pairings)),
    });
  }
  // Declared before the stores, whose initialisers use it. Both append to this one list, which is
  // how a test sees the order of writes across them.
  std::vector<std::string> writes;
  std::shared_ptr<testing::ScriptedLoginRepository> account = std::make_shared<testing::ScriptedLoginRepository>();
  std::shared_ptr<testing::MemoryStore<std::string>> tokens =
      std::make_shared<testing::MemoryStore<std::string>>(writes, "token");
  std::shared_ptr<testing::MemoryStore<network::PairedDeviceInfo>> pairings =
      std::make_shared<testing::MemoryStore<network::PairedDeviceInfo>>(writes, "pairing");
};

// Drives the model without a window. Work the controller leaves pending runs when settle() drains
// the manual loop, so a test can look at the screen before and after.
class LoginScreenModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }
  LoginScreenModelTest() {
    // The localizations object is shared between tests, so the language is set before the model
    // reads its first texts.
    widgets::qmlLocalizations().setLocale({"en"});
    model = std::make_unique<LoginScreenModel>(*container, widgets::qmlLocalizations());
    loop.runUntilIdle();
  }
  ~LoginScreenModelTest() override {
    // The model goes first because it holds a reference to the container and a subscription in it.
    // The loop is drained last, to run whatever the two left queued.
    model.reset();
    container.reset();
    loop.runUntilIdle();
  }
  void settle() { loop.runUntilIdle(); }

  // Member order matters: the loop exists before the container and outlives it, and world must be
  // ready when makeContainer() is called below.
  async::ManualEventLoop loop;
  LoginWorld world;
  std::unique_ptr<di::ProviderContainer> container = world.makeContainer();
  std::unique_ptr<LoginScreenModel> model;
};

// Walks the whole flow: sign in, fail on the full zone z3, go back, then register in z2.
TEST_F(LoginScreenModelTest, AFullZoneShowsItsLineAndAnotherZoneRegisters) {
  EXPECT_EQ(model->body(), "signIn");
  // The outer spaces are there to be trimmed; the token checked below is built from the bare
  // address.
  model->submit("  owner@venue.test ", "right");
  settle();
  EXPECT_EQ(container->read(network::onboardingSessionProvider), "account-token-for-owner@venue.test");
  ASSERT_EQ(model->body(), "branches");
  EXPECT_EQ(model->bodyText(), "Choose a branch for this device");
  ASSERT_EQ(model->choices().size(), 2);
  EXPECT_EQ(model->choices()[1].toMap()["label"].toString(), "Airport");
  // No settle() is needed here: the choice reaches the controller and comes back as a new body
  // within the call.
  model->choose("b2");
  ASSERT_EQ(model->body(), "name");
  EXPECT_EQ(model->deviceName(), "Yosk Player (windows)");
  EXPECT_EQ(model->zoneFullText(), "");
  EXPECT_FALSE(model->canRegister("   "));
  // Drained afterwards, so that an empty registrations list means nothing was queued either.
  model->confirmName("   ");
  settle();
  EXPECT_TRUE(world.account->registrations.empty());
  // z3 refuses this one, and the flow returns to the name form instead of the failure body.
  model->confirmName("Gate player");
  settle();
  ASSERT_EQ(model->body(), "name");
  EXPECT_EQ(model->zoneFullText(),
            "This zone is at its device limit. Choose another zone, or free up a device on it first.");
  EXPECT_TRUE(model->showChooseAnotherZone());
  // Nothing changes in the controller here, so the new text can come just from the model's
  // localeChanged connection.
  widgets::qmlLocalizations().setLocale({"vi"});
  EXPECT_EQ(model->zoneFullText(), QString::fromUtf8("Khu vực này đã đạt giới hạn thiết bị. Chọn khu vực khác, hoặc "
                                                     "gỡ bớt một thiết bị trong khu vực đó trước."));
  widgets::qmlLocalizations().setLocale({"en"});
  // Goes back to the branches, from where a branch with free zones can be picked.
  model->chooseAnotherZone();
  EXPECT_EQ(model->body(), "branches");
  model->choose("b1");
  EXPECT_EQ(model->body(), "zones");
  model->choose("z2");
  model->confirmName("Bar player");
  // Checked before settle(), while the registration is still pending.
  EXPECT_EQ(model->body(), "spinner");
  EXPECT_EQ(model->bodyText(), QString::fromUtf8("Registering this device…"));
  settle();
  EXPECT_EQ(world.tokens->value, "ydt_z2");
  // The token is written before the pairing. One entry of each also shows that the refused attempt
  // on z3 stored nothing.
  EXPECT_EQ(world.writes, (std::vector<std::string>{"token", "pairing"}));
}

// The failure shows the fixed text, and tryAgain() brings the form back without the loop being
// drained.
TEST_F(LoginScreenModelTest, AWrongPasswordShowsTheSignInFailedTextAndTryAgainClearsIt) {
  model->submit("owner@venue.test", "wrong");
  settle();
  EXPECT_EQ(model->body(), "failure");
  EXPECT_EQ(model->bodyText(), "Sign-in failed. Check your credentials and try again.");
  model->tryAgain();
  EXPECT_EQ(model->body(), "signIn");
}

// The model just emits the route, so a spy on the signal is enough to check it.
TEST_F(LoginScreenModelTest, TheDoorLinkAsksForThePairingRoute) {
  QSignalSpy navigated(model.get(), &LoginScreenModel::navigateRequested);
  model->openPairing();
  ASSERT_EQ(navigated.count(), 1);
  EXPECT_EQ(navigated.at(0).at(0).toString(), "/pairing");
  EXPECT_EQ(model->pairingCodeLink(), "Use a pairing code");
}

// The screen offscreen: the form submits, a full zone shows its line.
class LoginScreenUi : public pairing::testing::ScreenUiFixture<LoginWorld, LoginScreenModel> {
 protected:
  QQuickWindow* show(QSize size) { return open("LoginScreen", "login", size); }
};

// Follows the path to the full zone again, this time through the QML items, to check the bindings.
// It waits on conditions instead of draining a manual loop.
TEST_F(LoginScreenUi, SignsInChoosesAFullZoneAndShowsItsLine) {
  widgets::qmlLocalizations().setLocale({"en"});
  const QSize size{900, 760};
  ASSERT_TRUE(show(size));
  item("loginEmailField")->setProperty("text", " owner@venue.test ");
  item("loginPasswordField")->setProperty("text", "right");
  click("loginSignInButton");
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return model->body() == "branches"; }));
  // The model's new body does not mean the buttons exist yet, so the item itself is awaited before
  // it is used.
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return find(window->contentItem(), "loginChoice1") != nullptr; }));
  EXPECT_EQ(item("loginChoice1")->property("text").toString(), "Airport");
  click("loginChoice1");
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return find(window->contentItem(), "loginNameField") != nullptr; }));
  EXPECT_EQ(item("loginNameField")->property("text").toString(), "Yosk Player (windows)");
  EXPECT_FALSE(item("loginZoneFullText")->isVisible());
  // Two spaces are a blank name, so the button's enabled state has to follow canRegister as the
  // text changes.
  item("loginNameField")->setProperty("text", "  ");
  EXPECT_FALSE(item("loginRegisterButton")->isEnabled());
  item("loginNameField")->setProperty("text", "Gate player");
  EXPECT_TRUE(item("loginRegisterButton")->isEnabled());
  click("loginRegisterButton");
  ASSERT_TRUE(widgets::testing::waitUntil([&] {
    // Looked up anew on each try, and checked for null, because the name form goes away while the
    // registration spinner shows.
    auto* line = find(window->contentItem(), "loginZoneFullText");
    return line && line->isVisible();
  }));
  // The form is made anew: the state's name, not the typed one.
  EXPECT_EQ(item("loginNameField")->property("text").toString(), "Yosk Player (windows)");
  EXPECT_TRUE(item("loginChooseAnotherZoneButton")->isVisible());
  widgets::testing::saveScreenshot(*window, size, "login-zone-full", "en", 8);
}

}  // namespace
}  // namespace yosk::pairing
