#pragma once
// The player's one queue projection registry (one per runtime container).
// Building it arms the player's queue loudness fetcher, which lives until
// this provider is disposed.
#include <memory>

#include "core/di/di.h"
#include "features/player/domain/queue_projection.h"

namespace yosk::player {

extern const di::Provider<std::shared_ptr<QueueProjectionConsumerRegistry>> queueProjectionConsumerRegistryProvider;

}  // namespace yosk::player
