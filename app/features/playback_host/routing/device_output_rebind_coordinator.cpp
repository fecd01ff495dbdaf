/*
 * Moves a player to a new output endpoint in stages, and on failure undoes as much as the stage
 * reached still allows. `rebind` admits one run per player and turns an error that escapes into a
 * fault. `run` reserves and verifies a candidate in the store, closes the old engine, builds and
 * qualifies a new one, persists and commits the binding, then promotes the engine and reopens
 * admission. Once the old engine is gone, an uncommitted failure goes through `rebuildOldPaused`,
 * which sets up a route from the store again.
 */
#include "features/playback_host/routing/device_output_rebind_coordinator.h"

#include "core/utils/errors.h"

namespace yosk::playback_host {

using Stage = DeviceOutputRebindFailureStage;
using Result = DeviceOutputRebindResult;

namespace {
// Disposal on a failure path: its own error changes nothing.
async::Future<void> quietly(async::Future<void> f) {
  return f.catchError([](std::exception_ptr) {});
}
}  // namespace

DeviceOutputRebindCoordinator::DeviceOutputRebindCoordinator(
    std::shared_ptr<DeviceOutputRebindAdmission> admission, std::string audioSessionName,
    std::shared_ptr<DeviceOutputRebindEngineOwner> engineOwner,
    std::shared_ptr<OutputRoutingBindingPersistence> persistence, OutputRoutingStore& store)
    : admission_(std::move(admission)),
      audioSessionName_(std::move(audioSessionName)),
      engineOwner_(std::move(engineOwner)),
      persistence_(std::move(persistence)),
      store_(store) {}

void DeviceOutputRebindCoordinator::fault(const PlaybackHostDeviceId& player) {
  engineOwner_->faultOutputRebind(DeviceOutputRebindFault{player});
}

async::Future<Result> DeviceOutputRebindCoordinator::rebind(EndpointAvailability availability,
                                                            EndpointVerification verification,
                                                            PlaybackHostDeviceId player,
                                                            RoutingGeneration expectedGeneration) {
  if (inFlight_.contains(player)) return async::Future<Result>::value(Result::rejected());
  // Only the pointer's identity matters: it marks this run's own entry in the map. It is inserted
  // before `run` is called, so a run that ends at once still finds it to erase.
  auto entry = std::make_shared<int>();
  inFlight_.insert_or_assign(player, entry);
  // Captured below to keep the coordinator alive until the run has completed.
  auto self = shared_from_this();
  async::Promise<Result> result;
  auto work = run(std::move(availability), std::move(verification), player, expectedGeneration);
  work.onComplete([self, player, entry, result](const async::Future<Result>& done) {
    Result outcome = Result::faulted();
    if (done.hasError()) {
      try {
        self->fault(player);
      } catch (...) {
        // Already faulted; the result says so.
      }
    } else {
      outcome = done.get();
    }
    // Erased before the result is completed, so a caller that reacts to the result by starting a
    // new rebind is not rejected by its own finished run.
    if (auto it = self->inFlight_.find(player); it != self->inFlight_.end() && it->second == entry)
      self->inFlight_.erase(it);
    result.complete(outcome);
  });
  return result.future();
}

async::Future<Result> DeviceOutputRebindCoordinator::run(EndpointAvailability availability,
                                                         EndpointVerification verification,
                                                         PlaybackHostDeviceId player,
                                                         RoutingGeneration expectedGeneration) {
  // Checked before anything is changed, so a rejection needs no cleanup. If the caller saw
  // generation 4 and the store has moved on to 5, the request is stale and ends here.
  const auto state = store_.stateFor(player);
  if (!state || state->generation != expectedGeneration || !state->activationRequest ||
      state->availability.presence != WindowsEndpointPresence::present)
    co_return Result::rejected();

  // Set before each step, so after a throw it names the step that was under way. These variables
  // live outside the `try` because C++ allows no `co_await` in a catch handler: the disposal has
  // to happen after it.
  Stage stage = Stage::reserve;
  std::optional<CandidateReservation> reservation;
  std::shared_ptr<WindowsRouteAdapter> candidateAdapter;
  std::shared_ptr<DeviceOutputRebindEngine> candidateEngine;
  try {
    reservation = store_.reserveCandidate(player, availability);

    stage = Stage::verify;
    const WindowsActivationRequest request = store_.verifyCandidate(*reservation, verification);
    if (!store_.isActivationRequestCurrent(player, request))
      throw StateError("the verified candidate was invalidated");
    candidateAdapter = WindowsRouteAdapter::verifiedCandidate(audioSessionName_, player, request, store_);

    stage = Stage::closeOld;
    // Admission is drained before the engine is disposed, so that admitted work has ended by then.
    // From here on the old output no longer runs.
    auto closed = admission_->closeAndDrainForOutputRebind();
    co_await closed;
    auto disposedOld = engineOwner_->disposeCurrentAfterAdmissionClosed();
    co_await disposedOld;

    stage = Stage::buildCandidate;
    auto built = engineOwner_->buildPausedEngine(candidateAdapter);
    candidateEngine = co_await built;

    stage = Stage::qualifyCandidate;
    auto qualified = candidateEngine->qualifyRoutedOutput();
    co_await qualified;
    // Checked again because the store may have changed while the coroutine was suspended.
    if (!store_.isActivationRequestCurrent(player, request))
      throw StateError("candidate route was invalidated during qualification");

    stage = Stage::persist;
    const PreparedCandidateCommit prepared = store_.prepareCandidatePersist(*reservation);
    // Ties the snapshot about to be written to the request that was verified and qualified.
    if (prepared.request != request) throw StateError("candidate generation changed before persistence");
    auto persisted = persistence_->persist(prepared.snapshot);
    co_await persisted;

    stage = Stage::commit;
    if (store_.commitPreparedCandidate(prepared) != request) throw StateError("candidate generation changed at commit");

    stage = Stage::promote;
    engineOwner_->promotePausedEngine(candidateEngine);
    // Last, so that new work is admitted only once the promoted engine is in place.
    admission_->reopenAfterOutputRebind();
    co_return Result::promoted();
  } catch (...) {
    // Every failure ends below, by the stage it happened in.
  }

  // The engine was built on the adapter, so it is disposed before it.
  if (candidateEngine) {
    auto disposed = quietly(candidateEngine->dispose());
    co_await disposed;
  }
  if (stage == Stage::commit || stage == Stage::promote) {
    // Committed: the old route is gone; the host recovers from the fault.
    fault(player);
    co_return Result::faulted();
  }
  if (candidateAdapter) {
    auto disposed = quietly(candidateAdapter->dispose());
    co_await disposed;
  }
  if (reservation) {
    bool rolledBack = true;
    try {
      // Comes before the rebuild, which creates its adapter from the same store. If it fails, the
      // store cannot be relied on for the old route, and the run ends as a fault.
      store_.rollbackCandidate(*reservation);
    } catch (...) {
      rolledBack = false;
    }
    if (!rolledBack) {
      fault(player);
      co_return Result::faulted();
    }
  }
  switch (stage) {
    // The old engine has not been touched yet, so the rollback alone restores the earlier state.
    case Stage::reserve:
    case Stage::verify:
      co_return Result::recovered();
    // Closing or disposing broke off part of the way, so it is not known what is left of the old
    // engine.
    case Stage::closeOld:
      fault(player);
      co_return Result::faulted();
    // Building, qualifying or persisting failed. A persist error, for example, disposes the
    // candidate engine and adapter, rolls the reservation back and then arrives here with the old
    // engine already gone.
    default: {
      auto rebuilt = rebuildOldPaused(player);
      co_return co_await rebuilt;
    }
  }
}

// Follows the candidate's order: build, qualify, promote, reopen. Success counts as recovered, not
// promoted, since the new endpoint was not taken. A failure here has nothing left to fall back on
// and faults the player.
async::Future<Result> DeviceOutputRebindCoordinator::rebuildOldPaused(PlaybackHostDeviceId player) {
  auto adapter = WindowsRouteAdapter::create(audioSessionName_, player, store_);
  std::shared_ptr<DeviceOutputRebindEngine> engine;
  bool ok = false;
  try {
    auto built = engineOwner_->buildPausedEngine(adapter);
    engine = co_await built;
    auto qualified = engine->qualifyRoutedOutput();
    co_await qualified;
    engineOwner_->promotePausedEngine(engine);
    admission_->reopenAfterOutputRebind();
    // Reached only when all the steps above went through; the handler cannot await the disposal,
    // so the flag carries the result past it.
    ok = true;
  } catch (...) {
  }
  if (ok) co_return Result::recovered();
  if (engine) {
    auto disposed = quietly(engine->dispose());
    co_await disposed;
  }
  auto disposed = quietly(adapter->dispose());
  co_await disposed;
  fault(player);
  co_return Result::faulted();
}

}  // namespace yosk::playback_host
