/*
 * Runs the retarget as one coroutine whose only suspension is the wait for the persistence, during
 * which the store keeps the candidate reserved.
 */
#include "features/playback_host/application/outputs/inactive_route_retarget.h"

#include "core/utils/errors.h"

namespace yosk::playback_host {

InactiveRouteRetarget::InactiveRouteRetarget(OutputRoutingStore& store,
                                             std::shared_ptr<OutputRoutingBindingPersistence> persistence)
    : store_(store), persistence_(std::move(persistence)) {}

async::Future<WindowsActivationRequest> InactiveRouteRetarget::retarget(PlaybackHostDeviceId player,
                                                                        WindowsEndpointId endpoint) {
  const auto state = store_.stateFor(player);
  // An unknown player gets the same error as an active route. Thrown inside the coroutine, it
  // arrives through the future.
  if (!state || state->activationRequest) throw StateError("only an inactive route can be retargeted");
  const CandidateReservation reservation =
      store_.reserveCandidate(player, {endpoint, WindowsEndpointPresence::present});
  // Kept outside the handlers so that an error from the rollback cannot replace it.
  std::exception_ptr failure;
  try {
    store_.verifyCandidate(reservation, {endpoint});
    const PreparedCandidateCommit prepared = store_.prepareCandidatePersist(reservation);
    auto persisted = persistence_->persist(prepared.snapshot);
    co_await persisted;
    // Commits only after the write succeeded; a failed write leaves the old binding in force.
    co_return store_.commitPreparedCandidate(prepared);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    store_.rollbackCandidate(reservation);
  } catch (...) {
    // The candidate is already gone; the step's own error is the one to tell.
  }
  std::rethrow_exception(failure);
}

}  // namespace yosk::playback_host
