/*
 * Wraps one revocation call in a stored record, so that an interrupted or failed attempt leaves
 * something to retry. Failures of the store are only logged; the call alone decides the answer.
 */
#include "features/playback_host/runtime/sign_out_revocation.h"

#include "core/async/attempt.h"
#include "core/async/event_loop.h"
#include "core/utils/errors.h"

namespace yosk::playback_host {

SignOutRevocation::SignOutRevocation(std::shared_ptr<network::PendingDeviceRevokeStore> store,
                                     logging::ScopedAppLogger logger)
    : store_(std::move(store)), logger_(std::move(logger)) {
  if (!store_) throw ArgumentError("store", "Must not be null");
}

async::Future<bool> SignOutRevocation::revoke(std::function<async::Future<void>()> revokeCall, std::string deviceId,
                                              std::optional<std::string> token) {
  // Local copies live in the coroutine, so nothing after a suspension depends on this object still
  // existing.
  auto store = store_;
  auto logger = logger_;
  const bool recordable = token && !token->empty() && !deviceId.empty();
  if (recordable) {
    const network::UtcTime now =
        std::chrono::time_point_cast<std::chrono::microseconds>(async::EventLoop::current().wallNow());
    auto recording = async::attempt([&] { return store->put(network::PendingDeviceRevoke(deviceId, *token, now)); });
    auto recorded = co_await recording;
    if (recorded.failed()) logger.warn(kLogTag, "pending revoke of " + deviceId + " was not stored", recorded.error());
  }
  // A refused call and one past the limit end up the same: an answer after 6 s counts as failed
  // because 5 s have passed.
  auto calling = async::attempt([&] { return revokeCall().timeout(kRevokeLimit); });
  auto called = co_await calling;
  if (called.failed()) {
    logger.warn(kLogTag, "Device revoke did not reach the service", called.error());
    // Leaves before the removal below, which is what keeps the record for a later retry.
    co_return false;
  }
  // Attempted even when storing failed above, since only the token and id are tested.
  if (recordable) {
    auto removing = async::attempt([&] { return store->remove(deviceId); });
    auto removed = co_await removing;
    if (removed.failed()) logger.warn(kLogTag, "pending revoke of " + deviceId + " was not cleared", removed.error());
  }
  co_return true;
}

}  // namespace yosk::playback_host
