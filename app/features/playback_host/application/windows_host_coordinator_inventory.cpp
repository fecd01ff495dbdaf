// What the coordinator does when the system's output list changes: the
// presence log, the single-mode player's moves off missing outputs and back
// to its chosen one, the adoption of the default output, the release of
// orphan routes, and the output recovery's steps.
#include <utility>

#include "core/async/attempt.h"
#include "core/logging/app_logger.h"
#include "core/utils/errors.h"
#include "features/playback_host/application/windows_host_coordinator.h"
#include "features/player/application/now_playing_notifier.h"

namespace yosk::playback_host {

namespace {

using Kind = HostPresentationFailureKind;
// Tag for the log lines about adopting the default output and releasing routes; lines about one
// player's output go through outputLog_ instead.
constexpr const char* kStartupTag = "playback_host.startup";

PlaybackHostDeviceId idOf(const std::string& deviceId) { return PlaybackHostDeviceId::parse(deviceId); }

// Rethrows the stored exception to learn its type, since an exception_ptr can't be inspected
// directly. An error that is not a HostPresentationFailure matches no kind. The pointer must not
// be null, because rethrow_exception is undefined for null.
bool isKind(const std::exception_ptr& error, Kind kind) {
  try {
    std::rethrow_exception(error);
  } catch (const HostPresentationFailure& failure) {
    return failure.kind() == kind;
  } catch (...) {
    return false;
  }
}

}  // namespace

// --- A change of the output list --------------------------------------------------------------------------------

void WindowsHostCoordinator::onEndpointInventoryChanged() {
  // Counts every notification, even one that leaves the list as it was, whereas inventoryRevision_
  // moves only when the list's signature changes.
  ++inventoryChangeCount_;
  chosen_->cacheEndpointLabels();
  // The revision and the presence map are brought up to date before publish, so the snapshot is
  // built after both. The recoveries start after that.
  reviseOutputInventory();
  logOutputPresenceChanges();
  publish();
  recoverReturnedOutputs();
  recoverMissingSingleModeOutput();
  // Not awaited, and its error is dropped: reconsiderReturns runs at once, possibly before the
  // adoption has finished.
  chosen_->adoptBoundOutput().ignore();
  reconsiderReturns();
}

void WindowsHostCoordinator::reviseOutputInventory() {
  const auto signature = outputInventorySignature(*inventory_);
  // Repeated notifications with the same signature leave the revision alone. The signature starts
  // empty, so the first call always counts: revision 0 becomes 1, a second call with the same list
  // keeps 1, and a different list gives 2.
  if (inventorySignature_ == signature) return;
  inventorySignature_ = signature;
  ++inventoryRevision_;
}

void WindowsHostCoordinator::logOutputPresenceChanges() {
  if (!controller_) return;
  for (const auto& e : controller_->roster()) {
    const auto& id = e->descriptor().deviceId();
    const auto state = routing_->stateFor(idOf(id));
    if (!state) {
      // A player without a route forgets its last presence, so a route it gets later starts fresh
      // and its first sighting is not logged as a change.
      outputPresence_.erase(id);
      continue;
    }
    const auto& endpoint = state->binding.endpointId;
    const bool listed = inventory_->optionFor(endpoint).has_value();
    const auto before = outputPresence_.find(id);
    // Must be worked out before the next line, which overwrites the value that `before` points to.
    // A first sighting is stored silently. For example, the sightings listed, missing, missing,
    // listed give one warning at the second and one info line at the fourth.
    const bool changed = before != outputPresence_.end() && before->second != listed;
    outputPresence_[id] = listed;
    if (!changed) continue;
    if (listed) {
      outputLog_->info(idOf(id), "Windows lists the output " + endpoint.value() + " of " + id + " again");
    } else {
      outputLog_->warn(idOf(id), "Windows stopped listing the output " + endpoint.value() + " of " + id +
                                     "; Windows lists: " + describePresentOutputs(*inventory_));
    }
  }
}

void WindowsHostCoordinator::recoverReturnedOutputs() {
  if (!controller_) return;
  for (const auto& e : controller_->roster()) {
    const auto& id = e->descriptor().deviceId();
    const auto state = routing_->stateFor(idOf(id));
    // Only a route without an activation request whose output is listed needs help here. A route
    // that already has a request is left alone.
    if (!state || state->activationRequest || !inventory_->optionFor(state->binding.endpointId)) continue;
    // Comes before the checks below on purpose: a recovery already under way is told about the
    // returned output even if the player is blocked or starting. Reading recovery_ directly avoids
    // creating the recovery object just to ask.
    if (recovery_ && recovery_->isRecovering(id)) {
      recovery_->request(id);
      continue;
    }
    // Blocked players are those whose recovery failed with something other than outputUnavailable.
    // A change of the output list does not retry them.
    if (blockedOutputPlayers_.count(id) || isPendingRemoval(id) || startingPlayers_.count(id)) continue;
    const auto reason = skipReason(id);
    // A player with a runtime qualifies as it is. One without a runtime qualifies only if its
    // start was skipped for its output or its routing generation. So a player skipped with
    // outputAbsent is requested once its output is listed, while one skipped for another reason
    // stays unstarted.
    if (e->runtime() || reason == DeviceStartupSkipReason::outputAbsent ||
        reason == DeviceStartupSkipReason::generationMismatch)
      outputRecovery().request(id);
  }
}

void WindowsHostCoordinator::recoverMissingSingleModeOutput() {
  if (!controller_ || !controller_->selectedDeviceId()) return;
  const std::string id = *controller_->selectedDeviceId();
  // A target exists only for the single-mode player whose bound output is unlisted and for which
  // another output can be found. Without one there is nowhere to move, so no recovery is requested
  // from here.
  if (!missingOutputTargetFor(id)) return;
  if (blockedOutputPlayers_.count(id) || isPendingRemoval(id) || startingPlayers_.count(id)) return;
  // Asks the guard with the signature of the current list, the same value that
  // moveAwayFromMissingOutput stores when a move fails. The answer therefore depends on the list
  // the failure happened with.
  if (!guard_->allows(idOf(id), SingleModeAutoMove::awayFromMissingOutput, outputInventorySignature(*inventory_)))
    return;
  const auto e = entry(id);
  if (!e || e->descriptor().status() == DeviceRuntimeStatus::revoked) return;
  // Without a runtime, only a player skipped for an absent output is recovered. The move itself
  // happens later, in the recovery's moveAway step.
  if (e->runtime() || skipReason(id) == DeviceStartupSkipReason::outputAbsent) outputRecovery().request(id);
}

// --- Targets ----------------------------------------------------------------------------------------------------

std::optional<SingleModeOutputTarget> WindowsHostCoordinator::singleModeTargetFor(const std::string& deviceId,
                                                                                  const OutputRouteState& state) const {
  // Hands the choice to singleModeOutputTarget, with the bound output, the customer's choice, the
  // listed identities and the system default, if there is one.
  const auto systemDefault = currentSystemDefault();
  return singleModeOutputTarget(
      state.binding.endpointId, chosenOutputOf(deviceId),
      [this](const WindowsEndpointId& endpoint) {
        // An output is free to take when Windows lists it and no player owns it, so a target never
        // takes an output from another player.
        return inventory_->optionFor(endpoint).has_value() && !ownerOf(endpoint);
      },
      inventory_->identities(), systemDefault ? std::optional(systemDefault->endpointId) : std::nullopt);
}

std::optional<SingleModeOutputTarget> WindowsHostCoordinator::missingOutputTargetFor(const std::string& deviceId) const {
  if (!isSingleModeSelection(deviceId)) return std::nullopt;
  const auto state = routing_->stateFor(idOf(deviceId));
  // No result can mean multi mode, no route, an output that is still listed, or no free target.
  // Callers that must tell these apart check them first, as moveAwayFromMissingOutput does.
  if (!state || inventory_->optionFor(state->binding.endpointId)) return std::nullopt;
  return singleModeTargetFor(deviceId, *state);
}

std::optional<SingleModeOutputTarget> WindowsHostCoordinator::returnTargetFor(const std::string& deviceId) const {
  // Unlike missingOutputTargetFor, this does not require the bound output to be gone: the player
  // may be playing on a listed output and still have a better one to go to.
  if (!isSingleModeSelection(deviceId) || isPendingRemoval(deviceId)) return std::nullopt;
  const auto state = routing_->stateFor(idOf(deviceId));
  const auto e = entry(deviceId);
  if (!state || !e || e->descriptor().status() == DeviceRuntimeStatus::revoked) return std::nullopt;
  // Uses its own move kind, so a failed move away from a missing output and a failed return are
  // recorded separately in the guard.
  if (!guard_->allows(idOf(deviceId), SingleModeAutoMove::backToChosenOutput, outputInventorySignature(*inventory_)))
    return std::nullopt;
  return singleModeTargetFor(deviceId, *state);
}

void WindowsHostCoordinator::reconsiderReturns() {
  if (!controller_ || !controller_->selectedDeviceId()) return;
  const std::string id = *controller_->selectedDeviceId();
  // Runs on every inventory change: a target is reported to the schedule, and as soon as there is
  // none the pending return is cancelled. If the chosen output appears and vanishes again before
  // the return runs, the return is dropped.
  if (const auto target = returnTargetFor(id)) {
    returns_->listed(idOf(id), target->identity.endpointId());
  } else {
    returns_->cancel(idOf(id));
  }
}

// --- Going back to the chosen output ----------------------------------------------------------------------------

async::Future<void> WindowsHostCoordinator::returnToChosenOutput(std::string deviceId) {
  return runReturnToChosenOutput(std::move(deviceId));
}

async::Future<void> WindowsHostCoordinator::runReturnToChosenOutput(std::string deviceId) {
  const auto player = idOf(deviceId);
  // Reads the outputs afresh before deciding. A failed read ends the attempt without recording a
  // failure in the guard, since no move was tried.
  auto refreshing = async::attempt(inventory_->refresh());
  auto refreshed = co_await refreshing;
  if (refreshed.failed()) {
    outputLog_->warn(player,
                     "Device " + deviceId + " could not read the Windows outputs to go back to the output its Customer chose",
                     refreshed.error());
    co_return;
  }
  // The target is worked out again after the refresh, because the one that led to this call may
  // have gone while the list was being read.
  const auto target = returnTargetFor(deviceId);
  if (!target) co_return;
  // route throws without a route, but returnTargetFor has just found one and nothing is awaited in
  // between. The copy keeps the binding from before the move, which the rebind and the log lines
  // need.
  const auto state = route(deviceId);
  const auto old = state.binding.endpointId;
  const auto endpoint = target->identity.endpointId();
  auto moving = async::attempt([&]() -> async::Future<void> {
    // A route without an activation request takes the inactive path. One with a request is rebound
    // from its present state, with the resume argument set to true.
    if (!state.activationRequest) return rebindInactiveRoute(deviceId, endpoint);
    return rebindPresentRoute(deviceId, endpoint, state, true);
  });
  auto moved = co_await moving;
  if (moved.failed()) {
    // Stored with the signature of the list at this moment, which returnTargetFor passes when it
    // next asks whether a return is allowed. The error stops here and is not passed to the caller.
    guard_->recordFailure(player, SingleModeAutoMove::backToChosenOutput, outputInventorySignature(*inventory_));
    publish();
    outputLog_->warn(player,
                     "Device " + deviceId + " could not move from " + old.value() + " to " + outputText(*target),
                     moved.error());
    co_return;
  }
  // The choice is saved again only when the target is the chosen output, under the identity
  // Windows lists now. Following the system default leaves the stored choice untouched, so a later
  // return can still find it.
  if (target->kind == SingleModeOutputTargetKind::chosenOutput) {
    auto saving = chosen_->saveChosenOutput(player, target->identity);
    co_await saving;
    outputLog_->info(player, "Device " + deviceId + " went back from " + old.value() + " to the output " +
                                 outputText(*target) + " its Customer chose");
  } else {
    outputLog_->info(player, "Device " + deviceId + " followed the system default output from " + old.value() +
                                 " to " + outputText(*target) +
                                 " while the output its Customer chose is gone; Windows lists: " +
                                 describePresentOutputs(*inventory_));
  }
  // Counts moves of both kinds, to the chosen output and to the default. A true result means the
  // guard now holds the player where it is, so outputs that come and go do not keep moving it.
  if (guard_->recordReturn(player)) {
    outputLog_->warn(player, "The outputs of Device " + deviceId + " keep changing; the Device stays on " +
                                 endpoint.value() + " until the Customer picks an output or the app restarts");
  }
  publish();
}

// --- Moving away from a missing output --------------------------------------------------------------------------

async::Future<bool> WindowsHostCoordinator::moveAwayFromMissingOutput(std::string deviceId) {
  const auto player = idOf(deviceId);
  // The result tells whether the player has a usable output: true when its output is listed or the
  // move succeeded, false when it is not the single-mode player, has no route, has no target, or
  // the move failed.
  if (!isSingleModeSelection(deviceId)) co_return false;
  const auto state = routing_->stateFor(player);
  if (!state) co_return false;
  const auto old = state->binding.endpointId;
  // The output came back, perhaps in the refresh just before this call, so there is nothing to
  // move and the recovery can go on with the existing route.
  if (inventory_->optionFor(old)) co_return true;
  const auto target = missingOutputTargetFor(deviceId);
  if (!target) {
    outputLog_->warn(player, "Device " + deviceId + " lost its output " + old.value() +
                                 " and Windows has no free default output to move it to; Windows lists: " +
                                 describePresentOutputs(*inventory_));
    co_return false;
  }
  // Before the player leaves for the default, its lost output is remembered as the chosen one,
  // because retargeting replaces the binding that still names it. If its identity is not known,
  // one is built from the endpoint id alone.
  if (target->kind == SingleModeOutputTargetKind::systemDefault) {
    auto remembering = chosen_->rememberChosenOutput(player, chosen_->knownIdentity(old).value_or(WindowsOutputIdentity(old)));
    co_await remembering;
  }
  const auto endpoint = target->identity.endpointId();
  // Routes left on the target by players no longer in the roster are released first, and the route
  // is moved only once that has succeeded. An error in either step counts as a failed move.
  auto moving = async::attempt([&]() -> async::Future<void> {
    auto releasing = releaseOrphanRoutesOn(endpoint, deviceId);
    return releasing.then([this, player, endpoint] { return retarget(player, endpoint); });
  });
  auto moved = co_await moving;
  if (moved.failed()) {
    guard_->recordFailure(player, SingleModeAutoMove::awayFromMissingOutput, outputInventorySignature(*inventory_));
    publish();
    outputLog_->warn(player,
                     "Device " + deviceId + " could not move from its missing output " + old.value() + " to " +
                         outputText(*target),
                     moved.error());
    co_return false;
  }
  // A successful move wipes the earlier failure, so the guard does not hold it against the next
  // lost output.
  guard_->clearFailure(player, SingleModeAutoMove::awayFromMissingOutput);
  if (target->kind == SingleModeOutputTargetKind::chosenOutput) {
    auto saving = chosen_->saveChosenOutput(player, target->identity);
    co_await saving;
    outputLog_->warn(player, "Device " + deviceId + " lost its output " + old.value() + " and moved to " +
                                 outputText(*target) + ", the output its Customer chose as Windows lists it now; Windows lists: " +
                                 describePresentOutputs(*inventory_));
  } else {
    outputLog_->warn(player, "Device " + deviceId + " lost its output " + old.value() +
                                 " and moved to the system default output " + outputText(*target) +
                                 "; Windows lists: " + describePresentOutputs(*inventory_));
  }
  co_return true;
}

// --- Adopting the default output --------------------------------------------------------------------------------

async::Future<bool> WindowsHostCoordinator::adoptSystemDefaultOutput(std::string deviceId) {
  const auto player = idOf(deviceId);
  const auto systemDefault = currentSystemDefault();
  // False means the player stays unstarted: there is no default output, another player holds it,
  // or this player is already routed elsewhere.
  if (!systemDefault) {
    logging::Log::warn(kStartupTag,
                       "Windows reports no default output, so the Device carried over from an earlier version stays "
                       "unstarted: " + deviceId);
    co_return false;
  }
  const auto endpoint = systemDefault->endpointId;
  auto state = routing_->stateFor(player);
  if (!state) {
    auto releasing = releaseOrphanRoutesOn(endpoint, deviceId);
    co_await releasing;
    // Orphan routes on this output are gone by now, so a route still found here belongs to a
    // player in the roster and is not taken away. The states are read again because the release
    // was awaited.
    for (const auto& other : routing_->states()) {
      if (other.binding.endpointId == endpoint && other.binding.deviceId != player) {
        logging::Log::warn(kStartupTag, "the system default output " + endpoint.value() + " already plays " +
                                            other.binding.deviceId.value() + "; leaving " + deviceId + " unstarted");
        co_return false;
      }
    }
    state = routing_->reserve({player, endpoint}, {endpoint, WindowsEndpointPresence::present});
  } else if (state->binding.endpointId != endpoint) {
    logging::Log::warn(kStartupTag, "the Device carried over from an earlier version is already routed to " +
                                        state->binding.endpointId.value() + ", which is not the current system default " +
                                        endpoint.value() + "; leaving it unstarted: " + deviceId);
    co_return false;
  }
  // A route that already has an activation request keeps it; one without is verified on this
  // output, which continues it. The routes are saved afterwards, so the saved state includes this
  // step.
  if (!state->activationRequest) routing_->verifyAndContinue(player, EndpointVerification{endpoint});
  auto saving = saveRoutes();
  co_await saving;
  // Looked up after the save, since the descriptor may have changed while waiting. The reference
  // is committed only when the player does not have one yet.
  if (const auto d = descriptor(deviceId); d && !d->outputBindingReference()) {
    auto committing = commitOutputBindingReference(deviceId);
    co_await committing;
  }
  logging::Log::info(kStartupTag, "the Device carried over from an earlier version adopted the current system default "
                                  "output " + endpoint.value() + " (" + systemDefault->label + "): " + deviceId);
  co_return true;
}

// --- Releasing routes -------------------------------------------------------------------------------------------

async::Future<void> WindowsHostCoordinator::releaseOrphanRoutesOn(WindowsEndpointId endpoint, std::string deviceId) {
  // Works on a copy, because commitRemoval changes the store while the loop runs and `other`
  // refers into this list.
  const auto routes = routing_->states();
  for (const auto& state : routes) {
    const auto& other = state.binding.deviceId.value();
    // Skips routes on other outputs, the asking player's own route, and those of players still in
    // the roster.
    if (state.binding.endpointId != endpoint || other == deviceId || entry(other)) continue;
    // Removal has three steps: prepare gives the snapshot without the route, the snapshot is
    // saved, and only then is the removal committed in memory. A failed save aborts the removal
    // and passes the error on, so memory never drops a route that is still stored.
    const auto prepared = routing_->prepareRemoval(state.binding.deviceId);
    auto saving = async::attempt(bindings_->save(prepared.snapshot));
    auto saved = co_await saving;
    if (saved.failed()) {
      routing_->abortRemoval(prepared);
      saved.rethrowIfFailed();
    }
    routing_->commitRemoval(prepared);
    logging::Log::info(kStartupTag, "released the output " + endpoint.value() + " held by " + other +
                                        ", which this Host no longer lists, for " + deviceId);
  }
}

async::Future<void> WindowsHostCoordinator::releaseSignedOutRoutes() {
  // Removes every route, one at a time: each removal is finished before the next is prepared, so
  // the next snapshot builds on its result. A failure is logged and the loop goes on with the
  // remaining routes.
  const auto routes = routing_->states();
  for (const auto& state : routes) {
    const auto& id = state.binding.deviceId.value();
    auto releasing = async::attempt([&]() -> async::Future<void> {
      const auto prepared = routing_->prepareRemoval(state.binding.deviceId);
      return bindings_->save(prepared.snapshot).then([this, prepared] { routing_->commitRemoval(prepared); }).catchError(
          [this, prepared](std::exception_ptr error) -> async::Future<void> {
            // This handler also sees an error thrown by commitRemoval, when the removal may no
            // longer be open. If the abort itself throws, the caller gets a StateError instead of
            // the first error.
            try {
              routing_->abortRemoval(prepared);
            } catch (...) {
              return async::Future<void>::error(StateError("route removal is not active"));
            }
            return async::Future<void>::error(error);
          });
    });
    auto released = co_await releasing;
    if (released.failed()) {
      logging::Log::warn(kStartupTag, "signed out, but could not release the output route left by " + id,
                         released.error());
    } else {
      logging::Log::info(kStartupTag, "signed out — released the output route left by " + id);
    }
  }
}

// --- Output recovery --------------------------------------------------------------------------------------------

HostOutputRecovery& WindowsHostCoordinator::outputRecovery() {
  // Created on first use. Code that only asks whether a player is recovering tests recovery_ for
  // null first, so asking never creates it.
  if (!recovery_) {
    recovery_ = std::make_unique<HostOutputRecovery>(HostOutputRecovery::Steps{
        .route = [this](const std::string& id) { return routing_->stateFor(idOf(id)); },
        .listed = [this](const WindowsEndpointId& endpoint) { return inventory_->optionFor(endpoint).has_value(); },
        .moveAway = [this](const std::string& id) { return runMoveAwayForRecovery(id); },
        .rebuild = [this](const std::string& id) { return rebuildForRecovery(id); },
        .resume = [this](const std::string& id) { return resumeRecoveredDevice(id); },
        .discard = [this](const std::string& id) { return discardRebuiltDevice(id); },
        .failed = [this](const std::string& id, std::exception_ptr error,
                         logging::OptionalStackTrace trace) { return outputRecoveryFailed(id, error, trace); },
        .waiting =
            [this](const std::string& id) {
              outputLog_->warn(idOf(id), "Output recovery for Device " + id + " is waiting for its output to return");
            },
    });
  }
  return *recovery_;
}

async::Future<bool> WindowsHostCoordinator::runMoveAwayForRecovery(std::string deviceId) {
  // Runs on the output queue so that no other output operation changes the routes between the
  // refresh and the move. A failed refresh fails the step before any route is touched.
  return enqueueOutputOperation([this, deviceId]() -> async::Future<bool> {
    return inventory_->refresh().then(
        [this, deviceId](const std::vector<WindowsEndpointOption>&) { return moveAwayFromMissingOutput(deviceId); });
  });
}

void WindowsHostCoordinator::requestOutputRecovery(const std::string& deviceId) {
  // A running recovery takes the request without further checks. Otherwise only pending removal
  // and starting stand in the way. Unlike the inventory handlers, this does not skip blocked
  // players.
  if ((recovery_ && recovery_->isRecovering(deviceId)) || canRecoverOutput(deviceId)) outputRecovery().request(deviceId);
}

bool WindowsHostCoordinator::canRecoverOutput(const std::string& deviceId) const {
  return !isPendingRemoval(deviceId) && !startingPlayers_.count(deviceId);
}

async::Future<RoutingGeneration> WindowsHostCoordinator::rebuildForRecovery(std::string deviceId) {
  return runRebuildForRecovery(std::move(deviceId));
}

async::Future<RoutingGeneration> WindowsHostCoordinator::runRebuildForRecovery(std::string deviceId) {
  // Re-arms the route and restarts the runtime on it. The generation of the new activation request
  // is the result.
  auto rebuilding = async::attempt(boundOutputRetry(deviceId, restartReason(deviceId)));
  auto rebuilt = co_await rebuilding;
  if (rebuilt.failed()) {
    try {
      std::rethrow_exception(rebuilt.error());
    } catch (const HostPresentationFailure& failure) {
      if (failure.cause()) {
        try {
          std::rethrow_exception(failure.cause());
        } catch (const DeviceRuntimeShutdownException&) {
          // A runtime that could not be shut down is reported as its own type, so the recovery can
          // tell it from other failures. The throw leaves the method, because an exception thrown
          // inside a handler is not caught by the catch clauses beside it. Other causes fall
          // through to the rethrow below with the original error.
          throw RecoveryTeardownFailure(failure.cause());
        } catch (...) {
        }
      }
    } catch (...) {
    }
    rebuilt.rethrowIfFailed();
  }
  co_return rebuilt.value();
}

bool WindowsHostCoordinator::outputRecoveryFailed(const std::string& deviceId, std::exception_ptr error,
                                                  logging::OptionalStackTrace stackTrace) {
  outputLog_->warn(idOf(deviceId), "Output recovery for Device " + deviceId + " failed", error, std::move(stackTrace));
  // An unavailable output returns true and leaves the player unblocked, so its return can trigger
  // another recovery. Any other error blocks the player and returns false.
  if (isKind(error, Kind::outputUnavailable)) return true;
  blockedOutputPlayers_.insert(deviceId);
  publish();
  return false;
}

async::Future<void> WindowsHostCoordinator::discardRebuiltDevice(std::string deviceId) {
  // Stops watching before the shutdown, so that ending this runtime is not taken for a change of a
  // watched player.
  unwatchRuntime(deviceId);
  if (!controller_) return async::Future<void>::error(HostPresentationFailure(Kind::recoveryRequired));
  return controller_->shutdownDevice(deviceId);
}

async::Future<void> WindowsHostCoordinator::resumeRecoveredDevice(std::string deviceId) {
  const auto e = entry(deviceId);
  // The player may have left the roster or lost its runtime since the rebuild; then there is
  // nothing to resume.
  if (!e || !e->runtime()) co_return;
  const auto player = idOf(deviceId);
  auto resuming = async::attempt([&]() -> async::Future<bool> {
    return e->runtime()->container()->read(player::nowPlayingNotifierProvider.notifier())->startWhenEngineReady();
  });
  auto resumed = co_await resuming;
  // A failed resume is only logged, so the recovered output stays in use even if playback does not
  // start. A false value means there was no engine to play on.
  if (resumed.failed()) {
    outputLog_->warn(player, "Device " + deviceId + " recovered its output but could not resume playback",
                     resumed.error());
  } else if (resumed.value()) {
    outputLog_->info(player, "Device " + deviceId + " plays on after its output was recovered");
  } else {
    outputLog_->info(player, "Device " + deviceId + " recovered its output without an engine to play on");
  }
}

}  // namespace yosk::playback_host
