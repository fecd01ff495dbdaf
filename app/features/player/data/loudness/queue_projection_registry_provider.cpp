/*
 * Builds the queue projection registry and binds a loudness fetcher to it in the same step, so a
 * rebuild gets a new registry together with a fetcher of its own.
 */
#include "features/player/data/loudness/queue_projection_registry_provider.h"

#include "core/logging/logging_providers.h"
#include "features/player/data/loudness/queue_loudness_fetcher.h"

namespace yosk::player {

const di::Provider<std::shared_ptr<QueueProjectionConsumerRegistry>> queueProjectionConsumerRegistryProvider(
    "queueProjectionConsumerRegistryProvider", [](di::Ref ref) {
      auto registry = std::make_shared<QueueProjectionConsumerRegistry>(ref.read(logging::deviceRuntimeLoggerProvider));
      bindQueueLoudnessFetcher(ref, registry);
      return registry;
    });

}  // namespace yosk::player
