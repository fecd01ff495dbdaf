/*
 * Finds blocks within a day and converts days to and from their JSON form. Writing goes from the
 * day down to its blocks and tracks. Reading takes the same path through small typed readers that
 * return no value for a missing or wrongly typed field, and one bad field or entry refuses the
 * whole document. The check of block entries against the pool comes last, when both lists are
 * known.
 */
#include "features/station/domain/station_day.h"

#include <limits>

#include <date/tz.h>

#include "core/logging/log_record.h"

namespace yosk::station {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Returns a pointer into the given object, valid only while that object lives and keeps the
// member.
const json* member(const json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The type is tested first because get<std::string>() throws on other kinds of value, JSON null
// included.
std::optional<std::string> stringAt(const json& object, const char* key) {
  const json* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Used for ids, which may not be empty; titles, names and artwork go through stringAt and may be.
std::optional<std::string> nonEmptyStringAt(const json& object, const char* key) {
  auto s = stringAt(object, key);
  if (!s || s->empty()) return std::nullopt;
  return s;
}

// Accepts only numbers stored as integers: 5 passes, 5.0 is a float and does not.
std::optional<std::int64_t> integer(const json& v) {
  if (!v.is_number_integer()) return std::nullopt;
  // The library keeps large positive integers as unsigned. 9223372036854775808 is one above the
  // signed maximum and would turn negative if converted.
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return v.get<std::int64_t>();
}

std::optional<std::int64_t> integerAt(const json& object, const char* key) {
  const json* v = member(object, key);
  if (!v) return std::nullopt;
  return integer(*v);
}

std::optional<StationInstant> instantAt(const json& object, const char* key) {
  auto s = stringAt(object, key);
  if (!s) return std::nullopt;
  return parseStationInstant(*s);
}

// The search starts at the "T", because the hyphens of the date would otherwise pass for a
// negative offset. Text without a "T" counts as having no zone.
bool hasZoneDesignator(const std::string& text) {
  const auto t = text.find('T');
  if (t == std::string::npos) return false;
  return text.find_first_of("Zz+-", t) != std::string::npos;
}

}  // namespace

std::string formatStationInstant(StationInstant time) { return logging::formatLogTime(time); }

std::optional<StationInstant> parseStationInstant(const std::string& text) {
  auto parsed = logging::parseLogTime(text);
  // Unreadable text gives no value, and text with a zone is already the right instant.
  if (!parsed || hasZoneDesignator(text)) return parsed;
  // Read as UTC above; the fields are the device's local time.
  try {
    // Keeps the clock fields and changes only their meaning: on a device at UTC+2, "10:00" was
    // read as 10:00 UTC and ends up as 08:00 UTC.
    const auto local = date::local_time<std::chrono::microseconds>(parsed->time_since_epoch());
    // When clocks go back, a local time occurs twice and the earlier instant is taken. Without a
    // choice argument the conversion throws for repeated and skipped local times.
    return date::current_zone()->to_sys(local, date::choose::earliest);
  } catch (const std::exception&) {
    // If the zone data cannot be loaded, the UTC reading stands; an exception must not escape,
    // since decoding promises not to raise.
    return parsed;
  }
}

// ordered_json keeps insertion order, so the keys are written in the order of these assignments.
ordered_json StationDayTrack::toJson() const {
  ordered_json out = ordered_json::object();
  out["id"] = id;
  out["title"] = title;
  out["artist"] = artist;
  out["durationMs"] = durationMs;
  out["artworkUrl"] = artworkUrl;
  return out;
}

// All five fields are required, but a duration of 0 or less is accepted, as it stands for an
// unknown length.
std::optional<StationDayTrack> StationDayTrack::decode(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto id = nonEmptyStringAt(value, "id");
  auto title = stringAt(value, "title");
  auto artist = stringAt(value, "artist");
  auto artworkUrl = stringAt(value, "artworkUrl");
  auto durationMs = integerAt(value, "durationMs");
  if (!id || !title || !artist || !artworkUrl || !durationMs) return std::nullopt;
  return StationDayTrack{*id, *title, *artist, *durationMs, *artworkUrl};
}

ordered_json StationDayBlock::toJson() const {
  ordered_json out = ordered_json::object();
  out["blockId"] = blockId;
  out["name"] = name;
  out["startMinute"] = startMinute;
  out["dowMask"] = dowMask;
  out["isShuffle"] = isShuffle;
  out["localDate"] = localDate;
  out["startsAt"] = formatStationInstant(startsAt);
  out["validUntil"] = formatStationInstant(validUntil);
  out["trackIndexes"] = trackIndexes;
  out["trackSourceChannelIds"] = trackSourceChannelIds;
  return out;
}

std::optional<StationDayBlock> StationDayBlock::decode(const json& value) {
  if (!value.is_object()) return std::nullopt;
  StationDayBlock block;
  auto blockId = nonEmptyStringAt(value, "blockId");
  auto name = stringAt(value, "name");
  auto localDate = stringAt(value, "localDate");
  auto startMinute = integerAt(value, "startMinute");
  auto dowMask = integerAt(value, "dowMask");
  const json* isShuffle = member(value, "isShuffle");
  auto startsAt = instantAt(value, "startsAt");
  auto validUntil = instantAt(value, "validUntil");
  const json* indexes = member(value, "trackIndexes");
  const json* sources = member(value, "trackSourceChannelIds");
  // The pointer tests come before the type tests in each pair, so an absent member is never
  // dereferenced.
  if (!blockId || !name || !localDate || !startMinute || !dowMask || !isShuffle || !isShuffle->is_boolean() ||
      !startsAt || !validUntil || !indexes || !indexes->is_array() || !sources || !sources->is_array()) {
    return std::nullopt;
  }
  // Only the type is checked here. Whether an index fits the pool, and whether both lists have
  // equal length, is left to StationDay::decode, which knows the tracks.
  for (const auto& entry : *indexes) {
    auto index = integer(entry);
    if (!index) return std::nullopt;
    block.trackIndexes.push_back(*index);
  }
  for (const auto& entry : *sources) {
    if (!entry.is_string()) return std::nullopt;
    block.trackSourceChannelIds.push_back(entry.get<std::string>());
  }
  block.blockId = *blockId;
  block.name = *name;
  block.localDate = *localDate;
  block.startMinute = *startMinute;
  block.dowMask = *dowMask;
  block.isShuffle = isShuffle->get<bool>();
  block.startsAt = *startsAt;
  block.validUntil = *validUntil;
  return block;
}

// Returns a copy, which stays valid after the day is gone. Where one block ends exactly as the
// next starts, that instant belongs to the next, because validUntil is exclusive.
std::optional<StationDayBlock> StationDay::blockAt(StationInstant time) const {
  for (const auto& block : blocks) {
    if (block.covers(time)) return block;
  }
  return std::nullopt;
}

std::optional<StationDayBlock> StationDay::blockAfter(const StationDayBlock& block) const {
  // Written as i + 1 < size because size() - 1 would wrap to a huge number for an empty list.
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
    // The start is compared too, so the same block id at another start is not mistaken for this
    // one.
    if (blocks[i].blockId == block.blockId && blocks[i].startsAt == block.startsAt) return blocks[i + 1];
  }
  return std::nullopt;
}

bool StationDay::isConsistent() const {
  const auto poolSize = static_cast<std::int64_t>(tracks.size());
  for (const auto& block : blocks) {
    // The two lists are read by the same position, so a shorter source list would be overrun.
    if (block.trackIndexes.size() != block.trackSourceChannelIds.size()) return false;
    for (const auto index : block.trackIndexes) {
      // A pool of 3 allows 0 to 2. Repeated indexes are fine, as a block may play a track more
      // than once.
      if (index < 0 || index >= poolSize) return false;
    }
  }
  return true;
}

ordered_json StationDay::toJson() const {
  ordered_json out = ordered_json::object();
  out["schemaVersion"] = kSchemaVersion;
  out["stationId"] = stationId;
  out["stationVersion"] = stationVersion;
  out["timezone"] = timezone;
  out["resolvedAt"] = formatStationInstant(resolvedAt);
  // Cuts the offset to whole milliseconds, toward zero: 1,500 µs is stored as 1. A day read back
  // can therefore differ from the saved one by less than a millisecond and compare unequal.
  out["serverClockOffsetMs"] = std::chrono::duration_cast<std::chrono::milliseconds>(serverClockOffset).count();
  out["chainLocalDate"] = chainLocalDate;
  auto trackArray = ordered_json::array();
  for (const auto& track : tracks) trackArray.push_back(track.toJson());
  out["tracks"] = std::move(trackArray);
  auto blockArray = ordered_json::array();
  for (const auto& block : blocks) blockArray.push_back(block.toJson());
  out["blocks"] = std::move(blockArray);
  return out;
}

std::optional<StationDay> StationDay::decode(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto schema = integerAt(value, "schemaVersion");
  // A document of any other schema is refused outright; there is no conversion between schemas.
  if (!schema || *schema != kSchemaVersion) return std::nullopt;
  auto stationId = nonEmptyStringAt(value, "stationId");
  auto stationVersion = integerAt(value, "stationVersion");
  auto timezone = stringAt(value, "timezone");
  auto resolvedAt = instantAt(value, "resolvedAt");
  auto chainLocalDate = stringAt(value, "chainLocalDate");
  auto offsetMs = integerAt(value, "serverClockOffsetMs");
  const json* trackArray = member(value, "tracks");
  const json* blockArray = member(value, "blocks");
  if (!stationId || !stationVersion || !timezone || !resolvedAt || !chainLocalDate || !offsetMs || !trackArray ||
      !trackArray->is_array() || !blockArray || !blockArray->is_array()) {
    return std::nullopt;
  }
  StationDay day;
  for (const auto& entry : *trackArray) {
    auto track = StationDayTrack::decode(entry);
    // Skipping a bad track instead would shift the later ones, and the blocks' indexes would name
    // the wrong tracks.
    if (!track) return std::nullopt;
    day.tracks.push_back(std::move(*track));
  }
  for (const auto& entry : *blockArray) {
    auto block = StationDayBlock::decode(entry);
    if (!block) return std::nullopt;
    day.blocks.push_back(std::move(*block));
  }
  day.stationId = *stationId;
  day.stationVersion = *stationVersion;
  day.timezone = *timezone;
  day.resolvedAt = *resolvedAt;
  day.chainLocalDate = *chainLocalDate;
  day.serverClockOffset = std::chrono::milliseconds(*offsetMs);
  // The clock and the player context index the pool without bounds checks, so a stored day has to
  // pass the same test as a fetched one.
  if (!day.isConsistent()) return std::nullopt;
  return day;
}

}  // namespace yosk::station
