// The setup wizard in an offscreen window over its view model: the setup
// account signs in against the service double, then the location, output,
// test chime and commit follow through the screen's own controls; every
// page is saved as a screenshot in English and Vietnamese.
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/async/qt_event_loop.h"
#include "core/di/provider_container.h"
#include "core/network/http/qt_http_client.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"
#include "core/widgets/testing/screenshot.h"
#include "features/playback_host/application/host_account_operations.h"
#include "features/playback_host/data/testing/scripted_secure_storage.h"
#include "features/playback_host/presentation/setup/host_setup_screen_model.h"
#include "features/playback_host/presentation/setup/testing/setup_presentation_port.h"
#include "testing/service/service_double_client.h"

namespace yosk::playback_host {
namespace {

namespace wt = widgets::testing;
using testing::demoEndpoint;

// The window opens at this size and shoot passes the same value to saveScreenshot, so the two stay
// in step.
constexpr QSize kSize(900, 760);

// Sign-in runs through real account operations over HTTP against the double, while outputs,
// pairing, the chime and commits come from the scripted port. A test changes the port, calls open,
// then drives the screen with item and click and waits on the model, because most answers arrive
// later through the event loop.
class HostSetupScreenUiTest : public ::testing::Test {
 protected:
  // GoogleTest runs this before it builds the first fixture, whose members include a QQmlEngine
  // that needs the application object to exist.
  static void SetUpTestSuite() { wt::guiTestApp(); }
  void SetUp() override {
    // Reset comes before seeding, so the demo data is what each test starts from, whatever an
    // earlier one left in the double.
    double_.control("reset");
    double_.control("seedDemo");
    auto transports = std::make_shared<SetupConnectTransportFactory>(http, double_.baseUrl());
    // The hooks describe a computer with nothing set up: no configured customer and an empty
    // roster. Publishing does nothing because the screen reads its state through the port.
    account = std::make_unique<WindowsHostAccountOperations>(WindowsHostAccountOperations::Hooks{
        .gateway = std::make_shared<WindowsHostAccountGateway>(
            transports->createPublic(), transports, std::make_shared<SecureHostAccountRefreshStore>(storage)),
        .configuredCustomerId = [] { return std::optional<std::string>(); },
        .rosterDescriptors = [] { return std::vector<DeviceRuntimeDescriptor>{}; },
        .publish = [] {},
    });
    // Only authentication is passed on to the real operations. A test that needs other locations
    // replaces this hook before it signs in, as the last test does.
    port->onAuthenticate = [this](const std::string& email, const std::string& password) {
      return account->authenticate(email, password);
    };
    port->endpoints = {demoEndpoint("output-selection-1", "Built-in speakers", true),
                     demoEndpoint("output-selection-2", "USB audio (bar)")};
    // The third output already belongs to another player, so the output page also has a held entry
    // to draw.
    auto held = demoEndpoint("output-selection-3", "HDMI (terrace)", false, "device-terrace");
    held.ownerDeviceName = "Terrace";
    port->endpoints.push_back(held);
    widgets::qmlLocalizations().setLocale({"en"});
  }
  void TearDown() override {
    // The window displays the model and the model keeps a reference to the container, so they are
    // released in that order. The container goes last, inside the loop.
    window.reset();
    model.reset();
    async::QtEventLoop::dispatch([this] { container.reset(); });
    // The localizations object is shared by the tests in this process, so English is restored for
    // the next one.
    widgets::qmlLocalizations().setLocale({"en"});
  }

  // Can be called again within a test, as RecoveryPages does. The old window and model go first,
  // since assigning the new container destroys the one they still refer to.
  void open(HostSetupPurpose purpose) {
    window.reset();
    model.reset();
    async::QtEventLoop::dispatch([&] {
      // Only the port is overridden; the controller and the other providers are the ones the
      // application uses. Each container starts a fresh wizard, so changes to port->current belong
      // before open.
      container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
          hostPresentationPortProvider.overrideWithValue(std::static_pointer_cast<HostPresentationPort>(port))});
      model = std::make_unique<HostSetupScreenModel>(*container, widgets::qmlLocalizations(), purpose);
    });
    QObject::connect(model.get(), &HostSetupScreenModel::navigateRequested,
                     [this](const QString& path) { navigated = path.toStdString(); });
    installHostSetupQml(engine);
    // `setup` is a required property, so the window cannot be created without it; openTestWindow
    // receives the model under that same name.
    const char* qml =
        "import QtQuick\nimport Yosk.HostSetup\nWindow {\n  id: win\n  required property var setup\n  visible: true\n"
        "  color: \"#0B1018\"\n  HostSetupScreen { anchors.fill: parent; setup: win.setup }\n}\n";
    window.reset(wt::openTestWindow(engine, qml, QUrl("qrc:/test/HostSetupScreenTest.qml"), "setup", model.get(), kSize));
    ASSERT_NE(window, nullptr);
  }
  // Uses EXPECT because an ASSERT cannot return from a function with a result. A missing item is
  // therefore recorded and null is returned, which click checks again.
  QQuickItem* item(const char* name) {
    auto* found = wt::findItem(window->contentItem(), QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // A mouse click on a hidden or disabled control would simply have no effect and the test would
  // fail later at some wait. Checking first reports the control by name, and also proves that the
  // screen offers the action at that moment.
  void click(const char* name) {
    auto* i = item(name);
    ASSERT_NE(i, nullptr);
    ASSERT_TRUE(i->isVisible()) << name;
    ASSERT_TRUE(i->isEnabled()) << name;
    wt::clickCentre(window.get(), i);
  }
  // Waiting for the page alone is not enough: the controller may still be busy, with its buttons
  // disabled, when the page appears. The names are the model's page strings, so the authorize step
  // is "credentials" here.
  bool onPage(const char* page) {
    return wt::waitUntil([&] { return model->page() == QLatin1String(page) && !model->busy(); });
  }
  // The page as it is, in both languages.
  void shoot(const std::string& name) {
    wt::saveScreenshot(*window, kSize, "host-setup-" + name, "en", 20);
    widgets::qmlLocalizations().setLocale({"vi"});
    // Gives the event loop time to pass the new language to the model before its title is read.
    QTest::qWait(20);
    // Both bytes lie outside ASCII and find_first_of needs just one of them, so a title still in
    // plain English fails this check.
    EXPECT_NE(model->title().toStdString().find_first_of("\xe1\xba"), std::string::npos)
        << name << ": " << model->title().toStdString();
    wt::saveScreenshot(*window, kSize, "host-setup-" + name, "vi", 20);
    // The tests compare English texts after a screenshot, so the language must be back before
    // shoot returns.
    widgets::qmlLocalizations().setLocale({"en"});
    QTest::qWait(20);
  }
  std::shared_ptr<HostSetupController> controller() const {
    return container->read(hostSetupControllerProvider(model->state()->purpose).notifier());
  }

  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  async::QtEventLoop loop;
  std::shared_ptr<network::HttpClient> http = std::make_shared<network::QtHttpClient>();
  std::shared_ptr<testing::ScriptedSecureStorage> storage = std::make_shared<testing::ScriptedSecureStorage>();
  std::unique_ptr<WindowsHostAccountOperations> account;
  // GoogleTest builds a new fixture for each test, so the port starts fresh there. Repeated open
  // calls inside one test share it, and its recorded calls and edits carry over.
  std::shared_ptr<testing::ScriptedHostPresentationPort> port = testing::setupPresentationPort();
  std::unique_ptr<di::ProviderContainer> container;
  // Declared before the window, so that even without TearDown the QML objects would be destroyed
  // ahead of their engine.
  QQmlEngine engine;
  std::unique_ptr<HostSetupScreenModel> model;
  std::unique_ptr<QQuickWindow> window;
  // Holds the last path the model asked for; open does not clear it.
  std::string navigated;
};

TEST_F(HostSetupScreenUiTest, SeveralPlayersFromSignInToCommit) {
  open(HostSetupPurpose::initial);
  ASSERT_TRUE(onPage("welcome"));
  EXPECT_EQ(model->progressLabels().size(), 2) << "one player is preselected";
  shoot("welcome");

  // Choosing several players replaces the two-step progress with a four-step one, which the count
  // below checks.
  click("welcomeMultiple");
  ASSERT_TRUE(onPage("credentials"));
  EXPECT_EQ(model->progressLabels().size(), 4);
  shoot("authorize");

  // A wrong password: the double refuses and the banner says so.
  item("credentialsEmail")->setProperty("text", "owner@demo-cafe.test");
  item("credentialsPassword")->setProperty("text", "wrong");
  click("credentialsContinue");
  // The refusal comes back over HTTP, so the issue appears some time after the click.
  ASSERT_TRUE(wt::waitUntil([&] { return model->issue() != ""; }));
  EXPECT_EQ(model->issue().toStdString(), "Sign-in was denied. Check the account and its setup permission.");
  EXPECT_TRUE(item("hostSetupIssue")->isVisible());
  shoot("authorize-denied");

  // The refusal leaves the wizard on the same page with the email still in its field, so only the
  // password is replaced for the second try.
  item("credentialsPassword")->setProperty("text", "demo-password");
  click("credentialsContinue");
  ASSERT_TRUE(onPage("location"));
  EXPECT_EQ(model->body()["customerLine"].toString().toStdString(), "Customer: Demo Cafe");
  EXPECT_EQ(model->body()["countLine"].toString().toStdString(), "0/5 players registered")
      << "the double's one zone is preselected";
  shoot("location");

  // The blanks around the name are deliberate: the commit further down must carry "Bar", which
  // shows that the name is trimmed on the way.
  item("locationName")->setProperty("text", "  Bar  ");
  click("locationContinue");
  ASSERT_TRUE(onPage("output"));
  EXPECT_FALSE(model->primaryEnabled()) << "no output chosen yet";
  // The output is chosen through the model instead of the list. The test button becomes available
  // only once the state has taken the selection.
  model->selectOutput("output-selection-2");
  ASSERT_TRUE(wt::waitUntil([&] { return model->body()["testEnabled"].toBool(); }));
  // While the chime plays, its button shows the whole of its longer label, in both languages.
  async::Promise<void> chime;
  // The promise stays open until the test completes it, so the playing state lasts through both
  // languages and the screenshots instead of ending by itself.
  port->onListenTest = [&](const std::string&) { return chime.future(); };
  click("outputTest");
  ASSERT_TRUE(wt::waitUntil([&] { return model->body()["testLabel"].toString() == "Playing test for 2 seconds…"; }))
      << model->body()["testLabel"].toString().toStdString();
  for (const char* code : {"en", "vi"}) {
    widgets::qmlLocalizations().setLocale({code});
    QTest::qWait(30);
    auto* button = item("outputTest");
    // The implicit width is what the button needs for its full label; a smaller actual width means
    // the text does not fit.
    EXPECT_GE(button->width(), button->implicitWidth()) << code << ": the label is cut";
  }
  widgets::qmlLocalizations().setLocale({"en"});
  shoot("output-testing");
  // Completed inside the loop, where the model and its controller do their work.
  async::QtEventLoop::dispatch([&] { chime.complete(); });
  // The chime having played and the user having heard it are separate facts: the first only
  // enables the "heard" button, and the click then sets the second.
  ASSERT_TRUE(wt::waitUntil([&] { return model->body()["acknowledgeEnabled"].toBool(); }));
  click("outputHeard");
  ASSERT_TRUE(wt::waitUntil([&] { return model->body()["acknowledged"].toBool(); }));
  EXPECT_EQ(model->body()["summary"].toMap()["output"].toString().toStdString(), "USB audio (bar)");
  shoot("output");

  click("hostSetupPrimary");
  ASSERT_TRUE(onPage("review"));
  // The notice counts players before the commit, so it still says 0 although this setup adds one.
  EXPECT_EQ(model->body()["notice"].toString().toStdString(), "Adds one player. You are using 0 of 5.");
  shoot("review");

  click("hostSetupPrimary");
  ASSERT_TRUE(onPage("completion"));
  // Must be an ASSERT, because front() on an empty list is undefined. Exactly one entry also shows
  // that the single press did not commit twice.
  ASSERT_EQ(port->commits.size(), 1u);
  const auto& request = port->commits.front();
  // rfind with position 0 can match only at the start, so a result of 0 means the id begins with
  // this prefix.
  EXPECT_EQ(request.authorizationId.rfind("account-", 0), 0u) << "the double's sign-in session";
  EXPECT_EQ(request.location.zoneName, "Main floor");
  EXPECT_EQ(request.deviceName, "Bar");
  EXPECT_EQ(request.usageMode, UsageMode::multi);
  EXPECT_EQ(request.endpointId, "output-selection-2");
  EXPECT_FALSE(request.pairingSessionId);
  shoot("complete");

  click("completionOpen");
  ASSERT_TRUE(wt::waitUntil([&] { return !navigated.empty(); }));
  EXPECT_EQ(navigated, "/host");
  EXPECT_GE(port->count("cancelSetupSession"), 1) << "the session ends before leaving";
}

TEST_F(HostSetupScreenUiTest, APairingCodeIsApprovedAndConfirmedOnSite) {
  // The first poll already answers approved. The zone and player name are given both in the
  // authorization's fixed fields and in the approval itself.
  port->onPollPairing = [](const std::string&) {
    auto authorization = testing::demoAuthorization({testing::demoLocation("zone-7", 1, 3)});
    authorization.fixedLocationId = "zone-7";
    authorization.fixedDeviceName = "Patio";
    return async::Future<HostPairingPollResult>::value(
        HostPairingPollResult{HostPairingPollState::approved, HostPairingApproval{authorization, "zone-7", "Patio"}});
  };
  open(HostSetupPurpose::initial);
  ASSERT_TRUE(onPage("welcome"));
  click("welcomePair");
  ASSERT_TRUE(onPage("pairing"));
  EXPECT_EQ(item("pairingCode")->property("text").toString().toStdString(), "K7Q2M9");
  // The limit of 4000 ms leaves room for one full 2-second polling interval before the approval
  // can show.
  ASSERT_TRUE(wt::waitUntil([&] { return model->body()["showOnsite"].toBool(); }, 4000)) << "the 2-second poll";
  // Approval alone does not open the next step; the user must also confirm being on site.
  EXPECT_FALSE(model->primaryEnabled());
  click("pairingOnsite");
  ASSERT_TRUE(wt::waitUntil([&] { return model->primaryEnabled(); }));
  shoot("pairing");
  click("hostSetupPrimary");
  ASSERT_TRUE(onPage("location"));
  EXPECT_FALSE(item("locationCombo")->isEnabled()) << "the approval fixed the zone";
  shoot("location-paired");
}

TEST_F(HostSetupScreenUiTest, AModeChangeWithThreePlayers) {
  // A running host with three rows stands for the configured computer. The rows keep their default
  // contents, as the expected warning depends on their number.
  port->current.surface = HostSurfaceRunning{};
  port->current.usageMode = UsageMode::multi;
  port->current.rows.resize(3);
  open(HostSetupPurpose::changeMode);
  ASSERT_TRUE(onPage("credentials"));
  // Changing the mode starts at sign-in, so there is no earlier page to go back to.
  EXPECT_FALSE(item("hostSetupBack")->isVisible());
  shoot("reauthorize");
  item("credentialsEmail")->setProperty("text", "owner@demo-cafe.test");
  item("credentialsPassword")->setProperty("text", "demo-password");
  click("credentialsContinue");
  ASSERT_TRUE(onPage("modeChange"));
  EXPECT_EQ(model->body()["modeWarning"].toString().toStdString(),
            "One-player mode needs exactly one player. This computer has 3.");
  shoot("mode");
  // The warning does not block the page: click asserts that the button is enabled, and the wizard
  // goes on to the review.
  click("hostSetupPrimary");
  ASSERT_TRUE(onPage("modeReview"));
  shoot("mode-review");
}

TEST_F(HostSetupScreenUiTest, RecoveryPages) {
  struct Case {
    const char* name;
    HostSurface surface;
  };
  // Each name is also the screenshot's file name, so it must be unique. An upgrade that is
  // resuming shares the recovery page with the three recovery reasons.
  const std::vector<Case> cases{
      {"recovery-routing", HostSurfaceRecoveryRequired{HostRecoveryReason::routing}},
      {"recovery-earlier-version", HostSurfaceRecoveryRequired{HostRecoveryReason::upgrade}},
      {"recovery-rebuild", HostSurfaceRecoveryRequired{HostRecoveryReason::manifest}},
      {"recovery-resuming", HostSurfaceUpgradeResuming{}},
  };
  for (const auto& c : cases) {
    port->current.surface = c.surface;
    open(HostSetupPurpose::initial);
    ASSERT_TRUE(onPage("recovery")) << c.name;
    shoot(c.name);
  }
  // The routing recovery goes on to the output page of the player it finishes.
  port->current.surface = HostSurfaceRecoveryRequired{HostRecoveryReason::routing};
  // Gives the first output an owning player, in place before the wizard that finishes that player
  // is opened.
  port->endpoints.front().ownerDeviceId = "device-1";
  open(HostSetupPurpose::initial);
  ASSERT_TRUE(onPage("recovery"));
  click("hostSetupPrimary");
  ASSERT_TRUE(onPage("output"));
  EXPECT_EQ(model->body()["outputIntro"].toString().toStdString(),
            "Choose an output for this player. No new registration is needed.");
  shoot("recovery-output");
}

TEST_F(HostSetupScreenUiTest, TheNameFieldKeepsWhatWasTypedUntilTheWizardNamesThePlayer) {
  // Replaces the sign-in against the double. With two locations none is preselected, unlike the
  // single zone in the first test, so continuing raises an issue.
  port->onAuthenticate = [](const std::string&, const std::string&) {
    return async::Future<HostAuthorization>::value(testing::demoAuthorization(
        {testing::demoLocation("zone-a"), testing::demoLocation("zone-b", 1, 5, "Terrace player")}));
  };
  open(HostSetupPurpose::initial);
  ASSERT_TRUE(onPage("welcome"));
  click("welcomeMultiple");
  ASSERT_TRUE(onPage("credentials"));
  item("credentialsEmail")->setProperty("text", "owner@demo-cafe.test");
  item("credentialsPassword")->setProperty("text", "demo-password");
  click("credentialsContinue");
  ASSERT_TRUE(onPage("location"));
  auto* name = item("locationName");
  // Changes only the field; the wizard's state still has an empty player name.
  name->setProperty("text", "Typed");
  click("locationContinue");  // no location yet: an issue, the same player name
  ASSERT_TRUE(wt::waitUntil([&] { return model->issue() != ""; }));
  // The model announces everything through one changed signal, so the field is notified here too.
  // It must keep the typed text because deviceName itself did not change.
  EXPECT_EQ(name->property("text").toString().toStdString(), "Typed");
  model->selectLocation("zone-b");  // the state's name was empty: the suggestion comes in
  // Now deviceName really goes from empty to the suggestion, so the field takes it over and the
  // typed text is replaced.
  ASSERT_TRUE(wt::waitUntil([&] { return model->deviceName() == QLatin1String("Terrace player"); }));
  EXPECT_EQ(name->property("text").toString().toStdString(), "Terrace player");
}

}  // namespace
}  // namespace yosk::playback_host
