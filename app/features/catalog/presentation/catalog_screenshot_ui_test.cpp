// The album and artist pages and the search screen over fake catalogues,
// rendered offscreen in English and Vietnamese and saved as PNGs for review
// (in $YOSK_SCREENSHOT_DIR, else the working folder); typing into the search
// field on the virtual clock.
#include <QQmlEngine>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/qt_event_loop.h"
#include "core/network/testing/memory_token_store.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"
#include "core/widgets/testing/screenshot.h"
#include "features/catalog/data/catalog_repository_impl.h"
#include "features/catalog/presentation/catalog_detail_model.h"
#include "features/catalog/presentation/catalog_qml.h"
#include "features/catalog/presentation/search_screen_model.h"
#include "features/catalog/testing/fake_catalog_repository.h"
#include "features/channels/data/channels_repository_impl.h"
#include "features/channels/testing/fake_channels_repository.h"

namespace yosk::catalog {
namespace {

using widgets::testing::openTestWindow;
using widgets::testing::saveScreenshot;

// Durations differ from row to row: i = 1 gives 68,000 ms, or 1:08, and i = 6 gives 103,000 ms, or
// 1:43.
Track track(int i, std::string album) {
  return Track{.id = "t" + std::to_string(i), .title = "Morning tone " + std::to_string(i), .artist = "Mia Tran",
               .album = std::move(album), .durationMs = 61'000 + i * 7'000};
}

// Runs on the Qt event loop instead of the virtual clock, so the test waits for a state to appear
// and does not advance time.
class CatalogScreenshot : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built, so the application exists by the time the
  // engine member is constructed.
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }
  // The body runs before the members are destroyed, so open calls fail while the container and the
  // loop still exist.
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
  // Track 3 has no album, so the artist page's picture includes a row without a subtitle.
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
      // A new model for each locale, built after the locale is set, so its first view already uses
      // that language.
      CatalogDetailModel model(container, shot.kind, "x1", widgets::qmlLocalizations());
      async::QtEventLoop::dispatch([&] {
        // Answers just the newest call, and just if it is still open. A pass that made no new call
        // does nothing here, and the wait below then depends on a detail that is already held.
        if (shot.kind == CatalogDetailKind::album && !repository->albumDetails.empty() &&
            !repository->albumDetails.back().answer.isCompleted()) {
          // The stated count of 9 differs from the six tracks sent; the hero counts the tracks
          // received and shows 6.
          repository->albumDetails.back().answer.complete(
              AlbumDetail{Album{.id = "x1", .name = "Quiet hours", .artist = "Mia Tran", .trackCount = 9}, tracks});
        }
        if (shot.kind == CatalogDetailKind::artist && !repository->artistDetails.empty() &&
            !repository->artistDetails.back().answer.isCompleted()) {
          repository->artistDetails.back().answer.complete(ArtistDetail{Artist{.id = "x1", .name = "Mia Tran"}, tracks});
        }
      });
      ASSERT_TRUE(widgets::testing::waitUntil([&] { return model.body() == "tracks"; }));
      // %1 becomes the screen's type name, so both pages share one window source. The model is a
      // required property and must be supplied when the window is created.
      const QString qml = QStringLiteral(R"(
        import QtQuick
        import Yosk.Catalog
        Window { id: win; required property var model; color: "#0B1018"; visible: true
          %1 { anchors.fill: parent; detail: win.model } })")
                              .arg(shot.screen);
      for (const auto& [suffix, size] : {std::pair{"", QSize{720, 900}}, std::pair{"-compact", QSize{420, 860}}}) {
        // Declared inside the loop and after the model, so each window is gone before the next
        // size opens and before the model it is bound to.
        std::unique_ptr<QQuickWindow> window(
            openTestWindow(engine, qml.toUtf8(), QUrl("qrc:/test/Catalog.qml"), "model", &model, size));
        ASSERT_TRUE(window);
        saveScreenshot(*window, size, std::string(shot.name) + suffix, locale, 20u);
      }
    }
  }
  // The localizations object is shared across tests, so the language is put back for those that
  // follow.
  widgets::qmlLocalizations().setLocale({"en"});
}

// Reports the search route as the current location and records pushed paths without navigating, so
// a test can compare them.
class AtSearch final : public player::RouteNavigator {
 public:
  player::RouteLocation location() const override { return {"/channels/search", {}}; }
  void push(const std::string& path) override { pushed.push_back(path); }
  std::vector<std::string> pushed;
};

// The search screen on the virtual clock: QML calls enter the manual loop,
// so the debounce runs when the test advances it.
class SearchScreenUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }
  // The window is bound to the model, so it goes first. The model goes before the open calls are
  // failed, so it is not there to react to them, and the loop then drains what is left.
  ~SearchScreenUi() override {
    window.reset();
    model.reset();
    catalogue->failPending();
    channels->failPending();
    loop.runUntilIdle();
    widgets::qmlLocalizations().setLocale({"en"});
  }
  // Closes the old window before opening the next. The model is kept, so results already loaded
  // appear in the new window without another search.
  void open(QSize size) {
    window.reset();
    const char* qml = R"(
      import QtQuick
      import Yosk.Catalog
      Window { id: win; required property var model; color: "#0B1018"; visible: true
        SearchScreen { anchors.fill: parent; model: win.model } })";
    window.reset(widgets::testing::openTestWindow(engine, qml, QUrl("qrc:/test/Search.qml"), "model", model.get(), size));
  }
  // Answers every open search: two playlists, the tracks, one album page.
  void answerAll() {
    // Calls that were answered earlier are skipped, so this can run again after a further search
    // without completing an answer twice.
    for (auto& call : channels->pages) {
      if (!call.answer.isCompleted()) call.answer.complete(channels::testing::page({"jazz-1", "jazz-2"}, 2, "p2"));
    }
    for (auto& call : catalogue->tracks) {
      if (call.answer.isCompleted()) continue;
      // The tracks differ on purpose in what they carry: the first has a tempo and a genre, the
      // second has neither, and the third has no known duration.
      call.answer.complete({Track{.id = "t1", .title = "Blue in Green", .artist = "Mia Tran", .durationMs = 337'000,
                                  .bpm = 68, .genres = {"Jazz"}},
                            Track{.id = "t2", .title = "Autumn Leaves", .artist = "Linh Trio", .durationMs = 301'000},
                            Track{.id = "t3", .title = "Round Midnight", .artist = "Nova Bossa", .durationMs = 0}});
    }
    for (auto& call : catalogue->albums) {
      if (!call.answer.isCompleted()) call.answer.complete(AlbumsPage{{Album{.id = "a1", .name = "Kind of Jazz", .artist = "Mia Tran", .trackCount = 1}}, ""});
    }
    for (auto& call : catalogue->artists) {
      if (!call.answer.isCompleted()) call.answer.complete(ArtistsPage{});
    }
    // The answers reach the model through the loop, so its results are up to date on return.
    loop.runUntilIdle();
  }

  // Declared first and so destroyed last, after the container and the model that use it.
  async::ManualEventLoop loop;
  QQmlEngine engine;
  std::shared_ptr<testing::FakeCatalogRepository> catalogue = std::make_shared<testing::FakeCatalogRepository>();
  std::shared_ptr<channels::testing::FakeChannelsRepository> channels =
      std::make_shared<channels::testing::FakeChannelsRepository>();
  std::shared_ptr<AtSearch> navigator = std::make_shared<AtSearch>();
  di::ProviderContainer container{{
      catalogRepositoryProvider.overrideWithValue(std::static_pointer_cast<CatalogRepository>(catalogue)),
      channels::channelsRepositoryProvider.overrideWithValue(channels),
      network::deviceTokenStoreProvider.overrideWithValue(
          std::make_shared<network::testing::MemoryTokenStore>(std::string("token-1"))),
      catalogPlayLauncherProvider.overrideWithValue(
          CatalogPlayLauncher([](player::PlaybackContext, std::size_t) { return async::Future<void>::value(); })),
  }};
  // Built after the container it reads from; the window comes after it, so a window never outlives
  // its model.
  std::unique_ptr<SearchScreenModel> model =
      std::make_unique<SearchScreenModel>(container, navigator, widgets::qmlLocalizations());
  std::unique_ptr<QQuickWindow> window;
};

TEST_F(SearchScreenUi, TypingAQueryShowsPlaylistsAndTracksAndARowOpensItsPlaylist) {
  installCatalogQml(engine);
  open({720, 900});
  ASSERT_TRUE(window);
  auto* field = widgets::testing::findItem(window->contentItem(), "searchField");
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(field->hasActiveFocus());  // focused on open
  // Sends four separate key presses, and so four text changes, within one debounce period.
  for (const char c : std::string("jazz")) QTest::keyClick(window.get(), c);
  loop.runUntilIdle();
  EXPECT_TRUE(catalogue->tracks.empty());  // not before the debounce
  loop.advance(kSearchDebounce);
  loop.runUntilIdle();
  // One search for four key presses: the debounce has merged them, and the query is the full word.
  ASSERT_EQ(catalogue->tracks.size(), 1u);
  // listTracks takes genre, mood and query in that order, so the query is at index 2.
  EXPECT_EQ(catalogue->tracks[0].args[2], "jazz");
  answerAll();
  // The scene creates its row items some time after the model changes, so the test waits for a
  // track row before looking up and clicking another row.
  ASSERT_TRUE(widgets::testing::waitUntil(
      [&] { return widgets::testing::findItem(window->contentItem(), "trackRow5") != nullptr; }));
  auto* row = widgets::testing::findItem(window->contentItem(), "playlistRow2");
  ASSERT_NE(row, nullptr);
  widgets::testing::clickCentre(window.get(), row);
  loop.runUntilIdle();
  // The clicked row belongs to jazz-2, the second of the two playlists answered, and its id ends
  // the pushed path.
  EXPECT_EQ(navigator->pushed, std::vector<std::string>{"/channels/detail/jazz-2"});
}

TEST_F(SearchScreenUi, SearchWithResultsScreenshotsWideAndCompact) {
  installCatalogQml(engine);
  // The text is set on the model before a window exists. The search runs and is answered once, and
  // the four windows opened below show the same results.
  model->setText("jazz");
  loop.advance(kSearchDebounce);
  loop.runUntilIdle();
  answerAll();
  for (const char* locale : {"en", "vi"}) {
    // The model outlives the language change, so its texts have to follow the new locale while its
    // results stay.
    widgets::qmlLocalizations().setLocale({locale});
    for (const auto& [name, size] : {std::pair{"catalog-search", QSize{1100, 900}},
                                     std::pair{"catalog-search-compact", QSize{420, 860}}}) {
      SCOPED_TRACE(std::string(name) + " " + locale);
      open(size);
      ASSERT_TRUE(window);
      // Each new window builds its own rows, so the wait is repeated before each picture;
      // otherwise the list could be saved half-built.
      ASSERT_TRUE(widgets::testing::waitUntil(
          [&] { return widgets::testing::findItem(window->contentItem(), "trackRow5") != nullptr; }));
      widgets::testing::saveScreenshot(*window, size, name, locale, 20u);
    }
  }
}

}  // namespace
}  // namespace yosk::catalog
