// Playlist search scenarios over a fake repository: first page, load more
// with de-duplication, a failed further page, stale answers, the footer.
#include "features/channels/application/channel_search.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/network/testing/memory_token_store.h"
#include "features/channels/application/explore_state.h"
#include "features/channels/data/channels_repository_impl.h"
#include "features/channels/testing/fake_channels_repository.h"

namespace yosk::channels {
namespace {

using testing::FakeChannelsRepository;
using testing::page;

std::vector<std::string> idsOf(const ChannelSearchState& state) {
  std::vector<std::string> ids;
  for (const auto& p : state.playlists) ids.push_back(p.id);
  return ids;
}

class ChannelSearchTest : public ::testing::Test {
 protected:
  // Teardown order matters: dropping the subscriptions first stops the watching, failing the open
  // requests then lets every waiting load finish, and the last run of the loop delivers those
  // endings while the container and the loop still exist.
  ~ChannelSearchTest() override {
    subscriptions.clear();
    repository->failPending();
    loop.runUntilIdle();
  }

  void watch(const std::string& text) {
    // The subscription is stored until teardown, so the entry stays watched for the whole test.
    // The empty callback is enough because the tests read the state directly.
    subscriptions.push_back(container.listen(channelSearchProvider(text), [](const auto&, const auto&) {}));
    loop.runUntilIdle();
  }
  di::AsyncValue<ChannelSearchState> state(const std::string& text) {
    return container.read(channelSearchProvider(text));
  }
  std::shared_ptr<ChannelSearchController> controller(const std::string& text) {
    return container.read(channelSearchProvider(text).notifier());
  }
  void answerLast(PlaylistPage p) {
    // This answers the newest request only. A test with two requests open has to index `pages`
    // itself, as the rebuild test below does.
    repository->pages.back().answer.complete(std::move(p));
    loop.runUntilIdle();
  }
  void failLast() {
    repository->pages.back().answer.completeError(std::runtime_error("offline"));
    loop.runUntilIdle();
  }

  // Declared first and so destroyed last: the container and the subscriptions below go away while
  // the loop they run on still exists.
  async::ManualEventLoop loop;
  std::shared_ptr<FakeChannelsRepository> repository = std::make_shared<FakeChannelsRepository>();
  di::ProviderContainer container{{
      channelsRepositoryProvider.overrideWithValue(repository),
      network::deviceTokenStoreProvider.overrideWithValue(
          std::make_shared<network::testing::MemoryTokenStore>(std::string("token-1"))),
  }};
  std::vector<di::ProviderSubscription> subscriptions;
};

TEST_F(ChannelSearchTest, ABlankTextIsAnEmptyResultWithoutAskingTheService) {
  watch("   ");
  EXPECT_EQ(*state("   ").settled(), ChannelSearchState{});
  EXPECT_TRUE(repository->pages.empty());
}

TEST_F(ChannelSearchTest, TheQuerySendsTheTrimmedTextButEachSpellingIsItsOwnEntry) {
  watch(" jazz ");
  watch("jazz");
  // A lower bound, since a rebuild may repeat a request. What counts is that the second spelling
  // sent its own and that each request carries the same trimmed text.
  ASSERT_GE(repository->pages.size(), 2u);
  for (const auto& call : repository->pages) {
    EXPECT_EQ(call.query, (ChannelQuery{.query = "jazz", .pageSize = kSearchPageSize}));
  }
}

TEST_F(ChannelSearchTest, LoadMoreAppendsUnseenPlaylistsOnceAtATime) {
  watch("calm");
  answerLast(page({"a", "b"}, 5, "p2"));
  EXPECT_EQ(idsOf(*state("calm").settled()), (std::vector<std::string>{"a", "b"}));
  // Later counts are relative to this one, so they do not depend on how many first-page requests
  // the start-up needed.
  const auto before = repository->pages.size();

  // Both calls come before any answer, so the second one meets the first still in progress.
  controller("calm")->loadMore().ignore();
  controller("calm")->loadMore().ignore();
  loop.runUntilIdle();
  ASSERT_EQ(repository->pages.size(), before + 1) << "a second load-more while one runs sends nothing";
  EXPECT_EQ(repository->pages.back().query.pageToken, "p2");
  EXPECT_TRUE(state("calm").value()->isLoadingMore);

  // From b, c, c, d the b is dropped because the list already has it and the second c because the
  // page has just added it, which leaves a, b, c, d.
  answerLast(page({"b", "c", "c", "d"}, 4, std::nullopt));  // repeats, also within the page
  const auto after = *state("calm").settled();
  EXPECT_EQ(idsOf(after), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(after.total, 4) << "the last page's figure, duplicates or not";
  EXPECT_EQ(after.nextPageToken, std::nullopt);
  EXPECT_FALSE(after.isLoadingMore);

  controller("calm")->loadMore().ignore();
  loop.runUntilIdle();
  EXPECT_EQ(repository->pages.size(), before + 1) << "no next page, nothing to load";
}

TEST_F(ChannelSearchTest, AFailedFurtherPageKeepsTheListAndOffersARetry) {
  const i18n::AppLocalizationsEn en;
  watch("spa");
  answerLast(page({"a"}, 3, "p2"));
  EXPECT_EQ(channelSearchFooterOf(*state("spa").value(), en),
            (ChannelSearchFooter{ChannelSearchFooter::Kind::button, "Load more"}));

  controller("spa")->loadMore().ignore();
  loop.runUntilIdle();
  EXPECT_EQ(channelSearchFooterOf(*state("spa").value(), en).kind, ChannelSearchFooter::Kind::progress);
  failLast();
  auto failed = *state("spa").value();
  EXPECT_EQ(idsOf(failed), std::vector<std::string>{"a"});
  EXPECT_TRUE(failed.loadMoreFailed);
  // The token survives the failure, so the retry can ask for the same page again.
  EXPECT_EQ(failed.nextPageToken, "p2");
  EXPECT_EQ(channelSearchFooterOf(failed, en).label, "Could not load more. Tap to retry.");

  controller("spa")->loadMore().ignore();
  loop.runUntilIdle();
  EXPECT_FALSE(state("spa").value()->loadMoreFailed) << "a new attempt clears the failure";
  answerLast(page({"b"}, 3, std::nullopt));
  EXPECT_EQ(idsOf(*state("spa").value()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(channelSearchFooterOf(*state("spa").value(), en).kind, ChannelSearchFooter::Kind::none);
}

TEST_F(ChannelSearchTest, AFurtherPageFromBeforeARebuildIsDropped) {
  watch("bar");
  answerLast(page({"a"}, 2, "p2"));
  controller("bar")->loadMore().ignore();
  loop.runUntilIdle();
  // An index rather than a reference, because the rebuild adds further requests to `pages` before
  // this one is answered.
  const auto stale = repository->pages.size() - 1;

  // The new token rebuilds the search while the request for "p2" is still open.
  container.read(network::deviceTokenControllerProvider.notifier())->save("token-2").ignore();
  loop.runUntilIdle();
  EXPECT_EQ(repository->pages.back().query.pageToken, std::nullopt) << "the rebuild asks for the first page";
  auto& fresh = repository->pages.back();
  fresh.answer.complete(page({"x"}, 1, std::nullopt));
  loop.runUntilIdle();
  // The old answer arrives last on purpose: if it were not dropped, b would be appended to the
  // rebuilt list and the result would be x, b.
  repository->pages[stale].answer.complete(page({"b"}, 2, std::nullopt));
  loop.runUntilIdle();
  EXPECT_EQ(idsOf(*state("bar").settled()), std::vector<std::string>{"x"});
}

TEST_F(ChannelSearchTest, AFailedFirstPageIsTheProvidersError) {
  watch("gym");
  failLast();
  EXPECT_TRUE(state("gym").hasError());
  const auto before = repository->pages.size();
  // With an error there is no list and no page token to continue from, so the call must send
  // nothing.
  controller("gym")->loadMore().ignore();
  loop.runUntilIdle();
  EXPECT_EQ(repository->pages.size(), before);
}

}  // namespace
}  // namespace yosk::channels
