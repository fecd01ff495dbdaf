#pragma once
// The last station chain each player resolved, kept so that a player
// restarted without network goes on playing its station by the clock.
// Loop thread only. `save` and `clear` run one after another; `load` reads
// what is stored at that moment. No operation fails: an unreadable stored
// value loads as none.
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/station/domain/station_day.h"

namespace yosk::station {

class StationDayStore {
 public:
  virtual ~StationDayStore() = default;
  virtual std::optional<StationDay> load(const std::string& deviceId) = 0;
  // Keeps a stored newer day of the same station (higher version, or the same
  // version for a later chain date).
  virtual async::Future<void> save(const std::string& deviceId, StationDay day) = 0;
  // With `onlyStationId`, a stored day of another station stays.
  virtual async::Future<void> clear(const std::string& deviceId,
                                    std::optional<std::string> onlyStationId = std::nullopt) = 0;
};

}  // namespace yosk::station
