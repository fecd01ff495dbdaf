#include <gtest/gtest.h>

#include <map>

#include "features/schedule/domain/schedule_evaluation.h"

namespace yosk::schedule {
namespace {

using namespace std::chrono;

ScheduleEntry slot(int mask, int start, int end, std::string channel, bool shuffle = false, ScheduleSeason season = {}) {
  ScheduleEntry e;
  e.dowMask = mask;
  e.startMinute = start;
  e.endMinute = end;
  e.channelId = std::move(channel);
  e.shuffle = shuffle;
  e.season = season;
  return e;
}

player::PlaybackContext context(const std::string& channel, std::vector<std::string> ids) {
  player::PlaybackContext c;
  c.channelId = channel;
  c.channelName = "Channel " + channel;
  for (auto& id : ids) {
    player::PlayerTrack track;
    track.id = id;
    track.channelId = channel;
    c.tracks.push_back(track);
  }
  return c;
}

ZonedTime at(int y, unsigned m, unsigned d, int hh, int mm) {
  return ZonedTime(date::locate_zone("Europe/Berlin"),
                   date::local_seconds{date::local_days{date::year{y} / m / d} + hours{hh} + minutes{mm}},
                   date::choose::earliest);
}

struct Lookup {
  std::map<std::string, player::PlaybackContext> contexts;
  ScheduleContextLookup fn() const {
    return [this](const std::string& id) -> std::optional<player::PlaybackContext> {
      auto it = contexts.find(id);
      if (it == contexts.end()) return std::nullopt;
      return it->second;
    };
  }
};

// The orders of alpha..foxtrot for an occurrence, from the FNV-1a definition.
std::vector<std::string> slotShuffleIds(const std::string& occurrence) {
  static const std::map<std::string, std::vector<std::string>> orders = {
      {"2025-03-12|127|540|660|a", {"foxtrot", "bravo", "echo", "delta", "alpha", "charlie"}},
      {"2025-03-13|127|540|660|a", {"echo", "foxtrot", "charlie", "delta", "alpha", "bravo"}},
  };
  return orders.at(occurrence);
}

std::vector<std::string> ids(const player::PlaybackContext& c) {
  std::vector<std::string> out;
  for (const auto& t : c.tracks) out.push_back(t.id);
  return out;
}

DeviceSchedule scheduleOf(std::vector<ScheduleEntry> entries, std::vector<ScheduleEntry> seasonal = {}) {
  DeviceSchedule s;
  s.enabled = true;
  s.timezone = "Europe/Berlin";
  s.entries = std::move(entries);
  s.seasonalEntries = std::move(seasonal);
  return s;
}

TEST(ScheduleAudioDemand, RunningOccurrenceFirstThenTomorrowWithinTheHorizon) {
  Lookup lookup{{{"a", context("a", {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"})},
                 {"b", context("b", {"b1"})},
                 {"c", context("c", {"c1"})}}};
  auto daily = slot(127, 540, 660, "a", /*shuffle=*/true);  // 09:00-11:00
  auto evening = slot(4, 1200, 1260, "b");                   // Wednesday 20:00-21:00
  auto unplanned = slot(64, 600, 660, "c");                  // Sunday only: no occurrence in range
  auto noContext = slot(8, 600, 660, "z");
  auto schedule = scheduleOf({daily, evening, unplanned, noContext});

  // 2025-03-12 is a Wednesday.
  auto demand = ScheduleAudioDemandBuilder::build(lookup.fn(), at(2025, 3, 12, 10, 0), schedule);
  ASSERT_EQ(demand.lanes().size(), 4u);
  // Wednesday's running occurrence, in its own order (computed outside this code base).
  EXPECT_EQ(demand.lanes()[0].channelId, "a");
  EXPECT_EQ(ids(demand.lanes()[0]), slotShuffleIds("2025-03-12|127|540|660|a"));
  EXPECT_EQ(demand.lanes()[1].channelId, "b");
  // Thursday's occurrence; Tuesday's has ended and Friday's lies past the horizon.
  EXPECT_EQ(demand.lanes()[2].channelId, "a");
  EXPECT_EQ(ids(demand.lanes()[2]), slotShuffleIds("2025-03-13|127|540|660|a"));
  EXPECT_NE(ids(demand.lanes()[0]), ids(demand.lanes()[2]));
  // The extra lane for a channel without a coming occurrence, in its stored order.
  EXPECT_EQ(demand.lanes()[3].channelId, "c");
  EXPECT_EQ(ids(demand.lanes()[3]), std::vector<std::string>{"c1"});

  schedule.enabled = false;
  EXPECT_TRUE(ScheduleAudioDemandBuilder::build(lookup.fn(), at(2025, 3, 12, 10, 0), schedule).empty());
}

TEST(ScheduleAudioDemand, ShadowedOccurrencesAndOvernightFromYesterday) {
  Lookup lookup{{{"a", context("a", {"a1"})}, {"s", context("s", {"s1"})}, {"n", context("n", {"n1"})}}};
  // A seasonal slot for March hides the default slot on those days; the
  // overnight slot from yesterday evening is still running.
  auto base = slot(127, 540, 660, "a");
  auto night = slot(2, 1320, 600, "n");  // Tuesday 22:00 - Wednesday 10:00
  auto march = slot(127, 540, 660, "s", false, {301, 331});
  auto schedule = scheduleOf({base, night}, {march});
  auto demand = ScheduleAudioDemandBuilder::build(lookup.fn(), at(2025, 3, 12, 8, 0), schedule);
  std::vector<std::string> channels;
  for (const auto& lane : demand.lanes()) channels.push_back(lane.channelId);
  // n (running), s (Wednesday 09:00), s (Thursday 09:00), then the extra lane of a.
  EXPECT_EQ(channels, (std::vector<std::string>{"n", "s", "s", "a"}));
}

}  // namespace
}  // namespace yosk::schedule
