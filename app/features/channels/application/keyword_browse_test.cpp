// Browsing by keyword on the virtual clock: the query of each dimension, the
// filter toggles, and the paged result (further pages, a failed page kept,
// stale answers after a filter change dropped).
#include "features/channels/application/keyword_browse.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/network/http/transport_errors.h"
#include "core/network/testing/memory_token_store.h"
#include "features/channels/data/channels_repository_impl.h"
#include "features/channels/testing/fake_channels_repository.h"

namespace yosk::channels {
namespace {

using testing::FakeChannelsRepository;

using testing::page;

std::vector<std::string> idsOf(const KeywordPageState& state) {
  std::vector<std::string> ids;
  for (const auto& p : state.playlists) ids.push_back(p.id);
  return ids;
}

// The keyword "cafe" goes to the field of its own dimension and the selected "chill" to that of
// the secondary one. For mood the two swap places: the keyword is the mood and "chill" the venue.
// Under all the keyword is sent nowhere and "chill" alone becomes the venue.
TEST(KeywordQueryFor, EachDimensionSetsItsKeyAndTheSecondary) {
  const KeywordSelection selection{"chill", VocalsFilter::vocals};
  const struct {
    BrowseDimension dimension;
    ChannelQuery expected;
  } cases[] = {
      {BrowseDimension::venue, {.venue = "cafe", .mood = "chill"}},
      {BrowseDimension::mood, {.venue = "chill", .mood = "cafe"}},
      {BrowseDimension::vibe, {.mood = "chill", .vibe = "cafe"}},
      {BrowseDimension::time, {.mood = "chill", .time = "cafe"}},
      {BrowseDimension::all, {.venue = "chill"}},
  };
  // Taken by value because the table is const and the fields shared by the cases, vocals and page
  // size, are filled in here.
  for (auto c : cases) {
    c.expected.vocals = VocalsFilter::vocals;
    c.expected.pageSize = kBrowsePageSize;
    EXPECT_EQ(keywordQueryFor({c.dimension, "cafe"}, selection), c.expected) << browseDimensionKey(c.dimension);
  }
}

// Mood is the secondary dimension of venue, vibe and time. Mood itself and all fall back to venue,
// so a dimension is never paired with itself.
TEST(KeywordArgs, SecondaryDimension) {
  EXPECT_EQ(secondaryDimensionOf(BrowseDimension::venue), BrowseDimension::mood);
  EXPECT_EQ(secondaryDimensionOf(BrowseDimension::vibe), BrowseDimension::mood);
  EXPECT_EQ(secondaryDimensionOf(BrowseDimension::time), BrowseDimension::mood);
  EXPECT_EQ(secondaryDimensionOf(BrowseDimension::mood), BrowseDimension::venue);
  EXPECT_EQ(secondaryDimensionOf(BrowseDimension::all), BrowseDimension::venue);
}

// Members are built in order of declaration and destroyed in reverse, so the loop outlives the
// container, and the container outlives the subscription.
class KeywordPageTest : public ::testing::Test {
 protected:
  // The subscription keeps the page controller alive for the whole test; its callback does
  // nothing, as the tests read the state directly.
  KeywordPageTest() {
    subscription = container.listen(keywordPageControllerProvider(args), [](const auto&, const auto&) {});
    loop.runUntilIdle();  // the token loads, and the first page is asked for with it
    // Requests are counted from the latest one at this point, so earlier ones made while the token
    // was loading don't matter. With two recorded, base is 1, calls() is 1 and queryOf(0) is the
    // second. At least one request must have been recorded, since the subtraction is unsigned.
    base = repository->pages.size() - 1;
  }
  std::size_t calls() const { return repository->pages.size() - base; }
  ChannelQuery queryOf(std::size_t call) const { return repository->pages.at(base + call).query; }
  // Stops watching first, then fails the requests a test left open and lets the loop deliver those
  // failures while the container and repository still exist.
  ~KeywordPageTest() override {
    subscription.reset();
    repository->failPending();
    loop.runUntilIdle();
  }
  // Answers the newest request, not the oldest open one, and runs the loop so that the controller
  // has taken the page in when this returns. A test that wants an older request answered has to
  // complete it by index.
  void answer(PlaylistPage p) {
    repository->pages.back().answer.complete(std::move(p));
    loop.runUntilIdle();
  }
  void failLast() {
    repository->pages.back().answer.completeError(std::make_exception_ptr(network::SocketError("offline")));
    loop.runUntilIdle();
  }
  // The future is detached rather than awaited: it can't finish until the test answers the
  // request, and the tests look at the state in between.
  void loadMore() {
    async::detach(container.read(keywordPageControllerProvider(args).notifier())->loadMore());
    loop.runUntilIdle();
  }
  std::shared_ptr<KeywordSelectionController> selection() {
    return container.read(keywordSelectionProvider(args).notifier());
  }
  // Dereferences the value of the async state, so a page must have been answered before this is
  // called.
  KeywordPageState value() { return *container.read(keywordPageControllerProvider(args)).value(); }

  async::ManualEventLoop loop;
  KeywordArgs args{BrowseDimension::venue, "cafe"};
  std::shared_ptr<FakeChannelsRepository> repository = std::make_shared<FakeChannelsRepository>();
  di::ProviderContainer container{{
      channelsRepositoryProvider.overrideWithValue(repository),
      network::deviceTokenStoreProvider.overrideWithValue(
          std::make_shared<network::testing::MemoryTokenStore>(std::string("token-1"))),
  }};
  // Optional so that the destructor can end the subscription before the other members go.
  std::optional<di::ProviderSubscription> subscription;
  std::size_t base = 0;
};

TEST_F(KeywordPageTest, SelectionTogglesKeepTheOtherHalf) {
  auto s = selection();
  s->selectSecondary("chill");
  s->toggleVocals(VocalsFilter::vocals);
  EXPECT_EQ(container.read(keywordSelectionProvider(args)), (KeywordSelection{"chill", VocalsFilter::vocals}));
  // Choosing another vocals filter replaces the current one; choosing the active one again, as in
  // the next step, returns it to any. The secondary keyword stays "chill" throughout.
  s->toggleVocals(VocalsFilter::instrumental);
  EXPECT_EQ(container.read(keywordSelectionProvider(args)), (KeywordSelection{"chill", VocalsFilter::instrumental}));
  s->toggleVocals(VocalsFilter::instrumental);
  EXPECT_EQ(container.read(keywordSelectionProvider(args)), (KeywordSelection{"chill", VocalsFilter::any}));
  s->selectSecondary(std::nullopt);
  // Gives clear() something to reset, since the secondary keyword has just been removed.
  s->toggleVocals(VocalsFilter::vocals);
  s->clear();
  EXPECT_EQ(container.read(keywordSelectionProvider(args)), KeywordSelection{});
}

TEST_F(KeywordPageTest, FurtherPagesAppendEvenRepeatsAndAFailedOneKeepsTheList) {
  ASSERT_EQ(calls(), 1u);
  EXPECT_EQ(queryOf(0), keywordQueryFor(args, {}));
  answer(page({"a", "b"}, 5, "t2"));
  EXPECT_EQ(idsOf(value()), (std::vector<std::string>{"a", "b"}));

  loadMore();
  EXPECT_TRUE(value().isLoadingMore);
  // The second request is still unanswered, so this call must not send another: the count stays at
  // 2.
  loadMore();  // one at a time
  ASSERT_EQ(calls(), 2u);
  EXPECT_EQ(queryOf(1).pageToken, "t2");
  failLast();
  EXPECT_EQ(idsOf(value()), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(value().loadMoreFailed);
  EXPECT_FALSE(value().isLoadingMore);

  loadMore();  // a failure does not block a retry
  ASSERT_EQ(calls(), 3u);
  EXPECT_FALSE(value().loadMoreFailed);
  answer(page({"b", "c"}, 5, std::nullopt));
  // The second page starts with the "b" that ended the first. It's appended as it came, giving
  // four rows from two pages of two.
  EXPECT_EQ(idsOf(value()), (std::vector<std::string>{"a", "b", "b", "c"}));
  EXPECT_EQ(value().total, 5);

  // The end is told by the absent token, not by the total: four rows are listed of a total of 5,
  // and still nothing more is requested.
  loadMore();  // no token: the list is complete
  EXPECT_EQ(calls(), 3u);
}

TEST_F(KeywordPageTest, AFilterChangeRefetchesAndDropsTheFurtherPageUnderWay) {
  answer(page({"a"}, 3, "t2"));
  loadMore();
  ASSERT_EQ(calls(), 2u);
  selection()->toggleVocals(VocalsFilter::instrumental);
  loop.runUntilIdle();
  ASSERT_EQ(calls(), 3u);
  EXPECT_EQ(queryOf(2).vocals, VocalsFilter::instrumental);
  // A page token belongs to the old filter's listing, so the new one starts again without it.
  EXPECT_FALSE(queryOf(2).pageToken);
  // Completes the old further page by index while the new first page is still open. Had "stale"
  // been accepted, it would show up in the final list, which must hold just "x".
  repository->pages[base + 1].answer.complete(page({"stale"}, 3, std::nullopt));
  loop.runUntilIdle();
  answer(page({"x"}, 1, std::nullopt));
  EXPECT_EQ(idsOf(value()), (std::vector<std::string>{"x"}));
}

// The selection changes before any page is answered, so the answer belongs to the refetched first
// page. The further page must then carry both the "chill" mood and that page's token.
TEST_F(KeywordPageTest, FurtherPagesUseTheCurrentSelection) {
  selection()->selectSecondary("chill");
  loop.runUntilIdle();
  answer(page({"a"}, 2, "t2"));
  loadMore();
  EXPECT_EQ(repository->pages.back().query.mood, "chill");
  EXPECT_EQ(repository->pages.back().query.pageToken, "t2");
}

}  // namespace
}  // namespace yosk::channels
