// The datasource and the repository over a fake channel service: what each
// call sends, how an answer becomes a context, and which errors come back.
#include "features/player/data/repository/channel_playback_datasource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/network/rpc/service_providers.h"
#include "core/utils/errors.h"
#include "features/player/data/repository/player_repository.h"
#include "features/player/domain/player_errors.h"
#include "gen/testing/fake_transport.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Title and artist are derived from the id, so two tracks built with one id differ only in
// duration and artwork, and those fields show which copy survived. The defaults give 180'000 ms,
// three minutes, and no artwork.
music::v1::Track track(const std::string& id, std::int32_t durationMs = 180'000, std::string artwork = "") {
  music::v1::Track t;
  t.set_id(id);
  t.set_title("Title " + id);
  t.set_artist("Artist " + id);
  t.set_duration_ms(durationMs);
  t.set_artwork_url(std::move(artwork));
  return t;
}

// The name is derived from the id as well. Vocals are left unset, so the venue added below is what
// decides the cover gradient the tests expect.
music::v1::GetChannelResponse channelAnswer(const std::string& id, std::vector<music::v1::Track> tracks,
                                            std::string description = "", std::string artwork = "") {
  music::v1::GetChannelResponse r;
  auto* ch = r.mutable_channel();
  ch->set_id(id);
  ch->set_name("Name " + id);
  ch->set_description(std::move(description));
  ch->set_artwork_url(std::move(artwork));
  ch->add_venues("spa");
  for (auto& t : tracks) *r.add_tracks() = std::move(t);
  return r;
}

std::vector<std::string> idsOf(const PlaybackContext& context) {
  std::vector<std::string> out;
  for (const auto& t : context.tracks) out.push_back(t.id);
  return out;
}

// One fake transport stands behind both providers, so calls from the datasource and from the
// repository land in the same list, in the order they were sent. Nothing is answered by itself: a
// test starts a load, replies to or fails the waiting call, then runs the loop until the future
// completes.
class ChannelRepositoryTest : public ::testing::Test {
 protected:
  // A call still waiting holds its coroutine, which would outlive the test.
  ~ChannelRepositoryTest() override {
    // Calls a test has already answered are skipped; the rest get an error, so that whatever
    // awaits them can finish.
    for (const auto& call : channels->calls()) {
      if (!call->unaryAnswer.isCompleted()) call->fail(std::runtime_error("test over"));
    }
    // Lets the failed coroutines run to their end here, while the loop, the transport and the
    // container still exist: members are destroyed only after this body.
    loop.runUntilIdle();
  }

  // Checks the method before decoding, since the bytes of a ListChannels request would mean
  // something else as a GetChannelRequest. An index past the recorded calls throws from at(). The
  // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
  std::string channelRequested(std::size_t i) const {
    const auto& call = *channels->calls().at(i);
    EXPECT_EQ(call.method->path, "/yosk.music.v1.ChannelService/GetChannel");
    music::v1::GetChannelRequest request;
    EXPECT_TRUE(request.ParseFromString(call.request));
    return request.channel_id();
  }

  // Declaration order matters: the container's initializer reads the transport, so that comes
  // first, and the loop, declared before both, is destroyed last.
  async::ManualEventLoop loop;
  std::shared_ptr<rpc::testing::FakeTransport> channels = std::make_shared<rpc::testing::FakeTransport>();
  di::ProviderContainer container{{network::channelServiceClientProvider.overrideWithValue(channels)}};
};

TEST_F(ChannelRepositoryTest, AChannelBecomesItsContextInResponseOrderWithoutRepeatedTracks) {
  // The loop has not run when the call count is checked, so this also pins that the fetch sends
  // its request at once, not on a later turn.
  auto fetching = container.read(channelPlaybackDatasourceProvider)->fetchContext("ch 1");
  ASSERT_EQ(channels->calls().size(), 1u);
  EXPECT_EQ(channelRequested(0), "ch 1");
  // Five tracks with three ids: c, a, c, b, a becomes c, a, b. The second c has 2000 ms and no
  // artwork, so finding 1000 ms and c.jpg below proves that the later copy neither replaced the
  // first nor was merged into it.
  channels->last().reply(
      channelAnswer("ch 1",
                    {track("c", 1000, "https://img/c.jpg"), track("a", 0), track("c", 2000), track("b"), track("a")},
                    "Soft mornings", "https://img/ch.jpg")
          .SerializeAsString());
  const auto context = async::testing::settle(loop, fetching);

  EXPECT_EQ(context.channelId, "ch 1");
  EXPECT_EQ(context.channelName, "Name ch 1");
  EXPECT_EQ(context.description, "Soft mornings");
  EXPECT_EQ(context.artworkUrl, "https://img/ch.jpg");
  EXPECT_FALSE(context.isStationContext);
  EXPECT_THAT(idsOf(context), ElementsAre("c", "a", "b"));
  // The first of a repeated id is kept, with its own fields.
  EXPECT_EQ(context.tracks[0].duration, 1000ms);
  EXPECT_EQ(context.tracks[0].artworkUrl, "https://img/c.jpg");
  // Track a was sent with an empty artwork address, which must arrive as no value, not as an empty
  // string.
  EXPECT_EQ(context.tracks[1].artworkUrl, std::nullopt);
  for (const auto& t : context.tracks) {
    SCOPED_TRACE(t.id);
    EXPECT_EQ(t.channelId, "ch 1");
    EXPECT_EQ(t.playlistName, "Name ch 1");
    // Comes from the channel's one venue, "spa"; the track messages carry no gradient of their
    // own.
    EXPECT_EQ(t.cover, widgets::CoverGradient::spa);
    EXPECT_FALSE(t.live);
  }
}

TEST_F(ChannelRepositoryTest, AChannelWithoutDescriptionOrArtwork) {
  // Goes through the repository this time, which hands the id on to the datasource, so the same
  // single GetChannel is expected.
  auto fetching = container.read(playerRepositoryProvider)->loadContext("ch-2");
  channels->last().reply(channelAnswer("ch-2", {track("x")}).SerializeAsString());
  const auto context = async::testing::settle(loop, fetching);
  EXPECT_EQ(channelRequested(0), "ch-2");
  // The two empty fields are treated differently: a missing description stays an empty string, a
  // missing artwork address becomes nullopt.
  EXPECT_EQ(context.description, "");
  EXPECT_EQ(context.artworkUrl, std::nullopt);
  EXPECT_THAT(idsOf(context), ElementsAre("x"));
}

TEST_F(ChannelRepositoryTest, AChannelWithoutTracksFailsWithItsId) {
  auto repository = container.read(playerRepositoryProvider);
  auto datasource = container.read(channelPlaybackDatasourceProvider);
  // Kept as functions so that each load starts inside the loop below. Started together, both would
  // be waiting and last() would reach only the second.
  const std::vector<std::function<async::Future<PlaybackContext>()>> loads = {
      [&] { return datasource->fetchContext("empty-1"); },
      [&] { return repository->loadContext("empty-1"); },
  };
  for (const auto& load : loads) {
    auto loading = load();
    // Description and artwork are filled in to show that the track list alone decides whether a
    // channel counts as empty.
    channels->last().reply(channelAnswer("empty-1", {}, "described", "https://img/e.jpg").SerializeAsString());
    const auto error = async::testing::settleError(loop, loading);
    // Fatal on purpose: rethrowing a null exception_ptr below is undefined behaviour.
    ASSERT_NE(error, nullptr);
    try {
      std::rethrow_exception(error);
    } catch (const ChannelHasNoTracks& e) {
      EXPECT_STREQ(e.what(), "channel empty-1 has no tracks");
      EXPECT_EQ(e.channelId(), "empty-1");
    } catch (...) {
      ADD_FAILURE() << "another error";
    }
  }
}

TEST_F(ChannelRepositoryTest, OtherErrorsReachTheCallerAsTheyCame) {
  auto repository = container.read(playerRepositoryProvider);
  {
    // A service error must keep both its code and its message, with no player error wrapped around
    // it.
    auto loading = repository->loadContext("gone");
    channels->last().fail(ConnectError(ConnectCode::notFound, "channel gone"));
    const auto error = async::testing::settleError(loop, loading);
    try {
      std::rethrow_exception(error);
    } catch (const ConnectError& e) {
      EXPECT_EQ(e.code(), ConnectCode::notFound);
      EXPECT_EQ(e.message(), "channel gone");
    } catch (...) {
      ADD_FAILURE() << "another error";
    }
  }
  {
    auto loading = repository->loadContext("garbled");
    // Each byte has its high bit set, so the protobuf tag never ends and parsing fails. The length
    // is given explicitly, and the caller must see a FormatError, not an empty channel.
    channels->last().reply(std::string("\xff\xff\xff", 3));
    const auto error = async::testing::settleError(loop, loading);
    EXPECT_THROW(std::rethrow_exception(error), FormatError);
  }
  {
    // Here the listing itself fails, so the error comes out of the first await, before any channel
    // is fetched.
    auto loading = repository->loadDefaultContext();
    channels->last().fail(ConnectError(ConnectCode::unavailable, "down"));
    const auto error = async::testing::settleError(loop, loading);
    try {
      std::rethrow_exception(error);
    } catch (const ConnectError& e) {
      EXPECT_EQ(e.code(), ConnectCode::unavailable);
    } catch (...) {
      ADD_FAILURE() << "another error";
    }
  }
}

TEST_F(ChannelRepositoryTest, TheDefaultContextIsTheFirstListedChannel) {
  auto loading = container.read(playerRepositoryProvider)->loadDefaultContext();
  ASSERT_EQ(channels->calls().size(), 1u);
  EXPECT_EQ(channels->last().method->path, "/yosk.music.v1.ChannelService/ListChannels");
  // Nothing set: the service's own default listing.
  EXPECT_EQ(channels->last().request, "");
  music::v1::ListChannelsResponse listed;
  // Only ids are set, as the listing is used for nothing else; the context is built from the
  // GetChannel answer that follows.
  listed.add_channels()->set_id("first");
  listed.add_channels()->set_id("second");
  channels->last().reply(listed.SerializeAsString());
  // The load cannot be settled yet. This turn lets the coroutine take the listing and send its
  // second request; without it, last() would still be the listing call.
  loop.runUntilIdle();
  ASSERT_EQ(channels->calls().size(), 2u);
  EXPECT_EQ(channelRequested(1), "first");
  channels->last().reply(channelAnswer("first", {track("a"), track("b")}).SerializeAsString());
  const auto context = async::testing::settle(loop, loading);
  EXPECT_EQ(context.channelId, "first");
  EXPECT_THAT(idsOf(context), ElementsAre("a", "b"));
}

TEST_F(ChannelRepositoryTest, NoListedChannelIsNoChannelsAvailable) {
  auto loading = container.read(playerRepositoryProvider)->loadDefaultContext();
  channels->last().reply(music::v1::ListChannelsResponse().SerializeAsString());
  const auto error = async::testing::settleError(loop, loading);
  // Still one call: with nothing listed, no GetChannel may be sent.
  EXPECT_EQ(channels->calls().size(), 1u);
  try {
    std::rethrow_exception(error);
  } catch (const NoChannelsAvailable& e) {
    EXPECT_STREQ(e.what(), "the service lists no channels");
  } catch (...) {
    ADD_FAILURE() << "another error";
  }
}

TEST_F(ChannelRepositoryTest, AFetchOutlivesTheRepositoryThatStartedIt) {
  auto loading = container.read(playerRepositoryProvider)->loadDefaultContext();
  // The load is waiting for its listing at this point, and the test holds no pointer to the
  // repository. The coroutine goes on with its own copies of the datasource pointer and the
  // client, and must still send the second request and finish.
  container.dispose();
  music::v1::ListChannelsResponse listed;
  listed.add_channels()->set_id("first");
  channels->last().reply(listed.SerializeAsString());
  loop.runUntilIdle();
  channels->last().reply(channelAnswer("first", {track("a")}).SerializeAsString());
  EXPECT_THAT(idsOf(async::testing::settle(loop, loading)), ElementsAre("a"));
}

}  // namespace
}  // namespace yosk::player
