#pragma once
// Which slot should be playing at a zoned time, since which day, and which
// slot occurrences lie ahead. Pure: the time is always passed in, as a
// zoned time of the schedule's zone.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <date/tz.h>

#include "features/player/domain/player_track.h"
#include "features/schedule/domain/device_schedule.h"

namespace yosk::schedule {

using ZonedTime = date::zoned_seconds;

struct ScheduleOccupancy {
  // All empty for the gap. A slot with an empty channel is no gap: it has a key.
  std::string entryKey;
  std::string channelId;
  std::optional<ScheduleEntry> entry;
  // 2025-03-14: the day on which the winning occurrence started.
  std::string occurrenceDate;

  static ScheduleOccupancy gap() { return {}; }
  bool isGap() const { return !entry.has_value(); }
  bool operator==(const ScheduleOccupancy&) const = default;
};

// Seasonal slots beat default ones; within a kind the earlier slot wins.
// Reads only the local weekday, hour and minute of `t`.
ScheduleOccupancy desiredAt(const std::vector<ScheduleEntry>& entries, const ZonedTime& t);

// Yesterday's date for an overnight slot when the clock is before its start.
std::string slotOccurrenceDate(const ScheduleEntry& entry, const ZonedTime& t);
std::string slotOccurrenceId(const std::string& entryKey, const std::string& occurrenceDate);

// 32-bit FNV-1a of occurrence id + "|" + track id, ascending; ties by id.
std::uint32_t fnv1a32(std::string_view bytes);
std::vector<player::PlayerTrack> slotShuffleOrder(const std::vector<player::PlayerTrack>& tracks,
                                                  const std::string& occurrenceId);

// Four-digit year, two-digit month and day.
std::string formatLocalDate(date::local_days day);

// One playback context, its tracks in the order that occurrence plays them.
using ScheduleAudioLane = player::PlaybackContext;

class ScheduleAudioDemand {
 public:
  static ScheduleAudioDemand ofLanes(std::vector<ScheduleAudioLane> lanes) { return ScheduleAudioDemand(std::move(lanes)); }
  static const ScheduleAudioDemand& none();
  // Most urgent first.
  const std::vector<ScheduleAudioLane>& lanes() const { return lanes_; }
  bool empty() const { return lanes_.empty(); }

 private:
  explicit ScheduleAudioDemand(std::vector<ScheduleAudioLane> lanes) : lanes_(std::move(lanes)) {}
  std::vector<ScheduleAudioLane> lanes_;
};

using ScheduleContextLookup = std::function<std::optional<player::PlaybackContext>(const std::string& channelId)>;

class ScheduleAudioDemandBuilder {
 public:
  // Running and coming occurrences up to the end of tomorrow, each that
  // wins at its start, most urgent first; then one unshuffled lane for every
  // other scheduled channel that has a context.
  static ScheduleAudioDemand build(const ScheduleContextLookup& lookup, const ZonedTime& now,
                                   const DeviceSchedule& schedule);
};

}  // namespace yosk::schedule
