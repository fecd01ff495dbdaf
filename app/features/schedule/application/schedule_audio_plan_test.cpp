/*
 * Checks the planning arithmetic with hand-made lanes and the start waits with explicit times, so
 * no clock or event loop is needed. Sizes follow from seconds times a byte rate: a track of 1000 s
 * at 16000 B/s counts 16,000,000 bytes. The tables name their rows or print their inputs, so a
 * failure can be traced to its case.
 */
#include "features/schedule/application/schedule_audio_plan.h"

#include <gtest/gtest.h>

#include <map>

namespace yosk::schedule {
namespace {

using namespace std::chrono;
using player::AudioQuality;
using Strings = std::vector<std::string>;

// A duration of zero or below stands for an unknown length in the table further down.
player::PlayerTrack track(std::string id, seconds duration, bool live = false) {
  player::PlayerTrack t;
  t.id = std::move(id);
  t.duration = duration;
  t.live = live;
  return t;
}

ScheduleAudioLane lane(std::string channel, std::vector<player::PlayerTrack> tracks, bool station = false) {
  ScheduleAudioLane l;
  l.channelId = std::move(channel);
  l.tracks = std::move(tracks);
  l.isStationContext = station;
  return l;
}

Strings ids(const std::vector<player::PlayerTrack>& tracks) {
  Strings out;
  for (const auto& t : tracks) out.push_back(t.id);
  return out;
}

// Before tracks 1, 2 and 3 the sum is 0, 1000 and 2000 s, under 2700; track 4 finds 3000. The
// second "2", the empty id and the live track appear in neither part.
TEST(ScheduleAudioPlanner, SplitsAtFortyFiveMinutes) {
  const auto s = ScheduleAudioPlanner::split(lane("a", {track("1", 1000s), track("2", 1000s), track("3", 1000s),
                                                        track("4", 1000s), track("2", 1000s), track("", 1s),
                                                        track("live", 5s, true), track("5", 1000s)}));
  EXPECT_EQ(ids(s.primary), (Strings{"1", "2", "3"}));
  EXPECT_EQ(ids(s.secondary), (Strings{"4", "5"}));
}

// In the misfit row the budget is 32,000,001 bytes. a1 takes 16,000,000, and a2, known to be
// 48,000,000, does not fit. The shared track behind it would still fit but is not tried. In the
// next row the budget is one byte short of the first track, so the plan is empty. The station lane
// adds nothing to the first row.
TEST(ScheduleAudioPlanner, LanesAndBudgetAsTable) {
  const auto a = lane("a", {track("a1", 1000s), track("a2", 1000s), track("shared", 1000s), track("a4", 1000s)});
  const auto b = lane("b", {track("shared", 1000s), track("b2", 1000s)});
  const auto station = lane("st", {track("s1", 100s)}, true);
  const std::int64_t rate = 16000;  // mp3 128
  struct Case {
    const char* name;
    std::vector<ScheduleAudioLane> lanes;
    std::int64_t budget;
    std::map<std::string, std::int64_t> known;
    AudioQuality quality;
    Strings planned;
    std::int64_t bytes;
  } cases[] = {
      // Primaries interleaved, then secondaries; "shared" once, at its first position.
      {"interleaved", {a, b, station}, 1'000'000'000, {}, AudioQuality::mp3128,
       {"a1", "shared", "a2", "b2", "a4"}, 5 * 1000 * rate},
      // The shared track is counted once: five targets fit a budget of exactly five tracks.
      {"shared track counted once", {a, b}, 5 * 1000 * rate, {}, AudioQuality::mp3128,
       {"a1", "shared", "a2", "b2", "a4"}, 5 * 1000 * rate},
      {"stops at the first misfit", {a}, 2 * 1000 * rate + 1, {{"a2", 3 * 1000 * rate}}, AudioQuality::mp3128,
       {"a1"}, 1000 * rate},
      {"nothing fits", {a}, 1000 * rate - 1, {}, AudioQuality::mp3128, {}, 0},
      {"known sizes win", {b}, 1'000'000'000, {{"shared", 7}, {"b2", 11}}, AudioQuality::lossless,
       {"shared", "b2"}, 18},
      {"unknown duration 128", {lane("z", {track("z", 0s)})}, 1'000'000'000, {}, AudioQuality::mp3128, {"z"}, 210 * 16000},
      {"unknown duration 320", {lane("z", {track("z", 0s)})}, 1'000'000'000, {}, AudioQuality::mp3320, {"z"}, 210 * 40000},
      {"unknown duration lossless", {lane("z", {track("z", -1s)})}, 1'000'000'000, {}, AudioQuality::lossless, {"z"},
       210 * 176400},
  };
  for (const auto& c : cases) {
    // Ids missing from the row's map return none, which makes the planner estimate them from
    // duration and quality.
    auto sizeOf = [&](const std::string& id) -> std::optional<std::int64_t> {
      auto it = c.known.find(id);
      if (it == c.known.end()) return std::nullopt;
      return it->second;
    };
    const auto plan = ScheduleAudioPlanner::plan(c.budget, sizeOf, ScheduleAudioDemand::ofLanes(c.lanes), c.quality);
    EXPECT_EQ(plan.trackIds(), c.planned) << c.name;
    EXPECT_EQ(plan.bytes(), c.bytes) << c.name;
  }
}

// No owners count as one. Pinning 1 of 2 GiB leaves 1 GiB to halve, pinning more than the maximum
// gives 0, and 101 bytes round down to 50.
TEST(ScheduleAudioPolicy, OwnerBudget) {
  constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;
  struct Case {
    std::int64_t max, owners, pinned, budget;
  } cases[] = {
      {2 * kGiB, 2, 0, kGiB / 2}, {2 * kGiB, 1, 0, kGiB}, {2 * kGiB, 0, 0, kGiB},
      {2 * kGiB, 1, kGiB, kGiB / 2}, {kGiB, 3, 2 * kGiB, 0}, {101, 1, 0, 50},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScheduleAudioPolicy::ownerBudgetBytes(c.max, c.owners, c.pinned), c.budget) << c.max << "/" << c.owners;
  }
}

// The same ids with other bytes are the same targets; the same pairs in another order are not.
TEST(ScheduleAudioPlan, SameTargetsComparesOrderNotBytes) {
  const ScheduleAudioPlan p({{"a", 1}, {"b", 2}});
  EXPECT_TRUE(p.hasSameTargetsAs(ScheduleAudioPlan({{"a", 9}, {"b", 9}})));
  EXPECT_FALSE(p.hasSameTargetsAs(ScheduleAudioPlan({{"b", 2}, {"a", 1}})));
  EXPECT_FALSE(p.hasSameTargetsAs(ScheduleAudioPlan::empty()));
}

TEST(ScheduleAudioHostLane, SpacingAndBackoff) {
  ScheduleAudioHostLane lane;
  const auto t0 = async::WallTime{} + hours(1000);
  EXPECT_FALSE(lane.waitBeforeStart(t0));
  lane.recordStart(t0);
  // The spacing is 20 s and 5 have passed, so 15 remain.
  EXPECT_EQ(lane.waitBeforeStart(t0 + 5s), async::Duration(15s));
  EXPECT_FALSE(lane.waitBeforeStart(t0 + 20s));
  EXPECT_EQ(lane.recordFailure(t0 + 20s, false), async::Duration(30s));
  EXPECT_EQ(lane.recordFailure(t0 + 20s, false), async::Duration(60s));
  // Two failures at t0+20 s put the end of the backoff at t0+80 s, and 50 s of it remain at t0+30
  // s. The spacing ended at t0+20 s and no longer matters.
  EXPECT_EQ(lane.waitBeforeStart(t0 + 30s), async::Duration(50s));
  EXPECT_EQ(lane.recordFailure(t0 + 20s, true), async::Duration(240s));
  lane.recordSuccess();
  EXPECT_EQ(lane.failures(), 0);
  // The backoff would have lasted until t0+260 s; the success removed it.
  EXPECT_FALSE(lane.waitBeforeStart(t0 + 30s));
}

}  // namespace
}  // namespace yosk::schedule
