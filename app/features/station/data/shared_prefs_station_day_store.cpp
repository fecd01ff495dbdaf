/*
 * Keeps one station day per device as JSON text in the preferences. Loads read and decode
 * directly, while saves and clears run one at a time through a mutation queue. Each of them looks
 * at the stored value only when its turn comes, so it decides on what the mutations before it left
 * behind.
 */
#include "features/station/data/shared_prefs_station_day_store.h"

#include <nlohmann/json.hpp>

namespace yosk::station {

SharedPrefsStationDayStore::SharedPrefsStationDayStore(std::shared_ptr<storage::SharedPreferences> preferences,
                                                       logging::ScopedAppLogger logger)
    : shared_(std::make_shared<Shared>(Shared{std::move(preferences), std::move(logger)})) {}

// A missing or empty value gives nullopt silently; text that cannot be used gives nullopt with a
// warning, so callers need no error handling of their own.
std::optional<StationDay> SharedPrefsStationDayStore::Shared::decodeStored(const std::string& key) const {
  const auto text = preferences->getString(key);
  if (!text || text->empty()) return std::nullopt;
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(*text);
  } catch (const std::exception& e) {
    logger.warn(kLogTag, "station day store: failed to decode persisted JSON", std::string(e.what()));
    return std::nullopt;
  }
  // Text such as [1,2] parses without an exception, so this check keeps anything but an object
  // away from the decoder.
  if (!parsed.is_object()) {
    logger.warn(kLogTag, "station day store: failed to decode persisted JSON", std::string("not a JSON object"));
    return std::nullopt;
  }
  auto day = StationDay::decode(parsed);
  if (!day) logger.warn(kLogTag, "station day store: corrupt or unversioned payload, treating as no station");
  return day;
}

std::optional<StationDay> SharedPrefsStationDayStore::load(const std::string& deviceId) {
  return shared_->decodeStored(storageKey(deviceId));
}

async::Future<void> SharedPrefsStationDayStore::save(const std::string& deviceId, StationDay day) {
  // Captures the shared part instead of this, so the queued work can finish after the store is
  // gone. The body is a coroutine and its captures live in the closure, which must therefore stay
  // alive until the future completes.
  return mutations_.run([shared = shared_, key = storageKey(deviceId), day = std::move(day)]() -> async::Future<void> {
    const auto stored = shared->decodeStored(key);
    // Only the same station is compared, first by version, then by date; the text comparison of
    // dates is right for the YYYY-MM-DD form. With version 5 of 2025-03-15 stored, version 4 is
    // skipped, and so is version 5 of 2025-03-14, while version 6 of 2025-03-14 is written.
    if (stored && stored->stationId == day.stationId &&
        (stored->stationVersion > day.stationVersion ||
         (stored->stationVersion == day.stationVersion && stored->chainLocalDate > day.chainLocalDate))) {
      co_return;
    }
    auto writing = shared->preferences->setString(key, day.toJson().dump());
    co_await writing;
  });
}

async::Future<void> SharedPrefsStationDayStore::clear(const std::string& deviceId,
                                                      std::optional<std::string> onlyStationId) {
  return mutations_.run([shared = shared_, key = storageKey(deviceId),
                         onlyStationId = std::move(onlyStationId)]() -> async::Future<void> {
    if (onlyStationId) {
      const auto stored = shared->decodeStored(key);
      // A value that cannot be decoded names no station to protect, so it is removed even when a
      // station was given.
      if (stored && stored->stationId != *onlyStationId) co_return;
    }
    auto removing = shared->preferences->remove(key);
    co_await removing;
  });
}

}  // namespace yosk::station
