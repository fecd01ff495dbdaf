// The setup wizard over the real presentation port of a coordinator that
// provisions against the service double: the venue owner signs in, the one
// zone is chosen, and the one-player setup commits on the system's default
// output, ending with a running player on the roster. Recovery keys are the
// host program's, in a temporary folder; runtimes have no player behind them.
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include <memory>

#include "core/async/qt_event_loop.h"
#include "core/network/http/qt_http_client.h"
#include "core/platform/channels/in_process_messenger.h"
#include "core/platform/platform_channels.h"
#include "core/storage/testing/temp_dir.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"
#include "core/widgets/testing/screenshot.h"
#include "features/playback_host/application/testing/double_provisioning.h"
#include "features/playback_host/application/testing/fake_output_ports.h"
#include "features/playback_host/application/testing/fake_runtime_builder.h"
#include "features/playback_host/application/windows_host_coordinator.h"
#include "features/playback_host/data/secure_host_account_refresh_store.h"
#include "features/playback_host/data/testing/scripted_secure_storage.h"
#include "features/playback_host/presentation/setup/host_setup_screen_model.h"
#include "host/recovery_key_channel.h"
#include "testing/service/service_double_client.h"

namespace yosk::playback_host {
namespace {

namespace wt = widgets::testing;
// Used both to open the window and to save the screenshot, so the picture covers exactly the
// window.
constexpr QSize kSize(900, 760);

// One scripted secure storage and one temporary folder stand behind the coordinator and the
// provisioning alike. What the wizard's provisioning stores is therefore what the coordinator
// reads back.
class HostSetupCoordinatorUiTest : public ::testing::Test {
 protected:
  // Qt wants its application object before any window exists and allows one per process. The suite
  // set-up runs before a fixture is constructed, so the engine member already finds it.
  static void SetUpTestSuite() { wt::guiTestApp(); }
  void SetUp() override {
    // The recovery key channel below is registered on the other end of this same messenger.
    // TearDown undoes the two in reverse order.
    platform::setPlatformMessenger(&messenger.appEnd(),
                                   [](const std::function<void()>& fn) { async::EventLoop::current().runEntry(fn); });
    host::registerRecoveryKeyChannel(messenger.hostEnd(), dir.path() / "keys");
    // Reset comes before the seed, so a run does not see players registered by an earlier one. The
    // expected count of 0 out of 5 depends on it.
    double_.control("reset");
    double_.control("seedDemo");
    // Two outputs are listed although the test picks neither: the one-player path has no output
    // page, so the commit has to settle on one by itself.
    inventory->list({{WindowsEndpointId::parse("pulse/bar"), "Bar speaker", true, std::nullopt},
                     {WindowsEndpointId::parse("pulse/patio"), "Patio speaker", false, std::nullopt}});
    // The test compares rendered English text, so the locale is fixed here.
    widgets::qmlLocalizations().setLocale({"en"});
  }
  // Takes things down from the user's side inwards: the window shows the model, the model was
  // built on the container, and the container holds a port built on the coordinator. Each goes
  // before what it rests on.
  void TearDown() override {
    window.reset();
    async::QtEventLoop::dispatch([&] {
      model.reset();
      container.reset();
      http->close();
    });
    // Either can be null when a test stopped early: no coordinator if startHost failed first, no
    // controller if no setup was committed.
    if (coordinator && coordinator->controller()) {
      for (const auto& e : coordinator->controller()->roster()) {
        if (!e->runtime()) continue;
        // Shutdown finishes asynchronously, so the loop has to keep turning until its future
        // completes, while the coordinator still exists.
        auto stopping = e->runtime()->shutdown();
        wt::waitUntil([&] { return stopping.isCompleted(); });
      }
    }
    coordinator.reset();
    host::releaseRecoveryKeyChannel();
    platform::setPlatformMessenger(nullptr, {});
  }

  // Each call hands over the same four stores, so a later attempt finds the identity, keys and
  // pending operation of an earlier one. Only the proof differs between calls.
  std::shared_ptr<DeviceProvisioningCoordinator> provisioner(std::optional<std::string> proof) {
    return testing::provisioningOverDouble(*setupTransports, http, double_.baseUrl(), proof,
                                           {keys, identity, operations, credentials});
  }

  // An unconfigured host, initialised, behind its own port.
  void startHost() {
    // Builds a real controller whose runtimes come from the fake builder. The lambda uses the
    // fixture's services and builds, which are declared before the coordinator and so outlive it.
    PlaybackHostControllerFactory factory = [this](const HostManifest& m, const std::vector<DeviceRuntimeDescriptor>& d) {
      return std::make_unique<PlaybackHostController>(d, services, m, builds.builder());
    };
    // The host name reappears in the result: "Front desk" here becomes the player name "YOSK
    // Player (Front desk)" checked at the end of the test.
    coordinator = std::make_shared<WindowsHostCoordinator>(WindowsHostCoordinator::Collaborators{
        .controllerFactory = factory,
        .manifestStore = manifestStore,
        .readInstallationId = [this]() -> async::Future<std::optional<std::string>> {
          // Reads the store that provisioner() also receives, so both sides speak of one
          // installation. Before the first setup nothing is stored and the answer is nullopt.
          return identity->read().then([](const std::optional<HostInstallationIdentity>& found) {
            return found ? std::optional<std::string>(found->id()) : std::nullopt;
          });
        },
        .routingStore = routing,
        .bindings = bindings,
        .inventory = inventory->inventory,
        .outputPreferences =
            std::make_shared<HostOutputPreferences>(std::make_shared<HostOutputPreferenceStore>(dir.path())),
        .hostName = "Front desk",
        .startupOutcome = HostStartupUnconfigured{0},
        .accountGateway = std::make_shared<WindowsHostAccountGateway>(
            setupTransports->createPublic(), setupTransports, std::make_shared<SecureHostAccountRefreshStore>(storage)),
        .provisioningFactory = [this](std::optional<std::string> proof) { return provisioner(std::move(proof)); },
    });
    // The future is created inside a loop entry but awaited outside it, because waiting within the
    // entry would keep the loop from turning. The optional carries it across.
    std::optional<async::Future<void>> initialising;
    async::QtEventLoop::dispatch([&] { initialising.emplace(coordinator->initialize()); });
    ASSERT_TRUE(wt::waitUntil([&] { return initialising->isCompleted(); }, 30000));
    ASSERT_FALSE(initialising->hasError());
    async::QtEventLoop::dispatch([&] {
      auto port = std::make_shared<PlaybackHostPresentationPort>(*coordinator);
      // The override must be in place before the model is built, since the container is how the
      // model's side reaches the port.
      container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
          hostPresentationPortProvider.overrideWithValue(std::static_pointer_cast<HostPresentationPort>(port))});
      model = std::make_unique<HostSetupScreenModel>(*container, widgets::qmlLocalizations(), HostSetupPurpose::initial);
    });
    // Has to run before the QML below is loaded, which imports Yosk.HostSetup.
    installHostSetupQml(engine);
    const char* qml =
        "import QtQuick\nimport Yosk.HostSetup\nWindow {\n  id: win\n  required property var setup\n  visible: true\n"
        "  color: \"#0B1018\"\n  HostSetupScreen { anchors.fill: parent; setup: win.setup }\n}\n";
    // The root declares setup as a required property, and QML will not create an object with such
    // a property unset. The model is therefore passed in at creation and not assigned afterwards.
    window.reset(wt::openTestWindow(engine, qml, QUrl("qrc:/test/HostSetupCoordinatorTest.qml"), "setup", model.get(),
                                    kSize));
    ASSERT_NE(window, nullptr);
  }
  // Uses EXPECT because the ASSERT macros return void and do not compile in a function that
  // returns a value.
  QQuickItem* item(const char* name) {
    auto* found = wt::findItem(window->contentItem(), QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // A simulated click on a hidden or disabled item would simply have no effect, and the test would
  // fail later as a page timeout. The checks name the culprit at once.
  void click(const char* name) {
    auto* i = item(name);
    ASSERT_NE(i, nullptr);
    ASSERT_TRUE(i->isVisible() && i->isEnabled()) << name;
    wt::clickCentre(window.get(), i);
  }
  // Waits for the page and for the work to end, since presentHostSetup keeps the common buttons
  // disabled while the state is busy.
  bool onPage(const char* page, int timeoutMs = 30000) {
    return wt::waitUntil([&] { return model->page() == QLatin1String(page) && !model->busy(); }, timeoutMs);
  }

  // Members are initialised in this order and destroyed in reverse. The transports need the double
  // and http, and the stores need the storage, so a new member belongs after whatever it uses.
  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  async::QtEventLoop loop;
  storage::testing::TempDir dir;
  channels::InProcessMessenger messenger{[this](channels::InProcessMessenger::Task t) { loop.post(std::move(t)); }};
  std::shared_ptr<network::HttpClient> http = std::make_shared<network::QtHttpClient>();
  std::shared_ptr<SetupConnectTransportFactory> setupTransports =
      std::make_shared<SetupConnectTransportFactory>(http, double_.baseUrl());
  std::shared_ptr<testing::ScriptedSecureStorage> storage = std::make_shared<testing::ScriptedSecureStorage>();
  std::shared_ptr<WindowsRecoveryKeyOwner> keys = std::make_shared<WindowsRecoveryKeyOwner>(storage);
  std::shared_ptr<SecureHostInstallationIdentityStore> identity =
      std::make_shared<SecureHostInstallationIdentityStore>(storage);
  std::shared_ptr<SecureProvisioningOperationStore> operations =
      std::make_shared<SecureProvisioningOperationStore>(storage, kHostSetupProvisioningScope);
  std::shared_ptr<SecureDeviceCredentialSink> credentials = std::make_shared<SecureDeviceCredentialSink>(storage);
  HostServices services{
      std::make_shared<HostTransferCoordinator>(std::make_shared<player::cache::TrackTransferCoordinator>()), {}};
  testing::FakeRuntimeBuilder builds;
  std::shared_ptr<HostManifestStore> manifestStore = std::make_shared<HostManifestStore>(dir.path());
  std::shared_ptr<OutputRoutingStore> routing = std::make_shared<OutputRoutingStore>();
  std::shared_ptr<testing::FakeRoutingBindings> bindings = std::make_shared<testing::FakeRoutingBindings>();
  // Shares the routing store with the coordinator, so both work on the same routing.
  std::shared_ptr<testing::FakeEndpointInventory> inventory = std::make_shared<testing::FakeEndpointInventory>(routing);
  std::shared_ptr<WindowsHostCoordinator> coordinator;
  std::unique_ptr<di::ProviderContainer> container;
  QQmlEngine engine;
  std::unique_ptr<HostSetupScreenModel> model;
  // Declared after the engine, so that even without TearDown the window would be destroyed while
  // its engine still exists.
  std::unique_ptr<QQuickWindow> window;
};

// Follows the single-player path: welcome, credentials, location, completion. No output or review
// page comes between.
TEST_F(HostSetupCoordinatorUiTest, TheOwnerSetsUpOnePlayerThatThenRuns) {
  startHost();
  ASSERT_TRUE(onPage("welcome"));
  click("welcomeSignIn");
  ASSERT_TRUE(onPage("credentials"));
  // The credentials have to match an account created by seedDemo.
  item("credentialsEmail")->setProperty("text", "owner@demo-cafe.test");
  item("credentialsPassword")->setProperty("text", "demo-password");
  click("credentialsContinue");
  ASSERT_TRUE(onPage("location")) << model->issue().toStdString();
  // The count line is filled only when a location is selected, so this also shows that the single
  // zone was chosen without a click.
  EXPECT_EQ(model->body()["countLine"].toString().toStdString(), "0/5 players registered");
  EXPECT_FALSE(item("locationName")->isVisible()) << "one player takes the computer's name";
  click("locationContinue");
  // The commit registers the player and brings the host up, hence twice the usual time limit.
  ASSERT_TRUE(onPage("completion", 60000)) << model->issue().toStdString();
  wt::saveScreenshot(*window, kSize, "host-setup-committed", "en", 20);

  const auto& completion = model->state()->completion;
  ASSERT_TRUE(completion);
  EXPECT_EQ(completion->deviceName, "YOSK Player (Front desk)");
  EXPECT_EQ(completion->zoneName, "Main floor");
  ASSERT_NE(coordinator->controller(), nullptr);
  ASSERT_EQ(coordinator->controller()->roster().size(), 1u);
  const auto entry = coordinator->entry(completion->deviceId);
  ASSERT_TRUE(entry && entry->runtime()) << "the new player runs";
  EXPECT_TRUE(std::holds_alternative<HostSurfaceRunning>(model->state()->surface)) << "the wizard follows the host";

  QString destination;
  // Connected before the click, so the signal cannot be missed.
  QObject::connect(model.get(), &HostSetupScreenModel::navigateRequested,
                   [&](const QString& path) { destination = path; });
  click("completionOpen");
  ASSERT_TRUE(wt::waitUntil([&] { return !destination.isEmpty(); }));
  // A single player leads to its own channels page; a multi-player setup would lead to the general
  // host route instead.
  EXPECT_EQ(destination.toStdString(), "/host/devices/" + completion->deviceId + "/channels");
}

}  // namespace
}  // namespace yosk::playback_host
