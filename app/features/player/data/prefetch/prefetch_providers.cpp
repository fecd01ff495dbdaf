/*
 * Builds the two prefetchers of a player from its other providers and ties their lives to the
 * provider that made them. Each build first registers its callbacks through followStreamQuality,
 * then awaits the engine, the downloader and the track cache in turn, and at last hands the parts
 * to start. The shared Built holder joins the two sides: the coroutine puts the target in, while
 * the quality listener and the dispose callback reach it from outside, before or after that
 * moment.
 */
#include "features/player/data/prefetch/prefetch_providers.h"

#include <optional>
#include <string>

#include "core/logging/logging_providers.h"
#include "core/storage/storage_providers.h"
#include "core/utils/errors.h"
#include "features/player/data/audio/engine/audio_engine_provider.h"
#include "features/player/data/cache/cache_reconciliation_readiness_provider.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/player/data/cache/track_downloader_provider.h"
#include "features/player/data/cache/track_transfer_coordinator.h"
#include "features/player/data/loudness/queue_projection_registry_provider.h"
#include "features/player/data/prefetch/prefetch_runway_slot.h"
#include "features/settings/application/stream_quality_controller.h"

namespace yosk::player::prefetch {

namespace {

// What a build made: it follows the stream quality while the build lives and
// is disposed with it, also when the build ends after its disposal.
template <class Target>
struct Built {
  std::shared_ptr<Target> target;
  // Tells a build that is still suspended in a co_await that its result comes too late.
  bool disposed = false;

  void set(std::shared_ptr<Target> made) {
    target = std::move(made);
    // When the container goes during loading, the dispose callback has already run and found no
    // target, so what was just started has to be disposed here.
    if (disposed) target->dispose();
  }
};

template <class Target>
std::shared_ptr<Built<Target>> followStreamQuality(di::Ref& ref) {
  auto built = std::make_shared<Built<Target>>();
  ref.listen(settings::streamQualityControllerProvider,
             [built](const std::optional<AudioQuality>&, const AudioQuality& quality) {
               // A change that comes before the target is set can be dropped: start gets the
               // quality that is read after the last co_await.
               if (built->target) built->target->setStreamQuality(quality);
             });
  ref.onDispose([built] {
    built->disposed = true;
    if (built->target) built->target->dispose();
  });
  return built;
}

}  // namespace

// The downloader is awaited before anything else is read, so that a player
// without one builds nothing more.
const di::FutureProvider<std::shared_ptr<PrefetchRunwayBinding>> prefetchRunwayBindingProvider(
    "prefetchRunwayBindingProvider", [](di::Ref ref) -> async::Future<std::shared_ptr<PrefetchRunwayBinding>> {
      auto built = followStreamQuality<PrefetchRunway>(ref);
      auto engineLoading = ref.read(audioEngineProvider.future());
      // Just the wait counts, as the runway is not given the engine. If the engine or the
      // downloader fails to load, the build ends at that co_await and the cache is not read.
      co_await engineLoading;
      auto downloaderLoading = ref.read(cache::trackDownloaderProvider.future());
      auto downloader = co_await downloaderLoading;
      auto readiness = ref.read(cache::cacheReconciliationReadinessProvider);
      auto cacheLoading = ref.read(cache::trackCacheManagerProvider.future());
      auto trackCache = co_await cacheLoading;
      const std::optional<std::string> storageNamespace = ref.read(storage::deviceRuntimeStorageNamespaceProvider);
      // With the namespace dev-1 the runway's name in the slot is runway:dev-1. The readiness
      // future is passed on without waiting, so the binding is there before reconciliation has
      // ended and the runway itself waits for it.
      built->set(PrefetchRunway::start({
          .owner = storageNamespace.value_or(cache::kSinglePlayerOwner),
          .downloader = std::move(downloader),
          .readiness = readiness->future(),
          .cache = std::move(trackCache),
          .transfers = ref.read(cache::trackTransferCoordinatorProvider),
          .slot = ref.read(prefetchRunwaySlotProvider),
          .projections = ref.read(queueProjectionConsumerRegistryProvider),
          .logger = ref.read(logging::deviceRuntimeLoggerProvider),
          .quality = ref.read(settings::streamQualityControllerProvider),
      }));
      co_return built->target;
    });

const di::FutureProvider<std::shared_ptr<QueuePrefetchBinding>> queuePrefetchBindingProvider(
    "queuePrefetchBindingProvider", [](di::Ref ref) -> async::Future<std::shared_ptr<QueuePrefetchBinding>> {
      // Comes before the first co_await, so that a disposal during loading is noticed.
      auto built = followStreamQuality<QueuePrefetchCoordinator>(ref);
      auto engineLoading = ref.read(audioEngineProvider.future());
      auto engine = co_await engineLoading;
      auto downloaderLoading = ref.read(cache::trackDownloaderProvider.future());
      auto downloader = co_await downloaderLoading;
      auto cacheLoading = ref.read(cache::trackCacheManagerProvider.future());
      auto trackCache = co_await cacheLoading;
      built->set(QueuePrefetchCoordinator::start({
          .downloader = std::move(downloader),
          .cache = std::move(trackCache),
          .transfers = ref.read(cache::trackTransferCoordinatorProvider),
          .projections = ref.read(queueProjectionConsumerRegistryProvider),
          .engine = std::move(engine),
          .logger = ref.read(logging::deviceRuntimeLoggerProvider),
          .quality = ref.read(settings::streamQualityControllerProvider),
      }));
      co_return built->target;
    });

}  // namespace yosk::player::prefetch
