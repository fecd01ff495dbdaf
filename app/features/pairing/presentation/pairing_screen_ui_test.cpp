// The pairing screen's view model over the real controller on the virtual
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
#include "features/pairing/application/pairing_controller.h"
#include "features/pairing/presentation/pairing_screen_model.h"
#include "features/pairing/testing/pairing_fakes.h"
#include "features/pairing/presentation/testing/screen_ui_fixture.h"

namespace yosk::pairing {
namespace {

using namespace std::chrono_literals;

// The claim that ends a pairing. A test hands it to the repository as the answer to later polls,
// or completes a held poll with it.
const PairedDevice kClaim{"dev-1", "zone-1", "Lobby", "Front desk", "windows", "active", "ydt_secret"};

// The container of one screen visit over the fakes.
struct PairingWorld {
  PairingWorld() {
    // startPairing takes sessions from the front, so the first start shows ABC123 and the next one
    // XYZ789. A third start would find the queue empty and fail.
    repository->sessions = {PairingSession{"ps-1", "ABC123", 60}, PairingSession{"ps-2", "XYZ789", 60}};
  }
  // The container shares ownership of the fakes with this world, so a test can script them while
  // the screen is open and still read them after the model or the container is gone.
  std::unique_ptr<di::ProviderContainer> makeContainer() {
    return std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        pairingRepositoryProvider.overrideWithValue(std::shared_ptr<PairingRepository>(repository)),
        network::deviceTokenStoreProvider.overrideWithValue(std::shared_ptr<network::DeviceTokenStore>(tokens)),
        network::pairedDeviceStoreProvider.overrideWithValue(std::shared_ptr<network::PairedDeviceStore>(pairings)),
    });
  }
  // Declared before the two stores because both keep a reference to it, and members are
  // initialised in declaration order.
  std::vector<std::string> writes;
  std::shared_ptr<testing::ScriptedPairingRepository> repository =
      std::make_shared<testing::ScriptedPairingRepository>();
  std::shared_ptr<testing::MemoryStore<std::string>> tokens =
      std::make_shared<testing::MemoryStore<std::string>>(writes, "token");
  std::shared_ptr<testing::MemoryStore<network::PairedDeviceInfo>> pairings =
      std::make_shared<testing::MemoryStore<network::PairedDeviceInfo>>(writes, "pairing");
};

// Runs the model on a clock that moves when the test advances it, so polling and expiry take no
// real time.
class PairingScreenModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }
  // The localizations object is shared by the tests in this process and one of them leaves it in
  // Vietnamese, so each test starts by setting English.
  PairingScreenModelTest() { widgets::qmlLocalizations().setLocale({"en"}); }
  // The model refers to the container, so it goes first. The loop is drained last, while the world
  // still exists, so that work queued by the teardown does not outlive the fakes.
  ~PairingScreenModelTest() override {
    model.reset();
    container.reset();
    loop.runUntilIdle();
  }
  // Draining the loop lets the first startPairing answer reach the view, so a test can read the
  // code straight after this call.
  void open() {
    model = std::make_unique<PairingScreenModel>(*container, widgets::qmlLocalizations());
    loop.runUntilIdle();
  }

  // First member, so it exists before the container and the model are created and is destroyed
  // after them.
  async::ManualEventLoop loop;
  PairingWorld world;
  std::unique_ptr<di::ProviderContainer> container = world.makeContainer();
  std::unique_ptr<PairingScreenModel> model;
};

TEST_F(PairingScreenModelTest, FollowsTheFlowFromCodeToClaim) {
  open();
  EXPECT_EQ(model->body(), "code");
  EXPECT_EQ(model->code(), "A B C 1 2 3");
  EXPECT_EQ(model->bodyText(), QString::fromUtf8("Waiting for the dashboard to claim this code…"));
  EXPECT_FALSE(model->showRetry());
  // Polls before this point answered with an empty claim. The next one, due within the two seconds
  // advanced below, returns the device.
  world.repository->claim = kClaim;
  loop.advance(2s);
  EXPECT_EQ(model->body(), "spinner");
  EXPECT_EQ(model->bodyText(), QString::fromUtf8("Paired. Starting the player…"));
  // The loop is not run after the switch: the model must show the new language at once, without
  // being reopened.
  widgets::qmlLocalizations().setLocale({"vi"});
  EXPECT_EQ(model->bodyText(), QString::fromUtf8("Đã ghép nối. Đang mở bộ phát…"));
  EXPECT_EQ(model->title(), QString::fromUtf8("Ghép nối thiết bị"));
}

TEST_F(PairingScreenModelTest, AnExpiredCodeShowsItsTextAndNewCodeShowsAnother) {
  open();
  // Matches the 60 given to the scripted session. The claim stays empty, so no poll ends the flow
  // before the code expires.
  loop.advance(60s);
  EXPECT_EQ(model->body(), "failure");
  EXPECT_EQ(model->bodyText(), "This code expired. Request a new one.");
  EXPECT_TRUE(model->showRetry());
  EXPECT_EQ(model->retryLabel(), "New code");
  model->retry();
  loop.runUntilIdle();
  EXPECT_EQ(model->body(), "code");
  EXPECT_EQ(model->code(), "X Y Z 7 8 9");
}

TEST_F(PairingScreenModelTest, RetryIsInertWhileACodeIsShown) {
  open();
  model->retry();
  loop.runUntilIdle();
  // The single start is the one made by open(). A second would mean that retry had thrown away a
  // code still on display.
  EXPECT_EQ(world.repository->starts, 1);
}

TEST_F(PairingScreenModelTest, TheDoorLinkAsksForTheSignInRoute) {
  open();
  // A spy records signals emitted after its construction, so it has to be attached before
  // openSignIn is called.
  QSignalSpy navigated(model.get(), &PairingScreenModel::navigateRequested);
  model->openSignIn();
  ASSERT_EQ(navigated.count(), 1);
  EXPECT_EQ(navigated.at(0).at(0).toString(), "/login");
  EXPECT_EQ(model->signInLink(), "On a phone or tablet? Sign in with your account");
}

TEST_F(PairingScreenModelTest, ClosingTheModelLeavesTheScreen) {
  // Keeps the first poll unanswered, so that the model can be closed while a request is in flight.
  world.repository->holdPolls = true;
  open();
  loop.advance(2s);
  // An assertion rather than an expectation, because held[0] is indexed below.
  ASSERT_EQ(world.repository->held.size(), 1u);
  model.reset();
  loop.runUntilIdle();
  // The claim arrives after the screen was left. It must not store a token or a pairing, and ten
  // more seconds must not bring another poll.
  world.repository->held[0].complete(std::optional<PairedDevice>(kClaim));
  loop.advance(10s);
  EXPECT_TRUE(world.writes.empty());
  EXPECT_EQ(world.repository->held.size(), 1u);
}

// The screen offscreen: each body shows and "New code" reaches the flow.
class PairingScreenUi : public pairing::testing::ScreenUiFixture<PairingWorld, PairingScreenModel> {
 protected:
  // The second argument is the name of the QML property through which the screen receives its
  // model.
  QQuickWindow* show(QSize size) { return open("PairingScreen", "pairing", size); }
};

TEST_F(PairingScreenUi, ShowsTheCodeAndAFailureWithNewCode) {
  widgets::qmlLocalizations().setLocale({"en"});
  // Has to be set before the window opens, because opening the screen already asks for a code.
  world.repository->failStart = true;
  const QSize size{900, 700};
  ASSERT_TRUE(show(size));
  // This fixture runs on the real Qt loop, so the test waits for a state instead of advancing a
  // clock.
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return model->body() == "failure"; }));
  EXPECT_TRUE(item("pairingRetryButton")->isVisible());
  EXPECT_EQ(text("pairingBodyText"), "Pairing failed. Check the connection and try again.");
  // The content is bounded on a wide window.
  EXPECT_EQ(item("contentBoundsHolder")->width(), 480.0);

  // A refused start returns before it takes a session from the queue, so the retry below still
  // gets the first code, ABC123.
  world.repository->failStart = false;
  auto* retry = item("pairingRetryButton");
  widgets::testing::clickCentre(window.get(), retry);
  ASSERT_TRUE(widgets::testing::waitUntil([&] { return model->body() == "code"; }));
  EXPECT_TRUE(item("pairingCodeCard")->isVisible());
  EXPECT_EQ(text("pairingCode"), "A B C 1 2 3");
  EXPECT_FALSE(item("pairingRetryButton")->isVisible());
  widgets::testing::saveScreenshot(*window, size, "pairing-code", "en", 8);
  widgets::qmlLocalizations().setLocale({"vi"});
  EXPECT_EQ(text("pairingTitle"), QString::fromUtf8("Ghép nối thiết bị"));
  widgets::testing::saveScreenshot(*window, size, "pairing-code", "vi", 8);
  // Puts the shared localizations back to English for whatever runs next in this process.
  widgets::qmlLocalizations().setLocale({"en"});
}

}  // namespace
}  // namespace yosk::pairing
