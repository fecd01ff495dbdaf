#pragma once
// Stores a newly registered player as this player's identity: the device
// token first, then the pairing (paired now, in UTC). The token comes first
// because the service has already registered the player; without it locally
// that registration would be unreachable. Fails with the first store error.
#include <memory>

#include "core/async/future.h"
#include "core/network/identity/device_identity.h"
#include "features/pairing/domain/pairing_state.h"

namespace yosk::pairing {

async::Future<void> saveRegisteredDevice(std::shared_ptr<network::DeviceTokenController> tokens,
                                         std::shared_ptr<network::PairedDeviceController> pairings,
                                         PairedDevice device);

}  // namespace yosk::pairing
