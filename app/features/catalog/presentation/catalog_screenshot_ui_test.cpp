// The album and artist pages over a fake catalogue, rendered offscreen in
// English and Vietnamese and saved as PNGs for review (in
// $YOSK_SCREENSHOT_DIR, else the working folder).
#include <QQmlEngine>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"
#include "core/widgets/testing/screenshot.h"
#include "features/catalog/data/catalog_repository_impl.h"
#include "features/catalog/presentation/catalog_detail_model.h"
#include "features/catalog/presentation/catalog_qml.h"
#include "features/catalog/testing/fake_catalog_repository.h"

namespace yosk::catalog {
namespace {

using widgets::testing::openTestWindow;
using widgets::testing::saveScreenshot;

Track track(int i, std::string album) {
  return Track{.id = "t" + std::to_string(i), .title = "Morning tone " + std::to_string(i), .artist = "Mia Tran",
               .album = std::move(album), .durationMs = 61'000 + i * 7'000};
}

class CatalogScreenshot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }
  ~CatalogScreenshot() override { repository->failPending(); }

  async::QtEventLoop loop;
  QQmlEngine engine;
  std::shared_ptr<testing::FakeCatalogRepository> repository = std::make_shared<testing::FakeCatalogRepository>();
  di::ProviderContainer container{
      {catalogRepositoryProvider.overrideWithValue(std::static_pointer_cast<CatalogRepository>(repository)),
       catalogPlayLauncherProvider.overrideWithValue(
           CatalogPlayLauncher([](player::PlaybackContext, std::size_t) { return async::Future<void>::value(); }))}};
};

TEST_F(CatalogScreenshot, AlbumAndArtistPagesInBothLanguages) {
  installCatalogQml(engine);
  std::vector<Track> tracks;
  for (int i = 1; i <= 6; ++i) tracks.push_back(track(i, i == 3 ? "" : "Quiet hours"));
  struct Shot {
    const char* name;
    CatalogDetailKind kind;
    const char* screen;
  };
  for (const auto& shot : {Shot{"catalog-album", CatalogDetailKind::album, "AlbumDetailScreen"},
                           Shot{"catalog-artist", CatalogDetailKind::artist, "ArtistDetailScreen"}}) {
    for (const char* locale : {"en", "vi"}) {
      SCOPED_TRACE(std::string(shot.name) + " " + locale);
      widgets::qmlLocalizations().setLocale({locale});
      CatalogDetailModel model(container, shot.kind, "x1", widgets::qmlLocalizations());
      async::QtEventLoop::dispatch([&] {
        if (shot.kind == CatalogDetailKind::album && !repository->albumDetails.empty() &&
            !repository->albumDetails.back().answer.isCompleted()) {
          repository->albumDetails.back().answer.complete(
              AlbumDetail{Album{.id = "x1", .name = "Quiet hours", .artist = "Mia Tran", .trackCount = 9}, tracks});
        }
        if (shot.kind == CatalogDetailKind::artist && !repository->artistDetails.empty() &&
            !repository->artistDetails.back().answer.isCompleted()) {
          repository->artistDetails.back().answer.complete(ArtistDetail{Artist{.id = "x1", .name = "Mia Tran"}, tracks});
        }
      });
      ASSERT_TRUE(widgets::testing::waitUntil([&] { return model.body() == "tracks"; }));
      const QSize size{720, 900};
      const QString qml = QStringLiteral(R"(
        import QtQuick
        import Yosk.Catalog
        Window { id: win; required property var model; color: "#0B1018"; visible: true
          %1 { anchors.fill: parent; detail: win.model } })")
                              .arg(shot.screen);
      std::unique_ptr<QQuickWindow> window(
          openTestWindow(engine, qml.toUtf8(), QUrl("qrc:/test/Catalog.qml"), "model", &model, size));
      ASSERT_TRUE(window);
      saveScreenshot(*window, size, shot.name, locale, 20u);
    }
  }
  widgets::qmlLocalizations().setLocale({"en"});
}

}  // namespace
}  // namespace yosk::catalog
