#pragma once
// The rules every schedule draft passes before it may be saved. First
// failure wins.
#include <cstddef>
#include <optional>
#include <vector>

#include "features/schedule/domain/device_schedule.h"

namespace yosk::schedule {

enum class ScheduleValidationErrorCode {
  tooManyEntries,
  invalidEntry,
  overlap,
  invalidSeason,
  seasonalOverlap,
  tooManyEntriesWithSeasonal,
  tooManySeasons,
};

struct ScheduleValidationError {
  ScheduleValidationErrorCode code;
  // The slot's position in its own list, for invalidEntry and invalidSeason.
  std::optional<std::size_t> position;
  bool operator==(const ScheduleValidationError&) const = default;
};

inline constexpr std::size_t kMaxScheduleEntries = 64;
inline constexpr std::size_t kMaxScheduleSeasons = 15;
inline constexpr int kMinSlotMinutes = 5;

// One weekday's part of a slot: end exclusive, up to 1440.
struct DayInterval {
  int weekday = 0;
  int start = 0;
  int end = 0;
  bool operator==(const DayInterval&) const = default;
};

// A season on a circle of 366 days (0 = 1 January, 59 = 29 February).
struct DaySpan {
  int first = 0;
  int length = 0;
  bool operator==(const DaySpan&) const = default;
};

std::vector<DayInterval> dayIntervals(const ScheduleEntry& entry);
DaySpan daySpan(const ScheduleSeason& season, bool overnight);
bool daySpansIntersect(const DaySpan& a, const DaySpan& b);

std::optional<ScheduleValidationError> validateEntries(const std::vector<ScheduleEntry>& entries);
std::optional<ScheduleValidationError> validateSchedule(const std::vector<ScheduleEntry>& entries,
                                                        const std::vector<ScheduleEntry>& seasonalEntries);

}  // namespace yosk::schedule
