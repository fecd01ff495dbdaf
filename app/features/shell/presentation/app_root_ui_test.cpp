// App over a scripted host in an offscreen window: the language switch and
// the title, the shell's layout at both sizes with its navigation, its
// banner slot and queue panel, a player's pages over its own runtime
// container, and the failure surfaces with their output picker.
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
#include "features/playback_host/presentation/console/host_output_models.h"
#include "features/player/presentation/screens/binding/player_screen_models_factory.h"
#include "core/storage/storage_providers.h"
#include "features/playback_host/presentation/port/testing/scripted_host_presentation_port.h"
#include "features/playback_host/presentation/setup/host_setup_presentation.h"
#include "features/playback_host/presentation/setup/host_setup_screen_model.h"
#include "features/gateway/application/device_control.h"
#include "features/playback_health/application/playback_issue_display_controller.h"
#include "features/player/presentation/screens/queue_sidebar_open.h"
#include "features/reporting/health/application/health_diagnostics_providers.h"
#include "features/settings/application/testing/answering_preferences_store.h"
#include "features/station/application/station_playback_controller.h"
#include "features/support/application/support_providers.h"

namespace yosk::shell {
namespace {

using namespace playback_host;
using widgets::testing::clickCentre;
using widgets::testing::findItem;
using widgets::testing::waitUntil;

// The stored value starts as "vi", so a test opens in Vietnamese until it calls setLocale. Both
// futures are already complete when returned, and the field is public so that a test can check
// what the language switch saved.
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

// The id feeds the texts that tests compare later: row("b", ...) gives the name "Player b" and the
// output label "Speakers b". The zone is "Bar" for every row, which is why the exit question lists
// "Player a — Bar".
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

// What a player's shell reads, held by the test.
class FakeDeviceControl final : public gateway::DeviceControl {
 public:
  gateway::RemoteControlState build() override { return {}; }
  // Puts a takeover with this reason into the state, as if a remote side had stepped in. The
  // default state from build() means no takeover, and the dismissal test compares against exactly
  // that value.
  void takeOver(std::string reason) { setState(gateway::RemoteControlState{std::move(reason)}); }
};
class FakeStationController final : public station::StationPlaybackController {
 public:
  station::StationPlaybackState build() override { return {}; }
  void set(station::StationPlaybackState next) { setState(std::move(next)); }
};
class FakeIssueDisplay final : public playback_health::PlaybackIssueDisplayController {
 public:
  playback_health::PlaybackIssueDisplayState build() override { return {}; }
  void set(playback_health::PlaybackIssueDisplayState next) { setState(std::move(next)); }
};
// Stands for whether the now-playing state has finished loading. It starts as true so that the
// queue panel can show at once; the queue test sets it to false to imitate loading.
class FakeSettled final : public di::Notifier<bool> {
 public:
  bool build() override { return true; }
  void set(bool settled) { setState(settled); }
};
// A provider that exists just for these tests. Every player container overrides
// nowPlayingSettledProvider with a function that watches this one, so set() on the fake reaches
// the shell through the provider it normally reads.
const auto fakeSettledProvider = di::NotifierProvider<FakeSettled>("fakeSettledProvider");

// Retries of a bound output wait until the test answers them.
std::shared_ptr<playback_host::testing::ScriptedHostPresentationPort> heldRetries() {
  auto port = std::make_shared<playback_host::testing::ScriptedHostPresentationPort>();
  // The name has to match the one later given to releaseWith, which ends the wait. Without this
  // entry the retry test could not observe the busy state between the press and the answer.
  port->holding = {"retryBoundOutput"};
  return port;
}

class AppRootUi : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built. That order matters because the fixture holds a
  // QQmlEngine as a member, and Qt needs its application object before an engine or a window is
  // created.
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }

  // The default scene is a running host in single mode with player "a" selected and playing over
  // containerA. The member initialisers have already run here, so port and containerA exist. Tests
  // adjust port->current and pages before open(); a change to port->current after it needs
  // publish().
  AppRootUi() {
    port->current.surface = HostSurfaceRunning{};
    port->current.usageMode = UsageMode::single;
    port->current.selectedDeviceId = "a";
    port->current.rows = {row("a", DeviceRuntimeRunningView{containerA})};
  }

  // Builds the host container, the window and the root in that order, because the root receives
  // references to the other two. It returns void since the ASSERT macros inside need a void
  // function.
  void open(QSize size) {
    // These overrides keep the shell in memory: preferences, device token and language come from
    // fixture objects, the update check answers "no update", and links go to a recording launcher.
    // The casts hand the fakes over as the interface types.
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
    // The page table is passed here, so tests fill it before calling open(). With the table left
    // empty the shell shows its placeholder page, whose title some tests read.
    root = std::make_unique<AppRoot>(
        *host, engine, *window,
        [this](di::ProviderContainer& c, QObject*) {
          // Records which player container the shell asked for, in order, and returns an empty
          // object as the model. The container test compares this list to prove when the shell
          // rebuilds and for whom.
          madeFor.push_back(&c);
          return std::make_unique<QObject>();
        },
        pages,
        // The gates and banners have their own tests; here the slot, the flag and the issue banner's name.
        [this](di::ProviderContainer&, std::optional<std::string> name) {
          // Keeps every name received, including nullopt for single mode, so that a test can check
          // both the value and the number of calls.
          issueBannerNames.push_back(std::move(name));
          return PlayerShellChildren{};
        });
    ASSERT_NE(root->item(), nullptr);
    // An item is drawn and gets mouse events only inside a window's item tree, so the root item is
    // attached by hand. Its size is set by hand as well, since nothing here ties it to the window.
    root->item()->setParentItem(window->contentItem());
    root->item()->setSize(size);
    window->show();
    // Clicks and visibility checks need a window that is really on the platform's screen, even an
    // offscreen one, so the test waits for exposure before going on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    settle();
  }
  // Changes window and root item together. With the window alone resized, the item would keep its
  // old width and the shell would stay in its previous layout.
  void resize(QSize size) {
    window->resize(size);
    root->item()->setSize(size);
    settle();
  }
  // Runs the event loop for 30 ms so that queued signals, bindings and layout can catch up. It
  // checks no condition; steps that may take longer, such as a page closing, use waitUntil
  // instead.
  void settle() { QTest::qWait(30); }
  // Sends the edited port->current to the shell. Changing the fields alone does not announce
  // anything, so a test edits first and then calls this.
  void publish() {
    port->publish(port->current);
    settle();
  }
  void setLocale(const char* code) {
    // The change is asynchronous because the choice is also saved. Waiting for the future before
    // settling means that texts read afterwards are in the new language.
    auto done = host->read(i18n::localeControllerProvider.notifier())->setLocale({code});
    ASSERT_TRUE(waitUntil([&] { return done.isCompleted(); }));
    settle();
  }
  QQuickItem* item(const char* name) { return findItem(window->contentItem(), name); }
  // A missing item gives an empty string instead of a crash, so a comparison with an expected text
  // simply fails.
  QString text(const char* name) {
    auto* found = item(name);
    return found ? found->property("text").toString() : QString();
  }
  // False means either absent or hidden, and a hidden parent also makes an item invisible. Tests
  // that need to know an item was destroyed or never built check item() for null instead.
  bool shown(const char* name) {
    auto* found = item(name);
    return found && found->isVisible();
  }
  // The visible one of that name (both layouts carry some items).
  QQuickItem* visibleItem(const char* name) {
    // Depth first, and a match is tested before its own children. The lambda is held in a
    // std::function because it calls itself by name. Hidden items are still searched below but
    // never returned.
    std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* at) -> QQuickItem* {
      for (auto* child : at->childItems()) {
        if (child->objectName() == name && child->isVisible()) return child;
        if (auto* found = walk(child)) return found;
      }
      return nullptr;
    };
    return walk(window->contentItem());
  }
  // Gives the y position in the scene, so items from different parents can be compared. A missing
  // item gives -1, which is smaller than any position inside the window; the takeover test
  // therefore asserts that the banner is visible before comparing.
  double top(const char* name) {
    auto* found = visibleItem(name);
    return found ? found->mapToScene(QPointF(0, 0)).y() : -1;
  }
  template <class Fake, class P>
  Fake& fakeOf(di::ProviderContainer& container, const P& provider) {
    // The cast is unchecked: Fake must be the class that the container's override creates for this
    // provider. That holds for containers from playerContainer(); for another container the result
    // would be undefined behaviour.
    return static_cast<Fake&>(*container.read(provider.notifier()));
  }
  std::string location() const { return root->model().location().toStdString(); }
  // The QML type of each page the visible loaders show (every loader's,
  // shown or not, with `hiddenToo`).
  std::vector<std::string> shownPages(bool hiddenToo = false) {
    std::vector<std::string> found;
    // The walk goes on below a loader too, so loaders nested inside a page count as well. A loader
    // without a loaded item adds nothing to the list.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
      for (auto* child : at->childItems()) {
        if (child->objectName() == "pageLoader" && (hiddenToo || child->isVisible())) {
          if (auto* page = child->property("item").value<QObject*>()) {
            const std::string type = page->metaObject()->className();
            // Qt names a QML type's class with a generated suffix: "ExplorePage_QMLTYPE_12"
            // becomes "ExplorePage". If "_QML" does not occur, find() returns npos and substr
            // keeps the whole name.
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
    // The root goes first because it was built over the window and the host container, then the
    // window, then the container.
    root.reset();
    window.reset();
    host.reset();
    // The QML localizations are shared by the whole process, unlike the fixture. Without this
    // reset, a test that switched to English would leave the next one starting in English.
    widgets::qmlLocalizations().setLocale({"vi"});
  }

  // Members are destroyed in reverse order, so the loop, declared first, outlives the engine and
  // the containers below it.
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
  // These two must stay below preferences: playerContainer() reads that member, and members are
  // initialised in the order they are declared.
  std::shared_ptr<di::ProviderContainer> containerA = playerContainer();
  std::shared_ptr<di::ProviderContainer> containerB = playerContainer();
  std::shared_ptr<di::ProviderContainer> playerContainer() {
    // Each call creates new fakes, so a takeover or a stopped station in one player does not
    // appear in another. The preferences store is the exception: it is one object shared by the
    // players and the host.
    return std::make_shared<di::ProviderContainer>(std::vector<di::Override>{
        storage::sharedPreferencesProvider.overrideWithValue(std::make_shared<storage::SharedPreferences>(preferences)),
        gateway::deviceControlProvider.overrideWith([] { return std::make_shared<FakeDeviceControl>(); }),
        support::supportSessionStateProvider.overrideWithValue(support::SupportSessionState{}),
        station::stationPlaybackControllerProvider.overrideWith([] { return std::make_shared<FakeStationController>(); }),
        playback_health::playbackIssueDisplayControllerProvider.overrideWith(
            [] { return std::make_shared<FakeIssueDisplay>(); }),
        nowPlayingSettledProvider.overrideWith([](di::Ref ref) { return ref.watch(fakeSettledProvider); }),
        health::healthDiagnosticsCoordinatorProvider.overrideWithValue(nullptr),
    });
  }
  // Empty until open() runs, as are the window and the root; helpers such as item() and location()
  // must not be called before that.
  std::unique_ptr<di::ProviderContainer> host;
  std::unique_ptr<QQuickWindow> window;
  std::unique_ptr<AppRoot> root;
  std::vector<di::ProviderContainer*> madeFor;
  std::vector<std::optional<std::string>> issueBannerNames;
  ShellPageTable pages;
};

TEST_F(AppRootUi, SwitchingTheLanguageSwitchesEveryTextAndKeepsTheTitle) {
  open({1280, 800});
  EXPECT_EQ(location(), "/host/devices/a/channels");
  EXPECT_EQ(window->title(), "YOSK ZUV");
  EXPECT_EQ(text("placeholderTitle"), QString::fromUtf8("Khám phá"));
  // Single usage mode: the playback-issue banner names no player.
  EXPECT_EQ(issueBannerNames, std::vector<std::optional<std::string>>{std::nullopt});
  setLocale("en");
  // Checks that the choice reached the saved preference and not just the screen.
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
  // The number in the item name is the branch index. In this test 1 leads to the schedule, 2 to
  // the library and 3 to the settings, for rail items and tabs alike.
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
  // With no selected player, the route alone decides whose pages are shown, which lets the test
  // move from "b" to "a" by navigating.
  port->current.selectedDeviceId.reset();
  port->current.rows.push_back(row("b", DeviceRuntimeRunningView{containerB}));
  open({1280, 800});
  root->model().go("/host/devices/b/channels");
  settle();
  EXPECT_EQ(root->model().playerContainer(), containerB.get());
  EXPECT_TRUE(shown("deviceContextBar"));
  EXPECT_EQ(root->model().playerName(), "Player b");
  EXPECT_EQ(issueBannerNames.back(), "Player b");
  root->model().go("/host/devices/a/library");
  settle();
  EXPECT_EQ(root->model().playerContainer(), containerA.get());

  // A replaced runtime: the pages switch to the new container.
  auto replaced = playerContainer();
  port->current.rows[0].runtimeView = DeviceRuntimeRunningView{replaced};
  publish();
  EXPECT_EQ(root->model().playerContainer(), replaced.get());
  // The full sequence matters: b, a, then the replacement. It also shows that opening the shell
  // built nothing for a player before the first navigation.
  EXPECT_EQ(madeFor, (std::vector<di::ProviderContainer*>{containerB.get(), containerA.get(), replaced.get()}));

  // While it starts, no page of it is built.
  port->current.rows[0].runtimeView = DeviceRuntimeStartingView{};
  publish();
  EXPECT_TRUE(shown("runtimeWait"));
  EXPECT_EQ(root->model().playerContainer(), nullptr);
  EXPECT_EQ(madeFor.size(), 3u);
}

TEST_F(AppRootUi, AMountedPageGetsItsModelOverThePlayersContainer) {
  // Has to live until the end of the test, because the directory and the QML file in it are
  // deleted with this object. The page is loaded from there after open().
  QTemporaryDir dir;
  QFile qml(dir.filePath("MountedPage.qml"));
  ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
  qml.write("import QtQuick\nItem { objectName: \"mountedPage\"; property var model: null }\n");
  // Closing writes out the buffered text; the engine reads the file by its path and would
  // otherwise risk finding it empty.
  qml.close();
  std::vector<std::pair<std::string, di::ProviderContainer*>> made;
  // A table entry pairs the QML file with a factory for its model. The factory notes the location
  // and the container it was given, and the object name lets the test recognise its model inside
  // the page.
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
  // Comes back over containerB on purpose: a model that had survived the restart would still
  // belong to containerA, and the check on made[1] would fail.
  port->current.rows[0].runtimeView = DeviceRuntimeRunningView{containerB};
  publish();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[1].second, containerB.get());
}

TEST_F(AppRootUi, ATakeoverShowsItsStripAboveTheContextBarWhenWideBelowWhenCompactUntilDismissed) {
  port->current.usageMode = UsageMode::multi;
  port->current.selectedDeviceId.reset();
  open({1280, 800});
  setLocale("en");
  root->model().go("/host/devices/a/channels");
  settle();
  EXPECT_FALSE(visibleItem("takeoverBanner"));
  // The state changes as work of the event loop, and settle() afterwards lets the shell react
  // before anything is checked.
  async::QtEventLoop::dispatch([&] {
    fakeOf<FakeDeviceControl>(*containerA, gateway::deviceControlProvider).takeOver("The dashboard paused the music");
  });
  settle();
  ASSERT_TRUE(visibleItem("takeoverBanner"));
  EXPECT_EQ(visibleItem("takeoverMessage")->property("text").toString(), "The dashboard paused the music");
  EXPECT_LT(top("takeoverBanner"), top("deviceContextBar"));

  resize({480, 800});
  ASSERT_TRUE(shown("compactShell"));
  // Both layouts can carry an item of this name, so visibleItem is used here; item() might return
  // the hidden copy.
  ASSERT_TRUE(visibleItem("takeoverBanner"));
  EXPECT_GT(top("takeoverBanner"), top("deviceContextBar"));

  clickCentre(window.get(), visibleItem("takeoverClose"));
  settle();
  EXPECT_FALSE(visibleItem("takeoverBanner"));
  // Closing the strip resets the player's control state to its default. Merely hiding the strip
  // would leave the reason in the state and fail here.
  EXPECT_EQ(containerA->read(gateway::deviceControlProvider), gateway::RemoteControlState{});
}

TEST_F(AppRootUi, TheSlotShowsTheStatusNoteUntilAStoppedStationTakesIt) {
  open({1280, 800});
  setLocale("en");
  EXPECT_FALSE(visibleItem("shellBannerSlot"));
  async::QtEventLoop::dispatch([&] {
    fakeOf<FakeIssueDisplay>(*containerA, playback_health::playbackIssueDisplayControllerProvider)
        .set({.shownIssue = std::nullopt, .statusNote = playback_health::PlaybackStatusNote::outsideScheduledHours});
  });
  settle();
  ASSERT_TRUE(visibleItem("playbackStatusNote"));
  EXPECT_EQ(visibleItem("playbackStatusNoteText")->property("text").toString(), "Outside scheduled hours");

  async::QtEventLoop::dispatch([&] {
    station::StationPlaybackState stopped;
    stopped.stationId = "st-1";
    stopped.stopReason = station::StationStopReason::unpublished;
    fakeOf<FakeStationController>(*containerA, station::stationPlaybackControllerProvider).set(stopped);
  });
  settle();
  EXPECT_TRUE(visibleItem("stationStoppedBanner"));
  // The status note's state was not cleared, so its absence shows that the stopped station takes
  // precedence in the slot.
  EXPECT_FALSE(visibleItem("playbackStatusNote"));
  resize({480, 800});
  EXPECT_TRUE(visibleItem("stationStoppedBanner"));
}

TEST_F(AppRootUi, TheQueuePanelFollowsOneFlagAndWaitsForASettledState) {
  open({1280, 800});
  // A function and not a stored value, so that each check reads the flag anew from the player's
  // container.
  auto flag = [&] { return containerA->read(player::queueSidebarOpenProvider); };
  EXPECT_FALSE(shown("queueSidebarPanel"));
  clickCentre(window.get(), visibleItem("queueButton"));
  settle();
  EXPECT_TRUE(flag());
  ASSERT_TRUE(shown("queueSidebarPanel"));
  EXPECT_EQ(item("queueSidebarPanel")->width(), 340);
  clickCentre(window.get(), visibleItem("queueCloseButton"));
  settle();
  EXPECT_FALSE(flag());
  EXPECT_FALSE(shown("queueSidebarPanel"));

  // Open while the now-playing state loads: hidden until it settles.
  async::QtEventLoop::dispatch([&] { fakeOf<FakeSettled>(*containerA, fakeSettledProvider).set(false); });
  // The click turns the flag on although the panel stays hidden. When the state settles, the panel
  // appears without a second click, which proves that the wish to open it was remembered.
  clickCentre(window.get(), visibleItem("queueButton"));
  settle();
  EXPECT_TRUE(flag());
  EXPECT_FALSE(shown("queueSidebarPanel"));
  async::QtEventLoop::dispatch([&] { fakeOf<FakeSettled>(*containerA, fakeSettledProvider).set(true); });
  settle();
  EXPECT_TRUE(shown("queueSidebarPanel"));
}

// The player page over the shell: a full page on a wide window, a sheet
// over the dimmed shell on a narrow one; the page below keeps its model.
TEST_F(AppRootUi, ThePlayerBarAndTheMiniPlayerOpenThePlayerPage) {
  QTemporaryDir dir;
  QFile qml(dir.filePath("MountedPage.qml"));
  ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
  qml.write("import QtQuick\nItem { objectName: \"mountedPage\"; property var model: null }\n");
  qml.close();
  int made = 0;
  pages[router::AppRouteId::library] = {QUrl::fromLocalFile(qml.fileName()), [&](const ShellPageContext&) {
                                          ++made;
                                          return std::make_unique<QObject>();
                                        }};
  struct Case {
    QSize size;
    const char* opener;
    const char* page;
    const char* closer;  // clicked to close, or null for a tap beside the sheet
  };
  for (const auto& c : {Case{{1280, 800}, "playerBarOpen", "playerFullPage", "pageCloseButton"},
                        Case{{800, 600}, "playerBarOpen", "playerFullPage", "pageCloseButton"},
                        Case{{480, 800}, "miniPlayerOpen", "playerSheetPage", nullptr}}) {
    SCOPED_TRACE(c.page + std::to_string(c.size.width()));
    // The three cases share one fixture and one counter, so each starts again from zero. Exactly
    // one model per case means that opening and closing the player page never rebuilt the library
    // page.
    made = 0;
    open(c.size);
    root->model().go("/host/devices/a/library");
    settle();
    ASSERT_TRUE(shown(c.opener));
    clickCentre(window.get(), item(c.opener));
    settle();
    EXPECT_EQ(location(), "/host/devices/a/player");
    ASSERT_TRUE(waitUntil([&] { return shown(c.page); }));
    EXPECT_TRUE(root->model().inShell());  // the shell stays below
    EXPECT_EQ(made, 1);
    // Opening it again from the page itself changes nothing.
    root->model().openPlayer();
    // The second openPlayer() must not add a history entry. The proof comes after a single close:
    // the location is the library again and canGoBack() is false.
    settle();
    EXPECT_TRUE(root->model().canGoBack());
    if (c.closer) {
      ASSERT_TRUE(waitUntil([&] { return shown(c.closer); }));
      clickCentre(window.get(), item(c.closer));
    } else {
      // For the 480 wide window this clicks at (240, 10), near the top edge and above the sheet,
      // where the dimmed shell lies.
      QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(c.size.width() / 2, 10));
    }
    ASSERT_TRUE(waitUntil([&] { return location() == "/host/devices/a/library"; }));
    EXPECT_FALSE(root->model().canGoBack());
    // Waits for the page to be removed from the item tree, not just hidden, so a closing animation
    // has finished too.
    ASSERT_TRUE(waitUntil([&] { return !item(c.page); }));
    EXPECT_TRUE(shown(c.size.width() < 600 ? "compactShell" : "wideShell"));
    EXPECT_NE(root->model().pageModel(), nullptr);
    EXPECT_EQ(made, 1);  // the page below kept its model
    // open() replaces the host container before it replaces the root. Dropping the root and the
    // window here keeps the old root from outliving the container it refers to.
    root.reset();
    window.reset();
  }
}

TEST_F(AppRootUi, AFailedRuntimeShowsItsSurfaceAndRetriesOnce) {
  // The missing output is what selects the specific message about speakers below. The endpoints
  // set next are what the picker can offer, chosen by selectionId.
  port->current.rows = {row("a", DeviceRuntimeFailedView{}, HostDeviceOutput::missing)};
  HostAudioEndpoint hdmi;
  hdmi.selectionId = "pulse/hdmi";
  hdmi.label = "HDMI";
  port->endpoints = {hdmi};
  open({1280, 800});
  setLocale("en");
  ASSERT_TRUE(shown("runtimeFailure"));
  EXPECT_EQ(text("failureMessage"),
            "Music can't play because the audio output isn't available. Check that the speakers or sound card are "
            "connected, then try again.");
  EXPECT_TRUE(shown("otherOutputs"));
  EXPECT_FALSE(shown("failureDetail"));
  // Another output can be chosen and saved, except while a retry runs.
  ASSERT_TRUE(shown("failureOutputPicker"));
  auto* picker = qobject_cast<OutputPickerModel*>(root->model().outputPicker());
  ASSERT_NE(picker, nullptr);
  picker->select("pulse/hdmi");
  settle();
  EXPECT_TRUE(picker->canSave());

  clickCentre(window.get(), item("retryButton"));
  settle();
  // The retry is still pending because the port holds it, so the surface stays busy until
  // releaseWith is called.
  EXPECT_TRUE(root->model().busy());
  EXPECT_FALSE(item("retryButton")->isEnabled());
  EXPECT_FALSE(picker->canSave());
  // Calls the model directly, past any disabled button, to prove that the model itself refuses to
  // save during a retry. The port logs calls as a name followed by arguments, so a rebind would be
  // found by the count below.
  picker->save();
  settle();
  EXPECT_EQ(std::count(port->calls.begin(), port->calls.end(), "rebindOutput a pulse/hdmi"), 0);
  root->model().retry();  // a second press while it runs starts nothing
  settle();
  EXPECT_EQ(std::count(port->calls.begin(), port->calls.end(), "retryBoundOutput a"), 1);
  // Ends the held retry with an error. The detail text, however, goes with the row's
  // outputRecoveryFailed flag, which is why the row is changed and published as well.
  port->releaseWith("retryBoundOutput", std::make_exception_ptr(std::runtime_error("no output")));
  port->current.rows[0].outputRecoveryFailed = true;
  publish();
  EXPECT_FALSE(root->model().busy());
  EXPECT_TRUE(shown("failureDetail"));
  EXPECT_EQ(text("failureDetail"), "That didn't work. Check the audio output, then try again.");
  EXPECT_EQ(root->model().outputPicker(), picker);  // the same picker, its choice kept
  EXPECT_TRUE(picker->canSave());

  // A revoked player: the general message, no other outputs.
  port->current.rows[0].runtimeView = DeviceRuntimeRevokedView{};
  // The picker is dropped together with the failed view, so the local picker pointer must not be
  // used from here on.
  publish();
  EXPECT_EQ(text("failureMessage"), "Music couldn't start on this computer. Try again.");
  EXPECT_FALSE(shown("otherOutputs"));
  EXPECT_FALSE(shown("failureOutputPicker"));
  EXPECT_EQ(root->model().outputPicker(), nullptr);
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
  // The future is complete on return, so get() can be read without waiting.
  ASSERT_TRUE(quiet.isCompleted());
  EXPECT_TRUE(quiet.get());
  EXPECT_FALSE(shown("exitKeepOpen"));

  // A copy that is never published: confirmExit decides from the view it is given, while the
  // shell's own state still has nothing playing.
  auto playing = port->current;
  playing.rows[0].playing = true;
  struct Case {
    const char* answer;
    bool exits;
  };
  // The refusal comes first and the acceptance second, so the second round also shows that an
  // earlier "keep open" does not stick.
  for (const auto& c : {Case{"exitKeepOpen", false}, Case{"exitConfirm", true}}) {
    auto asked = root->model().confirmExit(playing);
    ASSERT_TRUE(waitUntil([&] { return shown(c.answer); })) << c.answer;
    EXPECT_FALSE(asked.isCompleted());
    auto* question = qobject_cast<HostFrameModel*>(root->model().exitQuestion());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->exitTitle(), "Exit and stop 1 player?");
    EXPECT_EQ(question->exitPlayers(), QStringList{"• Player a — Bar"});
    // A second close while it is open waits for the same answer.
    auto again = root->model().confirmExit(playing);
    // One click has to complete both futures with the same answer; a second question would leave
    // one of them waiting.
    clickCentre(window.get(), item(c.answer));
    ASSERT_TRUE(waitUntil([&] { return asked.isCompleted() && again.isCompleted(); })) << c.answer;
    EXPECT_EQ(asked.get(), c.exits) << c.answer;
    EXPECT_EQ(again.get(), c.exits) << c.answer;
    // The question must be gone before the next round, or the wait for its button would succeed on
    // the old one.
    ASSERT_TRUE(waitUntil([&] { return !shown("exitKeepOpen"); })) << c.answer;
  }
}

TEST_F(AppRootUi, TheConsoleRoutesShowTheirPages) {
  port->current.usageMode = UsageMode::multi;
  port->current.selectedDeviceId.reset();
  // Replaces the empty table with the program's own pages, and has to happen before open() hands
  // the table to the root.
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
    // Comparing the whole list also catches a second visible page, not just a wrong one.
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

TEST_F(AppRootUi, TheProgramShowsTheSetupWizardOnlyOnAHostThatIsNotRunning) {
  pages = appPages(*launcher);
  port->current.surface = HostSurfaceUnconfigured{};
  port->current.usageMode = UsageMode::multi;
  port->current.selectedDeviceId.reset();
  port->current.rows = {};
  open({1280, 800});
  root->model().go("/host");
  settle();
  // The unconfigured host turns the request for "/host" into "/host/setup". At the end of the
  // test, with a running host, the same request stays at "/host".
  EXPECT_EQ(location(), "/host/setup");
  EXPECT_EQ(shownPages(), std::vector<std::string>{"HostSetupScreen"});
  ASSERT_TRUE(waitUntil([&] { return shown("welcomeSignIn"); })) << "the wizard's first page";
  // Adding another player from the wizard opens a wizard for that purpose.
  auto* setup = qobject_cast<playback_host::HostSetupScreenModel*>(root->model().pageModel());
  ASSERT_NE(setup, nullptr);
  setup->addPlayer();
  ASSERT_TRUE(waitUntil([&] { return location() == playback_host::kHostAddDeviceRoute; }));
  settle();
  EXPECT_EQ(shownPages(), std::vector<std::string>{"HostSetupScreen"});

  // Configured and running: the host opens on the console, not the wizard.
  port->current.surface = HostSurfaceRunning{};
  port->current.rows = {row("a", DeviceRuntimeRunningView{containerA})};
  publish();
  // Publishing the new surface is followed by a fresh navigation, so the check covers where
  // "/host" leads now and not whether the open wizard leaves by itself.
  root->model().go("/host");
  settle();
  EXPECT_EQ(location(), "/host");
  EXPECT_EQ(shownPages(), std::vector<std::string>{"HostOverviewScreen"});
}

TEST_F(AppRootUi, ThePlayersRoutesShowTheirPages) {
  pages = appPages(*launcher);
  open({1280, 800});
  struct Case {
    const char* location;
    const char* page;
  };
  for (const auto& c : {Case{"/host/devices/a/channels", "ExplorePage"},
                        Case{"/host/devices/a/channels/search", "SearchScreen"},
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
    // One page per model: a hidden copy would open every sheet of the page twice.
    EXPECT_EQ(shownPages(true), std::vector<std::string>{c.page}) << c.location;
    EXPECT_FALSE(shown("placeholderPage")) << c.location;
  }
  // The loop ended on the schedule, so that page must follow the change of layout in both
  // directions. Counting hidden loaders too proves that the layout left behind does not keep a
  // copy.
  resize({480, 800});
  ASSERT_TRUE(shown("compactShell"));
  EXPECT_EQ(shownPages(true), std::vector<std::string>{"ScheduleScreen"});
  EXPECT_EQ(shownPages(), std::vector<std::string>{"ScheduleScreen"});
  resize({1280, 800});
  EXPECT_EQ(shownPages(true), std::vector<std::string>{"ScheduleScreen"});
  EXPECT_EQ(shownPages(), std::vector<std::string>{"ScheduleScreen"});
}

TEST_F(AppRootUi, EveryMountedPageLoadsInTheShellsEngine) {
  open({1280, 800});
  const auto table = appPages(*launcher);
  using router::AppRouteId;
  // The list is written by hand: a route newly added to the table is covered here only once it is
  // added to the list as well.
  for (const auto route : {AppRouteId::hostRoot, AppRouteId::hostSetup, AppRouteId::hostSettings, AppRouteId::deviceOutput,
                           AppRouteId::deviceRemove, AppRouteId::channels, AppRouteId::search, AppRouteId::browse,
                           AppRouteId::channelDetail,
                           AppRouteId::album, AppRouteId::artist, AppRouteId::library, AppRouteId::schedule,
                           AppRouteId::settings}) {
    const auto found = table.find(route);
    ASSERT_NE(found, table.end()) << static_cast<int>(route);
    // This compiles the page and resolves its imports without creating an object, so it catches
    // syntax errors and missing types but not faults in bindings that run later.
    QQmlComponent component(&engine, found->second.component);
    EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
  }
}

TEST_F(AppRootUi, Screenshots) {
  // One shell serves all the pictures, so the order counts: plain layouts first, then takeover and
  // queue, then the failure surface that replaces the running player.
  open({1280, 800});
  for (const char* code : {"en", "vi"}) {
    setLocale(code);
    resize({1280, 800});
    widgets::testing::saveScreenshot(*window, {1280, 800}, "shell-wide-1280x800", code, 20);
    resize({800, 600});
    widgets::testing::saveScreenshot(*window, {800, 600}, "shell-wide-800x600", code, 20);
  }
  // A takeover in the slot and the queue panel open.
  async::QtEventLoop::dispatch([&] {
    fakeOf<FakeDeviceControl>(*containerA, gateway::deviceControlProvider).takeOver("The dashboard paused the music");
    // toggle() opens the panel only because the flag is still off at this point; an earlier step
    // that opened the queue would make it close here.
    containerA->read(player::queueSidebarOpenProvider.notifier())->toggle();
  });
  for (const char* code : {"en", "vi"}) {
    setLocale(code);
    resize({1280, 800});
    widgets::testing::saveScreenshot(*window, {1280, 800}, "shell-takeover-queue-1280x800", code, 20);
  }
  HostAudioEndpoint hdmi;
  hdmi.selectionId = "pulse/hdmi";
  hdmi.label = "HDMI";
  port->endpoints = {hdmi};
  port->current.rows = {row("a", DeviceRuntimeNotStartedView{DeviceStartupSkipReason::outputAbsent},
                            HostDeviceOutput::missing)};
  publish();
  resize({800, 600});
  for (const char* code : {"en", "vi"}) {
    setLocale(code);
    widgets::testing::saveScreenshot(*window, {800, 600}, "shell-runtime-failure-800x600", code, 5);
  }
}

}  // namespace
}  // namespace yosk::shell
