/*
 * Gives an audio player its output route with its first source and tracks whether that route still
 * stands. setSource takes the current request from the store, notes it in issued_ under a fresh
 * key and issues it to the registry before activate starts the load. The registry's traces come
 * back through onTrace, which copies the entry to acknowledged_, and a load succeeds only if a
 * matching entry is there when the native load ends. Store changes arrive through onRoute, which
 * empties both maps and raises a fault once the route is lost.
 */
#include "features/playback_host/routing/windows_route_adapter.h"

#include "core/async/attempt.h"
#include "core/utils/errors.h"
#include "features/playback_host/routing/windows_audio_session_name.h"

namespace yosk::playback_host {

using quenza_mpvlink::WindowsRouteActivation;
using quenza_mpvlink::WindowsRouteTrace;
using Duration = std::optional<quenza::Micros>;

namespace {
const char* kNoVerifiedRoute = "The Device has no current verified Windows route.";
const char* kCandidateStale = "The verified candidate route is no longer current.";
const char* kNotAcknowledged = "The player has no current acknowledged Windows route.";
}  // namespace

WindowsRouteAdapter::WindowsRouteAdapter(std::string audioSessionName, PlaybackHostDeviceId playerId,
                                         std::optional<WindowsActivationRequest> pinned, OutputRoutingStore& store,
                                         quenza_mpvlink::WindowsRouteRegistry& registry)
    : audioSessionName_(std::move(audioSessionName)),
      playerId_(std::move(playerId)),
      pinned_(std::move(pinned)),
      store_(store),
      registry_(registry) {}

std::shared_ptr<WindowsRouteAdapter> WindowsRouteAdapter::create(std::string audioSessionName,
                                                                 PlaybackHostDeviceId playerId,
                                                                 OutputRoutingStore& store,
                                                                 quenza_mpvlink::WindowsRouteRegistry& registry) {
  std::shared_ptr<WindowsRouteAdapter> a(
      new WindowsRouteAdapter(std::move(audioSessionName), std::move(playerId), std::nullopt, store, registry));
  // Subscribing has to wait until a shared_ptr owns the adapter: inside the constructor
  // weak_from_this would still be empty and the listeners would reach nobody.
  a->subscribe();
  return a;
}

std::shared_ptr<WindowsRouteAdapter> WindowsRouteAdapter::verifiedCandidate(
    std::string audioSessionName, PlaybackHostDeviceId playerId, WindowsActivationRequest request,
    OutputRoutingStore& store, quenza_mpvlink::WindowsRouteRegistry& registry) {
  std::shared_ptr<WindowsRouteAdapter> a(
      new WindowsRouteAdapter(std::move(audioSessionName), std::move(playerId), request, store, registry));
  a->subscribe();
  return a;
}

void WindowsRouteAdapter::subscribe() {
  // The listeners hold a weak pointer, so the subscriptions, which are members of the adapter,
  // don't keep it alive in a cycle.
  std::weak_ptr<WindowsRouteAdapter> weak = weak_from_this();
  traceSubscription_ = registry_.traces().listen([weak](const WindowsRouteTrace& t) {
    if (auto self = weak.lock()) self->onTrace(t);
  });
  routeSubscription_ = store_.routeChanges().listen([weak](const OutputRouteState& s) {
    auto self = weak.lock();
    // The store also reports the routes of other devices; those are dropped here.
    if (self && s.binding.deviceId == self->playerId_) self->onRoute(s);
  });
}

std::optional<WindowsActivationRequest> WindowsRouteAdapter::currentRequestOrNone() const {
  if (pinned_) {
    if (store_.isActivationRequestCurrent(playerId_, *pinned_)) return pinned_;
    return std::nullopt;
  }
  auto state = store_.stateFor(playerId_);
  // A request counts only while the endpoint is present, the verification names the bound
  // endpoint, and the request matches the state's binding and generation. A request of generation
  // 3 in a state already at 4 gives none.
  if (!state || !state->activationRequest || state->availability.presence != WindowsEndpointPresence::present ||
      !state->verification || state->verification->endpointId != state->binding.endpointId ||
      state->activationRequest->binding != state->binding ||
      state->activationRequest->generation != state->generation)
    return std::nullopt;
  return state->activationRequest;
}

WindowsActivationRequest WindowsRouteAdapter::currentRequest() const {
  auto r = currentRequestOrNone();
  if (!r) throw StateError(pinned_ ? kCandidateStale : kNoVerifiedRoute);
  return *r;
}

void WindowsRouteAdapter::qualifiedCheck(const std::string& audioPlayerId,
                                         const WindowsActivationRequest& request) const {
  // Compares binding and generation but not the key, so a player acknowledged earlier stays
  // qualified for later sources until the route moves on.
  auto it = acknowledged_.find(audioPlayerId);
  if (it == acknowledged_.end() || it->second.binding != request.binding ||
      it->second.generation != request.generation)
    throw StateError(kNotAcknowledged);
}

bool WindowsRouteAdapter::acknowledgedOnCurrentRoute(const std::string& audioPlayerId,
                                                     const std::string& activationKey) const {
  auto it = acknowledged_.find(audioPlayerId);
  // Unlike qualifiedCheck this also asks for the key, so an acknowledgement of another activation
  // of the same player doesn't count, and it answers false instead of throwing when no route is
  // current.
  if (it == acknowledged_.end() || it->second.activationKey != activationKey) return false;
  auto current = currentRequestOrNone();
  return current && current->binding == it->second.binding && current->generation == it->second.generation;
}

void WindowsRouteAdapter::requireCurrentRoute(const quenza::AudioPlayer& player) const {
  qualifiedCheck(player.playerId(), currentRequest());
}

async::Future<Duration> WindowsRouteAdapter::setSource(std::shared_ptr<quenza::AudioPlayer> player,
                                                       std::shared_ptr<quenza::AudioSource> source,
                                                       WindowsRouteRole role) {
  std::optional<WindowsActivationRequest> current;
  // Failures here become a failed future, so callers handle one error path instead of a throw as
  // well.
  try {
    current = currentRequest();
    const auto& request = *current;
    if (player->nativeActive()) {
      // A route is given once and never replaced: a stale one fails here.
      qualifiedCheck(player->playerId(), request);
      // An active player returns before the maps are touched, so it keeps the role it was first
      // loaded with, whatever role is passed now.
      return player->setAudioSource(std::move(source));
    }
  } catch (...) {
    return async::Future<Duration>::error(std::current_exception());
  }
  const WindowsActivationRequest request = *current;
  std::string key = newActivationKey();
  const std::string& id = player->playerId();
  // Noted before the registry hears of it, because onTrace drops a trace whose player and key have
  // no entry here.
  issued_.insert_or_assign(id, QualifiedRoute{key, request.binding, request.generation});
  // An older acknowledgement must go: qualifiedCheck ignores the key, so a leftover of the same
  // generation would pass for this new activation.
  acknowledged_.erase(id);
  roles_[id] = role;
  WindowsRouteActivation activation{playerId_.value(), id, key, request.binding.endpointId.value(),
                                    request.generation.value, audioSessionName_};
  try {
    registry_.issue(activation);
  } catch (...) {
    return async::Future<Duration>::error(std::current_exception());
  }
  return activate(std::move(player), std::move(source), role, request, std::move(activation));
}

async::Future<Duration> WindowsRouteAdapter::activate(std::shared_ptr<quenza::AudioPlayer> player,
                                                      std::shared_ptr<quenza::AudioSource> source,
                                                      WindowsRouteRole role, WindowsActivationRequest request,
                                                      WindowsRouteActivation activation) {
  // Keeps the adapter alive across the waits below, even if its owner lets go of it during the
  // load.
  auto self = shared_from_this();
  // The attempt captures the outcome, so the clean-up below runs before the error reaches the
  // caller.
  auto loading = async::attempt([&]() -> async::Future<Duration> {
    auto activated = player->setAudioSourceWithWindowsActivation(
        std::move(source), quenza::WindowsAudioActivation{activation.activationKey, activation.outputEndpointId,
                                                          activation.routingGeneration});
    const Duration duration = co_await activated;
    // A finished native load is not enough. If the route moved on meanwhile, onTrace ignored the
    // acknowledgement, and this check turns the load into a failure.
    qualifiedCheck(player->playerId(), request);
    co_return duration;
  });
  auto loaded = co_await loading;
  if (loaded.failed()) {
    // A load that ended before the native player took the activation gives
    // its pending place back.
    registry_.withdraw(activation);
    // Once the backend acknowledged this activation on the current route, the
    // output is fine and the source failed: that is the track's failure, and
    // a route fault would fault the whole engine over one bad file.
    if (isPlaybackRole(role) && !acknowledgedOnCurrentRoute(player->playerId(), activation.activationKey))
      raiseFaultFor(activation.activationKey);
    loaded.rethrowIfFailed();
  }
  co_return loaded.value();
}

void WindowsRouteAdapter::onTrace(const WindowsRouteTrace& t) {
  // The registry's traces are not limited to this adapter, so owner, player, key and generation
  // must all match what was issued here. A late trace of a replaced activation fails on its key.
  if (disposed_ || t.owner != playerId_.value() || !t.playerId) return;
  auto it = issued_.find(*t.playerId);
  if (it == issued_.end() || it->second.activationKey != t.activationKey ||
      it->second.generation.value != t.generation)
    return;
  auto current = currentRequestOrNone();
  if (!current || current->binding != it->second.binding || current->generation != it->second.generation) return;
  const std::string audioPlayerId = *t.playerId;
  auto role = roles_.count(audioPlayerId) ? roles_[audioPlayerId] : WindowsRouteRole::diagnostic;
  if (t.stage == "endpoint_acknowledged") {
    // Copies the issued entry, so the key, binding and generation stay together for the later
    // checks.
    acknowledged_.insert_or_assign(audioPlayerId, it->second);
  } else if (t.stage == "route_invalidated") {
    acknowledged_.erase(audioPlayerId);
    if (isPlaybackRole(role))
      store_.reportAvailability({it->second.binding.endpointId, WindowsEndpointPresence::missing});
  } else if (t.stage == "rejected") {
    acknowledged_.erase(audioPlayerId);
    // The load that fails with this rejection may report the same key from activate; raiseFaultFor
    // lets one of the two through.
    if (isPlaybackRole(role)) raiseFaultFor(t.activationKey);
  }
}

void WindowsRouteAdapter::onRoute(const OutputRouteState& state) {
  if (invalidated_ || disposed_) return;
  // A pinned adapter is lost as soon as its request is no longer current. An unpinned one
  // tolerates a new generation while the endpoint is present and a request exists, though players
  // acknowledged under the old generation then fail qualifiedCheck.
  bool lost = pinned_ ? !store_.isActivationRequestCurrent(playerId_, *pinned_)
                      : (state.availability.presence != WindowsEndpointPresence::present || !state.activationRequest);
  if (!lost) return;
  // Set before the fault goes out, since listeners run synchronously and may read it or cause
  // another route change. Nothing resets it, so an endpoint that returns does not revive this
  // adapter.
  invalidated_ = true;
  issued_.clear();
  acknowledged_.clear();
  raiseFault();
}

void WindowsRouteAdapter::raiseFault() {
  // A load still running when dispose closes the stream can end up here, so a closed stream is
  // skipped.
  if (!faults_.isClosed()) faults_.add(WindowsRouteFault{});
}

void WindowsRouteAdapter::raiseFaultFor(const std::string& activationKey) {
  if (faultedKeys_.insert(activationKey).second) raiseFault();
}

bool WindowsRouteAdapter::crossfadeQualified() const {
  const QualifiedRoute* selected = nullptr;
  const QualifiedRoute* standby = nullptr;
  for (const auto& [id, route] : acknowledged_) {
    auto role = roles_.find(id);
    if (role == roles_.end()) continue;
    if (role->second == WindowsRouteRole::selected) selected = &route;
    if (role->second == WindowsRouteRole::standby) standby = &route;
  }
  // The keys must differ so that the decks hold separate activations. Equal bindings alone don't
  // suffice: generations 1 and 2 on one sink give false.
  return selected && standby && selected->binding == standby->binding &&
         selected->generation == standby->generation && selected->activationKey != standby->activationKey;
}

std::optional<WindowsRouteRole> WindowsRouteAdapter::roleOf(const quenza::AudioPlayer& player) const {
  auto it = roles_.find(player.playerId());
  if (it == roles_.end()) return std::nullopt;
  return it->second;
}

void WindowsRouteAdapter::forgetPlayer(const quenza::AudioPlayer& player) {
  // With the issued entry gone, onTrace ignores any later trace for this player.
  issued_.erase(player.playerId());
  acknowledged_.erase(player.playerId());
  roles_.erase(player.playerId());
}

async::Future<void> WindowsRouteAdapter::dispose() {
  if (!disposed_) {
    // Set first, so that both handlers return early from here on; a second call finds it set and
    // does nothing.
    disposed_ = true;
    traceSubscription_.cancel();
    routeSubscription_.cancel();
    faults_.close();
  }
  return async::Future<void>::value();
}

}  // namespace yosk::playback_host
