// Starting playlists: "Play now" loads the context and plays it from the
// top, a failed load plays nothing, and the shuffled copy keeps only what it
// should.
#include "features/channels/presentation/playlist_playback.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "features/channels/application/playlist_detail_state.h"

namespace yosk::channels {
namespace {

// A context with every field set that the shuffled copy must drop: description and artwork are
// filled in, so their absence later proves something. The tracks carry only ids, as order is all
// the tests compare.
player::PlaybackContext lounge() {
  player::PlaybackContext context;
  context.channelId = "ch";
  context.channelName = "Lounge";
  context.description = "Soft";
  context.artworkUrl = "https://art/ch.png";
  for (const char* id : {"a", "b", "c"}) {
    player::PlayerTrack track;
    track.id = id;
    context.tracks.push_back(track);
  }
  return context;
}

// One call of the starter, reduced to what the tests compare.
struct Started {
  std::string channelId;
  std::size_t startIndex;
  std::vector<std::string> trackIds;
};

class PlaylistPlaybackTest : public ::testing::Test {
 protected:
  // Declared ahead of the promise and the container, so it is built first and destroyed last.
  async::ManualEventLoop loop;
  async::Promise<player::PlaybackContext> load;
  std::vector<Started> started;
  // The detail provider hands out the promise's future, so the test decides when the load ends.
  // The starter override records the call and completes at once, which leaves the load as the only
  // thing to wait for.
  di::ProviderContainer container{{
      playlistDetailProvider("ch").overrideWith([this](di::Ref) { return load.future(); }),
      playlistStarterProvider.overrideWithValue(
          PlaylistStarter([this](player::PlaybackContext context, std::size_t index) {
            std::vector<std::string> ids;
            for (const auto& t : context.tracks) ids.push_back(t.id);
            started.push_back({context.channelId, index, ids});
            return async::Future<void>::value();
          })),
  }};
};

TEST_F(PlaylistPlaybackTest, PlayNowPlaysTheLoadedContextFromItsFirstTrack) {
  auto playing = playPlaylistNow(container, "ch");
  loop.runUntilIdle();
  // The load is still open here; a start before it ends would show up as an entry.
  EXPECT_TRUE(started.empty());
  load.complete(lounge());
  loop.runUntilIdle();
  ASSERT_TRUE(playing.isCompleted());
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].startIndex, 0u);
  EXPECT_EQ(started[0].trackIds, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(PlaylistPlaybackTest, AFailedLoadFailsPlayNowAndPlaysNothing) {
  auto playing = playPlaylistNow(container, "ch");
  load.completeError(std::runtime_error("offline"));
  loop.runUntilIdle();
  ASSERT_TRUE(playing.isCompleted());
  EXPECT_TRUE(playing.hasError());
  EXPECT_TRUE(started.empty());
}

TEST(ShuffledContext, SameIdAndNameNoDescriptionOrArtwork) {
  // Every draw picks the first position: a, b, c ends as b, c, a.
  const auto shuffled = shuffledContext(lounge(), [](std::size_t) { return std::size_t{0}; });
  EXPECT_EQ(shuffled.channelId, "ch");
  EXPECT_EQ(shuffled.channelName, "Lounge");
  EXPECT_EQ(shuffled.description, "");
  EXPECT_FALSE(shuffled.artworkUrl);
  EXPECT_FALSE(shuffled.isStationContext);
  std::vector<std::string> ids;
  for (const auto& t : shuffled.tracks) ids.push_back(t.id);
  // This order fits swapping from the end with every draw 0: c and a swap to give c, b, a, then b
  // and c swap to give b, c, a.
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "c", "a"}));
}

}  // namespace
}  // namespace yosk::channels
