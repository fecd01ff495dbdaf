/*
 * Checks the rules through validateSchedule and the season arithmetic through daySpan and
 * daySpansIntersect directly. The first test runs a table of drafts, where many rows pair the last
 * accepted value with the first refused one, such as 5 and 4 minutes or 64 and 65 slots. The
 * second compares spans with day numbers worked out by hand.
 */
#include "features/schedule/domain/schedule_validation.h"

#include <gtest/gtest.h>

namespace yosk::schedule {
namespace {

using Code = ScheduleValidationErrorCode;

// The list a slot is passed in decides how it is judged: validateSchedule reads the season only
// for slots in the seasonal list.
ScheduleEntry slot(int mask, int start, int end, ScheduleSeason season = {}, std::optional<int> volume = {}) {
  ScheduleEntry e;
  e.dowMask = mask;
  e.startMinute = start;
  e.endMinute = end;
  e.channelId = "c";
  e.season = season;
  e.volume = volume;
  return e;
}

// One slot per weekday-hour, never overlapping.
std::vector<ScheduleEntry> disjoint(int count) {
  std::vector<ScheduleEntry> list;
  // The weekday changes fastest and the hour every seven slots: i = 64 gives weekday 1 from 540 to
  // 570. A count above 168 would push the start past minute 1439.
  for (int i = 0; i < count; ++i) list.push_back(slot(1 << (i % 7), (i / 7) * 60, (i / 7) * 60 + 30));
  return list;
}

// Bit 0 is Monday and bit 6 Sunday, so the Sunday overnight rows exercise the wrap from weekday 6
// to weekday 0.
constexpr int kMon = 1, kTue = 2, kSun = 64;

TEST(ScheduleValidation, ErrorCodesAsTable) {
  struct Case {
    const char* name;
    std::vector<ScheduleEntry> entries;
    std::vector<ScheduleEntry> seasonal;
    std::optional<ScheduleValidationError> expected;
  };
  const ScheduleSeason jan{101, 131}, feb{201, 228};
  std::vector<ScheduleEntry> sixteenSeasons;
  // Each season is a single day, 101 to 116, so no two spans meet and only the number of seasons
  // can fail.
  for (int i = 0; i < 16; ++i) sixteenSeasons.push_back(slot(kMon, i * 60, i * 60 + 30, {101 + i, 101 + i}));
  std::vector<ScheduleEntry> fifteenSeasons(sixteenSeasons.begin(), sixteenSeasons.begin() + 15);
  std::vector<ScheduleEntry> fiveSeasonal;
  // One shared season keeps the season count at 1, and separate hours avoid seasonalOverlap, so 60
  // + 5 breaks nothing but the limit on the total.
  for (int i = 0; i < 5; ++i) fiveSeasonal.push_back(slot(kMon, i * 60, i * 60 + 30, jan));

  // In the overnight season rows, the January slot's last morning is 1 February, so the spans {0,
  // 32} and {31, 28} meet. Its tail is Tuesday 0 to 60, which hits a Tuesday slot at 0 to 30 but
  // not one at 90 to 120. The wrapping seasons are {335, 46} and {9, 11}: day 9 lies 40 days after
  // day 335, inside the first span.
  const Case cases[] = {
      {"64 slots pass", disjoint(64), {}, std::nullopt},
      {"65 slots", disjoint(65), {}, ScheduleValidationError{Code::tooManyEntries, {}}},
      {"mask 0", {slot(kMon, 0, 60), slot(0, 100, 200)}, {}, ScheduleValidationError{Code::invalidEntry, 1}},
      {"mask 128", {slot(128, 0, 60)}, {}, ScheduleValidationError{Code::invalidEntry, 0}},
      {"start 1440", {slot(kMon, 1440, 60)}, {}, ScheduleValidationError{Code::invalidEntry, 0}},
      {"end -1", {slot(kMon, 0, -1)}, {}, ScheduleValidationError{Code::invalidEntry, 0}},
      {"start = end", {slot(kMon, 60, 60)}, {}, ScheduleValidationError{Code::invalidEntry, 0}},
      {"5 minutes pass", {slot(kMon, 60, 65)}, {}, std::nullopt},
      {"4 minutes", {slot(kMon, 60, 64)}, {}, ScheduleValidationError{Code::invalidEntry, 0}},
      {"23:58-00:03 passes", {slot(kMon, 1438, 3)}, {}, std::nullopt},
      {"23:58-00:02", {slot(kMon, 1438, 2)}, {}, ScheduleValidationError{Code::invalidEntry, 0}},
      {"volume 0 first", {slot(kMon, 0, 60), slot(kMon, 0, 4, {}, 0)}, {}, ScheduleValidationError{Code::invalidEntry, 1}},
      {"seasonal volume", {}, {slot(kMon, 0, 60, jan, 101)}, ScheduleValidationError{Code::invalidEntry, 0}},
      {"touching slots", {slot(kMon, 480, 600), slot(kMon, 600, 720)}, {}, std::nullopt},
      {"same hour other day", {slot(kMon, 480, 600), slot(kTue, 480, 600)}, {}, std::nullopt},
      {"overlap", {slot(kMon, 480, 600), slot(kMon | kTue, 599, 720)}, {}, ScheduleValidationError{Code::overlap, {}}},
      {"Sunday overnight into Monday", {slot(kSun, 1320, 120), slot(kMon, 60, 180)}, {}, ScheduleValidationError{Code::overlap, {}}},
      {"overnight ends as next starts", {slot(kSun, 1320, 120), slot(kMon, 120, 180)}, {}, std::nullopt},
      {"season 0229", {}, {slot(kMon, 0, 60, {229, 301})}, ScheduleValidationError{Code::invalidSeason, 0}},
      {"season 0230", {}, {slot(kMon, 0, 60, jan), slot(kTue, 0, 60, {201, 230})}, ScheduleValidationError{Code::invalidSeason, 1}},
      {"seasonal bad time", {}, {slot(kMon, 0, 3, jan)}, ScheduleValidationError{Code::invalidEntry, 0}},
      {"seasonal over default", {slot(kMon, 0, 60)}, {slot(kMon, 0, 60, jan)}, std::nullopt},
      {"seasons apart", {}, {slot(kMon, 0, 60, jan), slot(kMon, 0, 60, feb)}, std::nullopt},
      {"overnight season meets next", {}, {slot(kMon, 1380, 60, jan), slot(kTue, 0, 30, feb)},
       ScheduleValidationError{Code::seasonalOverlap, {}}},
      {"overnight season, times apart", {}, {slot(kMon, 1380, 60, jan), slot(kTue, 90, 120, feb)}, std::nullopt},
      {"wrapping seasons", {}, {slot(kMon, 0, 60, {1201, 115}), slot(kMon, 30, 90, {110, 120})},
       ScheduleValidationError{Code::seasonalOverlap, {}}},
      {"15 seasons pass", {}, fifteenSeasons, std::nullopt},
      {"16 seasons", {}, sixteenSeasons, ScheduleValidationError{Code::tooManySeasons, {}}},
      {"60 + 5", disjoint(60), fiveSeasonal, ScheduleValidationError{Code::tooManyEntriesWithSeasonal, {}}},
      {"59 + 5", disjoint(59), fiveSeasonal, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(validateSchedule(c.entries, c.seasonal), c.expected) << c.name;
}

// Calls daySpan without the boundary check, so 229 can appear here although the table above
// expects invalidSeason for a season starting on it. The overnight case of 201 to 228 has 28 days
// plus 29 February and 1 March, hence 30.
TEST(ScheduleValidation, DaySpans) {
  struct Case {
    ScheduleSeason season;
    bool overnight;
    DaySpan span;
  } cases[] = {
      {{101, 131}, false, {0, 31}},   {{101, 131}, true, {0, 32}},    {{201, 228}, true, {31, 30}},
      {{229, 229}, false, {59, 1}},   {{1201, 131}, false, {335, 62}}, {{101, 1231}, true, {0, 366}},
      {{301, 301}, false, {60, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(daySpan(c.season, c.overnight), c.span) << c.season.seasonStartMd;
  EXPECT_TRUE(daySpansIntersect({335, 62}, {0, 1}));
  // January and February only touch. The extra morning in the next line makes both hold day 31,
  // which is 1 February.
  EXPECT_FALSE(daySpansIntersect({0, 31}, {31, 28}));
  EXPECT_TRUE(daySpansIntersect({0, 32}, {31, 28}));
}

}  // namespace
}  // namespace yosk::schedule
