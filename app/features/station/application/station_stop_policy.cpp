/*
 * Carries out the steps of a station stop on the player, the attribution log, the prefetch and the
 * stored chain. The prefetch controller and the cache are looked up through functions when a stop
 * needs them, not held.
 */
#include "features/station/application/station_stop_policy.h"

#include "features/player/application/now_playing_notifier.h"

namespace yosk::station {

// The argument is ignored because there is one reason; another enumerator would get this same text
// until the function tells them apart.
std::string stationStopReasonName(StationStopReason) { return "StationStopReason.unpublished"; }

StationStopPolicy::StationStopPolicy(std::function<void()> pausePlayer,
                                     std::shared_ptr<StationPlayAttributionLog> attribution,
                                     std::function<std::shared_ptr<StationPlaybackPrefetchController>()> prefetch,
                                     std::function<std::shared_ptr<StationPlaybackCache>()> cache)
    : pausePlayer_(std::move(pausePlayer)),
      attribution_(std::move(attribution)),
      prefetch_(std::move(prefetch)),
      cache_(std::move(cache)) {}

async::Future<void> StationStopPolicy::cancelPrefetchAndClearPersistedChain() {
  // Both objects are fetched before the first suspension and live in the coroutine frame, so
  // nothing after an await touches this.
  auto prefetch = prefetch_();
  auto cache = cache_();
  auto canceling = prefetch->cancel();
  // The clear starts only once the cancellation has completed; if the cancellation fails, the
  // exception leaves here and the stored chain stays.
  co_await canceling;
  auto clearing = cache->clear(std::nullopt);
  co_await clearing;
}

const di::Provider<std::shared_ptr<StationStopPolicy>> stationStopPolicyProvider(
    "stationStopPolicyProvider", [](di::Ref ref) {
      return std::make_shared<StationStopPolicy>(
          [ref] { ref.read(player::nowPlayingNotifierProvider.notifier())->pause(); },
          ref.watch(stationPlayAttributionProvider),
          [ref] { return ref.read(stationPlaybackPrefetchControllerProvider); },
          [ref] { return ref.read(stationPlaybackCacheProvider); });
    });

}  // namespace yosk::station
