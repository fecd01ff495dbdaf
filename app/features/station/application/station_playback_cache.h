#pragma once
// The current player's last resolved station chain in the station day store:
// the fallback when the service cannot be reached. No operation fails: a
// failure is logged under "station.playback" and answered with nothing.
// Without a paired player every operation does nothing. Loop thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "features/station/data/station_day_store.h"

namespace yosk::station {

class StationPlaybackCache {
 public:
  using DeviceIdSource = std::function<std::optional<std::string>()>;
  using StoreSource = std::function<async::Future<std::shared_ptr<StationDayStore>>()>;

  StationPlaybackCache(DeviceIdSource deviceId, StoreSource store, logging::ScopedAppLogger logger);
  virtual ~StationPlaybackCache() = default;

  // The stored day when it belongs to `stationId`.
  virtual async::Future<std::optional<StationDay>> cachedFor(std::string stationId);
  virtual async::Future<void> persist(StationDay day);
  // With `onlyStationId`, a stored day of another station stays.
  virtual async::Future<void> clear(std::optional<std::string> onlyStationId = std::nullopt);

 private:
  DeviceIdSource deviceId_;
  StoreSource store_;
  logging::ScopedAppLogger logger_;
};

extern const di::Provider<std::shared_ptr<StationPlaybackCache>> stationPlaybackCacheProvider;

}  // namespace yosk::station
