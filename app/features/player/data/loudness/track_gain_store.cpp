/*
 * Keeps gain entries as JSON text in the preferences and parses that text afresh on each read.
 * Reading a gain goes through stored, which turns a missing or unusable value into none, and
 * clamps the result on the way out. Recording runs on the mutation chain: it reads the current
 * entry the same way, asks supersedes, and writes only when the new entry wins.
 */
#include "features/player/data/loudness/track_gain_store.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/network/identity/iso_time.h"

namespace yosk::player {
namespace {

const char* kTag = "player.loudness";

// A whole number from a JSON number, fractions truncated; none when it does
// not fit in 64 bits.
std::optional<std::int64_t> wholeNumber(const nlohmann::json& v) {
  // Has to be tested first: the library reports unsigned numbers as integers too, and one above
  // the signed maximum would wrap if read as signed.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  const double d = v.get<double>();
  // 2^63 is exact as a double; anything at or beyond it would overflow.
  constexpr double kLimit = 9223372036854775808.0;
  // Written as a negation so that NaN, for which both comparisons are false, is refused too. 1e300
  // is refused, -2^63 still fits, and 2.9 goes on to be cut to 2.
  if (!(d >= -kLimit && d < kLimit)) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

}  // namespace

bool TrackGainEntry::supersedes(const TrackGainEntry& stored) const {
  if (measuredAt && stored.measuredAt) return *measuredAt >= *stored.measuredAt;
  if (measuredAt) return true;
  if (stored.measuredAt) return false;
  return analyzerVersion >= stored.analyzerVersion;
}

std::string TrackGainEntry::toJson() const {
  // ordered_json keeps the keys in the order written; a double is always
  // written with a fraction or an exponent (6.0, not 6).
  nlohmann::ordered_json doc;
  doc["gainDb"] = gainDb;
  doc["analyzerVersion"] = analyzerVersion;
  if (measuredAt) doc["measuredAt"] = network::formatUtcIso(*measuredAt);
  return doc.dump();
}

std::string trackGainKey(const std::string& trackId) { return std::string(kTrackGainKeyPrefix) + trackId; }

SharedPrefsTrackGainStore::SharedPrefsTrackGainStore(std::shared_ptr<storage::SharedPreferences> preferences,
                                                     logging::ScopedAppLogger logger)
    : preferences_(std::move(preferences)), logger_(std::move(logger)) {}

std::optional<TrackGainEntry> SharedPrefsTrackGainStore::stored(const std::string& trackId) const {
  const auto text = preferences_->getString(trackGainKey(trackId));
  // Empty text counts as absent here, before the parser could reject it and cause a warning.
  if (!text || text->empty()) return std::nullopt;
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(*text);
  } catch (const nlohmann::json::exception& e) {
    logger_.warn(kTag, "track gain store: failed to decode persisted JSON", logging::LoggedError(e));
    return std::nullopt;
  }
  if (!doc.is_object()) return std::nullopt;
  const auto gain = doc.find("gainDb");
  const auto version = doc.find("analyzerVersion");
  if (gain == doc.end() || !gain->is_number() || version == doc.end() || !version->is_number()) return std::nullopt;
  const auto analyzerVersion = wholeNumber(*version);
  if (!analyzerVersion) return std::nullopt;
  TrackGainEntry entry{gain->get<double>(), *analyzerVersion, std::nullopt};
  if (const auto at = doc.find("measuredAt"); at != doc.end() && at->is_string()) {
    // Text that is no time leaves the entry usable but untimed, so any timed record replaces it.
    entry.measuredAt = network::parseIsoLenient(at->get<std::string>());
  }
  return entry;
}

std::optional<double> SharedPrefsTrackGainStore::gainDbFor(const std::string& trackId) {
  const auto entry = stored(trackId);
  if (!entry) return std::nullopt;
  // Clamped only here, so the stored text keeps its value: -30 stays -30 and reads as -24.
  return std::clamp(entry->gainDb, kMinTrackGainDb, kMaxTrackGainDb);
}

async::Future<void> SharedPrefsTrackGainStore::record(std::string trackId, TrackGainEntry entry) {
  // The mutation may run after the caller has let go of the store. This needs a store owned by a
  // shared_ptr; otherwise it throws.
  auto self = shared_from_this();
  return mutations_.run([self, trackId = std::move(trackId), entry]() -> async::Future<void> {
    // Read inside the mutation and not before queuing it, or two records issued together would
    // both compare with the value from before either write.
    const auto current = self->stored(trackId);
    if (current && !entry.supersedes(*current)) return async::Future<void>::value();
    return self->preferences_->setString(trackGainKey(trackId), entry.toJson()).then([](bool) {});
  });
}

}  // namespace yosk::player
