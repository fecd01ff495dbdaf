#pragma once
// Small station days for tests: a pool of tracks and blocks placed from a
// fixed instant.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "features/station/domain/station_day.h"

namespace yosk::station::testing {

using namespace std::chrono_literals;

// 2025-03-14T10:00:00Z.
inline StationInstant at(std::chrono::microseconds sinceTen = 0us) {
  return StationInstant(std::chrono::sys_days(std::chrono::year(2025) / 3 / 14).time_since_epoch() + 10h +
                        sinceTen);
}

inline StationDayTrack poolTrack(const std::string& id, std::int64_t durationMs) {
  return StationDayTrack{id, "Title " + id, "Artist " + id, durationMs, "https://art.example/" + id + ".jpg"};
}

// A block over [from, until) playing the given pool positions, each from the
// channel "src-<position>".
inline StationDayBlock block(const std::string& id, StationInstant from, StationInstant until,
                             std::vector<std::int64_t> indexes) {
  StationDayBlock b;
  b.blockId = id;
  b.name = "Block " + id;
  b.startMinute = 600;
  b.dowMask = 127;
  b.localDate = "2025-03-14";
  b.startsAt = from;
  b.validUntil = until;
  for (const auto i : indexes) b.trackSourceChannelIds.push_back("src-" + std::to_string(i));
  b.trackIndexes = std::move(indexes);
  return b;
}

inline StationDay day(std::vector<StationDayTrack> tracks, std::vector<StationDayBlock> blocks,
                      const std::string& stationId = "st-1", std::int64_t version = 5,
                      const std::string& chainDate = "2025-03-14") {
  StationDay d;
  d.stationId = stationId;
  d.stationVersion = version;
  d.timezone = "Asia/Ho_Chi_Minh";
  d.resolvedAt = at(-1h);
  d.chainLocalDate = chainDate;
  d.tracks = std::move(tracks);
  d.blocks = std::move(blocks);
  return d;
}

// Two blocks back to back: "morning" 10:00-11:00 (tracks a 180 s, b 240 s)
// and "noon" 11:00-12:00 (track c 200 s).
inline StationDay twoBlockDay(const std::string& stationId = "st-1", std::int64_t version = 5,
                              const std::string& chainDate = "2025-03-14") {
  return day({poolTrack("a", 180'000), poolTrack("b", 240'000), poolTrack("c", 200'000)},
             {block("morning", at(), at(1h), {0, 1}), block("noon", at(1h), at(2h), {2})}, stationId, version,
             chainDate);
}

}  // namespace yosk::station::testing
