/*
 * Keeps the Host's roster, routing and manifest state and turns it into the snapshots that a user
 * interface can show. initialize() restores the stored routes, starts the output inventory and
 * then publishes the first full snapshot. After that, publish() rebuilds the whole snapshot from
 * the live controller, routing and account state instead of patching the previous one. Roster
 * changes go the other way: commitManifest and persistRevocation queue a commit, which writes a
 * new manifest generation to the store before the controller sees it. The controller may be absent
 * until the first such commit creates it, so the readers here accept a null controller_.
 */
#include "features/playback_host/application/windows_host_coordinator.h"

#include <algorithm>
#include <utility>

#include "core/logging/app_logger.h"
#include "core/utils/errors.h"
#include "core/utils/opaque_id.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/application/volume_controller.h"

namespace yosk::playback_host {

namespace {

using Kind = HostPresentationFailureKind;

// Checks the two ends of the text and changes nothing: "Bar 1" passes because its blank is inside,
// while " Bar", "Bar\n" and "" are refused.
bool trimmedNonEmpty(const std::string& text) {
  if (text.empty()) return false;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  return !blank(text.front()) && !blank(text.back());
}

}  // namespace

// The hooks given to account_ capture this and read controller_ at each call, so they also see a
// controller that commitManifestLocked creates later. The object must keep its address while they
// can be called.
WindowsHostCoordinator::WindowsHostCoordinator(Collaborators c)
    : controllerFactory_(std::move(c.controllerFactory)),
      controller_(std::move(c.controller)),
      manifestStore_(std::move(c.manifestStore)),
      readInstallationId_(std::move(c.readInstallationId)),
      routing_(std::move(c.routingStore)),
      bindings_(std::move(c.bindings)),
      inventory_(std::move(c.inventory)),
      hostName_(std::move(c.hostName)),
      outcome_(std::move(c.startupOutcome)),
      mediaSelector_(std::move(c.mediaSelector)),
      releaseScheduleAudio_(std::move(c.releaseScheduleAudio)),
      manifestRepair_(std::move(c.manifestRepair)),
      legacyRecovery_(std::move(c.legacyRecovery)),
      listenTest_(std::move(c.listenTest)),
      outputPreferences_(std::move(c.outputPreferences)),
      rebindCoordinatorFactory_(std::move(c.rebindCoordinatorFactory)),
      provisioningFactory_(std::move(c.provisioningFactory)),
      account_(WindowsHostAccountOperations::Hooks{
          .gateway = std::move(c.accountGateway),
          .configuredCustomerId = [this]() -> std::optional<std::string> {
            // Without a controller there is no manifest, hence no configured customer to report.
            if (!controller_) return std::nullopt;
            return controller_->manifest().customerContext().customerId();
          },
          .rosterDescriptors =
              [this] {
                std::vector<DeviceRuntimeDescriptor> out;
                if (controller_) {
                  for (const auto& e : controller_->roster()) out.push_back(e->descriptor());
                }
                return out;
              },
          .publish = [this] { publish(); },
      }),
      credentials_(std::move(c.credentials)),
      purgeRemovedDevice_(std::move(c.purgeRemovedDevice)),
      removeHostState_(std::move(c.removeHostState)),
      exitCallback_(std::move(c.exitCallback)) {
  // Tests the member, not c.hostName, because the argument has already been moved from by now.
  if (!trimmedNonEmpty(hostName_)) throw ArgumentError("hostName", "must be non-empty text", hostName_);
  // Gives current_ a usable surface, name and version before initialize() runs. The device rows
  // stay empty until the first publish().
  current_.surface = surface();
  current_.hostName = hostName_;
  current_.appVersion = kAppVersion;
  buildOutputState();
}

// A missing factory raises StateError. Otherwise each call goes to the factory with the given
// proof, and nothing is cached here.
std::shared_ptr<DeviceProvisioningCoordinator> WindowsHostCoordinator::provisioning(
    std::optional<std::string> bearerProof) const {
  if (!provisioningFactory_) throw StateError("Device provisioning is not available on this Host");
  return provisioningFactory_(std::move(bearerProof));
}

// Callbacks hold their own copy of the alive_ pointer, so the flag can still be read after this
// object is gone. It is cleared first, so that a callback arriving during or after the teardown
// below returns without touching members.
WindowsHostCoordinator::~WindowsHostCoordinator() {
  *alive_ = false;
  inventoryChanges_.reset();
  inventoryErrors_.reset();
  returns_.reset();
  watchers_.clear();
}

// --- Initialisation ---------------------------------------------------------------------------------------------

async::Future<void> WindowsHostCoordinator::initialize() {
  // There are three cases: finished work gives a completed future, work in progress gives the
  // shared future so that two callers do not start the sequence twice, and otherwise a new run
  // begins.
  if (initialized_) return async::Future<void>::value();
  if (initializing_) return *initializing_;
  initializing_ = runInitialize();
  // A failed initialisation may be tried again.
  initializing_->onComplete([this, alive = alive_](const async::Future<void>& done) {
    // The flag must be tested before initializing_, which is a member and may no longer exist.
    // After a success the future stays in place.
    if (*alive && done.hasError()) initializing_.reset();
  });
  return *initializing_;
}

async::Future<void> WindowsHostCoordinator::runInitialize() {
  {
    // A retry starts from the top, so a note left by an earlier failed attempt must not keep
    // forcing the recovery surface.
    routingNote_.reset();
    auto loading = bindings_->load();
    const auto loaded = co_await loading;
    if (const auto* bindings = std::get_if<RoutingBindingsLoaded>(&loaded)) {
      // Routes have to be in place before presentRouteGenerations() below reads
      // routing_->states().
      routing_->restore(bindings->snapshot);
      // A Host that starts without a configuration may still have stored bindings. They are
      // restored first so that the release step has routes to work on.
      if (std::holds_alternative<HostStartupUnconfigured>(outcome_)) {
        auto releasing = releaseSignedOutRoutes();
        co_await releasing;
      }
    } else if (std::holds_alternative<RoutingBindingsRecoveryRequired>(loaded)) {
      // Unreadable bindings do not abort initialisation. The note makes surface() report routing
      // recovery, and the remaining steps still run.
      routingNote_ = kRoutingNote;
    }
    // Subscribes before start(), so that a change reported while the inventory is starting is not
    // missed.
    inventoryChanges_ = inventory_->changes().listen([this, alive = alive_](const auto&) {
      if (*alive) onEndpointInventoryChanged();
    });
    // Until a list is accepted again, outputs that go or come are not seen.
    inventoryErrors_ = inventory_->errors().listen([](const auto&) {}, [](std::exception_ptr error) {
      logging::Log::warn("playback_host.outputs", "the list of audio outputs was refused", error);
    });
    auto starting = inventory_->start();
    co_await starting;
    initialRouteGenerations_ = presentRouteGenerations();
    chosen_->cacheEndpointLabels();
    if (controller_) {
      if (const auto& pending = controller_->manifest().pendingRemovalDeviceId()) {
        // A manifest that names a pending removal without a matching roster entry contradicts
        // itself. The throw leaves initialized_ false, so requireInitialized() keeps refusing and
        // a later initialize() tries again.
        if (!entry(*pending)) throw HostPresentationFailure(Kind::recoveryRequired);
        // A Device waiting for removal is not watched as a running player, which matches row(),
        // where it is shown as not started.
        unwatchRuntime(*pending);
      }
    }
    auto loadingChoices = chosen_->loadOutputPreferences();
    co_await loadingChoices;
    // Reached when none of the steps above has thrown; from here on requireInitialized() lets
    // calls through.
    initialized_ = true;
    auto releasing = releaseScheduleAudioOfDepartedDevices();
    co_await releasing;
    publish();
    // Reads the surface that publish() has just stored. On a recovery or upgrade surface no Device
    // is handed to the media selector, even if the manifest has a selection.
    const bool shown = std::holds_alternative<HostSurfaceRunning>(current_.surface) ||
                       std::holds_alternative<HostSurfaceUnconfigured>(current_.surface);
    if (shown && controller_ && mediaSelector_) {
      const auto& selected = controller_->selectedDeviceId();
      if (selected && !isPendingRemoval(*selected)) mediaSelector_(*selected);
    }
  }
}

// Pairs each routed endpoint that the inventory currently offers with its route's generation. With
// routes to X at generation 3 and Y at generation 5, and Y unplugged, the result is {X: 3}. If two
// routes name one endpoint, emplace keeps the first.
std::map<WindowsEndpointId, RoutingGeneration> WindowsHostCoordinator::presentRouteGenerations() const {
  std::map<WindowsEndpointId, RoutingGeneration> generations;
  for (const auto& route : routing_->states()) {
    if (inventory_->optionFor(route.binding.endpointId)) generations.emplace(route.binding.endpointId, route.generation);
  }
  return generations;
}

// --- Snapshot ---------------------------------------------------------------------------------------------------

HostSurface WindowsHostCoordinator::surface() const {
  // Routing trouble outranks the startup outcome: even a HostStartupReady outcome shows as
  // recovery while the note is set.
  if (routingNote_) return HostSurfaceRecoveryRequired{HostRecoveryReason::routing};
  return std::visit(
      [](const auto& outcome) -> HostSurface {
        using T = std::decay_t<decltype(outcome)>;
        // The last branch takes whatever is not named above it and reports upgrade recovery. A new
        // alternative added to the outcome type would compile and land there silently, so give it
        // its own branch.
        if constexpr (std::is_same_v<T, HostStartupReady>) return HostSurfaceRunning{};
        else if constexpr (std::is_same_v<T, HostStartupUnconfigured>) return HostSurfaceUnconfigured{};
        else if constexpr (std::is_same_v<T, HostStartupUpgradeResuming>) return HostSurfaceUpgradeResuming{};
        else if constexpr (std::is_same_v<T, HostStartupManifestRecoveryRequired>)
          return HostSurfaceRecoveryRequired{HostRecoveryReason::manifest};
        else return HostSurfaceRecoveryRequired{HostRecoveryReason::upgrade};
      },
      outcome_);
}

void WindowsHostCoordinator::publish() {
  HostPresentationSnapshot next;
  next.surface = surface();
  next.hostName = hostName_;
  next.appVersion = kAppVersion;
  next.outputInventoryRevision = inventoryRevision_;
  // Without a controller the customer, usage mode, selection and rows keep their defaults, while
  // the name, surface and quotas are still filled in.
  if (controller_) {
    const auto& manifest = controller_->manifest();
    next.customerName = manifest.customerContext().customerName();
    next.usageMode = manifest.usageMode();
    next.selectedDeviceId = manifest.selectedDeviceId();
    for (const auto& e : controller_->roster()) next.rows.push_back(row(e));
  }
  next.zoneQuotas = account_.zoneQuotas();
  next.zoneQuotasStale = account_.quotasStale();
  // current_ takes its copy before next is moved into the stream. Swapping the two lines would
  // store a moved-from snapshot.
  current_ = next;
  snapshots_.add(std::move(next));
}

// The order of the tests decides the result. Revocation wins over any runtime state, and a player
// still in startingPlayers_ shows as starting even if its runtime already reports ready.
DeviceRuntimeView WindowsHostCoordinator::runtimeView(const DeviceRuntimeRosterEntryPtr& e) const {
  const auto& id = e->descriptor().deviceId();
  if (e->descriptor().status() == DeviceRuntimeStatus::revoked) return DeviceRuntimeRevokedView{};
  if (startingPlayers_.count(id)) return DeviceRuntimeStartingView{};
  const auto state = e->state();
  if (std::holds_alternative<DeviceRuntimeReady>(state)) {
    // A ready runtime counts as running once it is watched; until then it shows as not started,
    // without a skip reason.
    if (isWatched(id)) return DeviceRuntimeRunningView{e->runtime()->container()};
    return DeviceRuntimeNotStartedView{};
  }
  if (std::holds_alternative<DeviceRuntimeStopped>(state)) return DeviceRuntimeStoppedView{};
  if (std::holds_alternative<DeviceRuntimeStopping>(state)) return DeviceRuntimeStoppingView{};
  if (std::holds_alternative<DeviceRuntimeFailed>(state)) return DeviceRuntimeFailedView{};
  if (std::holds_alternative<DeviceRuntimeStarting>(state)) return DeviceRuntimeStartingView{};
  // No known state matched, so the view carries the recorded reason for skipping this Device, or
  // none.
  return DeviceRuntimeNotStartedView{skipReason(id)};
}

HostDeviceView WindowsHostCoordinator::row(const DeviceRuntimeRosterEntryPtr& e) const {
  const auto& d = e->descriptor();
  const bool pending = isPendingRemoval(d.deviceId());
  std::optional<double> volume;
  std::optional<player::NowPlaying> nowPlaying;
  // Player values are read from a ready runtime; in any other state the volume and now-playing
  // parts stay empty.
  if (const auto& runtime = e->runtime(); runtime && std::holds_alternative<DeviceRuntimeReady>(runtime->state())) {
    // A player provider that cannot be read leaves its part of the row empty.
    try {
      // Mute is folded into the number: a level of 0.7 while muted is shown as 0.0, and as 0.7
      // once unmuted.
      if (const auto v = runtime->readIfReady(player::volumeControllerProvider)) volume = v->muted ? 0.0 : v->level;
    } catch (...) {
    }
    // Has its own try block, so that a failed volume read above does not also cost the row its
    // now-playing part.
    try {
      if (const auto value = runtime->readIfReady(player::nowPlayingNotifierProvider)) {
        // A value with nothing settled yet leaves nowPlaying empty, and playing below then comes
        // out false.
        if (const auto* settled = value->settled()) nowPlaying = *settled;
      }
    } catch (...) {
    }
  }
  // An id that PlaybackHostDeviceId::parse rejects, or a failed lookup, leaves the route empty.
  // One bad Device must not stop publish() from building the other rows.
  std::optional<OutputRouteState> route;
  try {
    route = routing_->stateFor(PlaybackHostDeviceId::parse(d.deviceId()));
  } catch (...) {
  }
  const auto label = chosen_->outputLabel(route);
  const bool playing = nowPlaying && nowPlaying->intent == player::PlaybackIntent::playing;
  // A pending removal replaces the real runtime state in the view, so the row reads as not started
  // even if the runtime is still ready.
  return hostRosterRow({
      .descriptor = d,
      .volume = volume,
      .nowPlaying = nowPlaying,
      .output = chosen_->outputFact(route),
      .outputLabel = label,
      .pendingRemoval = pending,
      .playing = playing,
      .outputRecoveryFailed = blockedOutputPlayers_.count(d.deviceId()) > 0,
      .runtimeView = pending ? DeviceRuntimeView(DeviceRuntimeNotStartedView{DeviceStartupSkipReason::pendingRemoval})
                             : runtimeView(e),
  });
}

// --- Lookups and guards -----------------------------------------------------------------------------------------

DeviceRuntimeRosterEntryPtr WindowsHostCoordinator::entry(const std::string& deviceId) const {
  // Returns null both without a controller and for an unknown id. Callers must test the result
  // before using it.
  if (!controller_) return nullptr;
  for (const auto& e : controller_->roster()) {
    if (e->descriptor().deviceId() == deviceId) return e;
  }
  return nullptr;
}

std::optional<DeviceRuntimeDescriptor> WindowsHostCoordinator::descriptor(const std::string& deviceId) const {
  if (auto e = entry(deviceId)) return e->descriptor();
  return std::nullopt;
}

bool WindowsHostCoordinator::isPendingRemoval(const std::string& deviceId) const {
  // The manifest holds an optional id, and an empty optional does not equal any string, so no
  // pending removal gives false for every Device.
  return controller_ && controller_->manifest().pendingRemovalDeviceId() == deviceId;
}

std::optional<DeviceStartupSkipReason> WindowsHostCoordinator::skipReason(const std::string& deviceId) const {
  if (auto it = skipReasons_.find(deviceId); it != skipReasons_.end()) return it->second;
  return std::nullopt;
}

void WindowsHostCoordinator::requireInitialized() const {
  if (!initialized_) throw StateError("Windows host coordinator is not initialized");
}

void WindowsHostCoordinator::requireNotPendingRemoval(const std::string& deviceId) const {
  if (isPendingRemoval(deviceId)) throw HostPresentationFailure(Kind::recoveryRequired);
}

// A failed start is rethrown as a presentation failure that keeps the original error, and a
// missing runtime gives the kind unknown. Any other existing runtime is returned whatever its
// state, so a caller that needs it ready must check that itself.
std::shared_ptr<DeviceRuntime> WindowsHostCoordinator::requireStartedRuntime(
    const DeviceRuntimeRosterEntryPtr& e) const {
  const auto state = e->state();
  if (const auto* failed = std::get_if<DeviceRuntimeFailed>(&state))
    throw HostPresentationFailure(classifyHostPresentationFailure(failed->error), failed->error);
  if (!e->runtime()) throw HostPresentationFailure(Kind::unknown);
  return e->runtime();
}

// --- Manifest commits -------------------------------------------------------------------------------------------

async::Future<void> WindowsHostCoordinator::commitManifest(std::vector<DeviceRuntimeDescriptor> descriptors,
                                                           std::optional<std::string> pendingRemovalDeviceId,
                                                           UsageMode usageMode,
                                                           std::optional<std::string> selectedDeviceId,
                                                           std::optional<std::string> operationId) {
  // keepingRevoked runs inside the queued function, not here, so it compares against the roster as
  // it stands when the commit's turn comes. Run earlier, it would miss a revocation committed in
  // between.
  return enqueueManifestCommit([this, descriptors = std::move(descriptors), pending = std::move(pendingRemovalDeviceId),
                                usageMode, selected = std::move(selectedDeviceId),
                                operation = std::move(operationId)]() mutable {
    return commitManifestLocked(keepingRevoked(std::move(descriptors)), std::move(pending), usageMode,
                                std::move(selected), std::move(operation));
  });
}

// Stops a list built earlier from undoing a revocation. If a caller collected A and B as active
// and A was then revoked, A's entry is replaced by the roster's revoked descriptor and B passes
// unchanged. Revoked Devices absent from the list are not added back, so removing one still works.
std::vector<DeviceRuntimeDescriptor> WindowsHostCoordinator::keepingRevoked(
    std::vector<DeviceRuntimeDescriptor> descriptors) const {
  if (!controller_) return descriptors;
  std::map<std::string, DeviceRuntimeDescriptor> revoked;
  for (const auto& e : controller_->roster()) {
    if (e->descriptor().status() == DeviceRuntimeStatus::revoked) revoked.emplace(e->descriptor().deviceId(), e->descriptor());
  }
  if (revoked.empty()) return descriptors;
  for (auto& d : descriptors) {
    if (auto it = revoked.find(d.deviceId()); it != revoked.end()) d = it->second;
  }
  return descriptors;
}

// Gives the generation that the next commit must exceed as far as memory knows. The live manifest
// comes first, then what startup found; an outcome without a known generation counts as 0, so the
// first commit can be number 1.
std::int64_t WindowsHostCoordinator::generationBase() const {
  if (controller_) return controller_->manifest().generation();
  return std::visit(
      [](const auto& outcome) -> std::int64_t {
        using T = std::decay_t<decltype(outcome)>;
        if constexpr (std::is_same_v<T, HostStartupReady>) return outcome.loaded.manifest.generation();
        else if constexpr (std::is_same_v<T, HostStartupUnconfigured>) return outcome.generation.value_or(0);
        else if constexpr (std::is_same_v<T, HostStartupManifestRecoveryRequired>)
          return outcome.lastValidGeneration.value_or(0);
        else return 0;
      },
      outcome_);
}

// Both callers reach this from a function already handed to enqueueManifestCommit, so it does not
// queue itself. Call it in the same way, because it reads the manifest and generation and writes
// later, with suspensions in between.
async::Future<void> WindowsHostCoordinator::commitManifestLocked(std::vector<DeviceRuntimeDescriptor> descriptors,
                                                                 std::optional<std::string> pending,
                                                                 UsageMode usageMode,
                                                                 std::optional<std::string> selected,
                                                                 std::optional<std::string> operationId) {
  std::vector<DeviceDescriptorReference> references;
  for (const auto& d : descriptors)
    references.emplace_back(d.deviceId(), d.generation(), HostManifestStore::descriptorDigest(d));

  std::string hostId;
  std::optional<VerifiedCustomerContext> customer;
  if (controller_) {
    hostId = controller_->manifest().hostId();
    customer = controller_->manifest().customerContext();
  } else {
    // The first commit has no manifest to copy the identity from. The host id comes from the
    // installation id and the customer from the first descriptor; if either is missing, or no
    // reader was supplied, the commit ends as recoveryRequired.
    auto reading = readInstallationId_ ? readInstallationId_()
                                       : async::Future<std::optional<std::string>>::value(std::nullopt);
    const auto identity = co_await reading;
    if (!identity || descriptors.empty() || !descriptors.front().customerContext())
      throw HostPresentationFailure(Kind::recoveryRequired);
    hostId = *identity;
    customer = descriptors.front().customerContext();
  }
  // All descriptors must share one host id and one customer context. The verification time is
  // compared too, so the same customer verified at another moment is still a mismatch. This runs
  // before anything is written.
  for (const auto& d : descriptors) {
    const auto& context = d.customerContext();
    if (d.hostId() != hostId || !context || context->customerId() != customer->customerId() ||
        context->verifiedAtUnixMilliseconds() != customer->verifiedAtUnixMilliseconds())
      throw HostPresentationFailure(Kind::customerMismatch);
  }

  // A null selection means keep the current one. If B was selected and the new list is A, C, then
  // B is not found and A takes over; an empty list clears the selection.
  if (!selected && controller_) selected = controller_->manifest().selectedDeviceId();
  if (descriptors.empty()) {
    selected.reset();
  } else if (std::none_of(descriptors.begin(), descriptors.end(),
                          [&](const auto& d) { return selected && d.deviceId() == *selected; })) {
    selected = descriptors.front().deviceId();
  }

  // The store's newest generation counts too: after the roster refused a
  // manifest that the store had already written, the coordinator's own base
  // lags behind the disk and would name a generation that exists.
  auto highest = manifestStore_->highestGeneration();
  const std::int64_t onDisk = co_await highest;
  // With a base of 4 and a stored generation of 5, the new manifest gets 6, not the 5 that is
  // already taken.
  const std::int64_t generation = std::max(generationBase(), onDisk) + 1;

  std::vector<SetupOperationReference> operations;
  // Earlier operation references are carried into each new manifest. An id that is already listed
  // is not added again, so repeating an operation leaves one reference.
  if (controller_) operations = controller_->manifest().setupOperationReferences();
  if (operationId) {
    utils::requireOpaqueId(*operationId, "operation_id");
    if (std::none_of(operations.begin(), operations.end(),
                     [&](const auto& r) { return r.operationId() == *operationId; }))
      operations.emplace_back(*operationId);
  }
  std::vector<HostBindingReference> bindings;
  // Devices without an output binding get no entry, so this list can be shorter than the
  // descriptors.
  for (const auto& d : descriptors) {
    if (d.outputBindingReference()) bindings.emplace_back(d.deviceId(), *d.outputBindingReference());
  }
  HostManifest manifest({
      .generation = generation,
      .hostId = hostId,
      .customerContext = *customer,
      .usageMode = usageMode,
      .selectedDeviceId = selected,
      .pendingRemovalDeviceId = pending,
      .descriptorReferences = std::move(references),
      .setupOperationReferences = std::move(operations),
      .bindingReferences = std::move(bindings),
  });
  // The store comes first: if the write fails, the exception leaves here and the controller keeps
  // its old roster. The other order could show a roster that is not on disk.
  auto committing = manifestStore_->commit(descriptors, manifest);
  co_await committing;
  if (!controller_) {
    controller_ = controllerFactory_(manifest, descriptors);
  } else {
    controller_->applyCommittedManifest(descriptors, manifest);
  }
  // The commit does not wait for this cleanup, and its failure does not turn a finished commit
  // into a failed one.
  releaseScheduleAudioOfDepartedDevices().ignore();
}

async::Future<void> WindowsHostCoordinator::persistRevocation(std::shared_ptr<DeviceRuntime> runtime) {
  // The id is copied before the first suspension and used for the commit, the log and the
  // unwatching.
  const std::string deviceId = runtime->deviceId();
  std::exception_ptr failure;
  try {
    auto committing = enqueueManifestCommit([this, deviceId] { return commitRevocationLocked(deviceId); });
    co_await committing;
  } catch (...) {
    failure = std::current_exception();
  }
  // A failed write is logged and not passed to the caller. The Device then stays watched and no
  // snapshot goes out, because the revocation has not been recorded.
  if (failure) {
    logging::Log::error(kRuntimeTag, "Could not persist revoked Device " + deviceId, failure);
    co_return;
  }
  unwatchRuntime(deviceId);
  publish();
}

async::Future<void> WindowsHostCoordinator::commitRevocationLocked(std::string deviceId) {
  if (!controller_) return async::Future<void>::value();
  auto e = entry(deviceId);
  // An unknown or already revoked Device counts as done and uses up no generation.
  // persistRevocation still unwatches it and publishes.
  if (!e || e->descriptor().status() == DeviceRuntimeStatus::revoked) return async::Future<void>::value();
  std::vector<DeviceRuntimeDescriptor> descriptors;
  // The list is built from the current roster with one entry changed, so it does not need to pass
  // through keepingRevoked. The null selection in the call below keeps the present one.
  for (const auto& r : controller_->roster())
    descriptors.push_back(r->descriptor().deviceId() == deviceId ? r->descriptor().asRevoked() : r->descriptor());
  return commitManifestLocked(std::move(descriptors), controller_->manifest().pendingRemovalDeviceId(),
                              controller_->usageMode(), std::nullopt, std::nullopt);
}

// Nullopt and an empty set differ: after a recovery or upgrade outcome the roster cannot be relied
// on, so no answer is given, while an unconfigured Host without a controller answers that no
// Device is live.
std::optional<std::set<std::string>> WindowsHostCoordinator::liveScheduleAudioDeviceIds() const {
  if (!std::holds_alternative<HostStartupReady>(outcome_) && !std::holds_alternative<HostStartupUnconfigured>(outcome_))
    return std::nullopt;
  std::set<std::string> live;
  if (controller_) {
    for (const auto& e : controller_->roster()) {
      if (e->descriptor().status() != DeviceRuntimeStatus::revoked) live.insert(e->descriptor().deviceId());
    }
  }
  return live;
}

async::Future<void> WindowsHostCoordinator::releaseScheduleAudioOfDepartedDevices() {
  if (!releaseScheduleAudio_) return async::Future<void>::value();
  // Passes a function instead of a finished set, so the live ids are worked out when it is called
  // and include roster changes made by then. Once the coordinator is gone it answers nullopt, not
  // an empty set that would name every Device as departed.
  return releaseScheduleAudio_([this, alive = alive_]() -> std::optional<std::set<std::string>> {
    if (!*alive) return std::nullopt;
    return liveScheduleAudioDeviceIds();
  });
}

}  // namespace yosk::playback_host
