#pragma once
// Deletes every cached and downloaded track of the host. The cache, its keys
// and the transfers are shared by all players, so every running player is
// closed and drained first, and nothing is deleted unless every drain is
// confirmed:
//  1. every player at once: support, health diagnostics and the station close
//     and drain, the downloader's admission closes, prefetch stops, and the
//     now-playing notifier closes and drains;
//  2. the transfer coordinator's admission closes and its transfers end;
//  3. a drain not confirmed, or not answered within kDrainTimeout, aborts;
//  4. otherwise the cache is cleared (containers and keys) and each player's
//     downloads registry emptied, every removed download reported;
//  5. everything reopens, always, in reverse order, and the players that
//     were playing play again; a party whose drain was given up on reopens
//     again once that drain ends;
//  6. the outcome is logged under "player.audioClear".
// Single-flight: a call while a clear runs gets that clear's future. It never
// fails; what went wrong is in the result, a failed reopen is a warning.
// Loop thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/di/di.h"
#include "features/player/application/audio_clear_participant.h"
#include "features/player/data/cache/track_cache_manager.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/player/data/cache/track_transfer_coordinator.h"

namespace yosk::player {

struct AudioDataClearResult {
  bool cleared = false;
  // Each text once, in the order the steps found them.
  std::vector<std::string> failures;
  bool operator==(const AudioDataClearResult&) const = default;
};

class AudioDataClearService : public std::enable_shared_from_this<AudioDataClearService> {
 public:
  static constexpr const char* kLogTag = "player.audioClear";
  static constexpr async::Duration kDrainTimeout = std::chrono::seconds(30);

  static constexpr const char* kStationNotDrained = "station runtime or prefetch work remains active";
  static constexpr const char* kPlaybackNotDrained = "playback sources remain active";
  static constexpr const char* kTransfersActive = "track transfers remain active";
  static constexpr const char* kRosterUnavailable = "running players could not be listed";
  static constexpr const char* kCacheNotCleared = "track cache was not cleared";
  static constexpr const char* kRegistryNotEmptied = "downloads registry was not emptied";

  AudioDataClearService(std::shared_ptr<cache::TrackCacheManager> cache,
                        std::shared_ptr<cache::TrackTransferCoordinator> coordinator,
                        std::shared_ptr<AudioClearRoster> roster);
  AudioDataClearService(const AudioDataClearService&) = delete;
  AudioDataClearService& operator=(const AudioDataClearService&) = delete;

  async::Future<AudioDataClearResult> clearAll();

 private:
  async::Future<AudioDataClearResult> run(std::uint64_t serial);

  std::shared_ptr<cache::TrackCacheManager> cache_;
  std::shared_ptr<cache::TrackTransferCoordinator> coordinator_;
  std::shared_ptr<AudioClearRoster> roster_;
  async::EventLoop* loop_;
  std::optional<async::Future<AudioDataClearResult>> running_;
  std::uint64_t runs_ = 0;
};

// Host-wide, over the loaded cache, the transfer coordinator and the host's
// roster of running players (which fails until the host binds it).
inline const auto audioDataClearServiceProvider = di::FutureProvider<std::shared_ptr<AudioDataClearService>>(
    "audioDataClearServiceProvider", [](di::Ref ref) -> async::Future<std::shared_ptr<AudioDataClearService>> {
      auto roster = ref.read(audioClearRosterProvider);
      auto coordinator = ref.read(cache::trackTransferCoordinatorProvider);
      auto loading = ref.read(cache::trackCacheManagerProvider.future());
      auto cache = co_await loading;
      co_return std::make_shared<AudioDataClearService>(std::move(cache), std::move(coordinator), std::move(roster));
    });

}  // namespace yosk::player
