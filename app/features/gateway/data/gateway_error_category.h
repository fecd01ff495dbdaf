#pragma once
// Which disconnect category a failure of the gateway stream counts as. Reads
// the error types of the run time, the RPC layer and the HTTP client.
#include <exception>

#include "features/gateway/domain/gateway_connection_snapshot.h"

namespace yosk::gateway {

// Time-outs and deadline exceeded give timeout; permission denied and
// unauthenticated authRejected; unavailable, socket and HTTP protocol
// failures network; anything else (a null error, a plain end of the stream,
// other RPC codes) unknown.
GatewayDisconnectCategory gatewayDisconnectCategoryOf(const std::exception_ptr& error);

}  // namespace yosk::gateway
