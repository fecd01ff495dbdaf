// The station clock: the track each moment places, with the service's clock
// offset, and a block as the player's context.
#include "features/station/domain/station_clock_position.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/utils/errors.h"
#include "features/station/domain/testing/station_days.h"

namespace yosk::station {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::block;
using testing::poolTrack;
using testing::twoBlockDay;

TEST(StationClockTest, TheBlockLoopsItsTracksOfKnownLength) {
  // a 180 s, unknown 0 s, b 240 s, then a again (repeats count each time).
  const std::vector<StationDayTrack> pool = {poolTrack("a", 180'000), poolTrack("b", 240'000),
                                             poolTrack("z", 0)};
  // Spans within the 600 s loop: entry 0 covers 0 to 180 s, entry 2 covers 180 to 420 s, entry 3
  // covers 420 to 600 s. Entry 1 has no length and is never returned, yet it still counts as a
  // position.
  const auto b = block("x", at(), at(1h), {0, 2, 1, 0});
  struct Case {
    std::chrono::microseconds sinceStart;
    std::int64_t index;
  };
  // The edges matter most: 180 s less a microsecond truncates to 179,999 ms and stays in entry 0,
  // while 180 s exactly belongs to the next track. The last case is 2,230 s, which leaves 430 s
  // after three loops.
  const std::vector<Case> cases = {
      {-5s, 0},          {0s, 0},          {100s, 0},      {180s - 1us, 0}, {180s, 2},
      {200s, 2},         {420s - 1ms, 2},  {420s, 3},      {599'999ms, 3},  {600s, 0},  // looped
      {600s + 200s, 2},  {3 * 600s + 430s, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stationBlockTrackIndex(b, at(c.sinceStart), pool), c.index) << c.sinceStart.count();
  }
}

TEST(StationClockTest, TheTwoTrackBlockPlacesItsTracksAndLoops) {
  const auto day = twoBlockDay();
  // Index 0 at 430 s shows that the block started over after its second track.
  const std::vector<std::pair<std::chrono::seconds, std::int64_t>> cases = {{100s, 0}, {200s, 1}, {430s, 0}};
  for (const auto& [since, index] : cases) {
    const auto position = stationBlockPosition(day, at(since));
    ASSERT_TRUE(position);
    EXPECT_EQ(position->block.blockId, "morning");
    EXPECT_EQ(position->trackIndex, index) << since.count();
  }
}

TEST(StationClockTest, BlocksWithoutKnownLengthsOrTracksPlaceTheFirstPosition) {
  const std::vector<StationDayTrack> pool = {poolTrack("u", 0), poolTrack("v", -5)};
  // Neither length is positive, so the total is 0 and the function returns before its modulo.
  EXPECT_EQ(stationBlockTrackIndex(block("x", at(), at(1h), {0, 1}), at(20min), pool), 0);
  // With no entries the pool is not read at all.
  EXPECT_EQ(stationBlockTrackIndex(block("x", at(), at(1h), {}), at(20min), pool), 0);
}

TEST(StationClockTest, NoBlockCoversADayWhollyInThePastOrFuture) {
  const auto day = twoBlockDay();
  // stationBlockTrackIndex would pin an early time to the first track, but here no block covers
  // the instant, so the result is empty.
  EXPECT_FALSE(stationBlockPosition(day, at(-1s)));
  EXPECT_FALSE(stationBlockPosition(day, at(2h)));
}

TEST(StationClockTest, TheServiceOffsetPlacesWhatTheDeviceWouldPlaceThatMuchLater) {
  auto day = twoBlockDay();
  day.serverClockOffset = 90s;
  const struct {
    std::chrono::seconds deviceSinceTen;
    const char* block;
    std::int64_t index;
  } cases[] = {
      {100s, "morning", 1},        // station time 190 s: b
      {1h - 60s, "noon", 0},       // station time 11:00:30
      {-60s, "morning", 0},        // station time 10:00:30
  };
  for (const auto& c : cases) {
    // The lookup does not apply the offset itself. Passing the device's 100 s straight in would
    // give index 0 instead of 1, since the track changes between 100 s and 190 s.
    const auto position = stationBlockPosition(day, day.stationTime(at(c.deviceSinceTen)));
    ASSERT_TRUE(position) << c.deviceSinceTen.count();
    EXPECT_EQ(position->block.blockId, c.block);
    EXPECT_EQ(position->trackIndex, c.index);
  }
  day.serverClockOffset = -90s;
  // The device reads 60 s into the first block, but station time is 30 s before it, so nothing is
  // placed.
  EXPECT_FALSE(stationBlockPosition(day, day.stationTime(at(60s))));
}

TEST(StationClockTest, AStationsCoverFollowsTheSumOfItsUtf16CodeUnits) {
  // The last two ids tell code units from other ways of counting. Summed as one code point,
  // U+1F600 is 128512, which leaves 4 modulo 6 instead of 1.
  const std::vector<std::pair<std::string, widgets::CoverGradient>> cases = {
      {"abc", widgets::CoverGradient::cafe},           // 294 mod 6 = 0
      {"abd", widgets::CoverGradient::night},          // 295 mod 6 = 1
      {"b", widgets::CoverGradient::spa},              // 98 mod 6 = 2
      {"\xC3\xA9", widgets::CoverGradient::gym},       // U+00E9: 233 mod 6 = 5
      {"\xF0\x9F\x98\x80", widgets::CoverGradient::night},  // surrogates D83D+DE00 = 112189, mod 6 = 1
  };
  for (const auto& [id, cover] : cases) EXPECT_EQ(coverForStation(id), cover) << id;
}

}  // namespace
}  // namespace yosk::station
