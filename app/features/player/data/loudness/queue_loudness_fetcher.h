#pragma once
// Fetches the loudness of the current track and the next two whenever the
// player publishes a newer queue projection, and records the answers in the
// track gain store, so that a track's gain is usually known before it starts.
// A newer projection does not cancel a fetch in flight: a late answer still
// records, and the store keeps the newest measurement. A failed or timed-out
// fetch is logged ("queue loudness fetch failed for generation <n>") and
// dropped; the next newer projection fetches again. Loop thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "features/player/data/loudness/track_gain_store.h"
#include "features/player/domain/queue_projection.h"
#include "yosk/music/v1/catalog.pb.h"

namespace yosk::player {

// Asks the service for the loudness of these tracks (GetTrackLoudness).
using TrackLoudnessFetch =
    std::function<async::Future<music::v1::GetTrackLoudnessResponse>(std::vector<std::string> trackIds)>;

class QueueLoudnessFetcher {
 public:
  static constexpr const char* kLogTag = "player.loudness";
  static constexpr std::chrono::seconds kTimeout{30};
  // How many upcoming tracks are fetched with the current one.
  static constexpr std::size_t kUpcoming = 2;

  QueueLoudnessFetcher(std::shared_ptr<TrackGainStore> store, TrackLoudnessFetch fetch,
                       logging::ScopedAppLogger logger);

  // The fetch this projection started: none for a generation not above the
  // last one seen, or when it has neither a current nor an upcoming track
  // (it still counts as seen). The fetch never fails; it completes once
  // every answered entry is recorded, one after another.
  std::optional<async::Future<void>> onProjection(const EffectiveQueueProjection& projection);

 private:
  std::shared_ptr<TrackGainStore> store_;
  TrackLoudnessFetch fetch_;
  logging::ScopedAppLogger logger_;
  std::optional<std::int64_t> lastGeneration_;
};

// Called by the build of the player's queue projection registry: on the next
// microtask it waits for the track gain store, builds the fetcher over the
// player's catalogue client (catalogServiceClientProvider) and logger, and
// subscribes it to the registry, which hands it the latest projection at
// once. The provider's disposal disarms it (also before it is armed). A
// failure to arm is logged once ("queue loudness fetcher not armed"); the
// player then plays without fetched gains.
void bindQueueLoudnessFetcher(const di::Ref& ref, const std::shared_ptr<QueueProjectionConsumerRegistry>& registry);

}  // namespace yosk::player
