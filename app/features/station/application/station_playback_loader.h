#pragma once
// A station's chain for playback: fetched from the service and kept as the
// player's chain; `loadWithCacheFallback` answers from the stored chain of the
// same station when the service cannot be reached (never when the service
// refused the station). Loop thread only.
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/station/application/station_playback_cache.h"
#include "features/station/data/station_repository.h"
#include "features/station/domain/station_errors.h"

namespace yosk::station {

struct StationLoaded {
  StationDay day;
};
struct StationUnpublished {
  StationUnavailableException exception;
};
using StationLoadResult = std::variant<StationLoaded, StationUnpublished>;

class StationPlaybackLoader {
 public:
  StationPlaybackLoader(std::shared_ptr<StationRepository> repository, std::shared_ptr<StationPlaybackCache> cache);
  virtual ~StationPlaybackLoader() = default;

  virtual async::Future<StationLoadResult> loadWithCacheFallback(std::string stationId);
  virtual async::Future<StationLoadResult> loadFresh(std::string stationId);

 private:
  std::shared_ptr<StationRepository> repository_;
  std::shared_ptr<StationPlaybackCache> cache_;
};

extern const di::Provider<std::shared_ptr<StationPlaybackLoader>> stationPlaybackLoaderProvider;

// The published stations while the player holds a device token; else none.
extern const di::FutureProvider<std::vector<StationSummary>> stationsProvider;
// The list is fetched again when next read.
void refreshStations(const di::Ref& ref);

}  // namespace yosk::station
