// The operations the host screens call on one player (play or pause, select,
// remove), the host's sign-out from inside its single player, and the exit
// request.
#include <utility>

#include "core/logging/app_logger.h"
#include "core/utils/errors.h"
#include "features/playback_host/application/windows_host_coordinator.h"
#include "features/player/application/now_playing_notifier.h"
#include "gen/service_clients.h"

namespace yosk::playback_host {

namespace {

using Kind = HostPresentationFailureKind;

// Rethrowing is how the stored exception's type is read. Anything other than a ConnectError gives
// no code, so the caller's test against notFound treats it as a failure to classify, never as a
// player already gone.
std::optional<ConnectCode> connectCodeOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ConnectError& e) {
    return e.code();
  } catch (...) {
    return std::nullopt;
  }
}

// The service may or may not have revoked the player.
bool isAmbiguousRevokeOutcome(ConnectCode code) {
  // These codes leave runRemove without a definite answer, so it keeps the removal pending. A code
  // such as permissionDenied is a definite refusal and fails the call instead.
  return code == ConnectCode::unavailable || code == ConnectCode::deadlineExceeded || code == ConnectCode::internal ||
         code == ConnectCode::unknown;
}

}  // namespace

// --- Play or pause, selection -------------------------------------------------------------------------------------

// A press on a player that runs before its now-playing state is built waits
// for that state: the notifier drops a toggle it cannot apply yet, and the
// console would report a press that did nothing as done.
async::Future<void> WindowsHostCoordinator::togglePlayback(std::string deviceId) {
  // Checked before the runtime lookup, so a player marked for removal is refused with
  // recoveryRequired and not with the unknown that a stopped or missing player gets.
  requireNotPendingRemoval(deviceId);
  // The local runtime pointer keeps the same runtime alive across the wait below and lets the
  // later check tell whether the entry has been given another one.
  const auto e = entry(deviceId);
  const auto runtime = e ? e->runtime() : nullptr;
  if (!runtime || !std::holds_alternative<DeviceRuntimeReady>(e->state())) throw HostPresentationFailure(Kind::unknown);
  if (!runtime->container()->read(player::nowPlayingNotifierProvider).settled()) {
    auto settling = nowPlayingSettles(runtime);
    co_await settling;
    // The wait gives other operations time to run, so the earlier checks no longer hold. The
    // player may have been marked for removal, lost its entry, got another runtime or left Ready.
    // The wait also ends when loading fails, which is why settled() is asked again before the
    // toggle.
    requireNotPendingRemoval(deviceId);
    const auto now = entry(deviceId);
    if (!now || now->runtime() != runtime || !std::holds_alternative<DeviceRuntimeReady>(now->state()) ||
        !runtime->container()->read(player::nowPlayingNotifierProvider).settled())
      throw HostPresentationFailure(Kind::unknown);
  }
  runtime->container()->read(player::nowPlayingNotifierProvider.notifier())->togglePlay();
  publish();
}

// Completes when the runtime's now-playing state stops loading (settled or
// failed) or the runtime leaves Ready, whichever comes first.
async::Future<void> WindowsHostCoordinator::nowPlayingSettles(const std::shared_ptr<DeviceRuntime>& runtime) {
  // Holds the promise together with the two subscriptions that can complete it. The coroutine's
  // shared pointer is the lasting owner, so both subscriptions go when the wait is over.
  struct Wait {
    async::Promise<void> done;
    di::ProviderSubscription value;
    async::Subscription state;
    void finish() {
      // Both subscriptions can report an end, for example a load failure followed by a shutdown,
      // and the promise may be completed only once.
      if (!done.isCompleted()) done.complete();
    }
  };
  auto wait = std::make_shared<Wait>();
  // The callbacks live in subscriptions that Wait owns, so a strong pointer in them would form a
  // cycle and keep Wait alive for good. A callback that arrives after the wait ended finds nothing
  // to lock and does nothing.
  std::weak_ptr<Wait> weak = wait;
  auto finish = [weak] {
    // The locked pointer keeps Wait alive until finish() returns, even if completing the promise
    // lets the coroutine drop its own pointer.
    if (auto w = weak.lock()) w->finish();
  };
  wait->value = runtime->container()->listen(
      player::nowPlayingNotifierProvider,
      [finish](const auto&, const player::NowPlayingAsyncValue& next) {
        if (!next.isLoading()) finish();
      },
      {.onError = [finish](std::exception_ptr) { finish(); }});
  // Without this second subscription, a runtime that shuts down while its now-playing state is
  // still loading could leave the press waiting for a value that never comes.
  wait->state = runtime->states().listen(
      [finish](const DeviceRuntimeState& state) {
        if (!std::holds_alternative<DeviceRuntimeReady>(state)) finish();
      },
      {}, finish);
  auto done = wait->done.future();
  co_await done;
}

// Selections go through one chain, so each compares against the manifest its predecessor left. A
// failed selection reaches only its own caller, and those queued behind it still run.
async::Future<void> WindowsHostCoordinator::selectDeviceView(std::string deviceId) {
  return selectionChain_.run([this, deviceId = std::move(deviceId)] { return runSelectDeviceView(deviceId); });
}

// The id is taken by value so that the coroutine owns it while it is suspended and does not depend
// on the queued lambda's copy.
async::Future<void> WindowsHostCoordinator::runSelectDeviceView(std::string deviceId) {
  requireNotPendingRemoval(deviceId);
  if (!controller_) throw HostPresentationFailure(Kind::recoveryRequired);
  if (!entry(deviceId)) throw HostPresentationFailure(Kind::unknown);
  // Selecting the player that is already selected writes no new manifest generation, but the media
  // view is still switched and the state published below.
  if (controller_->manifest().selectedDeviceId() != deviceId) {
    std::vector<DeviceRuntimeDescriptor> descriptors;
    for (const auto& e : controller_->roster()) descriptors.push_back(e->descriptor());
    // A commit takes the whole player list, so the roster, the pending removal and the usage mode
    // are passed on unchanged. Passing nullopt for the pending removal here would erase the mark
    // of a removal that still has to be finished.
    auto committing = commitManifest(std::move(descriptors), controller_->manifest().pendingRemovalDeviceId(),
                                     controller_->usageMode(), deviceId);
    co_await committing;
  }
  if (mediaSelector_) mediaSelector_(deviceId);
  publish();
}

// --- Removal ------------------------------------------------------------------------------------------------------

async::Future<HostDeviceRemovalResult> WindowsHostCoordinator::remove(std::string authorizationId,
                                                                      std::string deviceId) {
  return runRemove(std::move(authorizationId), std::move(deviceId));
}

async::Future<HostDeviceRemovalResult> WindowsHostCoordinator::runRemove(std::string authorizationId,
                                                                         std::string deviceId) {
  // Resolving the account comes first because it fails for an authorization that is not the
  // current one, before the manifest, the runtime or the service is touched.
  auto session = account_.accountFor(authorizationId);
  if (controller_ && controller_->manifest().customerContext().customerId() != session->customerId())
    throw HostPresentationFailure(Kind::customerMismatch);
  if (!controller_ || !descriptor(deviceId)) throw HostPresentationFailure(Kind::unknown);

  // One removal can be pending at a time, since the manifest holds a single id. With d1 pending,
  // removing d2 fails with recoveryRequired, while removing d1 again skips the commit and resumes
  // at the steps below.
  const auto pending = controller_->manifest().pendingRemovalDeviceId();
  if (pending && *pending != deviceId) throw HostPresentationFailure(Kind::recoveryRequired);
  if (!pending) {
    // Recorded first: whatever happens from here on, the next start knows.
    std::vector<DeviceRuntimeDescriptor> descriptors;
    for (const auto& e : controller_->roster()) descriptors.push_back(e->descriptor());
    auto committing = commitManifest(std::move(descriptors), deviceId, controller_->usageMode());
    co_await committing;
  }
  // A retried removal passes through here too, so unwatching and shutting down must also work for
  // a player that an earlier attempt already stopped.
  unwatchRuntime(deviceId);
  publish();

  // The commit suspends, and a sign-out in the meantime resets the controller, so it is checked
  // again before use.
  if (!controller_) throw HostPresentationFailure(Kind::recoveryRequired);
  // The player is stopped before the service is asked, so it stays silent even when the revocation
  // ends up pending.
  auto stopping = controller_->shutdownDevice(deviceId);
  co_await stopping;

  std::exception_ptr failure;
  try {
    auto revoking = revokeAtService(session, deviceId);
    co_await revoking;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    const auto code = connectCodeOf(failure);
    // The player is already stopped and marked in the manifest, but its route, roster entry and
    // credential are kept. Calling remove for the same player again repeats the revocation.
    if (code && isAmbiguousRevokeOutcome(*code)) {
      logging::Log::warn(kRemovalTag, "Could not confirm the revocation of Device " + deviceId + "; removal stays pending",
                         failure);
      publish();
      co_return HostDeviceRemovalResult{HostDeviceRemovalState::pendingNetwork};
    }
    // Not found: the service no longer knows the player, as good as revoked.
    if (code != ConnectCode::notFound)
      throw HostPresentationFailure(classifyHostPresentationFailure(failure), failure);
  }
  // The local clean-up runs through a queue, so two removals of the same player cannot interleave
  // their route and manifest changes. The second one finds no descriptor and reports removed.
  auto finishing = removalQueue_.run([this, deviceId] { return finalizeRemoval(deviceId); });
  co_return co_await finishing;
}

async::Future<void> WindowsHostCoordinator::revokeAtService(std::shared_ptr<AccountSession> session,
                                                            std::string deviceId) {
  // The request is wrapped in a callable so that it can be repeated after an access token refresh.
  // The lambda holds its own session pointer and id, because it can run again after the first
  // attempt has ended.
  auto revoking = account_.withAccountRefresh<music::v1::RevokeDeviceResponse>(
      session, [session, deviceId]() -> async::Future<music::v1::RevokeDeviceResponse> {
        // A refresh replaces the transport; every attempt takes the current one.
        if (!session->deviceTransport())
          return async::Future<music::v1::RevokeDeviceResponse>::error(
              HostPresentationFailure(Kind::authenticationDenied));
        music::v1::RevokeDeviceRequest request;
        request.set_device_id(deviceId);
        return music::v1::DeviceServiceClient(session->deviceTransport()).revokeDevice(request);
      });
  const auto answer = co_await revoking;
  // A successful call counts only if it names the requested player. For a request for d1 answered
  // with d9, the StateError carries no ConnectCode, so runRemove fails and the manifest keeps d1
  // pending.
  if (!answer.has_device() || answer.device().id() != deviceId)
    throw StateError("RevokeDevice did not confirm the requested Device");
}

// Runs the clean-up and turns whatever it throws into a host failure, so callers of remove see the
// same kind of error from this stage as from the earlier ones.
async::Future<HostDeviceRemovalResult> WindowsHostCoordinator::finalizeRemoval(std::string deviceId) {
  std::exception_ptr failure;
  try {
    auto finishing = runFinalizeRemoval(std::move(deviceId));
    co_return co_await finishing;
  } catch (...) {
    failure = std::current_exception();
  }
  std::rethrow_exception(asHostPresentationFailure(failure));
}

async::Future<void> WindowsHostCoordinator::removeRouteOf(std::string deviceId) {
  const auto id = PlaybackHostDeviceId::parse(deviceId);
  // A player without a route is finished already. This lets a retry pass when an earlier attempt
  // removed the route but failed at the manifest commit.
  if (!routing_->stateFor(id)) co_return;
  // Removal has two phases: the snapshot without the player is prepared and saved, and only then
  // is the change committed in memory. A failed save aborts the prepared change, so memory and
  // file both still hold the route.
  const auto prepared = routing_->prepareRemoval(id);
  std::exception_ptr failure;
  try {
    auto saving = bindings_->save(prepared.snapshot);
    co_await saving;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The store stays as the file still says.
    routing_->abortRemoval(prepared);
    std::rethrow_exception(failure);
  }
  routing_->commitRemoval(prepared);
}

async::Future<HostDeviceRemovalResult> WindowsHostCoordinator::runFinalizeRemoval(std::string deviceId) {
  const auto removed = descriptor(deviceId);
  // Reached when a removal queued earlier has already dropped the player; the wanted result
  // exists, so nothing is repeated.
  if (!removed) co_return HostDeviceRemovalResult{HostDeviceRemovalState::removed};
  auto unrouting = removeRouteOf(deviceId);
  co_await unrouting;
  // Copied now, because the commit below takes the player off the roster and the zone is still
  // needed for the count at the end.
  const std::string zoneId = removed->zoneId();

  if (!controller_) throw HostPresentationFailure(Kind::recoveryRequired);
  std::vector<DeviceRuntimeDescriptor> remaining;
  for (const auto& e : controller_->roster()) {
    if (e->descriptor().deviceId() != deviceId) remaining.push_back(e->descriptor());
  }
  // One commit both drops the player and clears the pending mark, so no stored manifest has one
  // without the other. No selection is passed: removing the selected d1 from d1, d2 and d3 leaves
  // d2 selected.
  auto committing = commitManifest(std::move(remaining), std::nullopt, controller_->usageMode());
  co_await committing;
  // The commit may have moved the selection, so the media view follows what the manifest now says,
  // or is given none if the controller is gone.
  if (mediaSelector_) mediaSelector_(controller_ ? controller_->manifest().selectedDeviceId() : std::nullopt);

  if (credentials_) {
    auto clearing = credentials_->clear(deviceId);
    co_await clearing;
  }
  auto forgetting = chosen_->forgetChosenOutput(PlaybackHostDeviceId::parse(deviceId));
  co_await forgetting;
  if (purgeRemovedDevice_) {
    auto purging = purgeRemovedDevice_(deviceId);
    co_await purging;
  }
  // The count is lowered locally first, for example from 3 to 2, so it is right even when the
  // refresh started below cannot reach the service. That refresh is not awaited and its failure
  // does not affect the removal.
  account_.adjustRetainedLocationCount(zoneId, -1);
  logging::Log::info(kRemovalTag, "Removed Device " + deviceId);
  publish();
  refreshZoneQuotas().ignore();
  co_return HostDeviceRemovalResult{HostDeviceRemovalState::removed};
}

// --- Sign-out -----------------------------------------------------------------------------------------------------

async::Future<void> WindowsHostCoordinator::signOutSingleDevice(std::string deviceId) {
  return runSignOutSingleDevice(std::move(deviceId));
}

async::Future<void> WindowsHostCoordinator::runSignOutSingleDevice(std::string deviceId) {
  // Signing out ends the whole host, so it is accepted only in single mode and only for the
  // selected player. A refusal happens before anything is changed.
  if (!controller_ || controller_->usageMode() != UsageMode::single ||
      controller_->manifest().selectedDeviceId() != deviceId)
    throw HostPresentationFailure(Kind::unsupported);

  // Done before the first suspension, so nothing that runs during the steps below still finds the
  // account signed in.
  account_.forgetAccount();
  clearTransientSetup();

  // From here on every step is tried even when one before it failed: a
  // runtime that did not stop cleanly or a failed route save must not leave
  // the player's credential, the setup account's refresh secret or the host
  // files behind, or the next start would resume signed in. The first
  // failure is raised at the end.
  std::exception_ptr firstFailure;
  // Logs a failed step and keeps the first failure for the end; a null failure means the step
  // succeeded. Callers pass it through std::exchange, which empties the shared variable so that
  // one step's failure is not counted again for the next.
  auto step = [&](std::exception_ptr failure, const std::string& what) {
    if (!failure) return;
    logging::Log::warn(kSignOutTag, "signed out, but could not remove " + what, failure);
    if (!firstFailure) firstFailure = failure;
  };
  std::exception_ptr failure;

  unwatchRuntime(deviceId);
  publish();
  try {
    auto stopping = controller_->shutdownDevice(deviceId);
    co_await stopping;
  } catch (...) {
    failure = std::current_exception();
  }
  step(std::exchange(failure, nullptr), "the running player " + deviceId);
  try {
    auto unrouting = removeRouteOf(deviceId);
    co_await unrouting;
  } catch (...) {
    failure = std::current_exception();
  }
  step(std::exchange(failure, nullptr), "the output route of " + deviceId);
  if (credentials_) {
    try {
      auto clearing = credentials_->clear(deviceId);
      co_await clearing;
    } catch (...) {
      failure = std::current_exception();
    }
    step(std::exchange(failure, nullptr), "the credential of " + deviceId);
  }
  try {
    auto forgetting = chosen_->forgetChosenOutput(PlaybackHostDeviceId::parse(deviceId));
    co_await forgetting;
  } catch (...) {
    failure = std::current_exception();
  }
  step(std::exchange(failure, nullptr), "the chosen output of " + deviceId);
  if (account_.gateway()) {
    try {
      auto clearing = account_.gateway()->clearPersistedAccount();
      co_await clearing;
    } catch (...) {
      failure = std::current_exception();
    }
    step(std::exchange(failure, nullptr), "the setup-account refresh secret");
  }

  // The ids and the generation are taken before the reset, because the roster and manifest go with
  // the controller. The list covers the whole roster: with d1 and d2 present, signing out d1 drops
  // both.
  std::vector<std::string> dropped;
  for (const auto& e : controller_->roster()) dropped.push_back(e->descriptor().deviceId());
  for (const auto& id : dropped) unwatchRuntime(id);
  const std::int64_t generation = controller_->manifest().generation();
  controller_.reset();
  // The unconfigured outcome carries the last generation, so a host at generation 1 stays at 1 and
  // does not fall back to zero.
  outcome_ = HostStartupUnconfigured{generation};
  logging::Log::info(kSignOutTag, "Signed out single device " + deviceId);

  try {
    // removeRouteOf above handled only the selected player; this step comes after the controller
    // is gone and releases the routes of the others too.
    auto releasing = releaseSignedOutRoutes();
    co_await releasing;
  } catch (...) {
    failure = std::current_exception();
  }
  step(std::exchange(failure, nullptr), "the output routes");
  if (removeHostState_) {
    try {
      auto removing = removeHostState_(dropped);
      co_await removing;
    } catch (...) {
      failure = std::current_exception();
    }
    step(std::exchange(failure, nullptr), "the Host state");
  }
  if (purgeRemovedDevice_) {
    auto purging = purgeRemovedDevice_(deviceId);
    co_await purging;
  }
  // Published before the failure is raised, so the screens show the signed-out host even when one
  // of the steps failed.
  publish();
  if (firstFailure) std::rethrow_exception(firstFailure);
}

// --- Exit ---------------------------------------------------------------------------------------------------------

async::Future<void> WindowsHostCoordinator::requestExit() {
  // Collects the names of playing players in roster order for the exit callback. With d1 and d3
  // playing, d2 paused and d4 shut down while playing, it passes the names of d1 and d3.
  std::vector<std::string> playing;
  if (controller_) {
    for (const auto& e : controller_->roster()) {
      const auto& runtime = e->runtime();
      if (!runtime || !std::holds_alternative<DeviceRuntimeReady>(runtime->state())) continue;
      std::optional<player::NowPlaying> nowPlaying;
      // A player whose state cannot be read is left out, as an exception here must not keep the
      // host from exiting.
      try {
        if (const auto value = runtime->readIfReady(player::nowPlayingNotifierProvider)) {
          // The value is copied out because settled() gives a pointer into a temporary that ends
          // with this block.
          if (const auto* settled = value->settled()) nowPlaying = *settled;
        }
      } catch (...) {
      }
      if (nowPlaying && nowPlaying->intent == player::PlaybackIntent::playing)
        playing.push_back(e->descriptor().deviceName());
    }
  }
  // With no callback set, the request completes without doing anything.
  if (!exitCallback_) co_return;
  auto exiting = exitCallback_(std::move(playing));
  co_await exiting;
}

}  // namespace yosk::playback_host
