// The search screen's decisions: what each tab lists for the search states,
// the rows' texts, and the screen over fake repositories on the virtual
// clock (debounce, filters, the playlist section, opening and playing).
#include "features/catalog/presentation/search_screen.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/network/testing/memory_token_store.h"
#include "features/catalog/application/catalog_search.h"
#include "features/catalog/data/catalog_repository_impl.h"
#include "features/catalog/presentation/catalog_detail.h"
#include "features/catalog/testing/fake_catalog_repository.h"
#include "features/channels/data/channels_repository_impl.h"
#include "features/channels/testing/fake_channels_repository.h"

namespace yosk::catalog {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using channels::ChannelSearchState;

// An item as one line: its kind, its text and, when set, its retry.
Lines describe(const std::vector<SearchItem>& items) {
  // Indexed by the enumerator's value, so the names must stay in the order in which
  // SearchItem::Kind declares them.
  static const char* kinds[] = {"heading", "progress", "message",  "playlist", "footerProgress",
                                "footerButton", "track", "album", "artist", "loadMore"};
  Lines lines;
  for (const auto& i : items) {
    std::string line = kinds[static_cast<int>(i.kind)];
    if (!i.title.empty()) line += " " + i.title;
    if (i.retry == SearchItem::Retry::searches) line += " [retry]";
    if (i.retry == SearchItem::Retry::playlists) line += " [retry playlists]";
    if (i.centred) line += " (centred)";
    lines.push_back(line);
  }
  return lines;
}

// The defaults make a track with no BPM, genres or duration, so its row has just a title and the
// artist.
Track track(std::string id, std::int32_t bpm = 0, std::vector<std::string> genres = {}, std::int64_t ms = 0) {
  return Track{.id = id, .title = "Title " + id, .artist = "Mia", .durationMs = ms, .bpm = bpm,
               .genres = std::move(genres)};
}

channels::Playlist playlist(std::string id, std::string tag, std::int32_t tracks) {
  channels::Playlist p;
  p.id = id;
  p.name = "Name " + id;
  p.tag = std::move(tag);
  p.trackCount = tracks;
  return p;
}

using TrackState = di::AsyncValue<std::vector<Track>>;
using PlaylistState = di::AsyncValue<ChannelSearchState>;

std::exception_ptr failure() { return std::make_exception_ptr(std::runtime_error("down")); }

// Runs the builder alone, without a container or loop. Each case pairs a committed query and field
// text with a track state and, where the section should appear, a playlist state.
TEST(SearchScreenItems, TheAllTabByQueryFieldAndStates) {
  const i18n::AppLocalizationsEn en;
  const auto found = PlaylistState::data(ChannelSearchState{{playlist("p1", "Cafe", 12)}, 1, std::nullopt});
  const auto none = PlaylistState::data(ChannelSearchState{});
  // Differs from `found` in its last field, "t2" rather than nullopt, and that is what brings up
  // the "Load more" footer.
  const auto moreDue = PlaylistState::data(ChannelSearchState{{playlist("p1", "", 1)}, 9, "t2"});
  const auto loading = PlaylistState::loading();
  const auto failed = PlaylistState::error(failure());
  struct Case {
    const char* name;
    std::string committed, field;
    TrackState tracks;
    // Points at the states declared above, which therefore have to outlive the table. Null stands
    // for no playlist search.
    const PlaylistState* playlists;
    Lines expected;
  };
  const std::vector<Case> cases = {
      {"nothing typed", "", "", TrackState::data({}), nullptr,
       {"message Search the catalog to start playing. (centred)"}},
      {"typed, not yet run", "", " jaz ", TrackState::data({}), nullptr,
       {"message No tracks found for \u201cjaz\u201d. (centred)"}},
      {"filters only: tracks alone", "", "", TrackState::data({track("t1")}), nullptr, {"track Title t1"}},
      {"filters only, loading", "", "", TrackState::loading(), nullptr, {"progress (centred)"}},
      {"filters only, failed", "", "", TrackState::error(failure()), nullptr,
       {"message Search failed. Try again. [retry] (centred)"}},
      {"both loading", "jazz", "jazz", TrackState::loading(), &loading,
       {"heading Playlists", "progress", "heading Tracks", "progress"}},
      {"playlists failed, no tracks", "jazz", "jazz", TrackState::data({}), &failed,
       {"heading Playlists", "message Couldn't search playlists. [retry playlists]", "heading Tracks",
        "message No tracks found for \u201cjazz\u201d."}},
      {"no playlists, tracks failed", "jazz", "jazz", TrackState::error(failure()), &none,
       {"heading Playlists", "message No playlists found for \u201cjazz\u201d.", "heading Tracks",
        "message Search failed. Try again. [retry]"}},
      {"results", "jazz", "jazz ba", TrackState::data({track("t1"), track("t2")}), &found,
       {"heading Playlists", "playlist Name p1", "heading Tracks", "track Title t1", "track Title t2"}},
      {"more playlists due", "jazz", "jazz", TrackState::data({}), &moreDue,
       {"heading Playlists", "playlist Name p1", "footerButton Load more", "heading Tracks",
        "message No tracks found for \u201cjazz\u201d."}},
  };
  for (const auto& c : cases) {
    // Names the case in a failure's output, as all cases share one expectation line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(searchAllTabItems(en, c.committed, c.field, c.tracks, c.playlists)), c.expected);
  }
}

TEST(SearchScreenItems, ThePlaylistFooterFollowsLoadingMoreAndItsFailure) {
  const i18n::AppLocalizationsEn en;
  const ChannelSearchState base{{playlist("p1", "Cafe", 2)}, 5, "t2"};
  const auto loading = PlaylistState::data(base.withLoadMore(true, false));
  const auto failed = PlaylistState::data(base.withLoadMore(false, true));
  // Item 0 is the heading and item 1 the single playlist, so the footer is item 2.
  EXPECT_EQ(describe(searchAllTabItems(en, "q", "q", TrackState::data({}), &loading))[2], "footerProgress");
  EXPECT_EQ(describe(searchAllTabItems(en, "q", "q", TrackState::data({}), &failed))[2],
            "footerButton Could not load more. Tap to retry.");
}

TEST(SearchScreenItems, RowTexts) {
  const i18n::AppLocalizationsEn en;
  // With an empty query the tracks come without headings, so the item index equals the track
  // index. 185'000 ms is 185 s, or 3 minutes and 5 seconds, hence "3:05". The second track has no
  // details or duration, and the third has a genre but no BPM.
  const auto tracks = searchAllTabItems(
      en, "", "", TrackState::data({track("t1", 92, {"Jazz", "Pop"}, 185'000), track("t2", 0, {}, 0),
                                    track("t3", 0, {"Ambient"}, 59'000)}),
      nullptr);
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(tracks[0].subtitle, "Mia \u00b7 92 BPM \u00b7 Jazz \u00b7 Pop");
  EXPECT_EQ(tracks[0].trailing, "3:05");
  EXPECT_EQ(tracks[1].subtitle, "Mia");
  EXPECT_EQ(tracks[1].trailing, "");
  EXPECT_EQ(tracks[2].subtitle, "Mia \u00b7 Ambient");
  EXPECT_EQ(tracks[2].position, 2u);

  const auto state = PlaylistState::data(ChannelSearchState{{playlist("p1", "Cafe", 12), playlist("p2", "", 3)}, 2, {}});
  const auto playlists = searchAllTabItems(en, "q", "q", TrackState::data({}), &state);
  // Rows start at index 1, after the section heading. The second playlist has no tag, so its count
  // stands alone.
  EXPECT_EQ(playlists[1].subtitle, "Cafe \u00b7 12 tracks");
  EXPECT_EQ(playlists[2].subtitle, "3 tracks");

  const auto albums = searchAlbumsTabItems(
      en, "", di::AsyncValue<std::vector<Album>>::data({Album{.id = "a1", .name = "Blue", .artist = "Mia", .trackCount = 9},
                                                        Album{.id = "a2", .name = "Grey", .trackCount = 4}}),
      false);
  EXPECT_EQ(albums[0].subtitle, "Mia \u00b7 9 tracks");
  EXPECT_EQ(albums[1].subtitle, "4 tracks");
  const auto artists = searchArtistsTabItems(
      en, "", di::AsyncValue<std::vector<Artist>>::data({Artist{.id = "r1", .name = "Mia", .trackCount = 6}}), false);
  EXPECT_EQ(artists[0].subtitle, "6 tracks");
  EXPECT_EQ(artists[0].cover, widgets::CoverGradient::night);
}

// The failed case passes `hasMore` as true to show that "Load more" needs rows above it. The field
// text is padded with spaces, and the empty message must quote it trimmed.
TEST(SearchScreenItems, TheAlbumAndArtistTabsByState) {
  const i18n::AppLocalizationsEn en;
  using Albums = di::AsyncValue<std::vector<Album>>;
  struct Case {
    const char* name;
    Albums state;
    bool hasMore;
    Lines expected;
  };
  const std::vector<Case> cases = {
      {"loading", Albums::loading(), false, {"progress (centred)"}},
      {"failed", Albums::error(failure()), true, {"message Search failed. Try again. [retry] (centred)"}},
      {"empty", Albums::data({}), false, {"message No tracks found for \u201cblue\u201d. (centred)"}},
      {"last page", Albums::data({Album{.id = "a1", .name = "Blue"}}), false, {"album Blue"}},
      {"more due", Albums::data({Album{.id = "a1", .name = "Blue"}}), true, {"album Blue", "loadMore Load more"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(searchAlbumsTabItems(en, " blue ", c.state, c.hasMore)), c.expected);
  }
}

// Eight genres and seven moods each gain the leading "all" entry, giving nine and eight options.
// Values move up by one: "Calm" is the fourth mood in the table and option 4 here, counting from
// zero.
TEST(SearchScreenItems, FilterEntriesStartWithTheirEmptyChoice) {
  const i18n::AppLocalizationsVi vi;
  const auto genres = searchGenreOptions(vi);
  ASSERT_EQ(genres.size(), 9u);
  EXPECT_EQ(genres[0].value, "");
  EXPECT_EQ(genres[3].value, "Hip Hop");  // the service's name, whatever the language
  const auto moods = searchMoodOptions(vi);
  ASSERT_EQ(moods.size(), 8u);
  EXPECT_EQ(moods[4].value, "Calm");
}

// Stands still at one location and records the pushed paths. The expected paths in the tests begin
// with "/channels" because of this location.
class RecordingNavigator final : public player::RouteNavigator {
 public:
  player::RouteLocation location() const override { return {"/channels/search", {}}; }
  void push(const std::string& path) override { pushed.push_back(path); }
  Lines pushed;
};

// What the play launcher was handed, kept so that a test can check the track list and the starting
// index.
struct Play {
  player::PlaybackContext context;
  std::size_t index;
};

// Builds a real screen over a container whose repositories, token store and play launcher are
// replaced by fakes. Time moves when a test advances the loop, so debounce limits can be checked
// to the millisecond.
class SearchScreenTest : public ::testing::Test {
 protected:
  // The screen goes first, so that nothing listens while the fakes' unanswered calls are ended.
  // The loop is then drained while the container and the fakes still exist, since members are
  // destroyed after this body.
  ~SearchScreenTest() override {
    screen.reset();
    catalogue->failPending();
    channels->failPending();
    loop.runUntilIdle();
  }
  // Draining the loop lets the requests made on opening reach the fakes before a test looks at
  // them.
  void open() {
    screen = std::make_unique<SearchScreen>(container, navigator, en, [] {});
    loop.runUntilIdle();
  }
  Lines shown() const { return describe(screen->items()); }

  async::ManualEventLoop loop;
  const i18n::AppLocalizationsEn en;
  std::shared_ptr<testing::FakeCatalogRepository> catalogue = std::make_shared<testing::FakeCatalogRepository>();
  std::shared_ptr<channels::testing::FakeChannelsRepository> channels =
      std::make_shared<channels::testing::FakeChannelsRepository>();
  std::vector<Play> plays;
  RecordingNavigator navigator;
  di::ProviderContainer container{{
      catalogRepositoryProvider.overrideWithValue(std::static_pointer_cast<CatalogRepository>(catalogue)),
      channels::channelsRepositoryProvider.overrideWithValue(channels),
      network::deviceTokenStoreProvider.overrideWithValue(
          std::make_shared<network::testing::MemoryTokenStore>(std::string("token-1"))),
      catalogPlayLauncherProvider.overrideWithValue(CatalogPlayLauncher([this](player::PlaybackContext c, std::size_t i) {
        plays.push_back({std::move(c), i});
        return async::Future<void>::value();
      })),
  }};
  std::unique_ptr<SearchScreen> screen;
};

// Follows one search from typing to opening a playlist and playing a track.
TEST_F(SearchScreenTest, TypingSearchesOnceForTheLastTextAndShowsPlaylistsAndTracks) {
  open();
  // Albums and artists list their first page for no text at once.
  ASSERT_EQ(catalogue->albums.size(), 1u);
  EXPECT_EQ(shown(), Lines{"message Search the catalog to start playing. (centred)"});

  // The second text arrives at 200 ms and must restart the wait. If it did not, "ja" would run at
  // 350 ms; the check at 549 ms finds no track request, and one more millisecond completes 350 ms
  // from the last text.
  screen->setText("ja");
  loop.advance(200ms);
  screen->setText("jazz ");
  loop.advance(349ms);
  EXPECT_TRUE(catalogue->tracks.empty());
  loop.advance(1ms);
  loop.runUntilIdle();
  ASSERT_EQ(catalogue->tracks.size(), 1u);
  // The third argument is the search text, trimmed from "jazz ".
  EXPECT_EQ(catalogue->tracks[0].args[2], "jazz");
  // Only the last text is asked (the device token's arrival may rebuild it once).
  ASSERT_FALSE(channels->pages.empty());
  for (const auto& call : channels->pages) EXPECT_EQ(call.arg, "jazz");
  // One request for the empty text on opening and one for "jazz"; "ja" never reached the
  // repository.
  EXPECT_EQ(catalogue->albums.size(), 2u);
  EXPECT_EQ(screen->committedQuery(), "jazz");
  EXPECT_EQ(shown(), (Lines{"heading Playlists", "progress", "heading Tracks", "progress"}));

  // The last request is the one to answer, since an earlier one may have been replaced when the
  // search was rebuilt.
  channels->pages.back().answer.complete(channels::testing::page({"p1", "p2"}, 2, std::nullopt));
  catalogue->tracks[0].answer.complete({track("t1"), track("t2"), track("t1")});
  loop.runUntilIdle();
  // The repeated track shows once, at its first place.
  EXPECT_EQ(shown(), (Lines{"heading Playlists", "playlist Playlist p1", "playlist Playlist p2", "heading Tracks",
                            "track Title t1", "track Title t2"}));

  // Item 2 is the second playlist, after the heading and the first one.
  screen->open(screen->items()[2]);
  EXPECT_EQ(navigator.pushed, Lines{"/channels/detail/p2"});
  // Counts within the tracks, so 1 is the second track although its row is item 5. The context
  // holds two tracks, because the repeated one was dropped from the results and not just from the
  // display.
  screen->playTrack(1).ignore();
  loop.runUntilIdle();
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].index, 1u);
  EXPECT_EQ(plays[0].context.channelName, "Search results");
  EXPECT_EQ(plays[0].context.tracks.size(), 2u);
}

TEST_F(SearchScreenTest, AFilterRunsAtOnceAndAnEmptyQueryHasNoPlaylistSection) {
  open();
  // Blank text still starts the debounce, but trims to an empty query. The single track request
  // below shows that the mood's run replaced the waiting one instead of adding to it.
  screen->setText("  ");
  screen->setMood("Calm");
  // The filter ran at once and took the pending run with it.
  loop.advance(kSearchDebounce);
  loop.runUntilIdle();
  ASSERT_EQ(catalogue->tracks.size(), 1u);
  EXPECT_EQ(catalogue->tracks[0].args, (Lines{"", "Calm", "", "0"}));
  // An empty query must not even ask for playlists, besides not showing the section.
  EXPECT_TRUE(channels->pages.empty());
  catalogue->tracks[0].answer.complete({track("t1")});
  loop.runUntilIdle();
  EXPECT_EQ(shown(), Lines{"track Title t1"});
}

TEST_F(SearchScreenTest, TabsListAlbumsAndArtistsAndOpenTheirPages) {
  open();
  // The album page carries a token for a next page and the artist page an empty one, so "Load
  // more" appears on the albums tab alone. The space in the album id checks that ids are
  // percent-encoded in the route.
  catalogue->albums[0].answer.complete(AlbumsPage{{Album{.id = "al 1", .name = "Blue"}}, "next"});
  catalogue->artists[0].answer.complete(ArtistsPage{{Artist{.id = "ar1", .name = "Mia"}}, ""});
  loop.runUntilIdle();

  screen->selectTab(SearchTab::albums);
  EXPECT_EQ(shown(), (Lines{"album Blue", "loadMore Load more"}));
  screen->loadMore();
  loop.runUntilIdle();
  ASSERT_EQ(catalogue->albums.size(), 2u);
  // The token of the first page has to come back in the second request. That request stays
  // unanswered here, and the first album can still be opened.
  EXPECT_EQ(catalogue->albums[1].args, (Lines{"", "next"}));
  screen->open(screen->items()[0]);

  screen->selectTab(SearchTab::artists);
  EXPECT_EQ(shown(), Lines{"artist Mia"});
  screen->open(screen->items()[0]);
  EXPECT_EQ(navigator.pushed, (Lines{"/channels/album/al%201", "/channels/artist/ar1"}));
}

// Fails both halves of the page, then uses the two retries in turn to show how far each reaches.
TEST_F(SearchScreenTest, TryAgainRerunsTheSearchesAndThePlaylistRetryOnlyThePlaylists) {
  open();
  screen->setText("jazz");
  loop.advance(kSearchDebounce);
  loop.runUntilIdle();
  channels->pages.back().answer.completeError(std::runtime_error("down"));
  catalogue->tracks[0].answer.completeError(std::runtime_error("down"));
  loop.runUntilIdle();
  // Taken as a baseline rather than a fixed number, because the first playlist search may have
  // been asked more than once.
  const auto asked = channels->pages.size();
  EXPECT_EQ(shown(), (Lines{"heading Playlists", "message Couldn't search playlists. [retry playlists]",
                            "heading Tracks", "message Search failed. Try again. [retry]"}));

  screen->retryPlaylists();
  loop.runUntilIdle();
  EXPECT_EQ(channels->pages.size(), asked + 1);
  // The playlist retry must leave the failed track search alone; the count rises to two after
  // retry() below.
  EXPECT_EQ(catalogue->tracks.size(), 1u);

  screen->retry();
  loop.runUntilIdle();
  EXPECT_EQ(catalogue->tracks.size(), 2u);
  // The rerun uses the text still in the field, with no new typing.
  EXPECT_EQ(catalogue->tracks[1].args[2], "jazz");
}

}  // namespace
}  // namespace yosk::catalog
