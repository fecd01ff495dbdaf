// App over a scripted host in an offscreen window: the language switch and
// the title, the shell's layout at both sizes with its navigation, a
// player's pages over its own runtime container, and the failure surfaces.
#include "features/shell/presentation/app_root.h"

#include <QFile>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/async/qt_event_loop.h"
#include "core/i18n/locale_controller.h"
#include "core/network/testing/memory_token_store.h"
#include "core/update/testing/fake_update_http_client.h"
#include "core/update/update_providers.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"
#include "core/widgets/testing/screenshot.h"
#include "features/playback_host/presentation/console/host_console_models.h"
#include "features/player/presentation/screens/binding/player_screen_models_factory.h"
#include "core/storage/storage_providers.h"
#include "features/playback_host/presentation/port/testing/scripted_host_presentation_port.h"
#include "features/settings/application/testing/answering_preferences_store.h"

namespace yosk::shell {
namespace {

using namespace playback_host;
using widgets::testing::clickCentre;
using widgets::testing::findItem;
using widgets::testing::waitUntil;

class MemoryLocalePreference final : public i18n::LocalePreference {
 public:
  async::Future<std::optional<std::string>> read() override {
    return async::Future<std::optional<std::string>>::value(stored);
  }
  async::Future<void> write(const std::string& code) override {
    stored = code;
    return async::Future<void>::value();
  }
  std::optional<std::string> stored = "vi";
};

HostDeviceView row(std::string id, DeviceRuntimeView view, HostDeviceOutput output = HostDeviceOutput::present) {
  HostDeviceView r;
  r.deviceId = id;
  r.deviceName = "Player " + id;
  r.zoneName = "Bar";
  r.outputLabel = "Speakers " + id;
  r.runtimeView = std::move(view);
  r.output = output;
  return r;
}

// Retries of a bound output wait until the test answers them.
std::shared_ptr<playback_host::testing::ScriptedHostPresentationPort> heldRetries() {
  auto port = std::make_shared<playback_host::testing::ScriptedHostPresentationPort>();
  port->holding = {"retryBoundOutput"};
  return port;
}

class AppRootUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }

  AppRootUi() {
    port->current.surface = HostSurfaceRunning{};
    port->current.usageMode = UsageMode::single;
    port->current.selectedDeviceId = "a";
    port->current.rows = {row("a", DeviceRuntimeRunningView{containerA})};
  }

  void open(QSize size) {
    host = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        hostPresentationPortProvider.overrideWithValue(std::static_pointer_cast<HostPresentationPort>(port)),
        storage::sharedPreferencesProvider.overrideWithValue(std::make_shared<storage::SharedPreferences>(preferences)),
        network::deviceTokenStoreProvider.overrideWithValue(
            std::static_pointer_cast<network::DeviceTokenStore>(tokens)),
        i18n::localePreferenceProvider.overrideWithValue(
            std::static_pointer_cast<i18n::LocalePreference>(locale)),
        update::updateCheckProvider.overrideWith([](di::Ref) {
          return async::Future<std::optional<update::UpdateManifestEntry>>::value(std::nullopt);
        }),
        player::playerScreensUrlLauncherProvider.overrideWithValue(
            std::static_pointer_cast<update::UrlLauncher>(launcher)),
    });
    window = std::make_unique<QQuickWindow>();
    window->resize(size);
    root = std::make_unique<AppRoot>(
        *host, engine, *window,
        [this](di::ProviderContainer& c, QObject*) {
          madeFor.push_back(&c);
          return std::make_unique<QObject>();
        },
        pages);
    ASSERT_NE(root->item(), nullptr);
    root->item()->setParentItem(window->contentItem());
    root->item()->setSize(size);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    settle();
  }
  void resize(QSize size) {
    window->resize(size);
    root->item()->setSize(size);
    settle();
  }
  void settle() { QTest::qWait(30); }
  void publish() {
    port->publish(port->current);
    settle();
  }
  void setLocale(const char* code) {
    auto done = host->read(i18n::localeControllerProvider.notifier())->setLocale({code});
    ASSERT_TRUE(waitUntil([&] { return done.isCompleted(); }));
    settle();
  }
  QQuickItem* item(const char* name) { return findItem(window->contentItem(), name); }
  QString text(const char* name) {
    auto* found = item(name);
    return found ? found->property("text").toString() : QString();
  }
  bool shown(const char* name) {
    auto* found = item(name);
    return found && found->isVisible();
  }
  std::string location() const { return root->model().location().toStdString(); }
  // The QML type of each page the visible loaders show.
  std::vector<std::string> shownPages() {
    std::vector<std::string> found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
      for (auto* child : at->childItems()) {
        if (child->objectName() == "pageLoader" && child->isVisible()) {
          if (auto* page = child->property("item").value<QObject*>()) {
            const std::string type = page->metaObject()->className();
            found.push_back(type.substr(0, type.find("_QML")));
          }
        }
        walk(child);
      }
    };
    walk(window->contentItem());
    return found;
  }

  void TearDown() override {
    root.reset();
    window.reset();
    host.reset();
    widgets::qmlLocalizations().setLocale({"vi"});
  }

  async::QtEventLoop loop;
  QQmlEngine engine;
  std::shared_ptr<playback_host::testing::ScriptedHostPresentationPort> port = heldRetries();
  std::shared_ptr<network::testing::MemoryTokenStore> tokens =
      std::make_shared<network::testing::MemoryTokenStore>("dt-1");
  std::shared_ptr<MemoryLocalePreference> locale = std::make_shared<MemoryLocalePreference>();
  std::shared_ptr<update::testing::RecordingUrlLauncher> launcher =
      std::make_shared<update::testing::RecordingUrlLauncher>();
  // The players' pages read their preferences; a player has them at once.
  std::shared_ptr<settings::testing::AnsweringPreferencesStore> preferences =
      std::make_shared<settings::testing::AnsweringPreferencesStore>();
  std::shared_ptr<di::ProviderContainer> containerA = playerContainer();
  std::shared_ptr<di::ProviderContainer> containerB = playerContainer();
  std::shared_ptr<di::ProviderContainer> playerContainer() {
    return std::make_shared<di::ProviderContainer>(std::vector<di::Override>{storage::sharedPreferencesProvider.overrideWithValue(
        std::make_shared<storage::SharedPreferences>(preferences))});
  }
  std::unique_ptr<di::ProviderContainer> host;
  std::unique_ptr<QQuickWindow> window;
  std::unique_ptr<AppRoot> root;
  std::vector<di::ProviderContainer*> madeFor;
  ShellPageTable pages;
};

TEST_F(AppRootUi, SwitchingTheLanguageSwitchesEveryTextAndKeepsTheTitle) {
  open({1280, 800});
  EXPECT_EQ(location(), "/host/devices/a/channels");
  EXPECT_EQ(window->title(), "YOSK ZUV");
  EXPECT_EQ(text("placeholderTitle"), QString::fromUtf8("Khám phá"));
  setLocale("en");
  EXPECT_EQ(locale->stored, "en");
  EXPECT_EQ(text("placeholderTitle"), "Explore");
  EXPECT_EQ(window->title(), "YOSK ZUV");
}

TEST_F(AppRootUi, TheShellLaysOutByWidthAndNavigatesItsBranches) {
  open({1280, 800});
  ASSERT_TRUE(shown("wideShell"));
  EXPECT_TRUE(shown("navigationRail"));
  EXPECT_TRUE(shown("playerBar"));
  EXPECT_TRUE(item("navigationRail")->property("extended").toBool());
  clickCentre(window.get(), item("railItem2"));
  settle();
  EXPECT_EQ(location(), "/host/devices/a/library");
  EXPECT_EQ(root->model().branch(), 2);

  resize({800, 600});  // wide, icons only
  ASSERT_TRUE(shown("wideShell"));
  EXPECT_FALSE(item("navigationRail")->property("extended").toBool());
  clickCentre(window.get(), item("railItem1"));
  settle();
  EXPECT_EQ(location(), "/host/devices/a/schedule");

  resize({480, 800});  // compact: tab bar and mini player instead of the rail
  ASSERT_TRUE(shown("compactShell"));
  EXPECT_FALSE(shown("navigationRail"));
  EXPECT_TRUE(shown("mobileTabBar"));
  EXPECT_TRUE(shown("miniPlayer"));
  clickCentre(window.get(), item("tab3"));
  settle();
  EXPECT_EQ(location(), "/host/devices/a/settings?hostMode=single");  // single mode's settings
}

TEST_F(AppRootUi, APlayersPagesReadItsOwnRuntimeContainer) {
  port->current.usageMode = UsageMode::multi;
  port->current.selectedDeviceId.reset();
  port->current.rows.push_back(row("b", DeviceRuntimeRunningView{containerB}));
  open({1280, 800});
  root->model().go("/host/devices/b/channels");
  settle();
  EXPECT_EQ(root->model().playerContainer(), containerB.get());
  EXPECT_TRUE(shown("deviceContextBar"));
  EXPECT_EQ(root->model().playerName(), "Player b");
  root->model().go("/host/devices/a/library");
  settle();
  EXPECT_EQ(root->model().playerContainer(), containerA.get());

  // A replaced runtime: the pages switch to the new container.
  auto replaced = std::make_shared<di::ProviderContainer>();
  port->current.rows[0].runtimeView = DeviceRuntimeRunningView{replaced};
  publish();
  EXPECT_EQ(root->model().playerContainer(), replaced.get());
  EXPECT_EQ(madeFor, (std::vector<di::ProviderContainer*>{containerB.get(), containerA.get(), replaced.get()}));

  // While it starts, no page of it is built.
  port->current.rows[0].runtimeView = DeviceRuntimeStartingView{};
  publish();
  EXPECT_TRUE(shown("runtimeWait"));
  EXPECT_EQ(root->model().playerContainer(), nullptr);
  EXPECT_EQ(madeFor.size(), 3u);
}

TEST_F(AppRootUi, AMountedPageGetsItsModelOverThePlayersContainer) {
  QTemporaryDir dir;
  QFile qml(dir.filePath("MountedPage.qml"));
  ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
  qml.write("import QtQuick\nItem { objectName: \"mountedPage\"; property var model: null }\n");
  qml.close();
  std::vector<std::pair<std::string, di::ProviderContainer*>> made;
  pages[router::AppRouteId::library] = {QUrl::fromLocalFile(qml.fileName()), [&](const ShellPageContext& page) {
                                          made.emplace_back(page.location, page.player);
                                          auto model = std::make_unique<QObject>();
                                          model->setObjectName("libraryModel");
                                          return model;
                                        }};
  open({1280, 800});
  EXPECT_FALSE(item("mountedPage"));  // the placeholder elsewhere
  root->model().selectBranch(2);
  settle();
  ASSERT_TRUE(item("mountedPage"));
  auto* model = item("mountedPage")->property("model").value<QObject*>();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->objectName(), "libraryModel");
  EXPECT_EQ(made, (std::vector<std::pair<std::string, di::ProviderContainer*>>{
                      {"/host/devices/a/library", containerA.get()}}));
  // While the player restarts, the page and its model are gone.
  port->current.rows[0].runtimeView = DeviceRuntimeStartingView{};
  publish();
  EXPECT_EQ(root->model().pageModel(), nullptr);
  port->current.rows[0].runtimeView = DeviceRuntimeRunningView{containerB};
  publish();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[1].second, containerB.get());
}

TEST_F(AppRootUi, AFailedRuntimeShowsItsSurfaceAndRetriesOnce) {
  port->current.rows = {row("a", DeviceRuntimeFailedView{}, HostDeviceOutput::missing)};
  open({1280, 800});
  setLocale("en");
  ASSERT_TRUE(shown("runtimeFailure"));
  EXPECT_EQ(text("failureMessage"),
            "Music can't play because the audio output isn't available. Check that the speakers or sound card are "
            "connected, then try again.");
  EXPECT_TRUE(shown("otherOutputs"));
  EXPECT_FALSE(shown("failureDetail"));

  clickCentre(window.get(), item("retryButton"));
  settle();
  EXPECT_TRUE(root->model().busy());
  EXPECT_FALSE(item("retryButton")->isEnabled());
  root->model().retry();  // a second press while it runs starts nothing
  settle();
  EXPECT_EQ(std::count(port->calls.begin(), port->calls.end(), "retryBoundOutput a"), 1);
  port->releaseWith("retryBoundOutput", std::make_exception_ptr(std::runtime_error("no output")));
  port->current.rows[0].outputRecoveryFailed = true;
  publish();
  EXPECT_FALSE(root->model().busy());
  EXPECT_TRUE(shown("failureDetail"));
  EXPECT_EQ(text("failureDetail"), "That didn't work. Check the audio output, then try again.");

  // A revoked player: the general message, no other outputs.
  port->current.rows[0].runtimeView = DeviceRuntimeRevokedView{};
  publish();
  EXPECT_EQ(text("failureMessage"), "Music couldn't start on this computer. Try again.");
  EXPECT_FALSE(shown("otherOutputs"));
}

TEST_F(AppRootUi, InMultiModeAPlayerThatDoesNotRunSendsBackToTheList) {
  port->current.usageMode = UsageMode::multi;
  port->current.selectedDeviceId.reset();
  port->current.rows = {row("a", DeviceRuntimeStoppedView{})};
  open({1280, 800});
  setLocale("en");
  root->model().go("/host/devices/a/channels");
  settle();
  ASSERT_TRUE(shown("openPlayerListButton"));
  EXPECT_FALSE(shown("retryButton"));
  EXPECT_EQ(text("failureMessage"), "This player is not running. Go back to the player list to check it.");
  clickCentre(window.get(), item("openPlayerListButton"));
  settle();
  EXPECT_EQ(location(), "/host?showRoster=true");
}

TEST_F(AppRootUi, TheWindowsCloseAsksWhilePlayersPlay) {
  open({1280, 800});
  setLocale("en");
  // Nothing plays: the close goes ahead without a question.
  auto quiet = root->model().confirmExit(port->current);
  ASSERT_TRUE(quiet.isCompleted());
  EXPECT_TRUE(quiet.get());
  EXPECT_FALSE(shown("exitKeepOpen"));

  auto playing = port->current;
  playing.rows[0].playing = true;
  struct Case {
    const char* answer;
    bool exits;
  };
  for (const auto& c : {Case{"exitKeepOpen", false}, Case{"exitConfirm", true}}) {
    auto asked = root->model().confirmExit(playing);
    ASSERT_TRUE(waitUntil([&] { return shown(c.answer); })) << c.answer;
    EXPECT_FALSE(asked.isCompleted());
    auto* question = qobject_cast<HostFrameModel*>(root->model().exitQuestion());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->exitTitle(), "Exit and stop 1 players?");
    EXPECT_EQ(question->exitPlayers(), QStringList{"• Player a — Bar"});
    // A second close while it is open waits for the same answer.
    auto again = root->model().confirmExit(playing);
    clickCentre(window.get(), item(c.answer));
    ASSERT_TRUE(waitUntil([&] { return asked.isCompleted() && again.isCompleted(); })) << c.answer;
    EXPECT_EQ(asked.get(), c.exits) << c.answer;
    EXPECT_EQ(again.get(), c.exits) << c.answer;
    ASSERT_TRUE(waitUntil([&] { return !shown("exitKeepOpen"); })) << c.answer;
  }
}

TEST_F(AppRootUi, TheConsoleRoutesShowTheirPages) {
  port->current.usageMode = UsageMode::multi;
  port->current.selectedDeviceId.reset();
  pages = appPages(*launcher);
  open({1280, 800});
  struct Case {
    const char* location;
    const char* page;
  };
  for (const auto& c : {Case{"/host", "HostOverviewScreen"}, Case{"/host/settings", "HostSettingsScreen"},
                        Case{"/host/devices/a/output", "HostOutputScreen"},
                        Case{"/host/devices/a/remove", "HostRemoveDeviceScreen"},
                        Case{"/host/setup", "HostSetupScreen"}, Case{"/host/setup?purpose=add", "HostSetupScreen"}}) {
    root->model().go(QString::fromUtf8(c.location));
    settle();
    EXPECT_EQ(location(), c.location);
    EXPECT_EQ(shownPages(), std::vector<std::string>{c.page}) << c.location;
    EXPECT_FALSE(shown("placeholderPage")) << c.location;
  }
  // The console's pages navigate through the shell's router.
  root->model().go("/host");
  settle();
  auto* overview = qobject_cast<HostOverviewModel*>(root->model().pageModel());
  ASSERT_NE(overview, nullptr);
  overview->frameModel().openSettings();
  settle();
  EXPECT_EQ(location(), "/host/settings");
}

TEST_F(AppRootUi, ThePlayersRoutesShowTheirPages) {
  pages = appPages(*launcher);
  open({1280, 800});
  struct Case {
    const char* location;
    const char* page;
  };
  for (const auto& c : {Case{"/host/devices/a/channels", "ExplorePage"},
                        Case{"/host/devices/a/channels/browse/genre/jazz", "KeywordPage"},
                        Case{"/host/devices/a/channels/detail/c1", "PlaylistDetailPage"},
                        Case{"/host/devices/a/channels/album/al1", "AlbumDetailScreen"},
                        Case{"/host/devices/a/channels/artist/ar1", "ArtistDetailScreen"},
                        Case{"/host/devices/a/library", "LibraryScreen"},
                        Case{"/host/devices/a/schedule", "ScheduleScreen"}}) {
    root->model().go(QString::fromUtf8(c.location));
    settle();
    EXPECT_EQ(location(), c.location);
    EXPECT_EQ(shownPages(), std::vector<std::string>{c.page}) << c.location;
    EXPECT_FALSE(shown("placeholderPage")) << c.location;
  }
}

TEST_F(AppRootUi, EveryMountedPageLoadsInTheShellsEngine) {
  open({1280, 800});
  const auto table = appPages(*launcher);
  using router::AppRouteId;
  for (const auto route : {AppRouteId::hostRoot, AppRouteId::hostSetup, AppRouteId::hostSettings, AppRouteId::deviceOutput,
                           AppRouteId::deviceRemove, AppRouteId::channels, AppRouteId::browse, AppRouteId::channelDetail,
                           AppRouteId::album, AppRouteId::artist, AppRouteId::library, AppRouteId::schedule,
                           AppRouteId::settings}) {
    const auto found = table.find(route);
    ASSERT_NE(found, table.end()) << static_cast<int>(route);
    QQmlComponent component(&engine, found->second.component);
    EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
  }
}

TEST_F(AppRootUi, Screenshots) {
  open({1280, 800});
  for (const char* code : {"en", "vi"}) {
    setLocale(code);
    resize({1280, 800});
    widgets::testing::saveScreenshot(*window, {1280, 800}, "shell-wide-1280x800", code, 20);
    resize({800, 600});
    widgets::testing::saveScreenshot(*window, {800, 600}, "shell-wide-800x600", code, 20);
  }
  port->current.rows = {row("a", DeviceRuntimeNotStartedView{DeviceStartupSkipReason::outputAbsent},
                            HostDeviceOutput::missing)};
  publish();
  for (const char* code : {"en", "vi"}) {
    setLocale(code);
    widgets::testing::saveScreenshot(*window, {800, 600}, "shell-runtime-failure-800x600", code, 5);
  }
}

}  // namespace
}  // namespace yosk::shell
