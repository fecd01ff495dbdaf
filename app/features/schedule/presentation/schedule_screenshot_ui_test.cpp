// The schedule screen, the slot form and the channel picker over the
// scripted schedule service and a fake channel service, rendered offscreen
// in English and Vietnamese and saved as PNGs for review.
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "core/async/qt_event_loop.h"
#include "core/time/app_minute_tick.h"
#include "core/time/testing/fake_app_lifecycle.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"
#include "core/widgets/testing/screenshot.h"
#include "features/channels/application/channel_preview.h"
#include "features/channels/data/channels_repository_impl.h"
#include "features/channels/presentation/testing/channels_page_fixtures.h"
#include "features/channels/testing/fake_channels_repository.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/schedule/presentation/schedule_form_models.h"
#include "features/schedule/presentation/schedule_qml.h"
#include "features/schedule/presentation/schedule_screen_model.h"
#include "features/schedule/testing/schedule_fixture.h"

namespace yosk::schedule {
namespace {

using testing::scheduleSlot;
using widgets::testing::openTestWindow;
using widgets::testing::saveScreenshot;
using widgets::testing::waitUntil;

// Mask 96 is 32 | 64, Saturday and Sunday, from 22:00 to 02:00 the next day; mask 31 is Monday to
// Friday, 07:00–22:00. The seasonal slot runs daily from 1 December to 31 January. The ids
// "lounge" and "spa" must match the playlists of answerChannels, or the cards get no titles.
DeviceSchedule weekly() {
  DeviceSchedule s;
  s.enabled = true;
  s.version = 3;
  s.timezone = "Asia/Ho_Chi_Minh";
  auto late = scheduleSlot(96, 1320, 120, "lounge", 60);
  late.shuffle = true;
  s.entries = {scheduleSlot(31, 420, 1320, "lounge"), late};
  auto tet = scheduleSlot(127, 600, 1260, "spa");
  tet.season = {1201, 131};
  s.seasonalEntries = {tet};
  return s;
}

// The schedule's container on the fixture; a Qt loop on top drives it here.
class ScheduleScreenshot : public ::testing::Test, public testing::ScheduleFixture {
 protected:
  // Suite set-up runs before a fixture object is built, so the GUI application is there when the
  // event loop and QML engine members are constructed.
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }
  ScheduleScreenshot() { repository->schedule = weekly(); }
  // Pending loads end inside an entry, so their waits finish before the loop goes.
  ~ScheduleScreenshot() override { async::QtEventLoop::dispatch([this] { channelsRepo->failPending(); }); }

  // Answers the channel requests that are open at this moment. The tests call it again on each
  // pass of a wait, because loading one part can send further requests; the isCompleted checks
  // keep an answered request from being completed twice. It runs inside dispatch because
  // completing a future resumes code that belongs on the loop.
  void answerChannels() {
    async::QtEventLoop::dispatch([&] {
      auto lounge = channels::testing::playlist("lounge", "Lounge evenings");
      lounge.trackCount = 24;
      lounge.tag = "Jazz";
      auto spa = channels::testing::playlist("spa", "Spa calm");
      spa.trackCount = 12;
      for (auto& c : channelsRepo->libraries) {
        if (!c.answer.isCompleted()) c.answer.complete({lounge, spa});
      }
      auto sunrise = channels::testing::playlist("sunrise", "Sunrise café");
      sunrise.trackCount = 18;
      auto empty = channels::testing::playlist("empty", "Coming soon");
      for (auto& c : channelsRepo->pages) {
        // "lounge" is in the library answer as well, so the picker meets a playlist that comes
        // from both sources.
        if (!c.answer.isCompleted()) c.answer.complete(channels::PlaylistPage{{sunrise, lounge, empty}, 3, {}});
      }
    });
  }

  std::shared_ptr<time::testing::FakeAppLifecycle> lifecycle = std::make_shared<time::testing::FakeAppLifecycle>();
  std::shared_ptr<channels::testing::FakeChannelsRepository> channelsRepo =
      std::make_shared<channels::testing::FakeChannelsRepository>();
  async::QtEventLoop qtLoop;
  QQmlEngine engine;
  std::shared_ptr<channels::testing::RecordingPreviewOutput> preview =
      std::make_shared<channels::testing::RecordingPreviewOutput>();
  std::shared_ptr<channels::testing::CannedPlayerRepository> players =
      std::make_shared<channels::testing::CannedPlayerRepository>();
  // Declared last: its initialiser uses the fakes above, and it is destroyed before them, before
  // the engine and before the Qt loop.
  di::ProviderContainer container{overrides(
      {time::appLifecycleProvider.overrideWithValue(std::static_pointer_cast<time::AppLifecycle>(lifecycle)),
       channels::channelsRepositoryProvider.overrideWithValue(
           std::static_pointer_cast<channels::ChannelsRepository>(channelsRepo)),
       // The picker's rows watch the preview and whether the venue plays.
       channels::channelPreviewOutputProvider.overrideWithValue(
           std::static_pointer_cast<player::ChannelPreviewOutput>(preview)),
       player::playerRepositoryProvider.overrideWithValue(std::static_pointer_cast<player::PlayerRepository>(players)),
       player::venuePlaybackActiveProvider.overrideWithValue(false)})};
};

TEST_F(ScheduleScreenshot, ScreenFormAndPickerInBothLanguages) {
  // The Yosk.Schedule types have to be installed before a window's QML imports them.
  installScheduleQml(engine);
  ScheduleNavigation nav{[] { return player::RouteLocation{"/schedule", {}}; }, [](const std::string&) {}};
  ScheduleScreenModel model(container, nav, widgets::qmlLocalizations(),
                            logger->scoped(logging::singleDeviceProcessProvenance()));
  QObject* form = nullptr;
  QObject* picker = nullptr;
  // Stands in for a host that keeps the models: the form is caught when the bridge announces it,
  // and its picker signal is connected in the same step, before openPicker can emit it. The form
  // is the context object of the inner connection, so that connection ends with the form.
  QObject::connect(static_cast<ScheduleUiBridge*>(model.ui()), &ScheduleUiBridge::formRequested, &model,
                   [&](QObject* f) {
                     form = f;
                     QObject::connect(static_cast<ScheduleEntryFormModel*>(f), &ScheduleEntryFormModel::pickerRequested,
                                      f, [&](QObject* p) { picker = p; });
                   });
  const QSize size{720, 960};
  std::unique_ptr<QQuickWindow> window(openTestWindow(engine, R"(
      import QtQuick
      import Yosk.Schedule
      Window { id: win; required property var model; color: "#0B1018"; visible: true
        ScheduleScreen { anchors.fill: parent; schedule: win.model } })",
                                                      QUrl("qrc:/test/Schedule.qml"), "model", &model, size));
  ASSERT_TRUE(window);
  // The editor can appear before the channel titles arrive, so the wait also looks for the first
  // card's title; otherwise a picture could show a card still loading.
  ASSERT_TRUE(waitUntil([&] {
    answerChannels();
    return model.body() == "editor" && model.defaults()["cards"].toList().size() == 2 &&
           model.defaults()["cards"].toList()[0].toMap()["channelLine"] == "Lounge evenings";
  }));
  // Two window sizes in two languages make four rounds, each with a picture of the screen, the
  // form and the picker.
  for (const auto& [suffix, shot] : {std::pair{"", size}, std::pair{"-compact", QSize{420, 1100}}}) {
    window->resize(shot);
    for (const char* locale : {"en", "vi"}) {
      widgets::qmlLocalizations().setLocale({locale});
      saveScreenshot(*window, shot, std::string("schedule-screen") + suffix, locale, 20u);

      model.add(true);
      ASSERT_TRUE(waitUntil([&] { return form != nullptr; }));
      auto* f = static_cast<ScheduleEntryFormModel*>(form);
      f->toggleDay(4);
      f->toggleDay(5);
      f->setSeasonMonth(false, 2);
      f->setVolumeEnabled(true);
      // Gives bindings and layout time to follow the edits before the picture is taken.
      QTest::qWait(50);
      saveScreenshot(*window, shot, std::string("schedule-entry-form") + suffix, locale, 20u);

      f->openPicker();
      // The picker sends its requests only once it is open, so they are answered inside the wait.
      // Two sections mean that both the library and the page have arrived.
      ASSERT_TRUE(waitUntil([&] {
        answerChannels();
        return picker != nullptr && static_cast<ScheduleChannelPickerModel*>(picker)->body() == "list" &&
               static_cast<ScheduleChannelPickerModel*>(picker)->sections().size() == 2;
      }));
      saveScreenshot(*window, shot, std::string("schedule-channel-picker") + suffix, locale, 20u);
      // One round is enough for the preview check, which also reads the first log entry and so
      // needs a log nothing has written to yet.
      if (std::string(locale) == "en" && std::string(suffix).empty()) {
        // A row's preview button previews that row's playlist.
        const auto id = static_cast<ScheduleChannelPickerModel*>(picker)
                            ->sections()[0].toMap()["rows"].toList()[0].toMap()["id"].toString().toStdString();
        // The playlist's context must be in place before the click, since the preview takes its
        // track from there. With the single track "A", a row with the id "spa" would log "play
        // spa-t0".
        players->contexts[id] = channels::testing::demoContext(id, "Lounge", {"A"});
        auto* button = widgets::testing::findItem(window->contentItem(), ("pickerPreview-" + id).c_str());
        ASSERT_NE(button, nullptr);
        widgets::testing::clickCentre(window.get(), button);
        ASSERT_TRUE(waitUntil([&] { return !preview->log.empty(); }));
        EXPECT_EQ(preview->log[0], "play " + id + "-t0");
      }
      // The picker was opened from the form, so it is dismissed while the form is still there.
      static_cast<ScheduleChannelPickerModel*>(picker)->dismiss();
      f->dismiss();
      ASSERT_TRUE(waitUntil([&] { return true; }, 50));
      QTest::qWait(300);
      // Both pointers are cleared so that the next round waits for its own form and picker instead
      // of accepting the dismissed ones.
      form = nullptr;
      picker = nullptr;
    }
  }
  // The localizations object is shared by the whole process, so the language is put back for the
  // tests that follow.
  widgets::qmlLocalizations().setLocale({"en"});
}

// In a page as short as the shell's at 1280x720, the list scrolls until
// Save stands whole inside the page, below "Add seasonal slot".
TEST_F(ScheduleScreenshot, TheListScrollsToAWholeSaveBelowTheLastAddButton) {
  installScheduleQml(engine);
  ScheduleNavigation nav{[] { return player::RouteLocation{"/schedule", {}}; }, [](const std::string&) {}};
  ScheduleScreenModel model(container, nav, widgets::qmlLocalizations(),
                            logger->scoped(logging::singleDeviceProcessProvenance()));
  // A wide and a narrow page of the same low height, since the layout may wrap differently. Each
  // size gets a new window on the same model, so the second pass finds the data already loaded.
  for (const QSize size : {QSize{1100, 560}, QSize{420, 560}}) {
    SCOPED_TRACE(std::to_string(size.width()));
    std::unique_ptr<QQuickWindow> window(openTestWindow(engine, R"(
        import QtQuick
        import Yosk.Schedule
        Window { id: win; required property var model; color: "#0B1018"; visible: true
          ScheduleScreen { anchors.fill: parent; schedule: win.model } })",
                                                        QUrl("qrc:/test/ScheduleShort.qml"), "model", &model, size));
    ASSERT_TRUE(window);
    // The seasonal card adds to the height of the list, so measuring waits until it is there.
    ASSERT_TRUE(waitUntil([&] {
      answerChannels();
      return model.body() == "editor" && model.seasonal()["cards"].toList().size() == 1;
    }));
    for (const char* locale : {"en", "vi"}) {
      widgets::qmlLocalizations().setLocale({locale});
      // The other language changes text lengths and with them contentHeight, which is read just
      // below; layout has to settle first.
      QTest::qWait(50);
      auto* flick = widgets::testing::findItem(window->contentItem(), "scheduleFlick");
      ASSERT_NE(flick, nullptr);
      // The furthest scroll position is the content height minus the visible height: 900 of
      // content in a 560 view gives 340. Content shorter than the view would give a negative
      // value, hence the floor of 0.
      flick->setProperty("contentY",
                         std::max(0.0, flick->property("contentHeight").toDouble() - flick->height()));
      QTest::qWait(50);
      auto* save = widgets::testing::findItem(window->contentItem(), "saveButton");
      auto* add = widgets::testing::findItem(window->contentItem(), "addSeasonalSlot");
      ASSERT_TRUE(save && add);
      // The items may have different parents, so their edges are compared in scene coordinates.
      // These grow downwards: a bottom no greater than another item's top means the first ends
      // above the second.
      const double saveTop = save->mapToScene(QPointF(0, 0)).y();
      const double saveBottom = save->mapToScene(QPointF(0, save->height())).y();
      const double addBottom = add->mapToScene(QPointF(0, add->height())).y();
      EXPECT_LE(saveBottom, window->height()) << locale << ": Save is cut at the page's bottom";
      EXPECT_LE(addBottom, saveTop) << locale << ": \"Add seasonal slot\" runs into Save";
      saveScreenshot(*window, size, "schedule-screen-end-" + std::to_string(size.width()), locale, 20u);
    }
  }
  widgets::qmlLocalizations().setLocale({"en"});
}

// "View schedule" leaves the page: the page's bridge goes with its model
// while the bar's own handler still runs; the host then calls nothing on it.
TEST_F(ScheduleScreenshot, ABarWhoseActionTakesThePageAwayCallsNoBridgeThatIsGone) {
  installScheduleQml(engine);
  ScheduleNavigation nav{[] { return player::RouteLocation{"/schedule", {}}; }, [](const std::string&) {}};
  // Held by a unique_ptr so that the bar's action can destroy it in the middle of the test.
  auto model = std::make_unique<ScheduleScreenModel>(container, nav, widgets::qmlLocalizations(),
                                                     logger->scoped(logging::singleDeviceProcessProvenance()));
  std::unique_ptr<QQuickWindow> window(openTestWindow(engine, R"(
      import QtQuick
      import Yosk.Schedule
      Window { id: win; property var model; color: "#0B1018"; visible: true
        ScheduleUiHost { ui: win.model ? win.model.ui : null } })",
                                                      QUrl("qrc:/test/ScheduleHost.qml"), "model", model.get(),
                                                      QSize{720, 400}));
  ASSERT_TRUE(window);
  // Static because the message handler is a plain function pointer and its lambda cannot capture;
  // cleared because a repeated run would find the old entries.
  static std::vector<std::string> typeErrors;
  typeErrors.clear();
  const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
    if (message.contains("TypeError")) typeErrors.push_back(message.toStdString());
  });
  // The order matters: QML first loses its reference to the model, which sets the host's ui to
  // null, and only then is the model destroyed together with its bridge.
  ScheduleSnackBar bar{"Added to schedule", "View schedule", [&] {
                         window->setProperty("model", QVariant::fromValue<QObject*>(nullptr));
                         model.reset();
                       }};
  std::optional<async::Future<void>> closed;
  // show() is called from within a dispatch, as loop code would call it. Its future is kept
  // outside, because the bridge will be gone when it is checked.
  async::QtEventLoop::dispatch([&] {
    closed = static_cast<ScheduleUiBridge*>(model->ui())->messenger()->show(bar);
  });
  auto* action = widgets::testing::findItem(window->contentItem(), "scheduleSnackBarAction");
  ASSERT_TRUE(waitUntil([&] { return action && action->isVisible(); }));
  widgets::testing::clickCentre(window.get(), action);
  QTest::qWait(50);
  // The previous handler returns before the expectations, so their output is not filtered through
  // this one.
  qInstallMessageHandler(previous);
  EXPECT_EQ(model, nullptr) << "the action ran";
  EXPECT_EQ(typeErrors, std::vector<std::string>{});
  ASSERT_TRUE(closed.has_value());
  // The click goes through snackBarAction into the action, which destroys the bridge; the bridge's
  // destructor then completes the future, as snackBarClosed can no longer do it.
  EXPECT_TRUE(closed->isCompleted()) << "the bridge answers its bar when it goes";
  EXPECT_FALSE(widgets::testing::findItem(window->contentItem(), "scheduleSnackBar")->isVisible());
}

}  // namespace
}  // namespace yosk::schedule
