// Starting the players whose outputs are present, watching their runtimes,
// and recovering the host's configuration.
#include <utility>

#include "core/async/attempt.h"
#include "core/logging/app_logger.h"
#include "features/playback_host/application/windows_host_coordinator.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/application/output_route_recovery.h"
#include "features/player/application/volume_controller.h"

namespace yosk::playback_host {

namespace {
using Kind = HostPresentationFailureKind;
}

async::Future<void> WindowsHostCoordinator::startInitiallyPresentRuntimes() {
  requireInitialized();
  // The remembered generations double as the mark for the first pass. They are taken and reset
  // before the first co_await, so a second call, even one made during the pass, returns at once.
  if (!initialRouteGenerations_) co_return;
  auto generations = std::move(*initialRouteGenerations_);
  initialRouteGenerations_.reset();
  logOutputPresenceChanges();
  // A failed pass is held back so that the players left over get their reason and the snapshot
  // goes out; passed rethrows the error as the last step.
  auto passing = async::attempt(startPresentRuntimes(std::move(generations)));
  const auto passed = co_await passing;
  settleStartupPass();
  publish();
  // Outputs that went and came back after the initialisation were left out by the pass for their
  // changed generation. They are picked up here, after publish().
  recoverReturnedOutputs();
  reconsiderReturns();
  passed.rethrowIfFailed();
}

std::vector<std::string> WindowsHostCoordinator::unboundDeviceIds() const {
  std::vector<std::string> ids;
  if (!controller_) return ids;
  const bool single = controller_->usageMode() == UsageMode::single;
  for (const auto& e : controller_->roster()) {
    const auto& d = e->descriptor();
    if (d.outputBindingReference() || d.status() == DeviceRuntimeStatus::revoked || isPendingRemoval(d.deviceId()))
      continue;
    if (single && controller_->selectedDeviceId() != d.deviceId()) continue;
    ids.push_back(d.deviceId());
  }
  return ids;
}

// Builds the start list in two rounds, first the unbound players that adopt the default output,
// then the roster in order. Newly verified routes are saved together, and after that the players
// are started one by one. remembered holds the generation noted earlier for each endpoint's route.
// Apart from revoked players, one that is left out gets a skip reason.
async::Future<void> WindowsHostCoordinator::startPresentRuntimes(
    std::map<WindowsEndpointId, RoutingGeneration> remembered) {
  if (!controller_) co_return;
  const bool single = controller_->usageMode() == UsageMode::single;
  const auto selected = controller_->selectedDeviceId();

  std::vector<std::string> startList;
  for (const auto& id : unboundDeviceIds()) {
    auto adopting = adoptSystemDefaultOutput(id);
    if (co_await adopting) startList.push_back(id);
    // The controller may have gone during the wait, so it is checked again.
    if (!controller_) co_return;
  }
  bool verified = false;
  for (const auto& e : controller_->roster()) {
    const auto& d = e->descriptor();
    const auto& id = d.deviceId();
    if (d.status() == DeviceRuntimeStatus::revoked) continue;
    if (std::find(startList.begin(), startList.end(), id) != startList.end()) continue;
    if (single && selected != id) {
      skipReasons_[id] = DeviceStartupSkipReason::notSelectedInSingleMode;
      continue;
    }
    if (isPendingRemoval(id)) {
      skipReasons_[id] = DeviceStartupSkipReason::pendingRemoval;
      continue;
    }
    if (!d.outputBindingReference()) {
      skipReasons_[id] = DeviceStartupSkipReason::noBinding;
      continue;
    }
    const auto deviceId = PlaybackHostDeviceId::parse(id);
    const auto route = routing_->stateFor(deviceId);
    if (!route) {
      skipReasons_[id] = DeviceStartupSkipReason::routeMissing;
      continue;
    }
    const auto& endpoint = route->binding.endpointId;
    if (route->availability.presence == WindowsEndpointPresence::present) {
      // The endpoint must be present and still on the generation noted earlier. One that left and
      // came back in between is listed again, yet gets generationMismatch.
      const auto it = remembered.find(endpoint);
      if (it != remembered.end() && it->second == route->generation) {
        startList.push_back(id);
        if (!route->activationRequest) {
          routing_->verifyAndContinue(deviceId, EndpointVerification{endpoint});
          verified = true;
        }
      } else {
        skipReasons_[id] = DeviceStartupSkipReason::generationMismatch;
      }
      continue;
    }
    // In single mode the selected player may move to another output, and the move goes through the
    // queue of output operations. If it yields false, the player falls through to outputAbsent.
    if (single && selected == id) {
      auto moving = enqueueOutputOperation([this, id] { return moveAwayFromMissingOutput(id); });
      if (co_await moving) {
        startList.push_back(id);
        continue;
      }
    }
    warnOutputAbsent(id, endpoint);
    skipReasons_[id] = DeviceStartupSkipReason::outputAbsent;
  }
  // The save comes before the starts: if it fails, the loop below is not reached and the players
  // on the list stay idle, which settleStartupPass() turns into startupIncomplete in the first
  // pass.
  if (verified) {
    auto saving = bindings_->save(routing_->snapshot());
    co_await saving;
  }
  for (const auto& id : startList) {
    if (!controller_) co_return;
    auto starting = controller_->startDevice(id);
    const auto started = co_await starting;
    // A failed build does not end the pass: the entry comes back without a runtime, and there is
    // nothing to watch.
    if (started->runtime()) watchRuntime(started->runtime());
  }
}

void WindowsHostCoordinator::warnOutputAbsent(const std::string& deviceId, const WindowsEndpointId& endpoint) {
  outputWarning(deviceId, "Device " + deviceId + " stays unstarted: Windows does not list its output " +
                              endpoint.value() + "; Windows lists: " + describePresentOutputs(*inventory_));
}

void WindowsHostCoordinator::outputWarning(const std::string& deviceId, const std::string& message) {
  outputLog_->warn(PlaybackHostDeviceId::parse(deviceId), message);
}

// Gives a reason to each idle player that the pass neither started nor explained, for example one
// on the start list when the pass broke off. Reasons already set are kept.
void WindowsHostCoordinator::settleStartupPass() {
  if (!controller_) return;
  for (const auto& e : controller_->roster()) {
    const auto& id = e->descriptor().deviceId();
    if (std::holds_alternative<DeviceRuntimeIdle>(e->state()) && !skipReasons_.count(id) && !isWatched(id))
      skipReasons_[id] = DeviceStartupSkipReason::startupIncomplete;
  }
}

// Can be called again for the same player: the skip reason and the blocked mark are cleared each
// time, but the listeners are added only once.
void WindowsHostCoordinator::watchRuntime(const std::shared_ptr<DeviceRuntime>& runtime) {
  const std::string id = runtime->deviceId();
  skipReasons_.erase(id);
  blockedOutputPlayers_.erase(id);
  if (isWatched(id)) return;
  Watcher watcher;
  auto& container = *runtime->container();
  // The listeners capture a raw this. The shared flag can outlive the coordinator and is checked
  // before this is used.
  auto republish = [this, alive = alive_](const auto&, const auto&) {
    if (*alive) publish();
  };
  watcher.listeners.push_back(container.listen(player::nowPlayingNotifierProvider, republish));
  watcher.listeners.push_back(container.listen(player::volumeControllerProvider, republish));
  watcher.listeners.push_back(container.listen(
      player::outputRouteRecoveryProvider,
      [this, alive = alive_, id](const std::optional<player::OutputRouteRecoveryState>& previous,
                                 const player::OutputRouteRecoveryState& next) {
        if (!*alive) return;
        // Warns on the change to lost only; later changes while the output is still lost would
        // repeat the line.
        if (next.lost && !(previous && previous->lost)) {
          outputWarning(id, "Device " + id + " lost its audio output (" +
                                (next.resume ? "plays on" : "stays paused") + " once it has one again)");
        }
        // The wish to resume is noted before the recovery is requested, so that the recovery
        // already finds it.
        if (next.lost && next.resume) outputRecovery().wantResume(id);
        if (next.requestCounter > (previous ? previous->requestCounter : 0)) requestOutputRecovery(id);
      }));
  // The watcher holds this listener, so a shared pointer here would keep the runtime alive for as
  // long as it is watched.
  std::weak_ptr<DeviceRuntime> weak = runtime;
  watcher.state = runtime->states().listen([this, alive = alive_, weak](const DeviceRuntimeState& state) {
    if (!*alive) return;
    publish();
    auto r = weak.lock();
    // The revocation is written once the runtime has stopped, because the roster refuses to
    // replace the descriptor of a running player.
    if (r && r->serverRevocationRecorded() && std::holds_alternative<DeviceRuntimeStopped>(state))
      persistRevocation(r).ignore();
  });
  watchers_.emplace(id, std::move(watcher));
}

void WindowsHostCoordinator::unwatchRuntime(const std::string& deviceId) { watchers_.erase(deviceId); }

// --- Recovery ---------------------------------------------------------------------------------------------------

HostSetupCompletion WindowsHostCoordinator::completionFor(const DeviceRuntimeDescriptor& d) const {
  return {d.deviceId(), d.deviceName(), d.zoneName()};
}

// Falls back to the first player when nothing is selected or the selection is not in the roster.
// The roster must not be empty; runRecovery() checks that before the call.
HostSetupCompletion WindowsHostCoordinator::selectedCompletion() const {
  const auto roster = controller_->roster();
  if (const auto& selected = controller_->selectedDeviceId()) {
    if (auto e = entry(*selected)) return completionFor(e->descriptor());
  }
  return completionFor(roster.front()->descriptor());
}

async::Future<HostSetupCompletion> WindowsHostCoordinator::adoptRecovered(HostManifestLoaded loaded) {
  // Checked before the controller is replaced, so an empty recovery changes nothing here, and
  // front() below has an element.
  if (loaded.descriptors.empty()) throw HostPresentationFailure(Kind::recoveryRequired);
  const auto& selected = loaded.manifest.selectedDeviceId();
  auto chosen = loaded.descriptors.front();
  for (const auto& d : loaded.descriptors) {
    if (selected && d.deviceId() == *selected) chosen = d;
  }
  controller_ = controllerFactory_(loaded.manifest, loaded.descriptors);
  outcome_ = HostStartupReady{loaded};
  // The pass below takes the place of the first one: with the generations gone, a later
  // startInitiallyPresentRuntimes() returns without starting anything twice.
  initialRouteGenerations_.reset();
  logOutputPresenceChanges();
  auto passing = startPresentRuntimes(presentRouteGenerations());
  co_await passing;
  publish();
  co_return completionFor(chosen);
}

async::Future<HostSetupCompletion> WindowsHostCoordinator::recover() {
  auto recovering = runRecovery();
  auto completion = co_await recovering;
  refreshZoneQuotas().ignore();
  co_return completion;
}

// Repairs the routing first, then the roster: through the manifest repair if there is one,
// otherwise through the legacy recovery. Both are tried only without a controller. A host that
// still has no player to name afterwards ends in recoveryRequired.
async::Future<HostSetupCompletion> WindowsHostCoordinator::runRecovery() {
  requireInitialized();
  const bool routingNoted = routingNote_.has_value();
  if (routingNoted) {
    auto recovering = bindings_->recover();
    const auto snapshot = co_await recovering;
    // The routes are restored before the refresh, so that the fresh list is applied to them. The
    // note is cleared last; if a step fails, it stays and recover() can be tried again.
    routing_->restore(snapshot);
    auto refreshing = inventory_->refresh();
    co_await refreshing;
    routingNote_.reset();
  }
  if (!controller_ && manifestRepair_) {
    std::optional<HostManifestRepairResult> repaired;
    std::exception_ptr failure;
    try {
      auto repairing = manifestRepair_();
      repaired = co_await repairing;
    } catch (const HostPresentationFailure&) {
      // A failure that already has a kind passes unchanged; the next branch wraps anything else
      // and keeps it as the cause.
      failure = std::current_exception();
    } catch (...) {
      failure = std::make_exception_ptr(HostPresentationFailure(Kind::recoveryRequired, std::current_exception()));
    }
    if (failure) std::rethrow_exception(failure);
    if (const auto* signedOut = std::get_if<HostManifestRepairSignedOut>(&*repaired)) {
      // The generation stays in the outcome so that the next setup commits above it: signed out at
      // 6, the next manifest is 7.
      outcome_ = HostStartupUnconfigured{signedOut->generation};
      auto releasingRoutes = releaseSignedOutRoutes();
      co_await releasingRoutes;
      std::exception_ptr removal;
      try {
        auto removing = bindings_->removeAll();
        co_await removing;
      } catch (...) {
        removal = std::current_exception();
      }
      if (removal) logging::Log::warn(kSignOutTag, "signed out, but could not remove the output routes", removal);
      publish();
      throw HostPresentationFailure(Kind::recoveryRequired);
    }
    auto adopting = adoptRecovered(std::get<HostManifestRepaired>(*repaired).loaded);
    co_return co_await adopting;
  }
  if (!controller_ && legacyRecovery_) {
    std::optional<HostManifestLoaded> loaded;
    std::exception_ptr failure;
    try {
      auto recovering = legacyRecovery_();
      loaded = co_await recovering;
    } catch (...) {
      failure = std::current_exception();
    }
    // failure is tested first because loaded is empty then. A legacy upgrade must give exactly one
    // player.
    if (failure || loaded->descriptors.size() != 1) throw HostPresentationFailure(Kind::recoveryRequired, failure);
    auto adopting = adoptRecovered(std::move(*loaded));
    co_return co_await adopting;
  }
  if ((routingNoted && controller_) || std::holds_alternative<HostStartupUnconfigured>(outcome_)) {
    publish();
    if (controller_ && !controller_->roster().empty()) co_return selectedCompletion();
    throw HostPresentationFailure(Kind::recoveryRequired);
  }
  throw HostPresentationFailure(Kind::recoveryRequired);
}

}  // namespace yosk::playback_host
