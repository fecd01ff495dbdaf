// The "Radio" shelf with a playing station and one without artwork, and
// the stopped-station banner, rendered offscreen in English and Vietnamese
// and saved as PNGs for review.
#include <QQmlEngine>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"
#include "core/widgets/testing/screenshot.h"
#include "features/station/application/station_playback_loader.h"
#include "features/station/presentation/station_qml.h"
#include "features/station/presentation/station_shelf_model.h"

namespace yosk::station {
namespace {

using widgets::testing::openTestWindow;
using widgets::testing::saveScreenshot;
using widgets::testing::waitUntil;

std::vector<StationSummary> stations() {
  std::vector<StationSummary> list;
  for (auto [id, name] : {std::pair{"demo-radio", "Tone radio"}, {"harbour", "Harbour lights radio for long evenings"},
                          {"morning", "Morning bells"}}) {
    StationSummary s;
    s.id = id;
    s.name = name;
    s.description = " Tones by the hour ";
    list.push_back(s);
  }
  return list;
}

TEST(StationScreenshot, ShelfAndBannerInBothLanguages) {
  widgets::testing::guiTestApp();
  async::QtEventLoop loop;
  QQmlEngine engine;
  installStationQml(engine);
  StationPlaybackState playing;
  playing.stationId = "harbour";
  di::ProviderContainer container{
      {stationsProvider.overrideWith(
           [](di::Ref) { return async::Future<std::vector<StationSummary>>::value(stations()); }),
       stationShownStateProvider.overrideWithValue(playing)}};
  auto logger = std::make_shared<logging::AppLogger>(logging::singleDeviceProcessProvenance());
  StationShelfModel model(container, logger->scoped(logging::singleDeviceProcessProvenance()));
  const QSize size{720, 380};
  std::unique_ptr<QQuickWindow> window(openTestWindow(engine, R"(
      import QtQuick
      import Yosk.Station
      Window { id: win; required property var model; color: "#0B1018"; visible: true
        StationStoppedBanner { y: 0; width: parent.width; dismissAction: () => {} }
        StationRadioSection { x: 16; y: 72; width: parent.width - 32; stations: win.model } })",
                                                      QUrl("qrc:/test/Station.qml"), "model", &model, size));
  ASSERT_TRUE(window);
  ASSERT_TRUE(waitUntil([&] { return model.body() == "cards"; }));
  for (const auto& [suffix, shot] : {std::pair{"", size}, std::pair{"-compact", QSize{420, 380}}}) {
    window->resize(shot);
    for (const char* locale : {"en", "vi"}) {
      widgets::qmlLocalizations().setLocale({locale});
      saveScreenshot(*window, shot, std::string("station-shelf") + suffix, locale, 20u);
    }
  }
  widgets::qmlLocalizations().setLocale({"en"});
}

}  // namespace
}  // namespace yosk::station
