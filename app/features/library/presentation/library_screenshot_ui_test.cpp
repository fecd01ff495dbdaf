// The library's hub, playlists and albums over fake services, rendered
// offscreen in English and Vietnamese and saved as PNGs for review.
#include <QQmlEngine>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "core/async/qt_event_loop.h"
#include "core/network/testing/memory_token_store.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"
#include "core/widgets/testing/screenshot.h"
#include "features/catalog/data/catalog_repository_impl.h"
#include "features/catalog/testing/fake_catalog_repository.h"
#include "features/channels/data/channels_repository_impl.h"
#include "features/channels/testing/fake_channels_repository.h"
#include "features/library/presentation/library_hub_model.h"
#include "features/library/presentation/library_qml.h"

namespace yosk::library {
namespace {

using widgets::testing::openTestWindow;
using widgets::testing::saveScreenshot;
using widgets::testing::waitUntil;

class LibraryScreenshot : public ::testing::Test {
 protected:
  // Runs before the first fixture is built, since its QQmlEngine member needs an application
  // object to exist.
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }
  // Open requests are failed while the container and the engine still exist; members are destroyed
  // only after this body.
  ~LibraryScreenshot() override {
    channelsRepo->failPending();
    catalogRepo->failPending();
  }
  // Answers whatever is open at the moment and skips completed requests, so it can be called again
  // after each new load. The data covers the cases that look different: an unavailable playlist,
  // and an album with an artist beside one without.
  void answer() {
    async::QtEventLoop::dispatch([&] {
      auto lounge = channels::testing::playlist("lounge", "Lounge evenings");
      lounge.trackCount = 24;
      lounge.cover = widgets::CoverGradient::night;
      auto spa = channels::testing::playlist("spa", "Spa calm");
      spa.trackCount = 12;
      spa.cover = widgets::CoverGradient::spa;
      auto gone = channels::testing::playlist("gone", "x");
      // Clearing the name turns this into the dimmed "No longer available" tile.
      gone.name = "";
      for (auto& c : channelsRepo->libraries) {
        if (!c.answer.isCompleted()) c.answer.complete({lounge, spa, gone});
      }
      for (auto& c : catalogRepo->albums) {
        if (!c.answer.isCompleted()) {
          c.answer.complete(catalog::AlbumsPage{
              {catalog::Album{.id = "a1", .name = "Quiet hours", .artist = "Mia Tran", .trackCount = 9},
               catalog::Album{.id = "a2", .name = "Harbour lights", .trackCount = 7}},
              "more"});
        }
      }
    });
  }

  async::QtEventLoop loop;
  QQmlEngine engine;
  std::shared_ptr<channels::testing::FakeChannelsRepository> channelsRepo =
      std::make_shared<channels::testing::FakeChannelsRepository>();
  std::shared_ptr<catalog::testing::FakeCatalogRepository> catalogRepo =
      std::make_shared<catalog::testing::FakeCatalogRepository>();
  // Declared last, so it is destroyed first, while the repositories and the event loop are still
  // there.
  di::ProviderContainer container{
      {channels::channelsRepositoryProvider.overrideWithValue(
           std::static_pointer_cast<channels::ChannelsRepository>(channelsRepo)),
       catalog::catalogRepositoryProvider.overrideWithValue(
           std::static_pointer_cast<catalog::CatalogRepository>(catalogRepo)),
       network::deviceTokenStoreProvider.overrideWithValue(std::static_pointer_cast<network::DeviceTokenStore>(
           std::make_shared<network::testing::MemoryTokenStore>("token-1")))}};
};

TEST_F(LibraryScreenshot, HubPlaylistsAndAlbumsInBothLanguages) {
  installLibraryQml(engine);
  // Nothing navigates in this test, so push and replace do nothing.
  LibraryNavigation nav{[] { return player::RouteLocation{"/library", {}}; }, [](const std::string&) {},
                        [](const std::string&) {}};
  LibraryHubModel model(container, nav, nullptr, widgets::qmlLocalizations());
  const QSize size{720, 640};
  // The window is declared after the model and so destroyed before it; the QML binding to the
  // model never outlives its target.
  std::unique_ptr<QQuickWindow> window(openTestWindow(engine, R"(
      import QtQuick
      import Yosk.Library
      Window { id: win; required property var model; color: "#0B1018"; visible: true
        LibraryScreen { anchors.fill: parent; library: win.model } })",
                                                      QUrl("qrc:/test/Library.qml"), "model", &model, size));
  ASSERT_TRUE(window);
  // The hub asks for the playlists when it is built, so they can be answered now. The albums are
  // requested later, when their section opens.
  answer();
  ASSERT_TRUE(waitUntil([&] { return model.playlistsBody() == "items"; }));
  // Two sizes, two languages and three screens give 12 pictures. The suffix keeps the sizes apart,
  // as in "library-hub" and "library-hub-compact".
  for (const auto& [suffix, shot] : {std::pair{"", size}, std::pair{"-compact", QSize{420, 760}}}) {
    window->resize(shot);
    for (const char* locale : {"en", "vi"}) {
      // The locale signal makes the model's hub rebuild its texts, so one model serves both
      // languages.
      widgets::qmlLocalizations().setLocale({locale});
      // The previous round ended in the albums section, and the hub picture needs none open. In
      // the first round this changes nothing.
      model.back();
      saveScreenshot(*window, shot, std::string("library-hub") + suffix, locale, 8u);
      model.open("playlists");
      ASSERT_TRUE(waitUntil([&] { return model.section() == "playlists"; }));
      saveScreenshot(*window, shot, std::string("library-playlists") + suffix, locale, 20u);
      model.open("albums");
      // Comes after the opening, which is what asks for the albums.
      answer();
      // The section can change before its list has arrived, so both are awaited; otherwise the
      // picture could show the loading body.
      ASSERT_TRUE(waitUntil([&] { return model.section() == "albums" && model.albumsBody() == "items"; }));
      saveScreenshot(*window, shot, std::string("library-albums") + suffix, locale, 20u);
    }
  }
  // The localizations object is shared beyond this test, so the language is set back to English.
  widgets::qmlLocalizations().setLocale({"en"});
}

}  // namespace
}  // namespace yosk::library
