#pragma once
// A station stop that waits for the current track to end, and the steps of
// a stop. Loop thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/station/application/station_play_attribution.h"
#include "features/station/application/station_playback_cache.h"
#include "features/station/application/station_playback_prefetch_controller.h"

namespace yosk::station {

enum class StationStopReason { unpublished };

std::string stationStopReasonName(StationStopReason reason);

class StationStopPolicy {
 public:
  StationStopPolicy(std::function<void()> pausePlayer, std::shared_ptr<StationPlayAttributionLog> attribution,
                    std::function<std::shared_ptr<StationPlaybackPrefetchController>()> prefetch,
                    std::function<std::shared_ptr<StationPlaybackCache>()> cache);

  void defer() { deferred_ = StationStopReason::unpublished; }
  std::optional<StationStopReason> takePending() { return std::exchange(deferred_, std::nullopt); }
  void clearPending() { deferred_.reset(); }
  void pausePlayer() { pausePlayer_(); }
  void clearAttribution() { attribution_->clear(); }
  // The prefetch's cancellation, then the stored chain of whatever station.
  async::Future<void> cancelPrefetchAndClearPersistedChain();

 private:
  std::optional<StationStopReason> deferred_;
  std::function<void()> pausePlayer_;
  std::shared_ptr<StationPlayAttributionLog> attribution_;
  std::function<std::shared_ptr<StationPlaybackPrefetchController>()> prefetch_;
  std::function<std::shared_ptr<StationPlaybackCache>()> cache_;
};

extern const di::Provider<std::shared_ptr<StationStopPolicy>> stationStopPolicyProvider;

}  // namespace yosk::station
