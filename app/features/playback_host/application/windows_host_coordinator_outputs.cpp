// The console's output operations (list, listen test, rebind, retry), the
// bound-output retry they and the automatic moves share, and the output
// binding reference of a descriptor.
#include <utility>

#include "core/async/attempt.h"
#include "core/logging/app_logger.h"
#include "core/utils/errors.h"
#include "features/playback_host/application/windows_host_coordinator.h"
#include "features/player/application/now_playing_notifier.h"

namespace yosk::playback_host {

namespace {

using Kind = HostPresentationFailureKind;

PlaybackHostDeviceId idOf(const std::string& deviceId) { return PlaybackHostDeviceId::parse(deviceId); }

bool isPresentationFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const HostPresentationFailure&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The routes are persisted through the coordinator's bindings port.
class BindingPortPersistence final : public OutputRoutingBindingPersistence {
 public:
  explicit BindingPortPersistence(std::shared_ptr<HostRoutingBindingPort> bindings)
      : OutputRoutingBindingPersistence(nullptr), bindings_(std::move(bindings)) {}
  async::Future<void> persist(const OutputRoutingSnapshot& snapshot) override { return bindings_->save(snapshot); }

 private:
  std::shared_ptr<HostRoutingBindingPort> bindings_;
};

}  // namespace

void WindowsHostCoordinator::buildOutputState() {
  outputLog_ = std::make_shared<HostDeviceOutputLog>([this]() -> std::optional<std::string> {
    if (!controller_) return std::nullopt;
    return controller_->manifest().hostId();
  });
  guard_ = std::make_unique<SingleModeAutoMoveGuard>();
  returns_ = std::make_unique<SingleModeReturnSchedule>([this, alive = alive_](const PlaybackHostDeviceId& player) {
    if (!*alive) return;
    const std::string id = player.value();
    enqueueOutputOperation([this, id] { return returnToChosenOutput(id); }).ignore();
  });
  chosen_ = std::make_unique<HostChosenOutputs>(
      HostChosenOutputs::Host{
          .hasController = [this] { return controller_ != nullptr; },
          .rosterPlayerIds =
              [this] {
                std::set<std::string> ids;
                if (controller_) {
                  for (const auto& e : controller_->roster()) ids.insert(e->descriptor().deviceId());
                }
                return ids;
              },
          .singleModeSelectedPlayer = [this]() -> std::optional<PlaybackHostDeviceId> {
            if (!controller_ || controller_->usageMode() != UsageMode::single || !controller_->selectedDeviceId())
              return std::nullopt;
            return idOf(*controller_->selectedDeviceId());
          },
      },
      outputPreferences_, *inventory_, *routing_, *returns_, outputLog_);
  persistence_ = std::make_shared<BindingPortPersistence>(bindings_);
  retarget_ = std::make_unique<InactiveRouteRetarget>(*routing_, persistence_);
}

// --- Lookups ----------------------------------------------------------------------------------------------------

bool WindowsHostCoordinator::hasRuntime(const std::string& deviceId) const {
  auto e = entry(deviceId);
  return e && e->runtime();
}

DeviceRuntimeStartReason WindowsHostCoordinator::restartReason(const std::string& deviceId) const {
  return hasRuntime(deviceId) ? DeviceRuntimeStartReason::outputRecovery : DeviceRuntimeStartReason::coldStart;
}

std::optional<WindowsOutputIdentity> WindowsHostCoordinator::chosenOutputOf(const std::string& deviceId) const {
  return outputPreferences_->chosenOutput(deviceId);
}

bool WindowsHostCoordinator::isSingleModeSelection(const std::string& deviceId) const {
  return controller_ && controller_->usageMode() == UsageMode::single && controller_->selectedDeviceId() == deviceId;
}

OutputRouteState WindowsHostCoordinator::route(const std::string& deviceId) const {
  auto state = routing_->stateFor(idOf(deviceId));
  if (!state) throw HostPresentationFailure(Kind::outputUnavailable);
  return *state;
}

std::optional<WindowsEndpointOption> WindowsHostCoordinator::currentSystemDefault() const {
  for (const auto& option : inventory_->options()) {
    if (option.isDefault) return option;
  }
  return std::nullopt;
}

std::string WindowsHostCoordinator::outputText(const SingleModeOutputTarget& target) const {
  const auto& endpoint = target.identity.endpointId();
  std::string label = target.identity.label().value_or(endpoint.value());
  if (auto option = inventory_->optionFor(endpoint)) label = option->label;
  return endpoint.value() + " (" + label + ")";
}

WindowsEndpointOption WindowsHostCoordinator::selection(const std::string& selectionId) const {
  const auto it = endpointSelections_.find(selectionId);
  if (it == endpointSelections_.end()) throw HostPresentationFailure(Kind::outputUnavailable);
  return it->second;
}

void WindowsHostCoordinator::requireCurrentSelection(const WindowsEndpointOption& option) const {
  if (!inventory_->isCurrentSelection(option)) throw HostPresentationFailure(Kind::outputUnavailable);
}

std::optional<std::string> WindowsHostCoordinator::ownerOf(const WindowsEndpointId& endpoint) const {
  for (const auto& route : routing_->states()) {
    if (route.binding.endpointId == endpoint && entry(route.binding.deviceId.value()))
      return route.binding.deviceId.value();
  }
  return std::nullopt;
}

std::optional<std::string> WindowsHostCoordinator::ownerFor(const WindowsEndpointOption& option) const {
  return ownerOf(option.endpointId);
}

async::Future<void> WindowsHostCoordinator::saveRoutes() { return bindings_->save(routing_->snapshot()); }

async::Future<void> WindowsHostCoordinator::retarget(PlaybackHostDeviceId player, WindowsEndpointId endpoint) {
  auto moving = retarget_->retarget(std::move(player), std::move(endpoint));
  co_await moving;
}

// --- list and the listen test -----------------------------------------------------------------------------------

async::Future<std::vector<HostAudioEndpoint>> WindowsHostCoordinator::list() {
  requireInitialized();
  auto refreshing = inventory_->refresh();
  co_await refreshing;
  endpointSelections_.clear();
  chosen_->cacheEndpointLabels();
  std::vector<HostAudioEndpoint> endpoints;
  for (const auto& option : inventory_->options()) {
    const std::string id = "output-selection-" + std::to_string(++selectionCounter_);
    endpointSelections_.emplace(id, option);
    HostAudioEndpoint endpoint;
    endpoint.selectionId = id;
    endpoint.label = option.label;
    endpoint.isDefault = option.isDefault;
    if (const auto owner = ownerFor(option)) {
      endpoint.ownerDeviceId = owner;
      endpoint.ownerDeviceName = entry(*owner)->descriptor().deviceName();
    }
    endpoints.push_back(std::move(endpoint));
  }
  co_return endpoints;
}

async::Future<void> WindowsHostCoordinator::play(std::chrono::milliseconds, std::string selectionId) {
  std::optional<WindowsEndpointOption> option;
  try {
    option = selection(selectionId);
  } catch (...) {
    return async::Future<void>::error(std::current_exception());
  }
  return runPlay(std::move(*option));
}

async::Future<void> WindowsHostCoordinator::runPlay(WindowsEndpointOption option) {
  const auto changesBefore = inventoryChangeCount_;
  auto listening = async::attempt([&]() -> async::Future<void> {
    if (!listenTest_) throw StateError("diagnostic endpoint is unavailable");
    return listenTest_(option);
  });
  auto listened = co_await listening;
  std::exception_ptr failure = listened.error();
  if (!failure && inventoryChangeCount_ != changesBefore)
    failure = std::make_exception_ptr(StateError("endpoint inventory changed during listen test"));
  // A return that ran during the test failed on the reserved endpoint; its
  // remembered failure would hold it back until the output list changes.
  if (controller_ && controller_->selectedDeviceId()) {
    guard_->clearFailure(idOf(*controller_->selectedDeviceId()), SingleModeAutoMove::backToChosenOutput);
    reconsiderReturns();
  }
  if (failure) throw HostPresentationFailure(Kind::outputUnavailable, failure);
}

// --- rebind -----------------------------------------------------------------------------------------------------

async::Future<void> WindowsHostCoordinator::rebind(std::string deviceId, std::string selectionId) {
  std::optional<WindowsEndpointOption> option;
  try {
    requireInitialized();
    requireNotPendingRemoval(deviceId);
    option = selection(selectionId);
    requireCurrentSelection(*option);
  } catch (...) {
    return async::Future<void>::error(std::current_exception());
  }
  return runRebind(std::move(deviceId), std::move(*option));
}

async::Future<void> WindowsHostCoordinator::runRebind(std::string deviceId, WindowsEndpointOption option) {
  auto rebinding = async::attempt(
      enqueueOutputOperation([this, deviceId, option] { return lockedRebind(deviceId, option); }));
  auto rebound = co_await rebinding;
  if (rebound.failed()) {
    if (isPresentationFailure(rebound.error())) rebound.rethrowIfFailed();
    throw HostPresentationFailure(Kind::outputUnavailable, rebound.error());
  }
  const auto player = idOf(deviceId);
  guard_->reset(player);
  returns_->cancel(player);
  auto choosing = chosen_->chooseBoundOutput(player);
  co_await choosing;
}

async::Future<void> WindowsHostCoordinator::lockedRebind(std::string deviceId, WindowsEndpointOption option) {
  auto refreshing = inventory_->refresh();
  co_await refreshing;
  const WindowsEndpointId endpoint = inventory_->endpointIdFor(option);
  const auto player = idOf(deviceId);
  const auto current = routing_->stateFor(player);
  if (current && !current->activationRequest) {
    auto moving = rebindInactiveRoute(deviceId, endpoint);
    co_await moving;
    publish();
    co_return;
  }
  if (current) {
    const auto d = descriptor(deviceId);
    if (d && d->outputBindingReference()) {
      if (current->binding.endpointId == endpoint) {
        auto restarting = restartOnBoundOutput(deviceId, endpoint);
        co_await restarting;
      } else {
        auto moving = rebindPresentRoute(deviceId, endpoint, *current, false);
        co_await moving;
      }
      publish();
      co_return;
    }
    if (current->binding.endpointId != endpoint) throw HostPresentationFailure(Kind::outputUnavailable);
  } else {
    auto releasing = releaseOrphanRoutesOn(endpoint, deviceId);
    co_await releasing;
    routing_->reserve({player, endpoint}, {endpoint, WindowsEndpointPresence::present});
  }
  routing_->verifyAndContinue(player, EndpointVerification{endpoint});
  auto saving = saveRoutes();
  co_await saving;
  auto committing = commitOutputBindingReference(deviceId);
  co_await committing;
  if (!controller_) throw HostPresentationFailure(Kind::recoveryRequired);
  auto starting = controller_->startDevice(deviceId);
  auto started = co_await starting;
  watchRuntime(requireStartedRuntime(started));
  publish();
}

async::Future<void> WindowsHostCoordinator::restartOnBoundOutput(std::string deviceId, WindowsEndpointId endpoint) {
  if (auto e = entry(deviceId); e && e->runtime()) {
    const auto runtime = e->runtime();
    bool playing = false;
    try {
      if (auto notifier = runtime->readIfReady(player::nowPlayingNotifierProvider.notifier()))
        playing = (*notifier)->isPlaying();
    } catch (...) {
    }
    // The customer picked the output it already plays on.
    if (playing) co_return;
  }
  blockedOutputPlayers_.erase(deviceId);
  auto retrying = runBoundOutputRetry(deviceId, restartReason(deviceId));
  co_await retrying;
  outputLog_->info(idOf(deviceId), "Device " + deviceId + " was started again on its output " + endpoint.value() +
                                       " the Customer picked");
}

async::Future<void> WindowsHostCoordinator::rebindPresentRoute(std::string deviceId, WindowsEndpointId endpoint,
                                                               OutputRouteState route, bool resume) {
  auto e = entry(deviceId);
  if (!e) throw HostPresentationFailure(Kind::outputUnavailable);
  if (!e->runtime()) {
    if (!controller_) throw HostPresentationFailure(Kind::recoveryRequired);
    auto starting = controller_->startDevice(deviceId);
    co_await starting;
  }
  const auto runtime = requireStartedRuntime(e);
  watchRuntime(runtime);
  bool wasPlaying = false;
  try {
    if (auto notifier = runtime->readIfReady(player::nowPlayingNotifierProvider.notifier()))
      wasPlaying = (*notifier)->isPlaying();
  } catch (...) {
  }
  if (!rebindCoordinatorFactory_) throw StateError("output rebind is unavailable");
  auto building = rebindCoordinatorFactory_(runtime);
  auto rebinder = co_await building;
  auto rebinding = rebinder->rebind({endpoint, WindowsEndpointPresence::present}, EndpointVerification{endpoint},
                                    idOf(deviceId), route.generation);
  auto result = co_await rebinding;
  if (result.status != DeviceOutputRebindStatus::promoted) throw HostPresentationFailure(Kind::outputUnavailable);
  if (resume && wasPlaying) {
    auto resuming = resumeRecoveredDevice(deviceId);
    co_await resuming;
  }
}

async::Future<void> WindowsHostCoordinator::rebindInactiveRoute(std::string deviceId, WindowsEndpointId endpoint) {
  const auto player = idOf(deviceId);
  if (route(deviceId).binding.endpointId != endpoint) {
    auto releasing = releaseOrphanRoutesOn(endpoint, deviceId);
    co_await releasing;
    auto moving = retarget(player, endpoint);
    co_await moving;
    outputLog_->info(player, "Device " + deviceId + " was moved to the output " + endpoint.value());
  }
  if (const auto d = descriptor(deviceId); d && !d->outputBindingReference()) {
    auto committing = commitOutputBindingReference(deviceId);
    co_await committing;
  }
  blockedOutputPlayers_.erase(deviceId);
  auto retrying = runBoundOutputRetry(deviceId, restartReason(deviceId));
  co_await retrying;
}

// --- The descriptor's binding reference -------------------------------------------------------------------------

async::Future<void> WindowsHostCoordinator::commitOutputBindingReference(std::string deviceId) {
  if (!controller_ || !descriptor(deviceId)) throw HostPresentationFailure(Kind::recoveryRequired);
  std::vector<DeviceRuntimeDescriptor> descriptors;
  for (const auto& e : controller_->roster()) {
    if (e->descriptor().deviceId() != deviceId) {
      descriptors.push_back(e->descriptor());
      continue;
    }
    auto fields = e->descriptor().fields();
    fields.generation += 1;
    fields.schemaVersion = 1;
    // A route is referenced by its player's id.
    fields.outputBindingReference = deviceId;
    descriptors.emplace_back(fields);
  }
  auto committing = commitManifest(std::move(descriptors), controller_->manifest().pendingRemovalDeviceId(),
                                   controller_->usageMode());
  co_await committing;
}

// --- Retrying the bound output ----------------------------------------------------------------------------------

async::Future<void> WindowsHostCoordinator::retryBoundOutput(std::string deviceId) {
  return runRetryBoundOutput(std::move(deviceId));
}

async::Future<void> WindowsHostCoordinator::runRetryBoundOutput(std::string deviceId) {
  blockedOutputPlayers_.erase(deviceId);
  guard_->reset(idOf(deviceId));
  auto retrying = async::attempt(boundOutputRetry(deviceId, DeviceRuntimeStartReason::coldStart));
  auto retried = co_await retrying;
  if (retried.failed()) {
    blockedOutputPlayers_.insert(deviceId);
    publish();
    retried.rethrowIfFailed();
  }
  reconsiderReturns();
}

async::Future<RoutingGeneration> WindowsHostCoordinator::boundOutputRetry(std::string deviceId,
                                                                          DeviceRuntimeStartReason reason) {
  return enqueueOutputOperation([this, deviceId, reason] { return runBoundOutputRetry(deviceId, reason); });
}

// The retry's body; callers are on the output queue already.
async::Future<RoutingGeneration> WindowsHostCoordinator::runBoundOutputRetry(std::string deviceId,
                                                                             DeviceRuntimeStartReason reason) {
  requireInitialized();
  requireNotPendingRemoval(deviceId);
  startingPlayers_.insert(deviceId);
  auto running = async::attempt([&] { return boundOutputRetryBody(deviceId, reason); });
  auto ran = co_await running;
  if (startingPlayers_.erase(deviceId) > 0 && ran.failed()) publish();
  ran.rethrowIfFailed();
  co_return ran.value();
}

async::Future<RoutingGeneration> WindowsHostCoordinator::boundOutputRetryBody(std::string deviceId,
                                                                              DeviceRuntimeStartReason reason) {
  const auto player = idOf(deviceId);
  auto refreshing = inventory_->refresh();
  co_await refreshing;
  if (isSingleModeSelection(deviceId) && !routing_->stateFor(player)) {
    auto adopting = adoptSystemDefaultOutput(deviceId);
    if (!co_await adopting) throw HostPresentationFailure(Kind::outputUnavailable);
  }
  auto current = routing_->stateFor(player);
  if (!current) throw HostPresentationFailure(Kind::outputUnavailable);
  if (!inventory_->optionFor(current->binding.endpointId)) {
    if (!isSingleModeSelection(deviceId)) throw HostPresentationFailure(Kind::outputUnavailable);
    auto moving = moveAwayFromMissingOutput(deviceId);
    if (!co_await moving) throw HostPresentationFailure(Kind::outputUnavailable);
    current = routing_->stateFor(player);
  }
  const auto request = routing_->verifyAndContinue(player, EndpointVerification{current->binding.endpointId});
  auto saving = saveRoutes();
  co_await saving;
  auto e = entry(deviceId);
  if (!e) throw HostPresentationFailure(Kind::unknown);
  if (isSingleModeSelection(deviceId) && !e->descriptor().outputBindingReference() && !e->runtime()) {
    auto committing = commitOutputBindingReference(deviceId);
    co_await committing;
  }
  unwatchRuntime(deviceId);
  skipReasons_.erase(deviceId);
  publish();
  if (!controller_) throw HostPresentationFailure(Kind::recoveryRequired);
  auto restarting = controller_->retryRuntime(deviceId, reason);
  auto restarted = co_await restarting;
  startingPlayers_.erase(deviceId);
  watchRuntime(requireStartedRuntime(restarted));
  publish();
  co_return request.generation;
}

}  // namespace yosk::playback_host
