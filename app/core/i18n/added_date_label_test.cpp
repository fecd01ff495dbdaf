/*
 * Checks the labels from both ends: which kind and day count a pair of times yields, and which
 * words each kind becomes in English and Vietnamese. The date cases pass their zone explicitly, so
 * the results do not depend on the zone of the machine, though the time-zone database must be
 * present.
 */
#include "core/i18n/added_date_label.h"

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include "core/i18n/app_localizations.h"

namespace yosk::i18n {
namespace {

using namespace std::chrono_literals;
using namespace date::literals;

const date::time_zone* saigon() { return date::locate_zone("Asia/Ho_Chi_Minh"); }

// Builds the instant at which clocks in the zone show the given day and time. zoned_time throws
// for a local time that a clock change skips or repeats, so cases must avoid those.
TimePoint local(date::local_days day, std::chrono::minutes time, const date::time_zone* zone) {
  return date::zoned_time{zone, date::local_seconds{day} + time}.get_sys_time();
}

TEST(IsNewTrack, SevenDayWindow) {
  const TimePoint now = date::sys_days{2026_y / 3 / 10} + 12h;
  EXPECT_TRUE(isNewTrack(now - (6 * 24h + 23h), now));
  EXPECT_TRUE(isNewTrack(now - (7 * 24h - 1us), now));
  EXPECT_FALSE(isNewTrack(now - 7 * 24h, now));
  EXPECT_TRUE(isNewTrack(now + 1h, now));  // future counts as new
  // The three counted are now, one day ago and one second ahead; eight days and exactly seven days
  // fall outside.
  EXPECT_EQ(countNewTracks({now, now - 8 * 24h, now - 24h, now + 1s, now - 7 * 24h}, now), 3);
}

struct AddedCase {
  const char* name;
  date::local_days addedDay;
  std::chrono::minutes addedTime;
  date::local_days nowDay;
  std::chrono::minutes nowTime;
  AddedDateLabel expected;
};

class FormatAddedDate : public testing::TestWithParam<AddedCase> {};

TEST_P(FormatAddedDate, CountsLocalCalendarDays) {
  const auto& c = GetParam();
  const auto* zone = saigon();
  // The whole label is compared, so a day count or date text left in a kind that should not carry
  // it fails too.
  EXPECT_EQ(formatAddedDate(local(c.addedDay, c.addedTime, zone), local(c.nowDay, c.nowTime, zone),
                            zone),
            c.expected);
}

const date::local_days kToday{2026_y / 3 / 10};

// sixDays23Hours and exactlySevenDays sit on either side of the limit. From 3 March 13:00 to 10
// March 12:00 is 167 hours, still new, yet seven dates apart; starting at 12:00 makes it 168 hours
// and gives the absolute date. The names become part of the test names, so they must be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatAddedDate,
    testing::Values(
        AddedCase{"sameDay", kToday, 1min, kToday, 23h + 59min, {AddedDateKind::today, true, 0, ""}},
        AddedCase{"twentyMinutesAcrossMidnight", kToday - date::days{1}, 23h + 50min, kToday, 10min,
                  {AddedDateKind::yesterday, true, 0, ""}},
        AddedCase{"threeDays", kToday - date::days{3}, 9h, kToday, 8h,
                  {AddedDateKind::daysAgo, true, 3, ""}},
        AddedCase{"sixDays23Hours", kToday - date::days{7}, 13h, kToday, 12h,
                  {AddedDateKind::daysAgo, true, 7, ""}},
        AddedCase{"exactlySevenDays", kToday - date::days{7}, 12h, kToday, 12h,
                  {AddedDateKind::absolute, false, 0, "03/03/2026"}},
        AddedCase{"future", kToday + date::days{2}, 0min, kToday, 0min,
                  {AddedDateKind::today, true, 0, ""}},
        AddedCase{"longAgo", date::local_days{2025_y / 12 / 31}, 23h + 59min, kToday, 0min,
                  {AddedDateKind::absolute, false, 0, "31/12/2025"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormatAddedDate, AbsoluteDateIsLocalNotUtc) {
  // 18:30 UTC on 1 March is already 2 March in Saigon (UTC+7).
  const TimePoint added = date::sys_days{2026_y / 3 / 1} + 18h + 30min;
  // Thirty days on, the track is no longer new, so the label carries a date at all.
  EXPECT_EQ(formatAddedDate(added, added + 30 * 24h, saigon()).absolute, "02/03/2026");
  EXPECT_EQ(formatAddedDate(added, added + 30 * 24h, date::locate_zone("UTC")).absolute,
            "01/03/2026");
}

TEST(AddedDateLabelText, BothLanguages) {
  const auto& en = lookupAppLocalizations({"en"});
  const auto& vi = lookupAppLocalizations({"vi"});
  // formatAddedDate itself turns a difference of 1 into yesterday; the daysAgo case with 1 is
  // built by hand to reach the English singular.
  const struct {
    AddedDateLabel label;
    const char* english;
    const char* vietnamese;
  } cases[] = {
      {{AddedDateKind::today, true, 0, ""}, "Today", "Hôm nay"},
      {{AddedDateKind::yesterday, true, 0, ""}, "Yesterday", "Hôm qua"},
      {{AddedDateKind::daysAgo, true, 1, ""}, "1 day ago", "1 ngày trước"},
      {{AddedDateKind::daysAgo, true, 5, ""}, "5 days ago", "5 ngày trước"},
      {{AddedDateKind::absolute, false, 0, "03/03/2026"}, "03/03/2026", "03/03/2026"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddedDateLabelText::text(c.label, en), c.english);
    EXPECT_EQ(AddedDateLabelText::text(c.label, vi), c.vietnamese);
  }
}

}  // namespace
}  // namespace yosk::i18n
