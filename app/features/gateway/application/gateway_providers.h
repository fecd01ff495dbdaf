#pragma once
// The player's gateway client and its connection snapshots. In a player's
// runtime container the client runs over that player's own gateway transport
// and logs through that player's logger.
#include <memory>

#include "core/di/di.h"
#include "features/gateway/application/gateway_client.h"

namespace yosk::gateway {

// Built from the watched deviceGatewayServiceClientProvider and
// deviceRuntimeLoggerProvider; sends appProcessIdentity. Disposing it closes
// its snapshot stream.
extern const di::Provider<std::shared_ptr<GatewayClient>> gatewayClientProvider;

// The watched client's current snapshot, then every later one.
extern const di::StreamProvider<GatewayConnectionSnapshot> gatewayConnectionSnapshotProvider;

}  // namespace yosk::gateway
