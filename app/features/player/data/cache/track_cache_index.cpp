/*
 * Turns the track cache index into JSON text and back. Encoding appends the text piece by piece
 * and trusts its input, while decoding is strict: a missing or extra key, a wrong type, a
 * duplicate track or an out-of-range number raises the same format error. Since the decoder
 * returns only after everything has passed, a caller gets a whole index or an exception, never a
 * partly filled one. Times pass through a fixed-width UTC text form that both directions share.
 */
#include "features/player/data/cache/track_cache_index.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "core/utils/errors.h"
#include "core/utils/json_text.h"

namespace yosk::player::cache {
namespace {

using Json = nlohmann::json;

[[noreturn]] void malformed() { throw FormatError("track cache index is malformed"); }


template <class Set>
void appendStrings(std::string& out, const Set& values) {
  out += '[';
  bool first = true;
  for (const auto& value : values) {
    if (!first) out += ',';
    first = false;
    utils::appendJsonString(out, value);
  }
  out += ']';
}

const Json& field(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) malformed();
  return *it;
}

// The exact count works together with field(): a seventh key in an entry fails here, while a
// misspelt one passes the count and fails when its proper name is looked up.
void requireKeys(const Json& object, std::size_t count) {
  if (!object.is_object() || object.size() != count) malformed();
}

std::string nonEmptyString(const Json& value) {
  if (!value.is_string()) malformed();
  std::string text = value.get<std::string>();
  if (text.empty()) malformed();
  return text;
}

// A repeated string is refused rather than merged, as is an empty one.
template <class Set>
Set stringSet(const Json& value) {
  if (!value.is_array()) malformed();
  Set out;
  for (const auto& item : value) {
    if (!out.insert(nonEmptyString(item)).second) malformed();
  }
  return out;
}

// The parser stores non-negative integers as unsigned, so that case comes first and is
// range-checked; without it 9223372036854775808 would wrap to a negative number. Fractions such as
// 1.0 are refused.
std::int64_t integer(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(INT64_MAX)) malformed();
    return static_cast<std::int64_t>(n);
  }
  if (!value.is_number_integer()) malformed();
  return value.get<std::int64_t>();
}

TrackCacheIndexEntry entryOf(const Json& object) {
  requireKeys(object, 6);
  TrackCacheIndexEntry entry;
  entry.trackId = nonEmptyString(field(object, "trackId"));
  entry.bytes = integer(field(object, "bytes"));
  if (entry.bytes <= 0) malformed();
  const Json& type = field(object, "contentType");
  if (!type.is_string()) malformed();
  entry.contentType = type.get<std::string>();
  // The quality key must be present even when there is no quality: null leaves it unset.
  const Json& quality = field(object, "quality");
  if (quality.is_string()) {
    entry.quality = quality.get<std::string>();
  } else if (!quality.is_null()) {
    malformed();
  }
  const Json& used = field(object, "lastUsedAt");
  if (!used.is_string()) malformed();
  const auto time = parseIndexTime(used.get<std::string>());
  if (!time) malformed();
  entry.lastUsedAt = *time;
  entry.pinnedBy = stringSet<OwnerSet>(field(object, "pinnedBy"));
  return entry;
}

// Accepts plain digits only, no sign or space. The caller must make sure that at + count lies
// within the text.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::string formatIndexTime(IndexTime time) {
  using namespace std::chrono;
  // Rounds down, not towards zero, so the time of day is not negative before 1970: one millisecond
  // before the epoch gives 1969-12-31T23:59:59.999Z.
  const auto day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss<milliseconds> clock(time - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

// Takes only the 24-character form that formatIndexTime writes for years 0000 to 9999; the length
// check also keeps the fixed positions below in bounds.
std::optional<IndexTime> parseIndexTime(std::string_view text) {
  using namespace std::chrono;
  // 0123456789012345678901234
  // 2026-01-05T09:00:00.000Z
  if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || text[23] != 'Z') {
    return std::nullopt;
  }
  int y, mo, d, h, mi, s, ms;
  if (!digits(text, 0, 4, y) || !digits(text, 5, 2, mo) || !digits(text, 8, 2, d) || !digits(text, 11, 2, h) ||
      !digits(text, 14, 2, mi) || !digits(text, 17, 2, s) || !digits(text, 20, 3, ms)) {
    return std::nullopt;
  }
  const year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // Digits alone don't make a date: 2026-02-29 passes the steps above and fails here, as does a
  // leap second written as 60.
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  return IndexTime(sys_days(date).time_since_epoch() + hours(h) + minutes(mi) + seconds(s) + milliseconds(ms));
}

// Checks nothing: an entry of zero bytes or a retention owner with no tracks would be written and
// then refused by decodeTrackCacheIndex, so callers must keep them out.
std::string encodeTrackCacheIndex(const TrackCacheIndex& index) {
  std::string out = "{\"entries\":[";
  bool first = true;
  for (const auto& entry : index.entries) {
    if (!first) out += ',';
    first = false;
    out += "{\"bytes\":" + std::to_string(entry.bytes) + ",\"contentType\":";
    utils::appendJsonString(out, entry.contentType);
    out += ",\"lastUsedAt\":";
    utils::appendJsonString(out, formatIndexTime(entry.lastUsedAt));
    out += ",\"pinnedBy\":";
    appendStrings(out, entry.pinnedBy);
    out += ",\"quality\":";
    if (entry.quality) {
      utils::appendJsonString(out, *entry.quality);
    } else {
      out += "null";
    }
    out += ",\"trackId\":";
    utils::appendJsonString(out, entry.trackId);
    out += '}';
  }
  out += "],\"retention\":{";
  first = true;
  for (const auto& [owner, ids] : index.retention) {
    if (!first) out += ',';
    first = false;
    utils::appendJsonString(out, owner);
    out += ':';
    appendStrings(out, ids);
  }
  out += "},\"schemaVersion\":" + std::to_string(TrackCacheIndex::kSchemaVersion) +
         ",\"vaultGeneration\":" + std::to_string(index.vaultGeneration) + "}";
  return out;
}

TrackCacheIndex decodeTrackCacheIndex(std::string_view text) {
  // With exceptions off, bad syntax gives a discarded value, which becomes the same error as any
  // other defect.
  const Json json = Json::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded()) malformed();
  requireKeys(json, 4);
  // Another schema version is treated like damage; nothing is migrated here.
  if (integer(field(json, "schemaVersion")) != TrackCacheIndex::kSchemaVersion) malformed();
  TrackCacheIndex index;
  const std::int64_t generation = integer(field(json, "vaultGeneration"));
  if (generation < 0) malformed();
  index.vaultGeneration = static_cast<std::uint64_t>(generation);
  const Json& entries = field(json, "entries");
  if (!entries.is_array()) malformed();
  // Entries keep their file order in the vector, so this set exists only to catch a second entry
  // for the same track.
  std::set<std::string> seen;
  for (const auto& item : entries) {
    TrackCacheIndexEntry entry = entryOf(item);
    if (!seen.insert(entry.trackId).second) malformed();
    index.entries.push_back(std::move(entry));
  }
  const Json& retention = field(json, "retention");
  if (!retention.is_object()) malformed();
  for (const auto& [owner, ids] : retention.items()) {
    if (owner.empty()) malformed();
    TrackIdSet set = stringSet<TrackIdSet>(ids);
    // An owner that retains nothing must be absent, not listed with an empty array.
    if (set.empty()) malformed();
    index.retention.emplace(owner, std::move(set));
  }
  return index;
}

}  // namespace yosk::player::cache
