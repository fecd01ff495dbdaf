/*
 * Releases what a prepared source holds in two awaited steps, with dispose() running the sequence
 * through a OnceFuture so that repeated calls share one release.
 */
#include "features/player/data/audio/prepared_source_lease.h"

#include "core/async/attempt.h"

namespace yosk::player {
namespace {

// Parameters are taken by value, so the coroutine keeps its own copies across suspensions. An
// empty action or null protection skips its step.
async::Future<void> releaseInOrder(PreparedSourceLease::ReleaseAction release,
                                   std::shared_ptr<cache::CacheProtectionLease> protection) {
  std::exception_ptr actionFailure;
  if (release) {
    auto releasing = async::attempt([&] { return release(); });
    auto released = co_await releasing;
    // Kept instead of thrown here, so that a failed action cannot skip the protection's release
    // below.
    actionFailure = released.error();
  }
  if (protection) {
    auto unprotecting = async::attempt([&] { return protection->dispose(); });
    auto unprotected = co_await unprotecting;
    // If both steps fail, the action's error is the one reported and the protection's is dropped.
    if (actionFailure) std::rethrow_exception(actionFailure);
    unprotected.rethrowIfFailed();
  }
  if (actionFailure) std::rethrow_exception(actionFailure);
}

}  // namespace

async::Future<void> PreparedSourceLease::dispose() {
  return disposed_.run([this] { return releaseInOrder(release_, cacheProtection_); });
}

}  // namespace yosk::player
