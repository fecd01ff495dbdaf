/*
 * Pins down the text key of a slot, the date rules of a season, the stored JSON document and the
 * mapping to and from the service's messages. Slots come from one small helper or from hand-filled
 * messages, and no state passes between tests. The document tests go from value to text and back,
 * then feed decode with single deviations from a valid document. Together they separate faults
 * that reject a whole document from bad options that merely fall back to their defaults.
 */
#include "features/schedule/domain/device_schedule.h"

#include <gtest/gtest.h>

namespace yosk::schedule {
namespace {

// Leaves name, volume and shuffle at their defaults. Without a season argument the slot gets the
// empty season and so counts as a default slot.
ScheduleEntry slot(int mask, int start, int end, std::string channel, ScheduleSeason season = {}) {
  ScheduleEntry e;
  e.dowMask = mask;
  e.startMinute = start;
  e.endMinute = end;
  e.channelId = std::move(channel);
  e.season = season;
  return e;
}

TEST(EntryKey, DefaultAndSeasonalSlots) {
  struct Case {
    ScheduleEntry entry;
    std::string key;
  } cases[] = {
      {slot(31, 480, 720, "c1"), "31|480|720|c1"},
      {slot(31, 480, 720, "c1", {1201, 131}), "31|480|720|c1|s1201-0131"},
      {slot(127, 1320, 120, "", {105, 309}), "127|1320|120||s0105-0309"},
  };
  // In the third case the empty channel leaves two bars side by side, and 105 and 309 gain a
  // leading zero to fill four digits.
  for (const auto& c : cases) EXPECT_EQ(entryKey(c.entry), c.key);
  // Name, volume and shuffle are no part of the key.
  auto other = slot(31, 480, 720, "c1");
  // Volume and shuffle do count in operator==, so two slots can share a key and still be unequal.
  other.sourceScheduleName = "Lunch";
  other.volume = 40;
  other.shuffle = true;
  EXPECT_EQ(entryKey(other), "31|480|720|c1");
}

TEST(ScheduleSeason, ContainsWellFormedAndSelectable) {
  // The start lies above the end, so the range wraps: 1231 is past the start, 101 is before the
  // end, and 201 is neither.
  const ScheduleSeason winter{1201, 131};
  EXPECT_TRUE(winter.contains(12, 31));
  EXPECT_TRUE(winter.contains(1, 1));
  EXPECT_FALSE(winter.contains(2, 1));
  // An empty season answers true here, so contains alone cannot tell a default slot from a
  // seasonal one in its season; isEmpty has to be asked as well.
  EXPECT_TRUE(ScheduleSeason::empty().contains(7, 14));
  const ScheduleSeason oneDay{301, 301};
  EXPECT_TRUE(oneDay.contains(3, 1));
  EXPECT_FALSE(oneDay.contains(3, 2));
  EXPECT_FALSE(oneDay.contains(2, 28));

  // Well-formed is a plain range test on both ends: 230 passes although no such date exists, while
  // 1301, 0 and 100 fall outside 101..1231. Selectable also needs real dates, and both ends must
  // pass: 201-230 fails through its end alone, 229-301 through its start.
  struct Case {
    ScheduleSeason season;
    bool wellFormed;
    bool selectable;
  } cases[] = {
      {{101, 1231}, true, true},   {{131, 1231}, true, true},   {{229, 301}, true, false},
      {{201, 230}, true, false},   {{1301, 101}, false, false}, {{0, 101}, false, false},
      {{100, 200}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.season.isWellFormed(), c.wellFormed) << c.season.seasonStartMd << "-" << c.season.seasonEndMd;
    EXPECT_EQ(c.season.hasSelectableBoundaries(), c.selectable) << c.season.seasonStartMd;
  }
}

TEST(DeviceScheduleDocument, RoundTripsWithKeyOrder) {
  DeviceSchedule schedule;
  schedule.enabled = true;
  schedule.version = 9;
  schedule.timezone = "Europe/Berlin";
  auto lunch = slot(31, 480, 720, "c1");
  lunch.sourceScheduleName = "Lunch";
  lunch.volume = 30;
  lunch.shuffle = true;
  schedule.entries = {lunch, slot(64, 1320, 120, "c2")};
  schedule.seasonalEntries = {slot(127, 600, 660, "c3", {1201, 131})};

  // Comparing the dumped text also fixes the key order, which ordered_json keeps as inserted. The
  // second slot has no name, no volume and no shuffle, so those three keys are absent rather than
  // written as empty values.
  EXPECT_EQ(schedule.toJson().dump(),
            R"({"schemaVersion":1,"enabled":true,"version":9,"timezone":"Europe/Berlin","entries":[)"
            R"({"dowMask":31,"startMinute":480,"endMinute":720,"channelId":"c1","sourceScheduleName":"Lunch",)"
            R"("volume":30,"shuffle":true},{"dowMask":64,"startMinute":1320,"endMinute":120,"channelId":"c2"}],)"
            R"("seasonalEntries":[{"dowMask":127,"startMinute":600,"endMinute":660,"channelId":"c3",)"
            R"("seasonStartMd":1201,"seasonEndMd":131}]})");
  // Parsing into plain json sorts the keys, so decode has to work by name and not by position.
  auto back = DeviceSchedule::decode(nlohmann::json::parse(schedule.toJson().dump()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->entries, schedule.entries);
  // Slot equality ignores the name, so the comparison above would pass even if the name were lost.
  EXPECT_EQ(back->entries[0].sourceScheduleName, "Lunch");
  EXPECT_EQ(back->seasonalEntries, schedule.seasonalEntries);
  EXPECT_EQ(back->version, 9);

  // An empty seasonal list is left out of the document altogether, which means decode must accept
  // a document without that key.
  schedule.seasonalEntries.clear();
  EXPECT_FALSE(schedule.toJson().contains("seasonalEntries"));
}

TEST(DeviceScheduleDocument, StrictDecoding) {
  // Holds the fields most cases share. The case without a timezone spells out its own, since the
  // field cannot be removed from this text.
  const std::string base = R"("enabled":true,"version":3,"timezone":"UTC")";
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {R"({"schemaVersion":1,)" + base + R"(,"entries":[]})", true},
      {R"({"schemaVersion":1,)" + base + R"(,"entries":[],"seasonalEntries":null})", true},
      {R"({"schemaVersion":2,)" + base + R"(,"entries":[]})", false},
      {R"({"schemaVersion":1,"enabled":true,"version":3,"entries":[]})", false},
      {R"({"schemaVersion":1,)" + base + R"(,"entries":{}})", false},
      {R"({"schemaVersion":1,)" + base + R"(,"entries":[],"seasonalEntries":{}})", false},
      // A default slot carrying a season.
      {R"({"schemaVersion":1,)" + base +
           R"(,"entries":[{"dowMask":1,"startMinute":0,"endMinute":60,"channelId":"a","seasonStartMd":101,"seasonEndMd":131}]})",
       false},
      // A seasonal slot with a start of 0.
      {R"({"schemaVersion":1,)" + base +
           R"(,"entries":[],"seasonalEntries":[{"dowMask":1,"startMinute":0,"endMinute":60,"channelId":"a","seasonStartMd":0,"seasonEndMd":131}]})",
       false},
      // One season key alone.
      {R"({"schemaVersion":1,)" + base +
           R"(,"entries":[],"seasonalEntries":[{"dowMask":1,"startMinute":0,"endMinute":60,"channelId":"a","seasonStartMd":101}]})",
       false},
      {R"({"schemaVersion":1,)" + base + R"(,"entries":[{"dowMask":"1","startMinute":0,"endMinute":60,"channelId":"a"}]})",
       false},
      // Ranges are not tested when decoding.
      {R"({"schemaVersion":1,)" + base + R"(,"entries":[{"dowMask":500,"startMinute":-4,"endMinute":9999,"channelId":"a"}]})",
       true},
  };
  // Parsing happens before decode: malformed text would throw here and not come back as none. The
  // cases therefore cover only valid JSON of the wrong shape or content.
  for (const auto& c : cases) EXPECT_EQ(DeviceSchedule::decode(nlohmann::json::parse(c.text)).has_value(), c.accepted) << c.text;
}

// A bad option costs only that option: the slot still decodes, with no volume, no shuffle or an
// empty name. Volume 0 and 101 both become none, while 100 is kept.
TEST(DeviceScheduleDocument, LenientSlotOptions) {
  struct Case {
    std::string extra;
    std::optional<int> volume;
    bool shuffle;
    std::string name;
  } cases[] = {
      {R"(,"volume":0)", std::nullopt, false, ""},
      {R"(,"volume":"50")", std::nullopt, false, ""},
      {R"(,"volume":101)", std::nullopt, false, ""},
      {R"(,"volume":100,"shuffle":true)", 100, true, ""},
      {R"(,"shuffle":1,"sourceScheduleName":5)", std::nullopt, false, ""},
      {R"(,"sourceScheduleName":"Brunch")", std::nullopt, false, "Brunch"},
  };
  // Each extra text starts with a comma because it is spliced in just before the closing brace.
  for (const auto& c : cases) {
    auto entry = ScheduleEntry::decode(
        nlohmann::json::parse(R"({"dowMask":1,"startMinute":0,"endMinute":60,"channelId":"a")" + c.extra + "}"));
    ASSERT_TRUE(entry) << c.extra;
    EXPECT_EQ(entry->volume, c.volume) << c.extra;
    EXPECT_EQ(entry->shuffle, c.shuffle) << c.extra;
    EXPECT_EQ(entry->sourceScheduleName, c.name) << c.extra;
  }
}

TEST(DeviceScheduleProto, FiltersSlotsAndMapsOptions) {
  music::v1::Schedule message;
  message.set_enabled(true);
  message.set_version(7);
  message.set_timezone("Asia/Ho_Chi_Minh");
  auto* plain = message.add_entries();
  plain->set_dow_mask(31);
  plain->set_start_minute(480);
  plain->set_end_minute(720);
  plain->set_channel_id("c1");
  // An explicit 0 in the message has to arrive as no volume, just as it does in the JSON document.
  plain->set_volume(0);
  auto* misplaced = message.add_entries();
  *misplaced = *plain;
  // Taking the mutable season creates the submessage, which turns this copy of a valid default
  // slot into one that carries a season and must be dropped.
  misplaced->mutable_season()->set_start_md(101);
  misplaced->mutable_season()->set_end_md(131);
  auto* seasonal = message.add_seasonal_entries();
  *seasonal = *misplaced;
  seasonal->set_volume(55);
  seasonal->set_shuffle(true);
  auto* badSeason = message.add_seasonal_entries();
  *badSeason = *misplaced;
  // Only the start is spoiled: 1301 is above 1231, so the season is not well-formed although its
  // end, 131, is fine.
  badSeason->mutable_season()->set_start_md(1301);

  auto schedule = DeviceSchedule::fromProto(message);
  ASSERT_EQ(schedule.entries.size(), 1u);
  EXPECT_FALSE(schedule.entries[0].volume);
  ASSERT_EQ(schedule.seasonalEntries.size(), 1u);
  EXPECT_EQ(schedule.seasonalEntries[0].volume, 55);
  EXPECT_TRUE(schedule.seasonalEntries[0].shuffle);
  // Four slots went in; one default and one seasonal slot remain.
  EXPECT_EQ(schedule.allEntries().size(), 2u);
  EXPECT_EQ(schedule.timezone, "Asia/Ho_Chi_Minh");

  auto out = schedule.seasonalEntries[0].toProto();
  // toProto leaves the season out even for a seasonal slot. A caller that needs the season on the
  // message has to use toSeasonalProto.
  EXPECT_FALSE(out.has_season());
  EXPECT_EQ(out.volume(), 55);
  auto outSeasonal = schedule.seasonalEntries[0].toSeasonalProto();
  EXPECT_EQ(outSeasonal.season().start_md(), 101);
  EXPECT_EQ(outSeasonal.season().end_md(), 131);
  EXPECT_TRUE(outSeasonal.source_schedule_name().empty());
}

}  // namespace
}  // namespace yosk::schedule
