/*
 * Waits for the token to be stored before it starts the pairing save, so a failed token save ends
 * the coroutine with no pairing written.
 */
#include "features/pairing/application/registered_device_saves.h"

#include "core/async/event_loop.h"

namespace yosk::pairing {

// Everything is taken by value: the coroutine outlives the call expression, and references could
// dangle across the first co_await.
async::Future<void> saveRegisteredDevice(std::shared_ptr<network::DeviceTokenController> tokens,
                                         std::shared_ptr<network::PairedDeviceController> pairings,
                                         PairedDevice device) {
  auto token = tokens->save(device.deviceToken);
  co_await token;
  network::PairedDeviceInfo info{device.deviceId,
                                 device.zoneId,
                                 device.zoneName,
                                 device.deviceName,
                                 device.platform,
                                 device.status,
                                 std::chrono::time_point_cast<std::chrono::microseconds>(
                                     async::EventLoop::current().wallNow())};
  // Nothing is undone if this save fails; the token stays stored.
  auto pairing = pairings->save(std::move(info));
  co_await pairing;
}

}  // namespace yosk::pairing
