// The settings pages drawn offscreen over a player's real controllers, its
// preferences in memory, its launch-at-login in a temporary autostart
// folder: what each presentation shows, taps that store, the consent prompt
// asked once, and the computer page over a scripted host; screenshots in
// both languages land in <build>/screenshots/settings-*.png.
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>

#include "core/async/qt_event_loop.h"
#include "core/logging/logging_providers.h"
#include "core/network/identity/device_identity.h"
#include "core/storage/storage_providers.h"
#include "core/storage/testing/temp_dir.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"
#include "core/widgets/testing/screenshot.h"
#include "features/playback_host/presentation/console/host_console_models.h"
#include "features/playback_host/presentation/console/testing/host_console_ui_fixture.h"
#include "features/playback_host/presentation/port/testing/scripted_host_presentation_port.h"
#include "features/playback_host/runtime/device_logout.h"
#include "features/settings/application/os_autostart_controller.h"
#include "features/settings/application/testing/answering_preferences_store.h"
#include "features/settings/data/xdg_autostart_gateway.h"
#include "features/settings/presentation/host_settings_screen_model.h"
#include "features/settings/presentation/settings_screen_model.h"
#include "features/settings/presentation/telemetry_consent_gate_model.h"

namespace yosk::settings {
namespace {

using widgets::testing::clickCentre;
using widgets::testing::waitUntil;

// Gives the same paired device to every reader, since writes and clears complete without changing
// anything. Its id "dev-1" comes back in the tests: the consent answer is stored under
// "telemetry_consent.dev-1", and the speakers below name it as their owner.
class MemoryPairing final : public network::PairedDeviceStore {
 public:
  async::Future<std::optional<network::PairedDeviceInfo>> read() override {
    return async::Future<std::optional<network::PairedDeviceInfo>>::value(
        network::PairedDeviceInfo{"dev-1", "zone-7", "", "Bar counter", "windows", "active", std::nullopt});
  }
  async::Future<void> write(network::PairedDeviceInfo) override { return async::Future<void>::value(); }
  async::Future<void> clear() override { return async::Future<void>::value(); }
};

class UnreachedLogout final : public playback_host::DeviceLogout {
 public:
  // Completes at once with false, which is what makes the page show the settingsSignOutUnreached
  // text in its snack.
  async::Future<bool> signOut() override {
    ++calls;
    return async::Future<bool>::value(false);
  }
  inline static int calls = 0;
};

// Two outputs to list: the player's own and a free one.
std::shared_ptr<playback_host::testing::ScriptedHostPresentationPort> portWithTwoOutputs() {
  auto port = std::make_shared<playback_host::testing::ScriptedHostPresentationPort>();
  playback_host::HostAudioEndpoint speakers;
  speakers.label = "Speakers";
  // The owner's name is what the computer page turns into "In use by Bar counter". The HDMI output
  // gets no owner, so its line is expected to be empty.
  speakers.ownerDeviceId = "dev-1";
  speakers.ownerDeviceName = "Bar counter";
  playback_host::HostAudioEndpoint hdmi;
  hdmi.label = "HDMI";
  // The order counts: the computer page's test reads outputs by index, 0 for the speakers and 1
  // for HDMI.
  port->endpoints = {speakers, hdmi};
  return port;
}

// Each test gets its own store, folder, port, container and engine, so nothing stored by one is
// seen by the next. The locale of qmlLocalizations() is the exception: it outlives the fixture and
// has to be put back.
class SettingsScreensUi : public ::testing::Test {
 protected:
  // Runs before the first fixture is constructed. The fixture holds a QQmlEngine as a member, and
  // Qt requires an application object to exist before one is built.
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }

  SettingsScreensUi() {
    // The autostart entry goes under the temporary folder, so switching launch-at-login on here
    // leaves the real user's session alone and the tests can look for the file.
    XdgAutostartGateway::Options options;
    options.executable = "/opt/Player/yosk_music";
    options.autostartDir = dir.path() / "autostart";
    gateway = std::make_shared<XdgAutostartGateway>(std::move(options));
    // Set before any model reads the port. The name returns in the frame's subtitle and in the
    // diagnostics text, and the single quota entry is the row found as hostQuota0.
    port->current.hostName = "Front desk";
    port->current.usageMode = playback_host::UsageMode::multi;
    port->current.zoneQuotas = {{"Terrace", "District 1", 2, 5}};
    // The preferences override captures the fixture and hands out its one SharedPreferences, so
    // whatever a page stores can be read back from `store`. The pointer casts give
    // overrideWithValue the interface type in place of the concrete one.
    container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        storage::sharedPreferencesProvider.overrideWith([this](di::Ref) {
          return async::Future<std::shared_ptr<storage::SharedPreferences>>::value(preferences);
        }),
        network::pairedDeviceStoreProvider.overrideWithValue(
            std::static_pointer_cast<network::PairedDeviceStore>(std::make_shared<MemoryPairing>())),
        logging::telemetryDeviceProvenanceProvider.overrideWithValue(logging::LogProvenance::device("host-1", "dev-1")),
        logging::deviceRuntimeLoggerProvider.overrideWithValue(logger->scoped(logging::singleDeviceProcessProvenance())),
        osAutostartGatewayProvider.overrideWithValue(std::static_pointer_cast<OsAutostartGateway>(gateway)),
        playback_host::deviceLogoutProvider.overrideWith([] { return std::make_shared<UnreachedLogout>(); }),
        playback_host::hostPresentationPortProvider.overrideWithValue(
            std::static_pointer_cast<playback_host::HostPresentationPort>(port)),
    });
    installSettingsQml(engine);
    // The expected texts are English, so the language is fixed here and does not depend on the
    // machine or on the test that ran before.
    widgets::qmlLocalizations().setLocale({"en"});
  }
  // The window goes first, so no page is left to redraw itself when the locale changes. The reset
  // is needed because the first test ends in Vietnamese.
  ~SettingsScreensUi() override {
    window.reset();
    widgets::qmlLocalizations().setLocale({"en"});
  }

  // Wraps `body` in a Window whose required `model` property is filled at creation, which is why
  // the bodies bind to win.model. A second call in the same test replaces the earlier window, and
  // the new one is created before the old one is destroyed, so the earlier model must still be
  // alive then.
  void open(const char* body, QObject* model, QSize size) {
    const std::string qml = std::string(R"(
      import QtQuick
      import Yosk.Settings
      Window {
        id: win
        required property var model
        visible: true
        color: "#0B1018"
      )") + body + "}";
    window.reset(widgets::testing::openTestWindow(engine, qml.c_str(), QUrl("qrc:/test/SettingsTest.qml"), "model",
                                                  model, size));
    // A fatal assertion leaves only this function, not the test that called it. Callers therefore
    // wrap open() in ASSERT_NO_FATAL_FAILURE, or they would go on with a null window.
    ASSERT_TRUE(window);
  }
  QQuickItem* item(const QString& name) { return widgets::testing::findItem(window->contentItem(), name); }
  // A missing item yields a marker with its name, so a failed comparison says which item was not
  // found instead of crashing on null.
  QString text(const QString& name) {
    auto* i = item(name);
    return i ? i->property("text").toString() : QString("<missing " + name + ">");
  }
  // False both for an item that does not exist and for one hidden by itself or by a parent, as
  // isVisible() reports the effective state. An absence check accepts either.
  bool shown(const QString& name) {
    auto* i = item(name);
    return i && i->isVisible();
  }
  // Scrolls the page's list to its end; the bottom of `last` below the
  // window's bottom then (0 or less: fully shown).
  double hiddenBelowAfterScrolling(const QString& scroll, const QString& last) {
    auto* view = item(scroll);
    // The huge result makes the callers' "at most 0" check fail when an item is not found.
    if (!view) return 1e9;
    auto* flick = view->property("contentItem").value<QQuickItem*>();
    if (!flick) return 1e9;
    // The furthest scroll position is the content height less the visible height: content of 1500
    // in a view of 600 gives 900. Content shorter than the view would give a negative number,
    // which is clamped to 0.
    flick->setProperty("contentY", std::max(0.0, flick->property("contentHeight").toDouble() - flick->height()));
    // Keeps the event loop running for a moment, so that the new scroll position is laid out
    // before the item is measured.
    QTest::qWait(30);
    auto* end = item(last);
    if (!end) return 1e9;
    // Maps the item's bottom edge into the window. A bottom at 590 in a window 600 high gives -10,
    // fully shown; one at 620 gives 20, cut off.
    return end->mapToScene(QPointF(0, end->height())).y() - window->height();
  }

  // Order matters here: `preferences` is built from `store`, and members are destroyed from the
  // last to the first, so window and engine go before the container, and the container before the
  // port, gateway and preferences it was given.
  async::QtEventLoop loop;
  storage::testing::TempDir dir;
  std::shared_ptr<testing::AnsweringPreferencesStore> store = std::make_shared<testing::AnsweringPreferencesStore>();
  std::shared_ptr<storage::SharedPreferences> preferences = std::make_shared<storage::SharedPreferences>(store);
  std::shared_ptr<logging::AppLogger> logger =
      std::make_shared<logging::AppLogger>(logging::singleDeviceProcessProvenance());
  std::shared_ptr<XdgAutostartGateway> gateway;
  std::shared_ptr<playback_host::testing::ScriptedHostPresentationPort> port = portWithTwoOutputs();
  std::unique_ptr<di::ProviderContainer> container;
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
};

TEST_F(SettingsScreensUi, TheStandardPageShowsThePlayerAndStoresWhatIsTapped) {
  bool changedSetup = false;
  SettingsScreenModel model(*container, widgets::qmlLocalizations(),
                            {SettingsPresentationMode::standard, [&] { changedSetup = true; }, nullptr});
  // Tall enough that the page needs no scrolling: the taps below aim at the centre of an item,
  // which has to lie inside the window.
  const QSize size(560, 2200);
  ASSERT_NO_FATAL_FAILURE(open("SettingsScreen { anchors.fill: parent; model: win.model }", &model, size));
  ASSERT_TRUE(waitUntil([&] { return shown("identityCard"); }));
  EXPECT_EQ(text("settingsTitle"), "Settings");
  EXPECT_FALSE(shown("settingsGated"));
  EXPECT_EQ(model.identityRows()[1].toMap()["value"].toString(), "zone-7") << "no zone name: the id";
  EXPECT_TRUE(shown("howUsedCard"));
  EXPECT_TRUE(shown("osAutostartSettingCard"));
  EXPECT_TRUE(shown("languageSettingCard"));
  EXPECT_EQ(text("settingsFooter"), "YOSK ZUV Player · version 0.17.1");
  EXPECT_FALSE(item("crossfadeSwitch")->isEnabled()) << "no route adapter: inert";
  widgets::testing::saveScreenshot(*window, size, "settings-standard", "en", 8);

  // A tap is stored asynchronously, so the test waits twice: first for the value in the store,
  // then for the model to show the third option as selected.
  clickCentre(window.get(), item("streamingOption2"));
  ASSERT_TRUE(waitUntil([&] { return store->textAt("yosk.streamQuality") == "lossless"; }));
  ASSERT_TRUE(waitUntil([&] { return model.streamingOptions()[2].toMap()["selected"].toBool(); }));

  clickCentre(window.get(), item("autostartSwitch"));
  // Waits for the desktop entry on disk, then for the switch, so both the effect and the state
  // shown afterwards are covered.
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir.path() / "autostart" / "yosk-zuv.desktop"); }));
  ASSERT_TRUE(waitUntil([&] { return item("autostartSwitch")->property("checked").toBool(); }));

  clickCentre(window.get(), item("telemetrySwitch"));
  ASSERT_TRUE(waitUntil([&] { return store->textAt("telemetry_consent.dev-1") == "granted"; }));

  clickCentre(window.get(), item("settingsChangeSetup"));
  // Checked without waiting, so the tap has to reach the callback before clickCentre returns.
  EXPECT_TRUE(changedSetup);

  clickCentre(window.get(), item("signOutButton"));
  ASSERT_TRUE(waitUntil([&] { return shown("settingsSnack"); }));
  EXPECT_EQ(item("settingsSnack")->property("text").toString().toStdString(),
            widgets::qmlLocalizations().localizations().text("settingsSignOutUnreached"));

  // The open page has to follow the new language by itself; the window is not created again.
  widgets::qmlLocalizations().setLocale({"vi"});
  ASSERT_TRUE(waitUntil([&] { return text("settingsTitle") == "Cài đặt"; }));
  widgets::testing::saveScreenshot(*window, size, "settings-standard", "vi", 8);
}

TEST_F(SettingsScreensUi, APageTallerThanTheWindowScrollsToItsLastControl) {
  SettingsScreenModel model(*container, widgets::qmlLocalizations(),
                            {SettingsPresentationMode::standard, [] {}, nullptr});
  // Much lower than the page, so the last control starts below the window's edge and is reached
  // only by scrolling.
  const QSize size(1280, 600);
  ASSERT_NO_FATAL_FAILURE(open("SettingsScreen { anchors.fill: parent; model: win.model }", &model, size));
  ASSERT_TRUE(waitUntil([&] { return shown("settingsFooter"); }));
  EXPECT_LE(hiddenBelowAfterScrolling("settingsScroll", "settingsFooter"), 0.0);
  widgets::testing::saveScreenshot(*window, size, "settings-standard-end", "en", 8);

  playback_host::testing::RecordingNavigator navigator;
  HostSettingsScreenModel host(*container, widgets::qmlLocalizations(),
                               {[] {}, [] {}, [] { return async::Future<void>::value(); }});
  // The frame is made, told to follow snapshots and given to the model before the page opens, so
  // the page finds it there from its first binding.
  auto* frame = new playback_host::HostFrameModel({*container, navigator, widgets::qmlLocalizations()});
  frame->followSnapshots();
  host.setFrame(frame);
  ASSERT_NO_FATAL_FAILURE(open("HostSettingsScreen { anchors.fill: parent; model: win.model }", &host, size));
  ASSERT_TRUE(waitUntil([&] { return shown("hostDiagnostics"); }));
  EXPECT_LE(hiddenBelowAfterScrolling("hostSettingsScroll", "hostDiagnostics"), 0.0);
}

// One-player mode: the page runs over the player's container, the computer's
// settings live in the host's (`container` here), whose locale the texts
// follow as the program's do. Its language card switches the texts; its
// Startup card is there although the player has no autostart gateway.
TEST_F(SettingsScreensUi, OnePlayersPageSwitchesTheHostsLanguageAndOffersStartup) {
  // A store of its own for the player, so the test can tell which of the two containers a setting
  // was written to.
  auto playerStore = std::make_shared<testing::AnsweringPreferencesStore>();
  auto playerPreferences = std::make_shared<storage::SharedPreferences>(playerStore);
  di::ProviderContainer player(std::vector<di::Override>{
      storage::sharedPreferencesProvider.overrideWith([playerPreferences](di::Ref) {
        return async::Future<std::shared_ptr<storage::SharedPreferences>>::value(playerPreferences);
      }),
      network::pairedDeviceStoreProvider.overrideWithValue(
          std::static_pointer_cast<network::PairedDeviceStore>(std::make_shared<MemoryPairing>())),
      logging::telemetryDeviceProvenanceProvider.overrideWithValue(logging::LogProvenance::device("host-1", "dev-1")),
      logging::deviceRuntimeLoggerProvider.overrideWithValue(logger->scoped(logging::singleDeviceProcessProvenance())),
      playback_host::deviceLogoutProvider.overrideWith([] { return std::make_shared<UnreachedLogout>(); }),
  });
  widgets::QmlLocalizations texts;  // the program's texts, following the host
  texts.follow(*container);
  // Nothing has stored a locale yet, and the texts followed from the host then come out
  // Vietnamese. Waiting for that gives the later switch to English something to change.
  ASSERT_TRUE(waitUntil([&] { return texts.isVietnamese(); }));
  SettingsScreenOptions options;
  // Points the page at the host's container for the computer's settings, while `player` serves the
  // rest.
  options.computer = container.get();
  SettingsScreenModel model(player, texts, options);
  const QSize size(560, 2200);
  ASSERT_NO_FATAL_FAILURE(open("SettingsScreen { anchors.fill: parent; model: win.model }", &model, size));
  ASSERT_TRUE(waitUntil([&] { return shown("languageOption1"); }));
  EXPECT_TRUE(shown("osAutostartSettingCard"));
  EXPECT_EQ(text("settingsTitle"), "Cài đặt");
  clickCentre(window.get(), item("languageOption1"));  // English
  EXPECT_TRUE(waitUntil([&] { return text("settingsTitle") == "Settings"; })) << text("settingsTitle").toStdString();
  EXPECT_EQ(store->textAt("yosk.locale"), "en");
  // A key that was never written reads as "<absent>".
  EXPECT_EQ(playerStore->textAt("yosk.locale"), "<absent>") << "the player's own locale is left alone";

  clickCentre(window.get(), item("autostartSwitch"));
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir.path() / "autostart" / "yosk-zuv.desktop"); }));
  // The player's container, the texts and the model are locals and die before the fixture's
  // destructor runs, so the window that uses them is closed here while they still exist.
  window.reset();
}

TEST_F(SettingsScreensUi, TheMultiDevicePageShowsOnlyThePlayersOwnSettings) {
  SettingsScreenModel model(*container, widgets::qmlLocalizations(),
                            {SettingsPresentationMode::multiDevice, [] {}, nullptr});
  const QSize size(560, 1500);
  ASSERT_NO_FATAL_FAILURE(open("SettingsScreen { anchors.fill: parent; model: win.model }", &model, size));
  // Waiting for a card that must appear comes first; otherwise the absence checks below could pass
  // merely because the page was not drawn yet.
  ASSERT_TRUE(waitUntil([&] { return shown("identityCard"); }));
  EXPECT_EQ(text("settingsTitle"), "Player settings");
  for (const char* absent : {"howUsedCard", "osAutostartSettingCard", "languageSettingCard", "signOutButton",
                             "settingsFooter"}) {
    EXPECT_FALSE(shown(absent)) << absent;
  }
  EXPECT_TRUE(shown("crossfadeSettingCard"));
  EXPECT_TRUE(shown("telemetryConsentCard"));
  widgets::testing::saveScreenshot(*window, size, "settings-multi", "en", 8);
}

TEST_F(SettingsScreensUi, TheConsentPromptAsksOnceAndStoresTheAnswer) {
  TelemetryConsentGateModel gate(*container, widgets::qmlLocalizations(), nullptr);
  const QSize size(720, 640);
  ASSERT_NO_FATAL_FAILURE(open("TelemetryConsentPrompt { model: win.model }", &gate, size));
  // The gate waits about a frame before it shows the prompt, so it cannot be up right after the
  // model is built.
  ASSERT_TRUE(waitUntil([&] { return shown("telemetryConsentPrompt"); }));
  EXPECT_EQ(text("telemetryDialogTitle"), "Send diagnostic logs to YOSK?");
  widgets::testing::saveScreenshot(*window, size, "settings-consent-prompt", "en", 8);

  gate.setRoutesCurrent(false);  // a page above the shell hides it
  EXPECT_FALSE(shown("telemetryConsentPrompt"));
  // Uncovering the shell brings the same prompt back. It is not a second question: the gate kept
  // its shown state while covered, and the change is visible without waiting.
  gate.setRoutesCurrent(true);
  ASSERT_TRUE(shown("telemetryConsentPrompt"));

  clickCentre(window.get(), item("telemetryDontSend"));
  ASSERT_TRUE(waitUntil([&] { return !shown("telemetryConsentPrompt"); }));
  // No wait is needed here, because the prompt goes away only after the answer was stored.
  EXPECT_EQ(store->textAt("telemetry_consent.dev-1"), "denied");
  EXPECT_TRUE(gate.gate().asked());
}

TEST_F(SettingsScreensUi, TheComputerPageShowsTheHostItsZonesAndOutputsInTheConsoleFrame) {
  playback_host::testing::RecordingNavigator navigator;
  int backs = 0;
  int refreshes = 0;
  HostSettingsScreenModel model(*container, widgets::qmlLocalizations(),
                                {[&] { ++backs; }, [] {}, [&] {
                                   ++refreshes;
                                   return async::Future<void>::value();
                                 }});
  auto* frame = new playback_host::HostFrameModel({*container, navigator, widgets::qmlLocalizations()});
  frame->followSnapshots();
  model.setFrame(frame);
  const QSize size(900, 1700);
  ASSERT_NO_FATAL_FAILURE(open("HostSettingsScreen { anchors.fill: parent; model: win.model }", &model, size));
  // hostOutput1 is the second output, so once it is shown both entries can be read by index below.
  ASSERT_TRUE(waitUntil([&] { return shown("hostThisComputer") && shown("hostOutput1"); }));
  // The console's bar, without the button that leads here.
  EXPECT_TRUE(shown("frameSubtitle"));
  EXPECT_EQ(text("frameSubtitle"), "Front desk · Linux");
  EXPECT_TRUE(shown("frameExit"));
  EXPECT_FALSE(shown("frameSettings"));
  EXPECT_EQ(text("hostCustomer"), "Customer not verified");
  EXPECT_TRUE(shown("hostStartup"));
  EXPECT_TRUE(shown("hostLanguage"));
  EXPECT_FALSE(item("hostChangeSetup")->isEnabled()) << "no player yet";
  EXPECT_TRUE(shown("hostQuota0"));
  EXPECT_EQ(model.outputs()[0].toMap()["line"].toString(), "In use by Bar counter");
  EXPECT_EQ(model.outputs()[1].toMap()["line"].toString(), "");
  // The scripted snapshot gets a name, a mode and a quota but no player rows, hence the zero
  // counts.
  EXPECT_EQ(text("hostDiagnostics"), "Computer: Front desk\nConfigured players: 0\nActionable problems: 0");
  widgets::testing::saveScreenshot(*window, size, "settings-host", "en", 8);
  // Nothing in this test calls the refresh callback, so the single count comes from opening the
  // page.
  EXPECT_EQ(refreshes, 1) << "the zone counts are read again once per opening";
  clickCentre(window.get(), item("hostSettingsBack"));
  EXPECT_EQ(backs, 1);
}

}  // namespace
}  // namespace yosk::settings
