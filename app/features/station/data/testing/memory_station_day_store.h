/*
 * Holds one day per device id in a map. Both writes look at the stored day first and take effect
 * before they return, so the futures they hand back are already complete.
 */
#pragma once
// A station day store in memory, with the same newer-day rule.
#include <map>

#include "features/station/data/station_day_store.h"

namespace yosk::station::testing {

class MemoryStationDayStore : public StationDayStore {
 public:
  std::optional<StationDay> load(const std::string& deviceId) override {
    const auto it = days.find(deviceId);
    if (it == days.end()) return std::nullopt;
    return it->second;
  }
  async::Future<void> save(const std::string& deviceId, StationDay day) override {
    const auto stored = load(deviceId);
    // Another station's day always replaces the stored one. For the same station, stored version 5
    // survives an incoming 4; at equal versions the dates compare as text, which is chronological
    // for "yyyy-MM-dd". A full tie overwrites.
    if (!(stored && stored->stationId == day.stationId &&
          (stored->stationVersion > day.stationVersion ||
           (stored->stationVersion == day.stationVersion && stored->chainLocalDate > day.chainLocalDate)))) {
      days[deviceId] = std::move(day);
    }
    return async::Future<void>::value();
  }
  async::Future<void> clear(const std::string& deviceId, std::optional<std::string> onlyStationId) override {
    const auto stored = load(deviceId);
    // Erasing an id that has no entry does nothing.
    if (!(onlyStationId && stored && stored->stationId != *onlyStationId)) days.erase(deviceId);
    return async::Future<void>::value();
  }

  std::map<std::string, StationDay> days;
};

}  // namespace yosk::station::testing
