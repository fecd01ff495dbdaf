// The catalogue repository over a fake transport: the requests it sends and
// how the answers map.
#include "features/catalog/data/catalog_repository_impl.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/network/rpc/service_providers.h"
#include "core/utils/errors.h"
#include "gen/testing/fake_transport.h"

namespace yosk::catalog {
namespace {

using async::testing::settle;
using async::testing::settleError;

class CatalogRepositoryTest : public ::testing::Test {
 protected:
  // Calls left open by a test are failed first, then the loop runs their continuations while the
  // fixture's members still exist.
  ~CatalogRepositoryTest() override {
    transport->failOpenCalls();
    loop.runUntilIdle();
  }

  // Decodes the request of the i-th call made on the transport, counted from 0 over the whole
  // test, after checking that it went to the expected method. The index is bounds-checked by at(),
  // so a call that was never sent ends the test with an exception instead of reading past the end.
  template <class Request>
  Request sent(std::size_t i, const std::string& call) const {
    const auto& c = *transport->calls().at(i);
    EXPECT_EQ(c.method->path, "/yosk.music.v1.CatalogService/" + call);
    Request request;
    EXPECT_TRUE(request.ParseFromString(c.request));
    return request;
  }

  std::shared_ptr<CatalogRepository> repository() { return container.read(catalogRepositoryProvider); }

  async::ManualEventLoop loop;
  std::shared_ptr<rpc::testing::FakeTransport> transport = std::make_shared<rpc::testing::FakeTransport>();
  // Only the transport is replaced, so the real data source, mappers and repository all take part
  // in these tests.
  di::ProviderContainer container{{network::catalogServiceClientProvider.overrideWithValue(transport)}};
};

TEST_F(CatalogRepositoryTest, TrackSearchSendsOnlyTheFiltersGiven) {
  const struct {
    std::string genre, mood, query;
    VocalsChoice vocals;
    // The request as protobuf text, in which unset fields do not appear. Fields print in the order
    // of their numbers, not of the setters, which is why vocals stands before mood. With nothing
    // given, the whole text is empty.
    const char* expected;
  } cases[] = {
      {"", "", "rain", VocalsChoice::any, "query: \"rain\""},
      {"", "", "", VocalsChoice::any, ""},
      {"Jazz", "Calm", "", VocalsChoice::vocals, "genre: \"Jazz\" vocals: VOCALS_FILTER_VOCALS mood: \"Calm\""},
      {"", "", "x", VocalsChoice::instrumental, "query: \"x\" vocals: VOCALS_FILTER_INSTRUMENTAL"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    repository()->listTracks(c.genre, c.mood, c.query, c.vocals).ignore();
    // Each case makes exactly one call, so the case index is also the call index.
    EXPECT_EQ(sent<music::v1::ListTracksRequest>(i, "ListTracks").ShortDebugString(), c.expected);
  }
}

TEST_F(CatalogRepositoryTest, TracksKeepTheirOrderAndAnEmptyArtworkText) {
  auto tracks = repository()->listTracks("", "", "a", VocalsChoice::any);
  music::v1::ListTracksResponse answer;
  auto* t = answer.add_tracks();
  t->set_id("t2");
  t->set_title("Two");
  t->set_duration_ms(61'000);
  t->set_bpm(120);
  t->add_genres("Jazz");
  t->add_moods("Calm");
  t->set_has_vocals(true);
  // Track has no field for this value, nor does the list returned by the repository have a place
  // for the page token set below; both are dropped without an error.
  t->set_isrc("not carried");
  answer.add_tracks()->set_id("t1");
  answer.set_next_page_token("ignored");
  transport->last().reply(answer.SerializeAsString());
  const auto result = settle(loop, tracks);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0], (Track{"t2", "Two", "", "", "", 61'000, 120, {"Jazz"}, {"Calm"}, true}));
  // The service sent t2 before t1, and the result is not sorted.
  EXPECT_EQ(result[1].id, "t1");
  EXPECT_EQ(result[1].artworkUrl, "");
}

TEST_F(CatalogRepositoryTest, AlbumPagesSendTheTokenOnlyWhenGivenAndEmptyArtworkIsNone) {
  // Leaving out the token asks for the first page, and the request text then shows the query
  // alone.
  auto first = repository()->listAlbums("lo");
  EXPECT_EQ(sent<music::v1::ListAlbumsRequest>(0, "ListAlbums").ShortDebugString(), "query: \"lo\"");
  music::v1::ListAlbumsResponse answer;
  auto* a = answer.add_albums();
  a->set_id("al1");
  a->set_name("Blue");
  a->set_artist("Mira");
  a->set_track_count(9);
  auto* b = answer.add_albums();
  b->set_id("al2");
  b->set_artwork_url("https://img/al2.jpg");
  answer.set_next_page_token("p2");
  transport->last().reply(answer.SerializeAsString());
  const auto page = settle(loop, first);
  // The first album had no artwork address, which becomes nullopt, while the second keeps its own.
  EXPECT_EQ(page.albums.at(0), (Album{"al1", "Blue", "Mira", std::nullopt, 9}));
  EXPECT_EQ(page.albums.at(1).artworkUrl, "https://img/al2.jpg");
  EXPECT_EQ(page.nextPageToken, "p2");

  // This is the second call on the same transport, hence index 1 below. It also checks that query
  // and token each land in their own field.
  auto second = repository()->listArtists("lo", "p2");
  EXPECT_EQ(sent<music::v1::ListArtistsRequest>(1, "ListArtists").ShortDebugString(),
            "query: \"lo\" page_token: \"p2\"");
  music::v1::ListArtistsResponse last;
  last.add_artists()->set_id("ar1");
  transport->last().reply(last.SerializeAsString());
  const auto artists = settle(loop, second);
  EXPECT_EQ(artists.artists.at(0), (Artist{"ar1", "", std::nullopt, 0}));
  EXPECT_EQ(artists.nextPageToken, "");
}

TEST_F(CatalogRepositoryTest, DetailsMapAMissingEntityToEmptyFieldsAndErrorsPassThrough) {
  auto album = repository()->getAlbum("al1");
  EXPECT_EQ(sent<music::v1::GetAlbumRequest>(0, "GetAlbum").album_id(), "al1");
  // The album is left unset on purpose, while the tracks are filled in.
  music::v1::GetAlbumResponse answer;
  answer.add_tracks()->set_id("t1");
  answer.add_tracks()->set_id("t0");
  transport->last().reply(answer.SerializeAsString());
  const auto detail = settle(loop, album);
  EXPECT_EQ(detail.album, Album{});
  ASSERT_EQ(detail.tracks.size(), 2u);
  EXPECT_EQ(detail.tracks[1].id, "t0");

  auto artist = repository()->getArtist("ar9");
  EXPECT_EQ(sent<music::v1::GetArtistRequest>(1, "GetArtist").artist_id(), "ar9");
  // The failure must come out with its type intact, so that callers can still tell a ConnectError
  // from other errors.
  transport->last().fail(ConnectError(ConnectCode::unauthenticated, "no"));
  const auto error = settleError(loop, artist);
  ASSERT_TRUE(error);
  EXPECT_THROW(std::rethrow_exception(error), ConnectError);
}

}  // namespace
}  // namespace yosk::catalog
