// The slot form's initial fields, its validity rule, what it submits, the
// season picker's arithmetic and the volume grid.
#include "features/schedule/presentation/schedule_entry_form.h"

#include <gtest/gtest.h>

#include <functional>

namespace yosk::schedule {
namespace {

ScheduleEntry slot(int mask, int start, int end, std::string channel, ScheduleSeason season = {}) {
  ScheduleEntry e;
  e.dowMask = mask;
  e.startMinute = start;
  e.endMinute = end;
  e.channelId = std::move(channel);
  e.season = season;
  return e;
}

// The times are minutes since midnight, so 480 is 08:00 and 1080 is 18:00. The season is preset
// although the slot is not seasonal, so switching the kind already has boundaries to show.
TEST(ScheduleEntryFormTest, ANewSlotOpensEmptyFrom8To18) {
  ScheduleEntryForm form({});
  EXPECT_FALSE(form.editing());
  EXPECT_EQ(form.days(), 0);
  EXPECT_EQ(form.startMinute(), 480);
  EXPECT_EQ(form.endMinute(), 1080);
  EXPECT_EQ(form.channelId(), "");
  EXPECT_FALSE(form.seasonal());
  EXPECT_EQ(form.season(), (ScheduleSeason{101, 131}));
  EXPECT_EQ(form.volume(), std::nullopt);
  EXPECT_FALSE(form.valid());
  form.toggleDay(0);
  EXPECT_FALSE(form.valid());  // still no channel
  form.setChannel("c1", "Lounge");
  EXPECT_TRUE(form.valid());
}

TEST(ScheduleEntryFormTest, PrefilledChannelAndTimesComeFromTheCaller) {
  ScheduleEntryForm form({.initialChannelId = "c9", .initialChannelName = "Jazz", .initialStartMinute = 600,
                          .initialEndMinute = 660});
  EXPECT_EQ(form.channelId(), "c9");
  EXPECT_EQ(form.channelName(), "Jazz");
  EXPECT_EQ(form.startMinute(), 600);
  EXPECT_EQ(form.endMinute(), 660);
}

// Every case starts from the same valid form, with Wednesday, channel c1 and 08:00 to 18:00, and
// applies one change. submit() has to agree with valid() each time, while the overnight flag and
// the season note are reported whether or not the form is valid.
TEST(ScheduleEntryFormTest, ValidityRule) {
  struct Case {
    const char* name;
    std::function<void(ScheduleEntryForm&)> change;
    bool valid;
    bool overnight;
    SeasonNote note;
  };
  // The "no day" case flips bit 2 a second time, which clears the only chosen day. The last case
  // keeps an impossible season on a slot that is not seasonal: the note still appears, but the
  // form stays valid.
  const std::vector<Case> cases = {
      {"a day and a channel", [](auto&) {}, true, false, SeasonNote::none},
      {"no day", [](auto& f) { f.toggleDay(2); }, false, false, SeasonNote::none},
      {"no channel", [](auto& f) { f.setChannel("", ""); }, false, false, SeasonNote::none},
      {"start equals end", [](auto& f) { f.setEnd(8, 0); }, false, false, SeasonNote::none},
      {"one minute is the validator's to refuse", [](auto& f) { f.setEnd(8, 1); }, true, false, SeasonNote::none},
      {"end before start is overnight", [](auto& f) { f.setStart(22, 0), f.setEnd(2, 0); }, true, true,
       SeasonNote::none},
      {"seasonal with 0231", [](auto& f) { f.setSeasonal(true), f.setSeason({201, 231}); }, false, false,
       SeasonNote::notSelectable},
      {"seasonal 0229 start", [](auto& f) { f.setSeasonal(true), f.setSeason({229, 310}); }, false, false,
       SeasonNote::notSelectable},
      {"seasonal over the year end", [](auto& f) { f.setSeasonal(true), f.setSeason({1201, 131}); }, true, false,
       SeasonNote::wrapsYear},
      {"an impossible season on a default slot", [](auto& f) { f.setSeason({201, 231}); }, true, false,
       SeasonNote::notSelectable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh form for each case, so no change leaks into the next one.
    ScheduleEntryForm form({.initialChannelId = "c1"});
    form.toggleDay(2);
    c.change(form);
    EXPECT_EQ(form.valid(), c.valid);
    EXPECT_EQ(form.submit().has_value(), c.valid);
    EXPECT_EQ(form.overnight(), c.overnight);
    EXPECT_EQ(form.seasonNote(), c.note);
  }
}

// The form keeps the season 601 to 831 after the switch, but submit() writes the empty season in
// its place.
TEST(ScheduleEntryFormTest, SwitchingBackToDefaultSubmitsTheEmptySeason) {
  ScheduleEntryForm form({.initialChannelId = "c1", .startSeasonal = true});
  form.toggleDay(6);
  form.setSeason({601, 831});
  form.setSeasonal(false);
  auto entry = form.submit();
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->season.isEmpty());
  // Sunday is bit 6, and 1 << 6 is 64.
  EXPECT_EQ(entry->dowMask, 64);
}

// The mask 3 is Monday and Tuesday.
TEST(ScheduleEntryFormTest, EditingKeepsTheKindAndDropsTheSourceName) {
  auto seasonal = slot(3, 600, 720, "c2", {1201, 131});
  seasonal.sourceScheduleName = "Winter";
  seasonal.volume = 40;
  seasonal.shuffle = true;
  ScheduleEntryForm form({.initial = seasonal, .initialChannelName = "Cosy"});
  EXPECT_TRUE(form.editing());
  EXPECT_TRUE(form.seasonal());
  form.setSeasonal(false);  // no kind toggle while editing
  EXPECT_TRUE(form.seasonal());
  auto entry = form.submit();
  ASSERT_TRUE(entry);
  // This holds although the source name is "Winter" on one side and empty on the other, so
  // equality of entries does not take that name into account.
  EXPECT_EQ(*entry, seasonal);
  EXPECT_EQ(entry->sourceScheduleName, "");
  EXPECT_EQ(form.channelName(), "Cosy");
}

// Each function replaces one part and keeps the other: 215 with day 31 is 2 * 100 + 31 = 231.
// Starting from 0, the part not yet picked stays 0, as in 1200.
TEST(ScheduleEntryFormTest, SeasonPickerSetsDayOrMonthWithoutClamping) {
  EXPECT_EQ(monthDayWithDay(215, 31), 231);
  EXPECT_EQ(monthDayWithMonth(131, 2), 231);
  EXPECT_EQ(monthDayWithMonth(0, 12), 1200);
  EXPECT_EQ(monthDayWithDay(0, 5), 5);
  EXPECT_EQ(monthDayText(1201), "01/12");
  EXPECT_EQ(clockText(1320), "22:00");
  EXPECT_EQ(clockText(0), "00:00");
  // 1440 minutes are 24 hours, which wrap to 00:00.
  EXPECT_EQ(clockText(1440), "00:00");
}

TEST(ScheduleEntryFormTest, VolumeSuggestionAndSliderGrid) {
  // The edge lies at half a step: 0.024 gives 0.48, rounds to 0 and falls back to 70, while 0.025
  // gives 0.5, rounds up to 1 and becomes 5. 1.3 would be 130 and is capped at 100.
  const std::vector<std::pair<double, int>> suggestions = {
      {0.72, 70}, {0.73, 75}, {0.02, 70}, {0.024, 70}, {0.025, 5}, {1.0, 100}, {1.3, 100}, {0.0, 70}};
  for (auto [level, percent] : suggestions) EXPECT_EQ(defaultSlotVolume(level), percent) << level;
  // Here a value that rounds to 0 becomes 1 instead: 2.4 gives 1, 2.5 gives 5, and 7.5 is 1.5
  // steps, which rounds to 10.
  const std::vector<std::pair<double, int>> snaps = {{1, 1}, {2.4, 1}, {2.5, 5}, {7.4, 5}, {7.5, 10}, {99, 100}, {100, 100}};
  for (auto [value, percent] : snaps) EXPECT_EQ(snapSlotVolume(value), percent) << value;
}

}  // namespace
}  // namespace yosk::schedule
