#pragma once
// A player's weekly schedule: default slots that repeat every week and
// seasonal slots that repeat only between two calendar dates and, while they
// run, take precedence. Immutable values; the stored document and the
// mapping to and from the schedule service's messages live here too.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "yosk/music/v1/schedule.pb.h"

namespace yosk::schedule {

// A yearly date range, inclusive at both ends, as month × 100 + day. (0, 0)
// is the empty season: the slot has no season. End < start wraps the year.
struct ScheduleSeason {
  int seasonStartMd = 0;
  int seasonEndMd = 0;

  static ScheduleSeason empty() { return {}; }
  bool isEmpty() const { return seasonStartMd == 0 && seasonEndMd == 0; }
  // 29 February (229) is an ordinary date here.
  bool contains(int month, int day) const;
  // Both ends in 101..1231 (admits impossible dates such as 0231).
  bool isWellFormed() const;
  // A real date with February of 28 days: 0229 is never a boundary.
  static bool isSelectable(int md);
  bool hasSelectableBoundaries() const;

  static ScheduleSeason fromProto(const music::v1::SeasonRange& message);
  bool operator==(const ScheduleSeason&) const = default;
};

struct ScheduleEntry {
  // Bit 0 = Monday .. bit 6 = Sunday: the days on which the slot starts.
  int dowMask = 0;
  int startMinute = 0;
  // Exclusive; below the start makes the slot overnight.
  int endMinute = 0;
  // May be empty: the slot occupies its time with no content.
  std::string channelId;
  std::string sourceScheduleName;
  ScheduleSeason season;
  std::optional<int> volume;
  bool shuffle = false;

  bool isSeasonal() const { return !season.isEmpty(); }
  bool isOvernight() const { return endMinute < startMinute; }

  static ScheduleEntry fromProto(const music::v1::ScheduleEntry& message);
  music::v1::ScheduleEntry toProto() const;
  music::v1::ScheduleEntry toSeasonalProto() const;

  nlohmann::ordered_json toJson() const;
  // None when the object breaks the document's rules.
  static std::optional<ScheduleEntry> decode(const nlohmann::json& value);

  // The source schedule's name is no part of a slot's identity.
  bool operator==(const ScheduleEntry& other) const {
    return dowMask == other.dowMask && startMinute == other.startMinute && endMinute == other.endMinute &&
           channelId == other.channelId && season == other.season && volume == other.volume &&
           shuffle == other.shuffle;
  }
};

// "|"-joined mask, start, end and channel; a seasonal slot appends
// "|s" + start-end month-days padded to four digits.
std::string entryKey(const ScheduleEntry& entry);

struct DeviceSchedule {
  bool enabled = false;
  std::int64_t version = 0;
  std::string timezone;
  std::vector<ScheduleEntry> entries;
  std::vector<ScheduleEntry> seasonalEntries;

  // Default slots, then seasonal ones: the one order every consumer uses.
  std::vector<ScheduleEntry> allEntries() const;

  // Drops default slots that carry a season and seasonal slots whose season
  // is not well-formed.
  static DeviceSchedule fromProto(const music::v1::Schedule& message);

  static constexpr int kSchemaVersion = 1;
  nlohmann::ordered_json toJson() const;
  // Strict: any failure gives none.
  static std::optional<DeviceSchedule> decode(const nlohmann::json& document);
};

}  // namespace yosk::schedule
