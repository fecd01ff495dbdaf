/*
 * Turns queue projections into loudness requests and writes the answers to the track gain store.
 * Binding schedules a microtask that waits for the store and subscribes a fetcher to the registry;
 * from then on a published projection goes through onProjection, which filters by generation,
 * picks the track ids and starts fetchAndRecord. The disposal callback and the arming coroutine
 * share one FetcherBinding, so disposal works both before and after the subscription exists.
 */
#include "features/player/data/loudness/queue_loudness_fetcher.h"

#include <algorithm>
#include <map>

#include "core/async/attempt.h"
#include "core/async/event_loop.h"
#include "core/logging/logging_providers.h"
#include "core/network/rpc/service_providers.h"
#include "gen/service_clients.h"
#include "gen/timestamps.h"

namespace yosk::player {
namespace {

TrackGainEntry entryOf(const music::v1::TrackLoudness& loudness) {
  TrackGainEntry entry{loudness.gain_db(), loudness.analyzer_version(), std::nullopt};
  // Without this check an absent time would read as the epoch, and a timed entry beats an untimed
  // one in the store.
  if (loudness.has_measured_at()) entry.measuredAt = music::v1::toDateTime(loudness.measured_at());
  return entry;
}

// Everything by value: the fetcher may be disarmed while this runs.
async::Future<void> fetchAndRecord(std::shared_ptr<TrackGainStore> store, TrackLoudnessFetch fetch,
                                   logging::ScopedAppLogger logger, std::int64_t generation,
                                   std::vector<std::string> trackIds) {
  // attempt also catches a throw from fetch itself, so a call that fails before giving a future
  // ends in the same warning as a time-out.
  auto fetching = async::attempt([&] { return fetch(trackIds).timeout(QueueLoudnessFetcher::kTimeout); });
  auto answered = co_await fetching;
  if (answered.failed()) {
    logger.warn(QueueLoudnessFetcher::kLogTag,
                "queue loudness fetch failed for generation " + std::to_string(generation), answered.error());
    co_return;
  }
  // A map's wire order is not kept; record in track-id order.
  const auto& loudness = answered.value().loudness();
  // Holds only the ids the service answered; a requested track missing from the answer gets no
  // record.
  const std::map<std::string, music::v1::TrackLoudness> entries(loudness.begin(), loudness.end());
  for (const auto& [trackId, trackLoudness] : entries) {
    auto recorded = store->record(trackId, entryOf(trackLoudness));
    co_await recorded;
  }
}

// Disposal may come before there is a subscription to cancel: the flag covers that case, the
// subscription the later one.
struct FetcherBinding {
  bool disposed = false;
  QueueProjectionSubscription subscription;
};

async::Future<void> arm(di::Ref ref, std::shared_ptr<FetcherBinding> binding,
                        std::weak_ptr<QueueProjectionConsumerRegistry> weakRegistry, logging::ScopedAppLogger logger) {
  auto arming = async::attempt([&]() -> async::Future<void> {
    auto storeReady = ref.read(trackGainStoreProvider.future());
    auto store = co_await storeReady;
    // The wait above can outlast the provider. Returning here subscribes nothing and is no
    // failure, so nothing is logged.
    if (binding->disposed) co_return;
    const music::v1::CatalogServiceClient catalog(ref.read(network::catalogServiceClientProvider));
    TrackLoudnessFetch fetch = [catalog](std::vector<std::string> trackIds) {
      music::v1::GetTrackLoudnessRequest request;
      for (auto& id : trackIds) request.add_track_ids(std::move(id));
      return catalog.getTrackLoudness(request);
    };
    auto fetcher = std::make_shared<QueueLoudnessFetcher>(std::move(store), std::move(fetch), logger);
    const auto registry = weakRegistry.lock();
    if (!registry) co_return;
    // The consumer's capture is what keeps the fetcher alive once this coroutine has returned.
    binding->subscription = registry->subscribe(
        QueueProjectionConsumerRegistry::Consumer([fetcher](const EffectiveQueueProjection& projection) {
          auto started = fetcher->onProjection(projection);
          // A projection that starts no fetch still has to give the registry a future, so it gets
          // a completed one.
          return started ? *started : async::Future<void>::value();
        }));
  });
  auto armed = co_await arming;
  if (armed.failed() && !binding->disposed) {
    logger.warn(QueueLoudnessFetcher::kLogTag, "queue loudness fetcher not armed", armed.error());
  }
}

}  // namespace

QueueLoudnessFetcher::QueueLoudnessFetcher(std::shared_ptr<TrackGainStore> store, TrackLoudnessFetch fetch,
                                           logging::ScopedAppLogger logger)
    : store_(std::move(store)), fetch_(std::move(fetch)), logger_(std::move(logger)) {}

std::optional<async::Future<void>> QueueLoudnessFetcher::onProjection(const EffectiveQueueProjection& projection) {
  // The first projection passes whatever its number; after 7, both 7 and 6 are refused.
  if (lastGeneration_ && projection.generation <= *lastGeneration_) return std::nullopt;
  lastGeneration_ = projection.generation;
  std::vector<std::string> ids;
  const auto add = [&ids](const std::string& id) {
    // Keeps the order of first appearance; there are at most 3 ids, so a linear search is enough.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  if (projection.currentTrackId) add(*projection.currentTrackId);
  // The limit counts successors, not distinct ids: current a with successors a, b, c gives a and
  // b, and c is not reached.
  for (std::size_t i = 0; i < projection.successors.size() && i < kUpcoming; ++i) add(projection.successors[i].id);
  if (ids.empty()) return std::nullopt;
  return fetchAndRecord(store_, fetch_, logger_, projection.generation, std::move(ids));
}

void bindQueueLoudnessFetcher(const di::Ref& ref, const std::shared_ptr<QueueProjectionConsumerRegistry>& registry) {
  auto binding = std::make_shared<FetcherBinding>();
  ref.onDispose([binding] {
    // Cancelling alone would not stop an arming still under way from subscribing later.
    binding->disposed = true;
    binding->subscription.cancel();
  });
  auto logger = ref.read(logging::deviceRuntimeLoggerProvider);
  // Held weakly, so a pending arming does not keep the registry alive.
  std::weak_ptr<QueueProjectionConsumerRegistry> weakRegistry = registry;
  async::EventLoop::current().scheduleMicrotask([ref, binding, weakRegistry, logger] {
    if (binding->disposed) return;
    // Nobody awaits this; arm logs its own failure.
    async::detach(arm(ref, binding, weakRegistry, logger));
  });
}

}  // namespace yosk::player
