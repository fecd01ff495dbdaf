#pragma once
// A station's resolved day (its chain): a pool of tracks and time blocks that
// place some of them, in a fixed order, between two absolute instants. Values
// only; lists are fixed at construction. The JSON document (schema 2) is the
// stored form of a chain; decoding never raises and refuses any document
// that breaks the consistency rule.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace yosk::station {

using StationInstant = std::chrono::sys_time<std::chrono::microseconds>;

struct StationDayTrack {
  std::string id;
  std::string title;
  std::string artist;
  // 0 or less: unknown; such a track is never placed by the clock.
  std::int64_t durationMs = 0;
  std::string artworkUrl;

  nlohmann::ordered_json toJson() const;
  static std::optional<StationDayTrack> decode(const nlohmann::json& value);
  bool operator==(const StationDayTrack&) const = default;
};

struct StationDayBlock {
  std::string blockId;
  // Shown as the channel name while the block plays.
  std::string name;
  // Carried and stored; the clock reads none of these three.
  std::int64_t startMinute = 0;
  std::int64_t dowMask = 0;
  bool isShuffle = false;
  std::string localDate;
  StationInstant startsAt{};
  // The first instant the block no longer covers.
  StationInstant validUntil{};
  // Positions in the day's pool, in play order.
  std::vector<std::int64_t> trackIndexes;
  // The contributing channel of each entry of trackIndexes.
  std::vector<std::string> trackSourceChannelIds;

  bool covers(StationInstant time) const { return startsAt <= time && time < validUntil; }
  nlohmann::ordered_json toJson() const;
  static std::optional<StationDayBlock> decode(const nlohmann::json& value);
  bool operator==(const StationDayBlock&) const = default;
};

struct StationDay {
  static constexpr int kSchemaVersion = 2;

  std::string stationId;
  std::int64_t stationVersion = 0;
  std::string timezone;
  StationInstant resolvedAt{};
  // The service's clock minus the device's when the day was fetched.
  std::chrono::microseconds serverClockOffset{0};
  // "yyyy-MM-dd" in the station's zone.
  std::string chainLocalDate;
  std::vector<StationDayTrack> tracks;
  std::vector<StationDayBlock> blocks;

  // The first block in list order covering `time`.
  std::optional<StationDayBlock> blockAt(StationInstant time) const;
  // The block after the first non-last one with the same id and start.
  std::optional<StationDayBlock> blockAfter(const StationDayBlock& block) const;
  // Every block has one source channel per entry, and every entry names a
  // pool track.
  bool isConsistent() const;
  // The station's time: the device's UTC time plus the measured offset.
  StationInstant stationTime(StationInstant deviceNow) const { return deviceNow + serverClockOffset; }

  nlohmann::ordered_json toJson() const;
  static std::optional<StationDay> decode(const nlohmann::json& value);
  bool operator==(const StationDay&) const = default;
};

// ISO-8601 UTC with milliseconds (and microseconds when not zero), "Z".
std::string formatStationInstant(StationInstant time);
// A date-time with "Z" or an offset; one without a zone is local time.
std::optional<StationInstant> parseStationInstant(const std::string& text);

}  // namespace yosk::station
