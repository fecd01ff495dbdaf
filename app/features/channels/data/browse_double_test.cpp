// The channel and catalogue repositories against the service double over the
// real Connect client: filtered and paged listings, the library, the
// explore context, taxonomy, saving, track filters and album pages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/async/qt_event_loop.h"
#include "core/network/http/qt_http_client.h"
#include "core/network/rpc/connect_transport.h"
#include "core/network/testing/qt_test_support.h"
#include "core/utils/errors.h"
#include "features/catalog/data/catalog_repository_impl.h"
#include "features/channels/data/channels_repository_impl.h"
#include "testing/service/service_double_client.h"

namespace yosk::channels {
namespace {

using namespace std::chrono_literals;
using network::testing::await;
using network::testing::enter;
using nlohmann::json;

// Featured mirrors saved and the time is "evening" for all channels, so the tests can vary venues,
// vocals, saved state and vibe alone.
json channel(const std::string& id, json venues, bool vocals, bool saved, const std::string& vibe = "") {
  return {{"id", id}, {"name", "Name " + id}, {"venues", std::move(venues)}, {"hasVocals", vocals},
          {"saved", saved}, {"vibe", vibe}, {"times", {"evening"}}, {"featured", saved}};
}

// Needs a running service double, located through the environment. Calls pass through the real
// HTTP client and transport, so these tests run on real time with a limit per call, not on a
// virtual clock.
class BrowseDoubleTest : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built, so the Qt application exists by the time the
  // loop and the HTTP client members are constructed.
  static void SetUpTestSuite() { network::testing::qtApp(); }
  void SetUp() override {
    // The double keeps its state between tests, and one of them saves and unsaves channels, so
    // it's reset before being seeded again.
    double_.control("reset");
    // "c1" has the compound venue "cafe_bar", which the "cafe" filter must not match but a text
    // search can find. "c1" and "c3" start out saved.
    json channels = json::array({channel("c1", {"cafe_bar"}, true, true, "jazz"), channel("c2", {"spa"}, false, false),
                                 channel("c3", {"cafe"}, false, true), channel("c4", {"cafe"}, true, false)});
    json tracks = json::array(
        {{{"id", "t1"}, {"title", "Rain"}, {"genres", {"Jazz"}}, {"moods", {"Calm"}}, {"hasVocals", false}},
         {{"id", "t2"}, {"title", "Rain Song"}, {"genres", {"Pop"}}, {"moods", {"Calm"}}, {"hasVocals", true}},
         {{"id", "t3"}, {"title", "Sun"}, {"genres", {"Jazz"}}, {"moods", {"Happy"}}, {"hasVocals", false}}});
    json albums = json::array();
    // 25 albums are more than one page of 20, so the listing has to continue on a second page of
    // 5.
    for (int i = 0; i < 25; ++i) albums.push_back({{"id", "al" + std::to_string(i)}, {"name", "Album " + std::to_string(i)}});
    double_.control("seed", json{{"channels", channels},
                                 {"tracks", tracks},
                                 {"albums", albums},
                                 {"taxonomy", {{"venues", {{{"key", "cafe"}, {"label", "Café"}}}}, {"times", {"night"}}}},
                                 {"customers", {{{"id", "cu"}, {"name", "Demo Cafe"}}}},
                                 {"explore", {{"venue", "cafe"}, {"timezone", "Asia/Ho_Chi_Minh"}}}}
                                .dump());
  }

  // Waits up to ten seconds and reports a failed call with its error message. Both checks are
  // non-fatal, so get() is reached either way.
  template <class T>
  T valueOf(const async::Future<T>& f) {
    EXPECT_TRUE(await(f, 10s));
    if (f.hasError()) ADD_FAILURE() << network::testing::UncaughtMessage(f.errorPtr());
    return f.get();
  }
  // Takes a function that makes the call, not a future already under way, so that enter decides
  // where the call is started.
  template <class F>
  auto call(F f) {
    return valueOf(enter(f));
  }

  static std::vector<std::string> idsOf(const std::vector<Playlist>& playlists) {
    std::vector<std::string> ids;
    for (const auto& p : playlists) ids.push_back(p.id);
    return ids;
  }

  // The order of these members matters: the transport takes its base URL from the double, and both
  // repositories are built on that one transport.
  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  async::QtEventLoop loop_;
  std::shared_ptr<rpc::Transport> transport_ =
      std::make_shared<network::ConnectTransport>(double_.baseUrl(), std::make_shared<network::QtHttpClient>());
  std::shared_ptr<ChannelsRepository> channels_ =
      std::make_shared<ChannelsRepositoryImpl>(std::make_shared<const ChannelsRemoteDatasource>(transport_));
  std::shared_ptr<catalog::CatalogRepository> catalog_ = std::make_shared<catalog::CatalogRepositoryImpl>(
      std::make_shared<const catalog::CatalogRemoteDatasource>(transport_));
};

// Venue "cafe" matches "c3" and "c4". With a page size of 1 the first page holds "c3", a total of
// 2 and a token; the second holds "c4" and no token, which ends the listing.
TEST_F(BrowseDoubleTest, ChannelsAreFilteredSearchedAndPaged) {
  auto first = call([&] { return channels_->listChannels({.venue = "cafe", .pageSize = 1}); });
  EXPECT_EQ(idsOf(first.playlists), std::vector<std::string>{"c3"});
  EXPECT_EQ(first.totalSize, 2);
  ASSERT_TRUE(first.nextPageToken);
  auto second = call([&] { return channels_->listChannels({.venue = "cafe", .pageSize = 1, .pageToken = first.nextPageToken}); });
  EXPECT_EQ(idsOf(second.playlists), std::vector<std::string>{"c4"});
  EXPECT_EQ(second.nextPageToken, std::nullopt);

  auto instrumental = call([&] { return channels_->listChannels({.vocals = VocalsFilter::instrumental, .pageSize = 12}); });
  EXPECT_EQ(idsOf(instrumental.playlists), (std::vector<std::string>{"c2", "c3"}));
  // The outer spaces are trimmed before the request is sent, and the hyphenated text still finds
  // the venue key "cafe_bar" of "c1".
  auto searched = call([&] { return channels_->listChannels({.query = " cafe-bar ", .pageSize = 12}); });
  EXPECT_EQ(idsOf(searched.playlists), std::vector<std::string>{"c1"});
  // The tag is the vibe although the channel has a venue as well, since the vibe comes first.
  EXPECT_EQ(searched.playlists[0].tag, "jazz");
}

// Starting from the saved "c1" and "c3", saving "c2" and unsaving "c1" must leave "c2" and "c3".
TEST_F(BrowseDoubleTest, TheLibraryFollowsSavesAndUnsaves) {
  EXPECT_EQ(idsOf(call([&] { return channels_->listLibraryPlaylists(); })), (std::vector<std::string>{"c1", "c3"}));
  EXPECT_TRUE(await(enter([&] { return channels_->saveChannel("c2"); }), 10s));
  EXPECT_TRUE(await(enter([&] { return channels_->unsaveChannel("c1"); }), 10s));
  EXPECT_EQ(idsOf(call([&] { return channels_->listLibraryPlaylists(); })), (std::vector<std::string>{"c2", "c3"}));
}

TEST_F(BrowseDoubleTest, TheExploreContextFitsTheVenueAndTheSlotOfNow) {
  const auto context = call([&] { return channels_->getExploreContext(); });
  EXPECT_EQ(context.venue, "cafe");
  EXPECT_EQ(context.customerName, "Demo Cafe");
  // The slot depends on the time at which the test runs, so the checks ask that there is one, that
  // it ends in the future and that its bounds differ, without naming it.
  ASSERT_TRUE(context.timeSlot);
  ASSERT_TRUE(context.slotEndsAt);
  EXPECT_GT(*context.slotEndsAt, std::chrono::system_clock::now());
  EXPECT_NE(context.slotStartMinute, context.slotEndMinute);
  const auto taxonomy = call([&] { return channels_->listTaxonomy(); });
  EXPECT_EQ(taxonomy.venues, (std::vector<VenueOption>{{"cafe", "Café"}}));
}

TEST_F(BrowseDoubleTest, TracksByFiltersAndAlbumsInPages) {
  // The lower-case "rain" finds both "Rain" and "Rain Song", and both have the mood "Calm".
  const auto calm = call([&] { return catalog_->listTracks("", "Calm", "rain", catalog::VocalsChoice::any); });
  ASSERT_EQ(calm.size(), 2u);
  // "t1" and "t3" are the jazz tracks without vocals, in seeded order, so the second result is
  // "t3".
  const auto jazz = call([&] { return catalog_->listTracks("Jazz", "", "", catalog::VocalsChoice::instrumental); });
  ASSERT_EQ(jazz.size(), 2u);
  EXPECT_EQ(jazz[1].id, "t3");

  const auto page1 = call([&] { return catalog_->listAlbums("", ""); });
  EXPECT_EQ(page1.albums.size(), 20u);
  ASSERT_FALSE(page1.nextPageToken.empty());
  const auto page2 = call([&] { return catalog_->listAlbums("", page1.nextPageToken); });
  EXPECT_EQ(page2.albums.size(), 5u);
  EXPECT_EQ(page2.nextPageToken, "");
  // "album 1" matches "Album 1" and "Album 10" to "Album 19", which makes 11, few enough for one
  // page.
  EXPECT_EQ(call([&] { return catalog_->listAlbums("album 1", ""); }).albums.size(), 11u);
}

}  // namespace
}  // namespace yosk::channels
