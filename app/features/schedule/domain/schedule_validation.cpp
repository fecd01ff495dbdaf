/*
 * Decides whether a draft of default and seasonal slots may be saved, and reports the first rule
 * it breaks. validateSchedule checks volumes, then default slots, then each seasonal slot alone,
 * then seasonal pairs, and last the limits on seasons and total slots. Times are compared as
 * weekday intervals cut at midnight, seasons as spans on a 366-day circle. The span arithmetic
 * indexes a month table, so validateSchedule reaches it only after checking the season boundaries.
 */
#include "features/schedule/domain/schedule_validation.h"

#include <algorithm>

namespace yosk::schedule {
namespace {

// Days before each month in a leap year, so 29 February has its own number and 1 March is 60.
constexpr int kCumulativeDays[] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};

// The C++ remainder takes the sign of the dividend; adding m brings it back into range, so
// mod(-305, 366) is 61.
int mod(int value, int m) { return ((value % m) + m) % m; }

int slotLength(const ScheduleEntry& e) {
  // An end before the start lies on the next day: 1438 to 3 gives 3 - 1438 + 1440 = 5 minutes.
  return e.endMinute > e.startMinute ? e.endMinute - e.startMinute : e.endMinute - e.startMinute + 1440;
}

bool entryBreaksRules(const ScheduleEntry& e) {
  if (e.dowMask < 1 || e.dowMask > 127) return true;
  if (e.startMinute < 0 || e.startMinute > 1439) return true;
  if (e.endMinute < 0 || e.endMinute > 1439) return true;
  // slotLength reads equal times as a full 1440 minutes, so the length check below would let them
  // through.
  if (e.startMinute == e.endMinute) return true;
  return slotLength(e) < kMinSlotMinutes;
}

bool volumeInvalid(const ScheduleEntry& e) { return e.volume && (*e.volume < 1 || *e.volume > 100); }

}  // namespace

std::vector<DayInterval> dayIntervals(const ScheduleEntry& entry) {
  std::vector<DayInterval> intervals;
  for (int d = 0; d < 7; ++d) {
    if ((entry.dowMask & (1 << d)) == 0) continue;
    if (entry.startMinute < entry.endMinute) {
      intervals.push_back({d, entry.startMinute, entry.endMinute});
    } else {
      intervals.push_back({d, entry.startMinute, 1440});
      // Weekday 6 carries over to weekday 0. An end of 0 gives the empty interval 0 to 0, which
      // overlaps nothing in validateEntries.
      intervals.push_back({(d + 1) % 7, 0, entry.endMinute});
    }
  }
  return intervals;
}

// Month parts must be 1 to 12, since they index the table. A season across New Year wraps: 1201 to
// 131 gives first 335, last 30 and length 61 + 1 = 62.
DaySpan daySpan(const ScheduleSeason& season, bool overnight) {
  const int first = kCumulativeDays[season.seasonStartMd / 100 - 1] + season.seasonStartMd % 100 - 1;
  const int last = kCumulativeDays[season.seasonEndMd / 100 - 1] + season.seasonEndMd % 100 - 1;
  int length = mod(last - first, 366) + 1;
  if (overnight) {
    length += 1;
    // In a common year the morning after 28 February is 1 March.
    if (season.seasonEndMd == 228) length += 1;
  }
  // A full year plus an overnight morning would be 367 days, more than the circle holds.
  return DaySpan{first, std::min(length, 366)};
}

bool daySpansIntersect(const DaySpan& a, const DaySpan& b) {
  // Two arcs meet exactly when one starts inside the other: for {335, 62} and {0, 1} the distance
  // is 31, which is below 62.
  return mod(b.first - a.first, 366) < a.length || mod(a.first - b.first, 366) < b.length;
}

std::optional<ScheduleValidationError> validateEntries(const std::vector<ScheduleEntry>& entries) {
  if (entries.size() > kMaxScheduleEntries) return ScheduleValidationError{ScheduleValidationErrorCode::tooManyEntries, {}};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entryBreaksRules(entries[i])) return ScheduleValidationError{ScheduleValidationErrorCode::invalidEntry, i};
  }
  std::vector<DayInterval> all;
  for (const auto& e : entries) {
    auto intervals = dayIntervals(e);
    all.insert(all.end(), intervals.begin(), intervals.end());
  }
  // An overnight slot cannot collide with itself, even with all weekdays set: its tail ends at
  // endMinute, before the head of that day starts.
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      const auto& a = all[i];
      const auto& b = all[j];
      if (a.weekday == b.weekday && a.start < b.end && b.start < a.end) {
        return ScheduleValidationError{ScheduleValidationErrorCode::overlap, {}};
      }
    }
  }
  return std::nullopt;
}

std::optional<ScheduleValidationError> validateSchedule(const std::vector<ScheduleEntry>& entries,
                                                        const std::vector<ScheduleEntry>& seasonalEntries) {
  using Code = ScheduleValidationErrorCode;
  // validateEntries does not look at volume, so both lists are checked here, ahead of the other
  // rules.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (volumeInvalid(entries[i])) return ScheduleValidationError{Code::invalidEntry, i};
  }
  for (std::size_t i = 0; i < seasonalEntries.size(); ++i) {
    if (volumeInvalid(seasonalEntries[i])) return ScheduleValidationError{Code::invalidEntry, i};
  }
  if (auto error = validateEntries(entries)) return error;
  for (std::size_t i = 0; i < seasonalEntries.size(); ++i) {
    const auto& e = seasonalEntries[i];
    if (!e.season.hasSelectableBoundaries()) return ScheduleValidationError{Code::invalidSeason, i};
    // A lone slot can fail only as invalidEntry at position 0, so the error is rebuilt with its
    // place in the seasonal list.
    if (validateEntries({e})) return ScheduleValidationError{Code::invalidEntry, i};
  }
  // Seasonal slots are compared only with each other; one may cover the same hours as a default
  // slot.
  for (std::size_t i = 0; i < seasonalEntries.size(); ++i) {
    for (std::size_t j = i + 1; j < seasonalEntries.size(); ++j) {
      const auto& a = seasonalEntries[i];
      const auto& b = seasonalEntries[j];
      if (!daySpansIntersect(daySpan(a.season, a.isOvernight()), daySpan(b.season, b.isOvernight()))) continue;
      auto pair = validateEntries({a, b});
      if (pair && pair->code == Code::overlap) return ScheduleValidationError{Code::seasonalOverlap, {}};
    }
  }
  std::vector<ScheduleSeason> seasons;
  for (const auto& e : seasonalEntries) {
    if (std::find(seasons.begin(), seasons.end(), e.season) == seasons.end()) seasons.push_back(e.season);
  }
  if (seasons.size() > kMaxScheduleSeasons) return ScheduleValidationError{Code::tooManySeasons, {}};
  if (entries.size() + seasonalEntries.size() > kMaxScheduleEntries) {
    return ScheduleValidationError{Code::tooManyEntriesWithSeasonal, {}};
  }
  return std::nullopt;
}

}  // namespace yosk::schedule
