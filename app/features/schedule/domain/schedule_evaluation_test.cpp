/*
 * Checks the evaluation functions against fixed wall-clock cases and against walks through real
 * days with clock changes. Most cases build a slot list, ask desiredAt at a zoned time and compare
 * the channel, key or occurrence id. Cases run in one zone with clock changes and one without, so
 * that a dependence on the zone's offset would show. The walks advance in real minutes, which
 * makes skipped and repeated local hours visible as shorter or longer occupation. The last test
 * covers the hash and the shuffle order built on it.
 */
#include "features/schedule/domain/schedule_evaluation.h"

#include <gtest/gtest.h>

namespace yosk::schedule {
namespace {

using namespace std::chrono;

// Bit values for dowMask, Monday lowest; kDaily is the sum of all seven.
constexpr int kMon = 1, kTue = 2, kWed = 4, kThu = 8, kFri = 16, kSat = 32, kSun = 64, kDaily = 127;

ScheduleEntry slot(int mask, int start, int end, std::string channel, ScheduleSeason season = {}) {
  ScheduleEntry e;
  e.dowMask = mask;
  e.startMinute = start;
  e.endMinute = end;
  e.channelId = std::move(channel);
  e.season = season;
  return e;
}

// The wall-clock time is read in the named zone; of a repeated local time the earlier instant is
// taken, and a skipped one does not throw.
ZonedTime at(const std::string& zone, int y, unsigned m, unsigned d, int hh, int mm) {
  const auto local = date::local_days{date::year{y} / m / d} + hours{hh} + minutes{mm};
  return ZonedTime(date::locate_zone(zone), date::floor<seconds>(local), date::choose::earliest);
}

const char* const kZones[] = {"Asia/Ho_Chi_Minh", "Europe/Berlin"};

// The same wall-clock cases hold in every zone.
TEST(DesiredAt, WallClockCasesInEveryZone) {
  // 2025-03-10 is a Monday.
  const std::vector<ScheduleEntry> slots = {
      slot(kMon, 1320, 120, "night"),                 // Monday 22:00-02:00
      slot(kSun, 1380, 180, "sunday-late"),           // Sunday 23:00-03:00
      slot(kMon | kTue | kWed | kThu | kFri, 480, 720, "morning"),
      slot(kMon, 720, 780, "lunch"),                  // touches morning
      slot(kTue | kWed, 600, 660, "shadowed"),        // bypassed validation: earlier slot wins
      slot(kWed, 480, 720, "", {1201, 131}),          // seasonal, no channel
      slot(kThu, 540, 600, "spring", {301, 331}),     // seasonal beats "morning"
  };
  // The table probes both edges of a slot. Minute 02:00 is already the gap because the end is
  // exclusive, and 12:00 belongs to lunch and not to morning for the same reason. On the 12th the
  // channel-less Wednesday slot is out of season, so morning shows through.
  struct Case {
    int d, hh, mm;
    std::string channel;  // "-" for the gap
    std::string date;
  } cases[] = {
      {10, 23, 30, "night", "2025-03-10"},   {11, 1, 0, "night", "2025-03-10"},  {11, 2, 0, "-", ""},
      {10, 2, 59, "sunday-late", "2025-03-09"}, {10, 3, 0, "-", ""},             {10, 8, 0, "morning", "2025-03-10"},
      {10, 11, 59, "morning", "2025-03-10"}, {10, 12, 0, "lunch", "2025-03-10"}, {10, 13, 0, "-", ""},
      {11, 10, 30, "morning", "2025-03-11"}, {12, 9, 0, "morning", "2025-03-12"}, {13, 9, 30, "spring", "2025-03-13"},
      {13, 10, 0, "morning", "2025-03-13"},  {16, 23, 59, "sunday-late", "2025-03-16"},
  };
  for (const char* zone : kZones) {
    for (const auto& c : cases) {
      auto o = desiredAt(slots, at(zone, 2025, 3, c.d, c.hh, c.mm));
      const std::string where = std::string(zone) + " " + std::to_string(c.d) + " " + std::to_string(c.hh) + ":" +
                                std::to_string(c.mm);
      if (c.channel == "-") {
        // Compares every field, so a gap must also have an empty key and an empty date.
        EXPECT_EQ(o, ScheduleOccupancy::gap()) << where;
        continue;
      }
      EXPECT_EQ(o.channelId, c.channel) << where;
      ASSERT_TRUE(o.entry) << where;
      // Rebuilding the key from the returned slot proves that key and slot belong together and
      // that the key is not from another entry.
      EXPECT_EQ(o.entryKey, entryKey(*o.entry)) << where;
      EXPECT_EQ(o.occurrenceDate, c.date) << where;
    }
  }
  // A seasonal slot without a channel occupies its time; in December it wins Wednesday.
  auto winter = desiredAt(slots, at("Europe/Berlin", 2025, 12, 3, 9, 0));
  // The two bars in a row mark the missing channel. Key and slot are present all the same, so code
  // that asks whether the time is occupied must use isGap and not test the channel for emptiness.
  EXPECT_EQ(winter.entryKey, "4|480|720||s1201-0131");
  EXPECT_EQ(winter.channelId, "");
  EXPECT_FALSE(winter.isGap());
}

TEST(DesiredAt, OvernightOccurrenceKeepsItsEveningId) {
  const std::vector<ScheduleEntry> slots = {slot(kMon, 1320, 120, "c1")};
  auto evening = desiredAt(slots, at("Europe/Berlin", 2025, 3, 10, 23, 30));
  auto morning = desiredAt(slots, at("Europe/Berlin", 2025, 3, 11, 1, 0));
  EXPECT_EQ(slotOccurrenceId(evening.entryKey, evening.occurrenceDate), "2025-03-10|1|1320|120|c1");
  // The clock has passed midnight, but the id still carries Monday's date, so both halves of the
  // night count as one occurrence.
  EXPECT_EQ(slotOccurrenceId(morning.entryKey, morning.occurrenceDate), "2025-03-10|1|1320|120|c1");
  // The clock alone decides: at 15:00 the overnight slot names yesterday.
  EXPECT_EQ(slotOccurrenceDate(slots[0], at("Europe/Berlin", 2025, 3, 11, 15, 0)), "2025-03-10");
  // 23:00 is minute 1380, past the start at 1320, so the date is the current day again.
  EXPECT_EQ(slotOccurrenceDate(slots[0], at("Europe/Berlin", 2025, 3, 11, 23, 0)), "2025-03-11");
  // Minute 0 is before the start at 60 too, but a slot that ends on its own day is never moved
  // back to yesterday.
  EXPECT_EQ(slotOccurrenceDate(slot(kDaily, 60, 120, "x"), at("UTC", 2025, 1, 1, 0, 0)), "2025-01-01");
}

// The season is judged by the day a slot starts. At 01:00 on 1 January the running slot began on
// 1231, which is inside 1201-1231 but outside 101-131. At 01:00 on 1 March 2027 it began on 228,
// which a season of 229 alone does not hold.
TEST(DesiredAt, SeasonsAcrossTheYearEndAndLeapDay) {
  struct Case {
    const char* name;
    ScheduleEntry entry;
    int y;
    unsigned m, d;
    int hh, mm;
    bool occupied;
  } cases[] = {
      // Tested on the start day: runs past midnight into 1 January (2026-01-01 is a Thursday).
      {"ends 1231, after midnight", slot(kDaily, 1320, 120, "x", {1201, 1231}), 2026, 1, 1, 1, 0, true},
      {"starts 0101, early 1 January", slot(kDaily, 1320, 120, "x", {101, 131}), 2026, 1, 1, 1, 0, false},
      {"starts 0101, 1 January evening", slot(kDaily, 1320, 120, "x", {101, 131}), 2026, 1, 1, 22, 0, true},
      {"wrapping season, 31 December", slot(kDaily, 600, 700, "x", {1201, 131}), 2025, 12, 31, 10, 0, true},
      {"wrapping season, 1 February", slot(kDaily, 600, 700, "x", {1201, 131}), 2026, 2, 1, 10, 0, false},
      {"0201-0228 on 29 February", slot(kDaily, 600, 700, "x", {201, 228}), 2028, 2, 29, 10, 0, false},
      {"0201-0228 overnight into 29 February", slot(kDaily, 1320, 120, "x", {201, 228}), 2028, 2, 29, 1, 0, true},
      {"0201-0301 on 29 February", slot(kDaily, 600, 700, "x", {201, 301}), 2028, 2, 29, 10, 0, true},
      {"0229 start on 1 March of a common year", slot(kDaily, 1320, 120, "x", {229, 229}), 2027, 3, 1, 1, 0, false},
  };
  for (const char* zone : kZones) {
    for (const auto& c : cases) {
      // With a single slot in the list nothing else can fill the time, so occupied or not shows
      // the season decision directly.
      auto o = desiredAt({c.entry}, at(zone, c.y, c.m, c.d, c.hh, c.mm));
      EXPECT_EQ(!o.isGap(), c.occupied) << zone << ": " << c.name;
    }
  }
}

TEST(DesiredAt, SeasonalBeatsDefaultAndEarlierWins) {
  auto base = slot(kDaily, 480, 720, "default");
  auto second = slot(kDaily, 480, 720, "second");
  auto seasonal = slot(kDaily, 600, 660, "seasonal", {101, 1231});
  const auto t = at("Asia/Ho_Chi_Minh", 2025, 6, 2, 10, 15);
  // 10:15 is minute 615, inside the seasonal slot's 600-660. That slot comes last in the list and
  // still wins, which shows that its kind outranks position.
  EXPECT_EQ(desiredAt({base, second, seasonal}, t).channelId, "seasonal");
  EXPECT_EQ(desiredAt({second, base}, t).channelId, "second");
  // At 09:00 the seasonal slot has not begun, so the first default slot takes over; being in
  // season is not enough to hide it.
  EXPECT_EQ(desiredAt({base, second, seasonal}, at("Asia/Ho_Chi_Minh", 2025, 6, 2, 9, 0)).channelId, "default");
}

// Walks every minute of a real day in the zone: what is occupied, and by
// which occurrence, at each instant.
std::vector<std::pair<date::sys_seconds, std::string>> walk(const std::string& zone,
                                                            const std::vector<ScheduleEntry>& slots,
                                                            date::sys_seconds from, date::sys_seconds to) {
  std::vector<std::pair<date::sys_seconds, std::string>> out;
  // Steps through absolute time, so a skipped local hour yields no entries and a repeated one
  // yields two for each wall-clock minute. The end instant itself is not visited.
  for (auto t = from; t < to; t += minutes{1}) {
    auto o = desiredAt(slots, ZonedTime(date::locate_zone(zone), t));
    // A gap is recorded as an empty id, which no occurrence can have because its id starts with a
    // date.
    out.emplace_back(t, o.isGap() ? "" : slotOccurrenceId(o.entryKey, o.occurrenceDate));
  }
  return out;
}

TEST(DesiredAt, SpringForwardInBothZones) {
  // Europe/Berlin skips 02:00-03:00 on 2025-03-30 (a Sunday); Ho Chi Minh City does not.
  const auto inside = slot(kSun, 135, 165, "inside");   // 02:15-02:45
  const auto across = slot(kSun, 150, 210, "across");   // 02:30-03:30
  // In Berlin the clock goes from 01:59 straight to 03:00. The slot 02:15-02:45 is never seen, and
  // 02:30-03:30 keeps only 03:00 to 03:29, which makes 30 minutes and a first minute of 03:00.
  struct Case {
    const char* zone;
    int insideMinutes;
    int acrossMinutes;
    const char* acrossFirstLocal;
  } cases[] = {{"Europe/Berlin", 0, 30, "03:00"}, {"Asia/Ho_Chi_Minh", 30, 60, "02:30"}};
  for (const auto& c : cases) {
    const auto* zone = date::locate_zone(c.zone);
    const auto from = zone->to_sys(date::local_days{date::year{2025} / 3 / 30}, date::choose::earliest);
    const auto minutesOf = [&](const ScheduleEntry& e) {
      int n = 0;
      std::string first;
      // The Berlin day has 23 hours, so 24 real hours reach into Monday; both slots run on Sunday
      // only, so the extra hour adds nothing.
      for (const auto& [t, id] : walk(c.zone, {e}, from, from + hours{24})) {
        if (id.empty()) continue;
        // Counts the minute and keeps the wall-clock time of the first one only.
        if (n++ == 0) first = date::format("%H:%M", ZonedTime(zone, t));
        EXPECT_EQ(id, "2025-03-30|" + entryKey(e)) << c.zone;
      }
      return std::make_pair(n, first);
    };
    EXPECT_EQ(minutesOf(inside).first, c.insideMinutes) << c.zone;
    auto [acrossMinutes, first] = minutesOf(across);
    EXPECT_EQ(acrossMinutes, c.acrossMinutes) << c.zone;
    EXPECT_EQ(first, c.acrossFirstLocal) << c.zone;
  }
}

TEST(DesiredAt, OvernightAcrossFallBackInBothZones) {
  // Europe/Berlin repeats 02:00-03:00 on 2025-10-26 (a Sunday).
  const auto night = slot(kSat, 1320, 360, "night");  // Saturday 22:00-06:00
  // The slot spans eight hours on the clock. Berlin passes 02:00-03:00 twice, and both passes
  // match, so it is occupied for nine real hours, 540 minutes, against 480 in the other zone.
  struct Case {
    const char* zone;
    int minutes;
  } cases[] = {{"Europe/Berlin", 9 * 60}, {"Asia/Ho_Chi_Minh", 8 * 60}};
  for (const auto& c : cases) {
    const auto* zone = date::locate_zone(c.zone);
    // Starting at noon on Saturday puts the whole night inside one walk of 24 hours.
    const auto from = zone->to_sys(date::local_days{date::year{2025} / 10 / 25} + hours{12}, date::choose::earliest);
    int occupied = 0;
    std::string last;
    for (const auto& [t, id] : walk(c.zone, {night}, from, from + hours{24})) {
      if (id.empty()) continue;
      ++occupied;
      // The date stays that of Saturday evening through midnight and the repeated hour, so the
      // clock change does not split the night into two occurrences.
      EXPECT_EQ(id, "2025-10-25|32|1320|360|night") << c.zone;
      // Overwritten on each occupied minute, so it ends as the last one: 05:59, since the end at
      // 06:00 is exclusive.
      last = date::format("%H:%M", ZonedTime(zone, t));
    }
    EXPECT_EQ(occupied, c.minutes) << c.zone;
    EXPECT_EQ(last, "05:59") << c.zone;
  }
}

TEST(SlotShuffleOrder, RanksByFnv1a) {
  // Standard FNV-1a 32-bit vectors.
  EXPECT_EQ(fnv1a32(""), 0x811c9dc5u);
  EXPECT_EQ(fnv1a32("a"), 0xe40c292cu);
  EXPECT_EQ(fnv1a32("foobar"), 0xbf9cf968u);

  auto tracks = [](std::vector<std::string> ids) {
    std::vector<player::PlayerTrack> list;
    for (auto& id : ids) {
      player::PlayerTrack track;
      track.id = id;
      track.title = "T " + id;
      list.push_back(track);
    }
    return list;
  };
  auto ids = [](const std::vector<player::PlayerTrack>& list) {
    std::vector<std::string> out;
    for (const auto& t : list) out.push_back(t.id);
    return out;
  };
  // The ids are in ascending order, so a function that merely sorted by id or returned its input
  // would fail both cases.
  const auto input = tracks({"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"});
  // Expected orders computed outside this code base from the FNV-1a definition.
  struct Case {
    std::string occurrence;
    std::vector<std::string> order;
  } cases[] = {
      {"2025-03-14|31|480|720|c1", {"delta", "alpha", "echo", "foxtrot", "bravo", "charlie"}},
      {"2025-03-15|31|480|720|c1", {"charlie", "bravo", "alpha", "delta", "echo", "foxtrot"}},
  };
  // The two occurrences differ only in their date, which is enough to give the same tracks another
  // order the next day.
  for (const auto& c : cases) EXPECT_EQ(ids(slotShuffleOrder(input, c.occurrence)), c.order) << c.occurrence;
  // "t720979" and "t1266850" hash alike for this occurrence: the id order decides.
  EXPECT_EQ(fnv1a32("2025-03-14|31|480|720|c1|t720979"), fnv1a32("2025-03-14|31|480|720|c1|t1266850"));
  // The input is deliberately in the opposite order: a stable sort on the hash alone would leave
  // t720979 first. The ids differ at their second character, where 1 sorts before 7.
  EXPECT_EQ(ids(slotShuffleOrder(tracks({"t720979", "t1266850"}), "2025-03-14|31|480|720|c1")),
            (std::vector<std::string>{"t1266850", "t720979"}));
  EXPECT_TRUE(slotShuffleOrder({}, "x").empty());
}

}  // namespace
}  // namespace yosk::schedule
