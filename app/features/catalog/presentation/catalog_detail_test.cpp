// The album and artist pages over a fake catalogue on the virtual clock:
// what each state shows, the rows, and the context a play starts.
#include "features/catalog/presentation/catalog_detail.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "features/catalog/data/catalog_repository_impl.h"
#include "features/catalog/testing/fake_catalog_repository.h"

namespace yosk::catalog {
namespace {

using testing::FakeCatalogRepository;
using Body = CatalogDetailView::Body;

// Title and artist are derived from the id, so the expected row texts follow from it: "t2" gives
// "Title t2" and "Artist t2". The default of 0 ms stands for an unknown duration.
Track track(std::string id, std::string album = "", std::int64_t ms = 0) {
  return Track{.id = id, .title = "Title " + id, .artist = "Artist " + id, .album = std::move(album),
               .artworkUrl = "https://art/" + id, .durationMs = ms};
}

struct Play {
  player::PlaybackContext context;
  std::size_t index;
};

class CatalogDetailTest : public ::testing::Test {
 protected:
  // The page goes first, so that failing the open calls cannot reach its callback; the last run of
  // the loop then drains what those failures queued.
  ~CatalogDetailTest() override {
    page.reset();
    repository->failPending();
    loop.runUntilIdle();
  }
  // Running the loop lets the load start, so the repository has recorded the call on return.
  // Opening a second time replaces the page and adds a further call to the list.
  void open(CatalogDetailKind kind, const std::string& id) {
    page = std::make_unique<CatalogDetailPage>(container, kind, id, en, [this] { ++changes; });
    loop.runUntilIdle();
  }

  // Declared before the container and the page, so it is destroyed after them.
  async::ManualEventLoop loop;
  const i18n::AppLocalizationsEn en;
  std::shared_ptr<FakeCatalogRepository> repository = std::make_shared<FakeCatalogRepository>();
  std::vector<Play> plays;
  // The launcher is replaced by one that records the context and index, so a test can check what
  // would be played without a player.
  di::ProviderContainer container{
      {catalogRepositoryProvider.overrideWithValue(std::static_pointer_cast<CatalogRepository>(repository)),
       catalogPlayLauncherProvider.overrideWithValue(CatalogPlayLauncher(
           [this](player::PlaybackContext c, std::size_t i) {
             plays.push_back({std::move(c), i});
             return async::Future<void>::value();
           }))}};
  std::unique_ptr<CatalogDetailPage> page;
  int changes = 0;
};

TEST_F(CatalogDetailTest, AnAlbumLoadsIntoHeroAndRowsInTheDetailsOrder) {
  open(CatalogDetailKind::album, "al1");
  ASSERT_EQ(repository->albumDetails.size(), 1u);
  EXPECT_EQ(repository->albumDetails[0].args, std::vector<std::string>{"al1"});
  EXPECT_EQ(page->view().body, Body::loading);
  EXPECT_EQ(page->view().title, "");

  // The stated count (12) is not what the hero shows.
  repository->albumDetails[0].answer.complete(AlbumDetail{
      Album{.id = "al1", .name = "Blue", .artist = "Mia", .artworkUrl = "https://a", .trackCount = 12},
      {track("t2", "Blue", 65'000), track("t1", "Blue", 0)}});
  // The answer reaches the page through the loop; until it runs, the view is still the loading
  // one.
  loop.runUntilIdle();
  const auto& v = page->view();
  EXPECT_EQ(v.body, Body::tracks);
  EXPECT_EQ(v.title, "Blue");
  EXPECT_EQ(v.heroArtist, "Mia");
  EXPECT_EQ(v.trackCount, "2 tracks");
  EXPECT_EQ(v.artworkUrl, "https://a");
  EXPECT_EQ(v.rows, (std::vector<CatalogDetailRow>{{"1", "Title t2", "Artist t2", "1:05"},
                                                   {"2", "Title t1", "Artist t1", ""}}));
  // A lower bound, because the number of steps between loading and loaded is not what this test
  // fixes.
  EXPECT_GE(changes, 1);
}

TEST_F(CatalogDetailTest, ErrorsAndEmptyDetailsShowTheirTexts) {
  open(CatalogDetailKind::album, "gone");
  repository->albumDetails[0].answer.completeError(std::runtime_error("down"));
  loop.runUntilIdle();
  EXPECT_EQ(page->view().body, Body::error);
  EXPECT_EQ(page->view().message, "Couldn't load this playlist. Try again.");

  open(CatalogDetailKind::album, "empty");
  // Index 1 is the second open's call; the failed load of "gone" is index 0.
  repository->albumDetails[1].answer.complete(AlbumDetail{Album{.id = "empty", .name = "Nothing"}, {}});
  loop.runUntilIdle();
  EXPECT_EQ(page->view().body, Body::empty);
  EXPECT_EQ(page->view().message, "This playlist is empty. Add tracks from search to get started.");
  EXPECT_TRUE(page->view().rows.empty());
  // The detail is loaded but has no tracks, so index 0 is already out of range and the launcher is
  // not reached.
  async::testing::settle(loop, page->playFrom(0));
  EXPECT_TRUE(plays.empty());
}

TEST_F(CatalogDetailTest, TappingTheEighthArtistRowPlaysAllTracksFromSeven) {
  open(CatalogDetailKind::artist, "ar1");
  std::vector<Track> tracks;
  // Ids run from t0 to t8, so index 7 is t7, shown at position 8. Track 3 has no album, which
  // leaves its subtitle empty because artist rows show the album there.
  for (int i = 0; i < 9; ++i) tracks.push_back(track("t" + std::to_string(i), i == 3 ? "" : "Album", 1000));
  repository->artistDetails[0].answer.complete(ArtistDetail{Artist{.id = "ar1", .name = "Mia"}, tracks});
  loop.runUntilIdle();
  EXPECT_EQ(page->view().rows[0].subtitle, "Album");
  EXPECT_EQ(page->view().rows[3].subtitle, "");  // no album: title and duration only
  EXPECT_EQ(page->view().heroArtist, "");

  page->playFrom(7).ignore();
  loop.runUntilIdle();
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].index, 7u);
  const auto& c = plays[0].context;
  // A context made from a detail has no channel id; the artist's name serves as the channel name
  // and as the playlist name of the track.
  EXPECT_EQ(c.channelId, "");
  EXPECT_EQ(c.channelName, "Mia");
  EXPECT_FALSE(c.isStationContext);
  // The context holds the full list, not just the tracks from the tapped one on, so a player can
  // also go back.
  ASSERT_EQ(c.tracks.size(), 9u);
  EXPECT_EQ(c.tracks[7].id, "t7");
  EXPECT_EQ(c.tracks[7].playlistName, "Mia");
  EXPECT_EQ(c.tracks[7].cover, widgets::CoverGradient::night);
  EXPECT_EQ(c.tracks[7].duration, std::chrono::milliseconds(1000));
}

}  // namespace
}  // namespace yosk::catalog
