/*
 * Works out which slot occupies a given local time, and from that which playback contexts will be
 * needed next. desiredAt reduces the time to weekday and minute and takes the first slot that
 * match accepts, seasonal slots before default ones. The demand builder lays every slot out over
 * three days, keeps the occurrences that desiredAt confirms at their start, and sorts them by
 * urgency. The start date and slot key form an occurrence id that seeds the shuffle, so repeated
 * evaluations of one occurrence give the same track order.
 */
#include "features/schedule/domain/schedule_evaluation.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "core/utils/utf16.h"

namespace yosk::schedule {
namespace {

using std::chrono::minutes;

struct LocalClock {
  date::local_days day;
  int weekday = 0;  // 0 = Monday
  int minute = 0;
};

// The ISO weekday runs from 1 for Monday to 7 for Sunday; taking one off makes it the bit number
// used in dowMask. Seconds are cut off: Wednesday 10:00:59 gives weekday 2 and minute 600.
LocalClock localClock(const ZonedTime& t) {
  const auto local = t.get_local_time();
  LocalClock clock;
  clock.day = date::floor<date::days>(local);
  clock.weekday = static_cast<int>(date::weekday(clock.day).iso_encoding()) - 1;
  clock.minute = static_cast<int>(date::floor<minutes>(local - clock.day).count());
  return clock;
}

bool hasDay(const ScheduleEntry& e, int weekday) { return (e.dowMask & (1 << weekday)) != 0; }

// Takes the day the occurrence started, which for the hours after midnight is not the current day.
bool seasonHolds(const ScheduleEntry& e, date::local_days startDay) {
  const date::year_month_day ymd{startDay};
  return e.season.contains(static_cast<int>(static_cast<unsigned>(ymd.month())),
                           static_cast<int>(static_cast<unsigned>(ymd.day())));
}

// Days back of the accepted candidate, or none.
std::optional<int> match(const ScheduleEntry& e, const LocalClock& c, bool seasonalPass) {
  // Each pass admits one kind of slot only, and the season is tested on the start day by stepping
  // back daysBack days.
  auto accepted = [&](int daysBack) {
    if (!seasonalPass) return !e.isSeasonal();
    return e.isSeasonal() && seasonHolds(e, c.day - date::days{daysBack});
  };
  if (e.startMinute < e.endMinute) {
    if (hasDay(e, c.weekday) && e.startMinute <= c.minute && c.minute < e.endMinute && accepted(0)) return 0;
    return std::nullopt;
  }
  if (hasDay(e, c.weekday) && c.minute >= e.startMinute && accepted(0)) return 0;
  // The part after midnight belongs to yesterday's bit; adding 6 modulo 7 steps back one weekday,
  // so Monday 0 becomes Sunday 6. A Monday slot 1320-120 seen on Tuesday at minute 60 finds bit 0
  // set and 60 < 120, giving 1.
  if (hasDay(e, (c.weekday + 6) % 7) && c.minute < e.endMinute && accepted(1)) return 1;
  return std::nullopt;
}

}  // namespace

std::string formatLocalDate(date::local_days day) {
  const date::year_month_day ymd{day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

ScheduleOccupancy desiredAt(const std::vector<ScheduleEntry>& entries, const ZonedTime& t) {
  const auto clock = localClock(t);
  // The whole list is searched for seasonal slots before any default slot is considered, so a
  // seasonal slot wins even from the last position.
  for (bool seasonalPass : {true, false}) {
    for (const auto& e : entries) {
      if (match(e, clock, seasonalPass)) {
        return ScheduleOccupancy{entryKey(e), e.channelId, e, slotOccurrenceDate(e, t)};
      }
    }
  }
  return ScheduleOccupancy::gap();
}

std::string slotOccurrenceDate(const ScheduleEntry& entry, const ZonedTime& t) {
  const auto clock = localClock(t);
  // Looks at the clock alone, not at the weekday mask or season, so the date is meaningful only
  // for a slot known to run at t.
  if (entry.isOvernight() && clock.minute < entry.startMinute) return formatLocalDate(clock.day - date::days{1});
  return formatLocalDate(clock.day);
}

std::string slotOccurrenceId(const std::string& key, const std::string& occurrenceDate) {
  return occurrenceDate + "|" + key;
}

std::uint32_t fnv1a32(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  // Reading bytes as unsigned keeps values above 127 from being sign-extended before the xor. The
  // multiplication wraps modulo 2^32, as the hash requires.
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 16777619u;
  }
  return hash;
}

std::vector<player::PlayerTrack> slotShuffleOrder(const std::vector<player::PlayerTrack>& tracks,
                                                  const std::string& occurrenceId) {
  std::vector<std::pair<std::uint32_t, const player::PlayerTrack*>> ranked;
  ranked.reserve(tracks.size());
  for (const auto& track : tracks) ranked.emplace_back(fnv1a32(occurrenceId + "|" + track.id), &track);
  // The id decides between equal hashes, so the order does not depend on the input order unless
  // two tracks share an id.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return utils::compareUtf16(a.second->id, b.second->id) < 0;
  });
  std::vector<player::PlayerTrack> ordered;
  ordered.reserve(ranked.size());
  for (const auto& [rank, track] : ranked) ordered.push_back(*track);
  return ordered;
}

const ScheduleAudioDemand& ScheduleAudioDemand::none() {
  static const ScheduleAudioDemand empty(std::vector<ScheduleAudioLane>{});
  return empty;
}

ScheduleAudioDemand ScheduleAudioDemandBuilder::build(const ScheduleContextLookup& lookup, const ZonedTime& now,
                                                      const DeviceSchedule& schedule) {
  if (!schedule.enabled) return ScheduleAudioDemand::none();
  // Occurrences below point into this vector, so it must stay unchanged until the lanes are built.
  const auto slots = schedule.allEntries();
  const auto* zone = now.get_time_zone();
  const auto nowSys = now.get_sys_time();
  const auto today = localClock(now).day;
  // Skipped local times map to the transition, repeated ones to the earlier instant.
  auto toSys = [zone](date::local_seconds local) { return zone->to_sys(local, date::choose::earliest); };
  // Local midnight after tomorrow, not now plus 48 hours: from 12 March 10:00 it is 14 March
  // 00:00, whatever a clock change does to the days between.
  const auto horizon = toSys(date::local_seconds{today + date::days{2}});

  struct Occurrence {
    const ScheduleEntry* slot;
    std::string key;
    date::sys_seconds start;
    date::sys_seconds end;
  };
  std::vector<Occurrence> kept;
  // Yesterday is included because an overnight slot that started then may still be running.
  for (int offset : {-1, 0, 1}) {
    const auto day = today + date::days{offset};
    const int weekday = static_cast<int>(date::weekday(day).iso_encoding()) - 1;
    for (const auto& slot : slots) {
      // Slots without a channel need no audio, yet they stay in the list given to desiredAt and
      // can still hide others.
      if (slot.channelId.empty() || !hasDay(slot, weekday)) continue;
      const auto startLocal = date::local_seconds{day} + minutes{slot.startMinute};
      const auto endLocal =
          date::local_seconds{day} + minutes{slot.startMinute < slot.endMinute ? slot.endMinute : slot.endMinute + 1440};
      Occurrence o{&slot, entryKey(slot), toSys(startLocal), toSys(endLocal)};
      if (o.end <= nowSys || o.start >= horizon) continue;
      // Drops an occurrence that another slot hides at its start. It also drops one lying wholly
      // in skipped local time: 02:15-02:45 maps to 03:00, where the slot no longer matches.
      if (desiredAt(slots, ZonedTime(zone, o.start)).entryKey != o.key) continue;
      kept.push_back(std::move(o));
    }
  }
  // Running occurrences all count as starting now, which puts them ahead of coming ones; among
  // themselves the earlier start goes first.
  auto nextStart = [&](const Occurrence& o) { return o.start < nowSys ? nowSys : o.start; };
  std::stable_sort(kept.begin(), kept.end(), [&](const Occurrence& a, const Occurrence& b) {
    if (nextStart(a) != nextStart(b)) return nextStart(a) < nextStart(b);
    return a.start < b.start;
  });

  std::vector<ScheduleAudioLane> lanes;
  std::set<std::string> channels;
  for (const auto& o : kept) {
    auto context = lookup(o.slot->channelId);
    if (!context) continue;
    if (o.slot->shuffle) {
      // The date is taken at the occurrence's start and not at now, so the id, and with it the
      // track order, stays the same before and after midnight.
      const auto id = slotOccurrenceId(o.key, slotOccurrenceDate(*o.slot, ZonedTime(zone, o.start)));
      context = context->copyWith(slotShuffleOrder(context->tracks, id));
    }
    // Recorded only to keep the channel out of the loop below; a channel with several occurrences
    // still gets a lane for each.
    channels.insert(o.slot->channelId);
    lanes.push_back(std::move(*context));
  }
  for (const auto& slot : slots) {
    if (slot.channelId.empty() || channels.count(slot.channelId)) continue;
    auto context = lookup(slot.channelId);
    if (!context) continue;
    channels.insert(slot.channelId);
    lanes.push_back(std::move(*context));
  }
  return ScheduleAudioDemand::ofLanes(std::move(lanes));
}

}  // namespace yosk::schedule
