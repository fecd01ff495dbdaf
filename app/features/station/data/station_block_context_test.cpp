// A station block as the player's context.
#include "features/station/data/station_block_context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "features/station/domain/testing/station_days.h"

namespace yosk::station {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::block;
using testing::poolTrack;

TEST(StationBlockContextTest, ABlockBecomesAStationContextFromTheClocksTrackAndWraps) {
  // The block order {2, 0, 1} differs from the pool order, so confusing a block position with a
  // pool index changes the ids below.
  const auto day = testing::day({poolTrack("a", 180'000), poolTrack("b", 240'000), poolTrack("c", 200'000)},
                                {block("eve", at(), at(1h), {2, 0, 1})}, "abc", 7);
  const auto context = stationBlockContext(day, day.blocks[0], 5);
  EXPECT_EQ(context.channelId, "eve@7");
  EXPECT_EQ(context.channelName, "Block eve");
  EXPECT_TRUE(context.isStationContext);
  EXPECT_EQ(context.description, "");
  EXPECT_FALSE(context.artworkUrl);
  std::vector<std::string> order;
  // Joining id and channel also catches a track paired with the source of another entry.
  for (const auto& t : context.tracks) order.push_back(t.id + "/" + t.channelId);
  // 5 mod 3 = 2: the third entry (pool b), then the first and second.
  EXPECT_THAT(order, ::testing::ElementsAre("b/src-1", "c/src-2", "a/src-0"));
  const auto& first = context.tracks.front();
  EXPECT_EQ(first.playlistName, "Block eve");
  EXPECT_TRUE(first.live);
  // The code units of "abc" sum to 97 + 98 + 99 = 294, a multiple of 6, which selects the first
  // gradient.
  EXPECT_EQ(first.cover, widgets::CoverGradient::cafe);
  EXPECT_EQ(first.duration, 240s);
  EXPECT_EQ(first.artworkUrl, "https://art.example/b.jpg");

  // -1 folds to position 2, the same entry that 5 reaches above.
  EXPECT_EQ(stationBlockContext(day, day.blocks[0], -1).tracks.front().id, "b");
  // With no entries the function returns before its modulo, so a zero count is harmless.
  EXPECT_TRUE(stationBlockContext(day, block("empty", at(), at(1h), {}), 0).tracks.empty());
}

}  // namespace
}  // namespace yosk::station
