// The repository over a fake channel transport: what each call sends, how
// the answer maps, and that errors and nothing else come back.
#include "features/channels/data/channels_repository_impl.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/network/rpc/service_providers.h"
#include "core/utils/errors.h"
#include "gen/testing/fake_transport.h"

namespace yosk::channels {
namespace {

using async::testing::settle;
using async::testing::settleError;

// Runs the real repository and data source providers; only the transport beneath them is replaced,
// so request building and mapping are covered together.
class ChannelsRepositoryTest : public ::testing::Test {
 protected:
  // The body runs before any member is destroyed, so calls a test left open are failed and their
  // continuations run while the loop, transport and container still exist.
  ~ChannelsRepositoryTest() override {
    transport->failOpenCalls();
    loop.runUntilIdle();
  }

  // Decodes the request of the i-th call, counted from 0 in the order sent, after checking that it
  // went to the named method. An index with no call throws from at(), which fails the test.
  template <class Request>
  Request sent(std::size_t i, const std::string& call) const {
    const auto& c = *transport->calls().at(i);
    EXPECT_EQ(c.method->path, "/yosk.music.v1.ChannelService/" + call);
    Request request;
    EXPECT_TRUE(request.ParseFromString(c.request));
    return request;
  }

  std::shared_ptr<ChannelsRepository> repository() { return container.read(channelsRepositoryProvider); }

  async::ManualEventLoop loop;
  std::shared_ptr<rpc::testing::FakeTransport> transport = std::make_shared<rpc::testing::FakeTransport>();
  // Must stay below the transport, which its initialiser reads. Members are destroyed in reverse
  // order, so the container goes first and the loop last.
  di::ProviderContainer container{{network::channelServiceClientProvider.overrideWithValue(transport)}};
};

TEST_F(ChannelsRepositoryTest, ListChannelsSendsTheQueryAndMapsThePage) {
  auto page = repository()->listChannels({.venue = "spa", .query = " calm ", .pageSize = 12, .pageToken = "p2"});
  // Nothing has run the loop yet, so this also requires the request to reach the transport during
  // the call itself.
  const auto request = sent<music::v1::ListChannelsRequest>(0, "ListChannels");
  // Comparing the whole text also shows that no other field was set, and that " calm " went out
  // trimmed as "calm".
  EXPECT_EQ(request.ShortDebugString(), "page_size: 12 page_token: \"p2\" venue: \"spa\" query: \"calm\"");
  music::v1::ListChannelsResponse answer;
  answer.add_channels()->set_id("a");
  // Larger than the single channel in the answer, so the total must come from this field and not
  // from counting the list.
  answer.set_total_size(13);
  answer.set_next_page_token("p3");
  transport->last().reply(answer.SerializeAsString());
  const auto result = settle(loop, page);
  ASSERT_EQ(result.playlists.size(), 1u);
  EXPECT_EQ(result.playlists[0].id, "a");
  EXPECT_EQ(result.totalSize, 13);
  EXPECT_EQ(result.nextPageToken, "p3");
}

TEST_F(ChannelsRepositoryTest, TheLibraryAsksOnlyForItsScopeAndKeepsTheFirstPage) {
  auto library = repository()->listLibraryPlaylists();
  const auto request = sent<music::v1::ListChannelsRequest>(0, "ListChannels");
  EXPECT_EQ(request.ShortDebugString(), "scope: CHANNEL_SCOPE_LIBRARY");
  music::v1::ListChannelsResponse answer;
  // Sent as "b" then "a", so a repository that sorted by id would fail the checks below.
  answer.add_channels()->set_id("b");
  answer.add_channels()->set_id("a");
  answer.set_next_page_token("more");
  transport->last().reply(answer.SerializeAsString());
  const auto result = settle(loop, library);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].id, "b");
  EXPECT_EQ(result[1].id, "a");
  // The answer offered a token for another page; still one call means it was not followed.
  EXPECT_EQ(transport->calls().size(), 1u);
}

TEST_F(ChannelsRepositoryTest, ContextTaxonomyAndSaveCallsSendEmptyOrIdRequests) {
  // All four calls are opened before any is answered, so indexes 0 to 3 below follow the order of
  // these lines.
  auto context = repository()->getExploreContext();
  auto taxonomy = repository()->listTaxonomy();
  auto save = repository()->saveChannel("c 1");
  auto unsave = repository()->unsaveChannel("c 2");
  // A message with no field set serialises to zero bytes, so a size of 0 means an empty request.
  EXPECT_EQ(sent<music::v1::GetExploreContextRequest>(0, "GetExploreContext").ByteSizeLong(), 0u);
  EXPECT_EQ(sent<music::v1::GetTaxonomyRequest>(1, "GetTaxonomy").ByteSizeLong(), 0u);
  EXPECT_EQ(sent<music::v1::SaveChannelRequest>(2, "SaveChannel").channel_id(), "c 1");
  EXPECT_EQ(sent<music::v1::UnsaveChannelRequest>(3, "UnsaveChannel").channel_id(), "c 2");

  music::v1::GetExploreContextResponse explore;
  explore.set_venue("spa");
  transport->calls()[0]->reply(explore.SerializeAsString());
  transport->calls()[1]->reply("");  // unset taxonomy: an empty one
  transport->calls()[2]->reply("");  // a save answer without its channel still succeeds
  transport->calls()[3]->reply("");
  EXPECT_EQ(settle(loop, context).venue, "spa");
  EXPECT_EQ(settle(loop, taxonomy), ChannelTaxonomy{});
  EXPECT_NO_THROW(settle(loop, save));
  EXPECT_NO_THROW(settle(loop, unsave));
}

TEST_F(ChannelsRepositoryTest, AFailedChannelFailsWithItsErrorAndTheNextCallAsksAgain) {
  auto first = repository()->getChannelMeta("c1");
  EXPECT_EQ(sent<music::v1::GetChannelRequest>(0, "GetChannel").channel_id(), "c1");
  transport->last().fail(ConnectError(ConnectCode::notFound, "gone"));
  const auto error = settleError(loop, first);
  ASSERT_TRUE(error);
  try {
    // The error arrives as an exception_ptr and has to be rethrown to read its code. An exception
    // of another type would escape the catch and fail the test.
    std::rethrow_exception(error);
  } catch (const ConnectError& e) {
    EXPECT_EQ(e.code(), ConnectCode::notFound);
  }

  auto second = repository()->getChannelMeta("c1");
  // A second entry shows that the failure was not remembered and the same id was asked for again.
  // It is an ASSERT because last() must be the new call before it is answered.
  ASSERT_EQ(transport->calls().size(), 2u);
  music::v1::GetChannelResponse answer;
  answer.mutable_channel()->set_id("c1");
  auto* added = answer.add_track_added_dates();
  added->set_track_id("t1");
  added->mutable_added_at()->set_seconds(60);
  transport->last().reply(answer.SerializeAsString());
  const auto meta = settle(loop, second);
  EXPECT_EQ(meta.playlist.id, "c1");
  EXPECT_EQ(meta.addedDates.size(), 1u);
}

}  // namespace
}  // namespace yosk::channels
