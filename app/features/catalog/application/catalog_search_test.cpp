// The search screen's debounce, the three catalogue searches on the virtual
// clock over a fake repository, and the play context of track results.
#include "features/catalog/application/catalog_search.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/network/rpc/connectivity_restored_epoch.h"
#include "features/catalog/application/catalog_search_session.h"
#include "features/catalog/data/catalog_repository_impl.h"
#include "features/catalog/testing/fake_catalog_repository.h"

namespace yosk::catalog {
namespace {

using namespace std::chrono_literals;
using testing::FakeCatalogRepository;
using Args = std::vector<std::string>;

Track track(std::string id) { return Track{.id = std::move(id), .title = "T", .durationMs = 1000}; }
Album album(std::string id) { return Album{.id = std::move(id), .name = "A"}; }

template <class T>
std::vector<std::string> idsOf(const std::vector<T>& items) {
  std::vector<std::string> ids;
  for (const auto& i : items) ids.push_back(i.id);
  return ids;
}

class CatalogSearchTest : public ::testing::Test {
 protected:
  // The order matters: dropping the subscriptions lets go of the notifiers, failing the open
  // requests then settles every future a test left unanswered, and draining the loop runs the
  // resulting continuations while the container and the loop still exist.
  ~CatalogSearchTest() override {
    subscriptions.clear();
    repository->failPending();
    loop.runUntilIdle();
  }
  // Keeps the subscription for the whole test, since an auto-dispose notifier without a listener
  // could lose its state between steps. Draining the loop afterwards lets build send its first
  // request, if it has one.
  template <class P>
  void watch(const P& provider) {
    subscriptions.push_back(container.listen(provider, [](const auto&, const auto&) {}));
    loop.runUntilIdle();
  }
  // The restored signal is itself debounced, so the virtual clock has to pass that delay before a
  // failed search can rerun.
  void reconnect() {
    container.read(network::connectivityRestoredEpochProvider.notifier())->signalRestored();
    loop.advance(network::kReconnectDebounce);
    loop.runUntilIdle();
  }

  // Members are destroyed in reverse order, so the loop, declared first, outlives the container
  // and the subscriptions that use it.
  async::ManualEventLoop loop;
  std::shared_ptr<FakeCatalogRepository> repository = std::make_shared<FakeCatalogRepository>();
  di::ProviderContainer container{{catalogRepositoryProvider.overrideWithValue(repository)}};
  std::vector<di::ProviderSubscription> subscriptions;
};

TEST_F(CatalogSearchTest, TypingWithinTheDebounceRunsOnceForTheLastText) {
  std::vector<std::pair<std::string, SearchFilters>> runs;
  CatalogSearchSession session([&](const std::string& text, const SearchFilters& f) { runs.emplace_back(text, f); });
  session.setText("ja");
  loop.advance(200ms);
  session.setText("jazz ");
  // The second edit came at 200 ms, so its run is due at 550 ms. This step reaches 549 ms, well
  // past the 350 ms at which the first edit would have run, and still nothing has started.
  loop.advance(349ms);
  EXPECT_TRUE(runs.empty());
  loop.advance(1ms);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].first, "jazz ");
  EXPECT_EQ(session.committedQuery(), "jazz");
  // Another second without a run shows that the first edit left no timer behind.
  loop.advance(1s);
  EXPECT_EQ(runs.size(), 1u);
}

TEST_F(CatalogSearchTest, AFilterChangeRunsAtOnceAndCancelsThePendingRun) {
  std::vector<std::pair<std::string, SearchFilters>> runs;
  CatalogSearchSession session([&](const std::string& text, const SearchFilters& f) { runs.emplace_back(text, f); });
  session.setText("rain");
  // The nullopt leaves the genre as it was, here empty, and only the mood changes.
  session.setFilters(session.filters().copyWith(std::nullopt, "Calm"));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], std::make_pair(std::string("rain"), SearchFilters{"", "Calm", VocalsChoice::any}));
  EXPECT_FALSE(session.hasPendingRun());
  // Waiting past the debounce proves that the typed text's own run is gone, not merely late.
  loop.advance(1s);
  EXPECT_EQ(runs.size(), 1u);
  session.retry();
  EXPECT_EQ(runs.size(), 2u);
}

TEST_F(CatalogSearchTest, TheSessionStartsAllThreeSearches) {
  watch(searchNotifierProvider);
  watch(albumsNotifierProvider);
  watch(artistsNotifierProvider);
  CatalogSearchSession session(catalogSearchRun(container));
  session.setText(" lo ");
  loop.advance(kSearchDebounce);
  loop.runUntilIdle();
  ASSERT_EQ(repository->tracks.size(), 1u);
  // The arguments are genre, mood, query and the vocals choice as a number. The session hands over
  // the text with its spaces, so the trimmed "lo" shows that the notifier trims for itself.
  EXPECT_EQ(repository->tracks[0].args, (Args{"", "", "lo", "0"}));
  // The last request is the one to check, because build has already asked for the first page of
  // the empty query.
  EXPECT_EQ(repository->albums.back().args, (Args{"lo", ""}));
  EXPECT_EQ(repository->artists.back().args, (Args{"lo", ""}));
}

TEST_F(CatalogSearchTest, TrackSearchAsksOnlyWithATextOrAFilterAndKeepsTheFirstOfEachId) {
  watch(searchNotifierProvider);
  auto search = container.read(searchNotifierProvider.notifier());
  EXPECT_TRUE(container.read(searchNotifierProvider).settled()->empty());

  // Spaces alone count as no text, so together with empty filters no request goes out.
  search->search("  ", {}).ignore();
  loop.runUntilIdle();
  EXPECT_TRUE(repository->tracks.empty());
  EXPECT_TRUE(container.read(searchNotifierProvider).settled()->empty());

  search->search("", SearchFilters{"", "Calm", VocalsChoice::any}).ignore();
  loop.runUntilIdle();
  ASSERT_EQ(repository->tracks.size(), 1u);
  EXPECT_EQ(repository->tracks[0].args, (Args{"", "Calm", "", "0"}));
  EXPECT_TRUE(container.read(searchNotifierProvider).isLoading());
  // The repeated "b" in third place is dropped and the first one keeps its position, which gives
  // b, a, c.
  repository->tracks[0].answer.complete({track("b"), track("a"), track("b"), track("c")});
  loop.runUntilIdle();
  EXPECT_EQ(idsOf(*container.read(searchNotifierProvider).settled()), (Args{"b", "a", "c"}));
}

TEST_F(CatalogSearchTest, AnAnswerToAnOlderTrackSearchIsDropped) {
  watch(searchNotifierProvider);
  auto search = container.read(searchNotifierProvider.notifier());
  search->search("old", {}).ignore();
  loop.runUntilIdle();
  search->search("new", {}).ignore();
  loop.runUntilIdle();
  // The answers come in reverse order: the newer search settles first, then the older one arrives
  // late and must not replace "n" with "o".
  repository->tracks[1].answer.complete({track("n")});
  loop.runUntilIdle();
  repository->tracks[0].answer.complete({track("o")});
  loop.runUntilIdle();
  EXPECT_EQ(idsOf(*container.read(searchNotifierProvider).settled()), Args{"n"});
}

TEST_F(CatalogSearchTest, AFailedTrackSearchRerunsOnceConnectivityReturns) {
  watch(searchNotifierProvider);
  auto search = container.read(searchNotifierProvider.notifier());
  search->search("rain", {"Jazz", "", VocalsChoice::instrumental}).ignore();
  loop.runUntilIdle();
  repository->tracks[0].answer.completeError(std::runtime_error("offline"));
  loop.runUntilIdle();
  EXPECT_TRUE(container.read(searchNotifierProvider).hasError());
  reconnect();
  ASSERT_EQ(repository->tracks.size(), 2u);
  // The rerun repeats the filters as well as the text; the instrumental choice appears as "2",
  // where `any` gave "0" in the tests above.
  EXPECT_EQ(repository->tracks[1].args, (Args{"Jazz", "", "rain", "2"}));
  repository->tracks[1].answer.complete({track("r")});
  loop.runUntilIdle();
  reconnect();
  EXPECT_EQ(repository->tracks.size(), 2u) << "a search that succeeded is not rerun";
}

TEST_F(CatalogSearchTest, AlbumsLoadTheEmptyQueryFirstAndSkipARepeatedSearch) {
  watch(albumsNotifierProvider);
  ASSERT_EQ(repository->albums.size(), 1u);
  EXPECT_EQ(repository->albums[0].args, (Args{"", ""}));
  // An empty page token marks the last page.
  repository->albums[0].answer.complete({{album("x")}, ""});
  loop.runUntilIdle();
  EXPECT_EQ(idsOf(*container.read(albumsNotifierProvider).settled()), Args{"x"});

  auto albums = container.read(albumsNotifierProvider.notifier());
  albums->search("blue").ignore();
  loop.runUntilIdle();
  repository->albums[1].answer.completeError(std::runtime_error("offline"));
  loop.runUntilIdle();
  EXPECT_TRUE(container.read(albumsNotifierProvider).hasError());
  // The failed search never became a loaded query, and the state is an error, so the same text has
  // to be asked again. Requests so far are 0 for build, 1 for the failure and 2 for this retry.
  albums->search("blue").ignore();
  loop.runUntilIdle();
  ASSERT_EQ(repository->albums.size(), 3u) << "a failed search is asked again";
  repository->albums[2].answer.complete({{album("b1")}, "p2"});
  loop.runUntilIdle();
  // The surrounding spaces are trimmed before the comparison with the loaded query, so this counts
  // as a repeat and the request count stays at 3.
  albums->search(" blue ").ignore();
  loop.runUntilIdle();
  EXPECT_EQ(repository->albums.size(), 3u) << "the loaded query is not asked again";
  EXPECT_TRUE(albums->hasMore());
}

TEST_F(CatalogSearchTest, LoadMoreAppendsAndAFailureAsksForTheSamePageNextTime) {
  watch(albumsNotifierProvider);
  auto albums = container.read(albumsNotifierProvider.notifier());
  repository->albums[0].answer.complete({{album("a")}, "p2"});
  loop.runUntilIdle();

  albums->loadMore().ignore();
  // The second call comes while the page for "p2" is still being loaded, so the two calls together
  // send one request.
  albums->loadMore().ignore();
  loop.runUntilIdle();
  ASSERT_EQ(repository->albums.size(), 2u);
  EXPECT_EQ(repository->albums[1].args, (Args{"", "p2"}));
  repository->albums[1].answer.completeError(std::runtime_error("offline"));
  loop.runUntilIdle();
  // The failure neither turns the list into an error nor uses up the token: "a" is still shown,
  // and the next call asks for "p2" again.
  EXPECT_EQ(idsOf(*container.read(albumsNotifierProvider).settled()), Args{"a"});

  albums->loadMore().ignore();
  loop.runUntilIdle();
  ASSERT_EQ(repository->albums.size(), 3u);
  EXPECT_EQ(repository->albums[2].args, (Args{"", "p2"}));
  // The page is appended after "a", and its empty token ends the paging.
  repository->albums[2].answer.complete({{album("b")}, ""});
  loop.runUntilIdle();
  EXPECT_EQ(idsOf(*container.read(albumsNotifierProvider).settled()), (Args{"a", "b"}));
  EXPECT_FALSE(albums->hasMore());
}

TEST_F(CatalogSearchTest, ASearchStartedWhileTheFirstPageLoadsWins) {
  watch(artistsNotifierProvider);
  auto artists = container.read(artistsNotifierProvider.notifier());
  // Build's request 0 is still open here, so the search becomes request 1 and its answer is the
  // first one accepted.
  artists->search("mira").ignore();
  loop.runUntilIdle();
  ASSERT_EQ(repository->artists.size(), 2u);
  repository->artists[1].answer.complete({{Artist{.id = "m"}}, ""});
  loop.runUntilIdle();
  // The late first page carries a token too. Had it been accepted, even only in part, hasMore
  // would turn true and a later load-more would mix pages of two queries.
  repository->artists[0].answer.complete({{Artist{.id = "stale"}}, "p2"});
  loop.runUntilIdle();
  EXPECT_EQ(idsOf(*container.read(artistsNotifierProvider).settled()), Args{"m"});
  EXPECT_EQ(artists->loadedQuery(), "mira");
  EXPECT_FALSE(artists->hasMore());
}

TEST(CatalogPlaybackContext, HoldsEveryResultWithGradientsByPosition) {
  std::vector<Track> tracks;
  // Eight tracks are two more than the six covers, so the wrap shows: index 5 takes the last
  // cover, 6 the first again, and 7 modulo 6 is 1, which is night.
  for (int i = 0; i < 8; ++i) tracks.push_back(track("t" + std::to_string(i)));
  tracks[0].artworkUrl = "https://img/t0.jpg";
  const auto context = catalogPlaybackContext("Search results", tracks);
  EXPECT_EQ(context.channelId, "");
  EXPECT_EQ(context.channelName, "Search results");
  EXPECT_FALSE(context.artworkUrl);
  EXPECT_FALSE(context.isStationContext);
  ASSERT_EQ(context.tracks.size(), 8u);
  EXPECT_EQ(context.tracks[4].id, "t4");
  EXPECT_EQ(context.tracks[4].playlistName, "Search results");
  EXPECT_EQ(context.tracks[4].duration, std::chrono::milliseconds(1000));
  EXPECT_EQ(context.tracks[0].artworkUrl, "https://img/t0.jpg");
  EXPECT_EQ(context.tracks[1].artworkUrl, std::nullopt);
  EXPECT_EQ(context.tracks[6].cover, context.tracks[0].cover);
  EXPECT_EQ(context.tracks[7].cover, widgets::CoverGradient::night);
  EXPECT_EQ(context.tracks[5].cover, widgets::CoverGradient::gym);
}

}  // namespace
}  // namespace yosk::catalog
