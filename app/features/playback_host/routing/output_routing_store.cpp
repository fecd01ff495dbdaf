/*
 * Keeps the live table of which device plays on which Windows endpoint, and numbers its changes
 * with one rising counter. Three collections must agree: the routes, the reservations that give
 * each endpoint a single holder (a binding, a candidate or a listen test), and the details of the
 * staged candidates. A change of output runs through reserveCandidate, verifyCandidate,
 * prepareCandidatePersist and commitPreparedCandidate, a removal through prepareRemoval and
 * commitRemoval. The prepared snapshot can be saved before the commit, and the commit refuses if
 * the counter has moved meanwhile. Route changes are published synchronously to listeners, who may
 * call back into the store.
 */
#include "features/playback_host/routing/output_routing_store.h"

#include <limits>

#include "core/async/event_loop.h"
#include "core/utils/errors.h"

namespace yosk::playback_host {
namespace {

[[noreturn]] void argument(const char* name, const char* message) { throw ArgumentError(name, message); }

const char* kNoRoute = "device has no output route";
const char* kReserved = "Windows endpoint is already reserved";
const char* kUnavailable = "endpoint is unavailable";

}  // namespace

// Without a clock of its own the store asks the current event loop at each reading, so a loop must
// be current whenever a method checks expiry, not only here.
OutputRoutingStore::OutputRoutingStore(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return async::EventLoop::current().wallNow(); })),
      changes_(async::StreamController<OutputRouteState>::broadcast(/*sync=*/true)) {}

async::Stream<OutputRouteState> OutputRoutingStore::routeChanges() { return changes_.stream(); }

// The first generation handed out is 1. At the largest value it throws before adding, since signed
// overflow is undefined; the counter then stays as it is.
RoutingGeneration OutputRoutingStore::advance() {
  if (counter_ == std::numeric_limits<std::int64_t>::max())
    throw StateError("routing generation is exhausted");
  return RoutingGeneration{++counter_};
}

// No timer ends a listen test's reservation; methods that depend on who holds an endpoint call
// this first. The end time itself counts as expired: a reservation until 12:00:02 is gone when the
// clock reads 12:00:02.
void OutputRoutingStore::expireDiagnostics() {
  auto now = clock_();
  for (auto it = reservations_.begin(); it != reservations_.end();) {
    auto* d = std::get_if<DiagnosticEndpointReservation>(&it->second);
    if (d && !(d->reservation.expiresAt > now))
      it = reservations_.erase(it);
    else
      ++it;
  }
}

// The pointer leads into the vector of routes and is void once a route is added or removed.
OutputRouteState* OutputRoutingStore::route(const PlaybackHostDeviceId& id) {
  for (auto& r : routes_)
    if (r.binding.deviceId == id) return &r;
  return nullptr;
}

const OutputRouteState* OutputRoutingStore::route(const PlaybackHostDeviceId& id) const {
  for (const auto& r : routes_)
    if (r.binding.deviceId == id) return &r;
  return nullptr;
}

OutputRouteState& OutputRoutingStore::requireRoute(const PlaybackHostDeviceId& id) {
  auto* r = route(id);
  if (!r) throw StateError(kNoRoute);
  return *r;
}

// Listeners run before this returns and may add or remove routes, so callers finish their update
// first and do not use a reference into routes_ afterwards.
void OutputRoutingStore::publish(const OutputRouteState& state) {
  OutputRouteState copy = state;  // listeners may change the store
  changes_.add(copy);
}

std::optional<OutputRouteState> OutputRoutingStore::stateFor(const PlaybackHostDeviceId& id) const {
  if (auto* r = route(id)) return *r;
  return std::nullopt;
}

std::vector<OutputRouteState> OutputRoutingStore::states() const { return routes_; }

OutputRoutingSnapshot OutputRoutingStore::snapshot() const {
  // While a transaction is open, the snapshot to save is the prepared one; a plain one taken now
  // would lack the staged change.
  if (!candidates_.empty() || preparedRemoval_)
    throw StateError("an output transaction requires its prepared snapshot");
  std::vector<OutputBinding> bindings;
  for (const auto& r : routes_) bindings.push_back(r.binding);
  return OutputRoutingSnapshot(counter_, std::move(bindings));
}

// Fills an empty store from saved bindings. The new tables are built aside and moved in only after
// every binding passed, so a duplicate device or endpoint leaves the store untouched.
void OutputRoutingStore::restore(const OutputRoutingSnapshot& snapshot) {
  if (!routes_.empty() || !reservations_.empty() || !candidates_.empty())
    throw StateError("routing store has already been initialized");
  if (snapshot.generation() < counter_) throw StateError("routing generation cannot move backwards");
  std::vector<OutputRouteState> routes;
  std::map<WindowsEndpointId, EndpointReservation> reservations;
  std::set<PlaybackHostDeviceId> devices;
  RoutingGeneration generation{snapshot.generation()};
  for (const auto& b : snapshot.bindings()) {
    if (devices.contains(b.deviceId) || reservations.contains(b.endpointId))
      throw FormatError("persisted output bindings are not exclusive");
    devices.insert(b.deviceId);
    reservations.emplace(b.endpointId, BindingReservation{b.deviceId});
    // Every restored route starts as missing and unverified; a report that its endpoint is present
    // has to come before verifyAndContinue accepts it.
    routes.push_back(OutputRouteState{
        b, generation, {b.endpointId, WindowsEndpointPresence::missing}, {}, {}, {}});
  }
  counter_ = snapshot.generation();
  routes_ = std::move(routes);
  reservations_ = std::move(reservations);
  // Goes over a copy, because a listener may change routes_ during the loop.
  for (const auto& r : std::vector<OutputRouteState>(routes_)) publish(r);
}

OutputRouteState OutputRoutingStore::reserve(const OutputBinding& binding,
                                             const EndpointAvailability& availability) {
  // An expired listen test must not block the endpoint.
  expireDiagnostics();
  if (availability.endpointId != binding.endpointId ||
      availability.presence != WindowsEndpointPresence::present)
    argument("availability", kUnavailable);
  if (route(binding.deviceId)) throw StateError("device already owns an output route");
  if (reservations_.contains(binding.endpointId)) throw StateError(kReserved);
  // Taken only after all checks, so a refused call uses up no generation.
  RoutingGeneration generation = advance();
  // The reservation and the route belong together: reportAvailability finds the route through the
  // reservation and throws if it is missing.
  reservations_.emplace(binding.endpointId, BindingReservation{binding.deviceId});
  routes_.push_back(OutputRouteState{binding, generation, availability, {}, {}, {}});
  OutputRouteState state = routes_.back();
  publish(state);
  return state;
}

WindowsActivationRequest OutputRoutingStore::verifyAndContinue(
    const PlaybackHostDeviceId& deviceId, const EndpointVerification& verification) {
  OutputRouteState& r = requireRoute(deviceId);
  if (r.availability.endpointId != r.binding.endpointId ||
      r.availability.presence != WindowsEndpointPresence::present)
    throw StateError(kUnavailable);
  if (verification.endpointId != r.binding.endpointId)
    argument("verification", "wrong endpoint verification");
  // Each verification takes a new generation, so an older request stops being current. A route
  // reserved at 1 gets request 2; verified again it gets 3, and isActivationRequestCurrent then
  // answers false for 2.
  RoutingGeneration generation = advance();
  WindowsActivationRequest request{r.binding, generation};
  r.generation = generation;
  r.verification = verification;
  r.activationRequest = request;
  publish(r);
  return request;
}

// Finds the holder of the endpoint and updates it. Only a bound route is returned; for a
// candidate, a listen test or a free endpoint the answer is empty.
std::optional<OutputRouteState> OutputRoutingStore::reportAvailability(
    const EndpointAvailability& availability) {
  expireDiagnostics();
  auto it = reservations_.find(availability.endpointId);
  if (it == reservations_.end()) return std::nullopt;
  if (auto* b = std::get_if<BindingReservation>(&it->second)) {
    OutputRouteState& r = requireRoute(b->deviceId);
    if (r.binding.endpointId != availability.endpointId) return std::nullopt;
    // A repeated report changes nothing: no event is sent, and the verification and the request
    // survive.
    if (r.availability.presence == availability.presence) return r;
    // Losing the endpoint takes a new generation, its return does not, and both clear the
    // verification. With a request at 4, going missing gives 5, coming back stays at 5, and the
    // next verification gives 6.
    RoutingGeneration generation = availability.presence == WindowsEndpointPresence::present
                                       ? r.generation
                                       : advance();
    r.generation = generation;
    r.availability = availability;
    r.verification.reset();
    r.activationRequest.reset();
    OutputRouteState state = r;
    publish(state);
    return state;
  }
  if (auto* c = std::get_if<CandidateEndpointReservation>(&it->second)) {
    OutputRouteState& r = requireRoute(c->deviceId);
    if (r.candidate && r.candidate->binding.endpointId == availability.endpointId) {
      auto cs = candidates_.find(r.candidate->token);
      if (cs == candidates_.end()) throw StateError("candidate is not reserved");
      cs->second.availability = availability;
      // A candidate that goes missing loses its request but stays staged, so verifyCandidate
      // accepts it again once it is present. The active route's generation does not move.
      if (availability.presence == WindowsEndpointPresence::missing) {
        cs->second.verification.reset();
        cs->second.request.reset();
      }
      publish(r);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

void OutputRoutingStore::reconcilePresentEndpoints(const std::set<WindowsEndpointId>& present) {
  // The endpoints are collected before anything is reported, since each report may publish and let
  // a listener change routes_. An endpoint already in the list is not added twice.
  std::vector<WindowsEndpointId> endpoints;
  auto add = [&](const WindowsEndpointId& e) {
    for (const auto& x : endpoints)
      if (x == e) return;
    endpoints.push_back(e);
  };
  for (const auto& r : routes_) add(r.binding.endpointId);
  for (const auto& r : routes_)
    if (r.candidate) add(r.candidate->binding.endpointId);
  for (const auto& e : endpoints) {
    reportAvailability({e, present.contains(e) ? WindowsEndpointPresence::present
                                               : WindowsEndpointPresence::missing});
  }
}

PreparedRouteRemoval OutputRoutingStore::prepareRemoval(const PlaybackHostDeviceId& deviceId) {
  // A removal and a candidate exclude each other here, because each prepared snapshot describes
  // the whole table with just its own change.
  if (preparedRemoval_ || !candidates_.empty())
    throw StateError("another output transaction is already active");
  if (!route(deviceId)) throw StateError(kNoRoute);
  // The generation is taken now, while the route itself stays until the commit. With the counter
  // at 7, the snapshot says 8 and lacks this device, yet stateFor still finds the route.
  RoutingGeneration generation = advance();
  std::vector<OutputBinding> bindings;
  for (const auto& r : routes_)
    if (r.binding.deviceId != deviceId) bindings.push_back(r.binding);
  preparedRemoval_ = PreparedRouteRemoval{deviceId, OutputRoutingSnapshot(generation.value, bindings),
                                          std::make_shared<RoutingToken>()};
  return *preparedRemoval_;
}

void OutputRoutingStore::commitRemoval(const PreparedRouteRemoval& prepared) {
  if (!preparedRemoval_ || preparedRemoval_->token != prepared.token ||
      preparedRemoval_->deviceId != prepared.deviceId)
    throw StateError("route removal is not active");
  // Any generation taken since the preparation, for example by another endpoint going missing,
  // makes the snapshot outdated. The removal stays active after this error, so abortRemoval has to
  // clear it before another can be prepared.
  if (counter_ != prepared.snapshot.generation())
    throw StateError("routing changed while route removal was prepared");
  OutputRouteState& r = requireRoute(prepared.deviceId);
  auto it = reservations_.find(r.binding.endpointId);
  auto* b = it == reservations_.end() ? nullptr : std::get_if<BindingReservation>(&it->second);
  if (!b || b->deviceId != prepared.deviceId)
    throw StateError("route reservation changed while removal was prepared");
  // The endpoint is freed together with its route, so another device can reserve it at once. A
  // removal sends no event to listeners.
  reservations_.erase(it);
  std::erase_if(routes_, [&](const auto& x) { return x.binding.deviceId == prepared.deviceId; });
  preparedRemoval_.reset();
}

void OutputRoutingStore::abortRemoval(const PreparedRouteRemoval& prepared) {
  if (!preparedRemoval_ || preparedRemoval_->token != prepared.token)
    throw StateError("route removal is not active");
  // The generation taken by prepareRemoval is not given back; the next change simply gets a higher
  // one.
  preparedRemoval_.reset();
}

RoutingGeneration OutputRoutingStore::diagnosticGeneration() const {
  // Reads the counter without moving it, so a listen test disturbs no prepared change. Before the
  // first change it answers 1, not 0.
  return RoutingGeneration{counter_ == 0 ? 1 : counter_};
}

// Finds the staged entry and checks it against the route's own record of it. The route must also
// still have the generation it had at staging: staged at 3, a candidate is stale once the active
// endpoint goes missing and the route moves to 4.
OutputRoutingStore::CandidateState& OutputRoutingStore::checkCandidate(
    const CandidateReservation& reservation) {
  auto cs = candidates_.find(reservation.token);
  if (cs == candidates_.end() || !(cs->second.reservation == reservation))
    throw StateError("candidate is not reserved");
  OutputRouteState& r = requireRoute(reservation.binding.deviceId);
  if (!r.candidate || !(*r.candidate == reservation) || r.generation != reservation.generation)
    throw StateError("candidate is stale for its active route");
  return cs->second;
}

CandidateReservation OutputRoutingStore::reserveCandidate(const PlaybackHostDeviceId& deviceId,
                                                          const EndpointAvailability& availability) {
  expireDiagnostics();
  OutputRouteState& r = requireRoute(deviceId);
  if (r.candidate) throw StateError("device already has a candidate");
  if (availability.presence != WindowsEndpointPresence::present)
    argument("availability", kUnavailable);
  if (availability.endpointId == r.binding.endpointId)
    argument("availability", "candidate must differ from the active endpoint");
  if (reservations_.contains(availability.endpointId)) throw StateError(kReserved);
  // Holds the new endpoint beside the active one, so the device owns both until commit or
  // rollback.
  reservations_.emplace(availability.endpointId, CandidateEndpointReservation{deviceId});
  // Records the route's present generation for later staleness checks; staging itself takes no new
  // one.
  CandidateReservation reservation{std::make_shared<RoutingToken>(),
                                   {deviceId, availability.endpointId}, r.generation};
  candidates_.emplace(reservation.token, CandidateState{reservation, availability, {}, {}});
  r.candidate = reservation;
  publish(r);
  return reservation;
}

WindowsActivationRequest OutputRoutingStore::verifyCandidate(
    const CandidateReservation& reservation, const EndpointVerification& verification) {
  CandidateState& c = checkCandidate(reservation);
  const auto& endpoint = reservation.binding.endpointId;
  if (c.availability.endpointId != endpoint ||
      c.availability.presence != WindowsEndpointPresence::present)
    throw StateError(kUnavailable);
  if (verification.endpointId != endpoint) argument("verification", "wrong endpoint verification");
  // One verification per candidate; only a loss of the endpoint clears the request and allows
  // another.
  if (c.request) throw StateError("candidate has already been verified");
  // The new generation goes into the request only. With the route at 5, the candidate's request
  // gets 6 while the route stays at 5, so its current activation remains valid.
  RoutingGeneration generation = advance();
  WindowsActivationRequest request{reservation.binding, generation};
  c.verification = verification;
  c.request = request;
  publish(requireRoute(reservation.binding.deviceId));
  return request;
}

// A request is current either as the route's own or as its candidate's. Both need the endpoint
// present, and the candidate also needs a route unchanged since staging.
bool OutputRoutingStore::isActivationRequestCurrent(const PlaybackHostDeviceId& deviceId,
                                                    const WindowsActivationRequest& request) const {
  const OutputRouteState* r = route(deviceId);
  if (!r) return false;
  if (r->activationRequest && *r->activationRequest == request && r->binding == request.binding &&
      r->availability.presence == WindowsEndpointPresence::present)
    return true;
  if (r->candidate && r->candidate->binding == request.binding) {
    auto cs = candidates_.find(r->candidate->token);
    if (cs != candidates_.end() && cs->second.request && *cs->second.request == request &&
        cs->second.availability.presence == WindowsEndpointPresence::present &&
        r->generation == r->candidate->generation)
      return true;
  }
  return false;
}

PreparedCandidateCommit OutputRoutingStore::prepareCandidatePersist(
    const CandidateReservation& reservation) {
  CandidateState& c = checkCandidate(reservation);
  if (!c.request || !c.verification) throw StateError("candidate requires explicit verification");
  // Another change since the verification has taken a higher number, so this one may no longer be
  // saved under its own.
  if (counter_ != c.request->generation.value) throw StateError("candidate generation is stale");
  // Swaps in the candidate's endpoint for its device and keeps the rest. With p1 on a and p2 on b,
  // a candidate c for p1 gives p1 on c and p2 on b. The store itself is not changed.
  std::vector<OutputBinding> bindings;
  for (const auto& r : routes_)
    bindings.push_back(r.binding.deviceId == reservation.binding.deviceId ? reservation.binding
                                                                          : r.binding);
  return PreparedCandidateCommit{reservation, *c.request,
                                 OutputRoutingSnapshot(c.request->generation.value, bindings)};
}

WindowsActivationRequest OutputRoutingStore::commitPreparedCandidate(
    const PreparedCandidateCommit& prepared) {
  const CandidateReservation& reservation = prepared.reservation;
  CandidateState& c = checkCandidate(reservation);
  // Time may have passed since the preparation, so the request and the whole snapshot are compared
  // with the live table again. Equal size and a known route for each binding are needed before the
  // endpoints are compared.
  bool fresh = c.request && c.verification && *c.request == prepared.request &&
               prepared.snapshot.generation() == prepared.request.generation.value &&
               prepared.snapshot.bindings().size() == routes_.size();
  if (fresh) {
    for (const auto& b : prepared.snapshot.bindings()) {
      const OutputRouteState* r = route(b.deviceId);
      if (!r) {
        fresh = false;
        break;
      }
      const auto& expected = b.deviceId == reservation.binding.deviceId
                                 ? reservation.binding.endpointId
                                 : r->binding.endpointId;
      if (expected != b.endpointId) {
        fresh = false;
        break;
      }
    }
  }
  if (!fresh) throw StateError("prepared candidate is stale");
  // The bindings can still match although the counter has moved, for example after another
  // endpoint went missing; that is refused too.
  if (counter_ != prepared.request.generation.value)
    throw StateError("prepared candidate generation is stale");
  OutputRouteState& r = requireRoute(reservation.binding.deviceId);
  // Copied because `c` refers to the entry that is erased below.
  CandidateState state = c;
  // Frees the old endpoint and turns the candidate's hold on the new one into a binding. No check
  // follows from here on, so a refused commit leaves the old route in place.
  reservations_.erase(r.binding.endpointId);
  reservations_.insert_or_assign(reservation.binding.endpointId,
                                 BindingReservation{reservation.binding.deviceId});
  candidates_.erase(reservation.token);
  r = OutputRouteState{reservation.binding, state.request->generation, state.availability,
                       state.verification, state.request, std::nullopt};
  publish(r);
  return *state.request;
}

// Does not go through checkCandidate: a candidate whose route has moved to another generation can
// no longer be committed, but it must still be removable. The active route keeps its endpoint and
// generation.
void OutputRoutingStore::rollbackCandidate(const CandidateReservation& reservation) {
  auto cs = candidates_.find(reservation.token);
  if (cs == candidates_.end() || !(cs->second.reservation == reservation))
    throw StateError("candidate is not reserved");
  OutputRouteState& r = requireRoute(reservation.binding.deviceId);
  if (!r.candidate || !(*r.candidate == reservation))
    throw StateError("candidate is no longer current for its device");
  candidates_.erase(cs);
  reservations_.erase(reservation.binding.endpointId);
  r.candidate.reset();
  publish(r);
}

// Refuses an endpoint with any holder, be it a route, a candidate or another test. It takes no
// generation and publishes nothing.
DiagnosticReservation OutputRoutingStore::reserveDiagnostic(const WindowsEndpointId& endpointId) {
  expireDiagnostics();
  if (reservations_.contains(endpointId)) throw StateError(kReserved);
  DiagnosticReservation reservation{std::make_shared<RoutingToken>(), endpointId,
                                    clock_() + kDiagnosticLifetime};
  reservations_.emplace(endpointId, DiagnosticEndpointReservation{reservation});
  return reservation;
}

// Releasing after expiry is no error. The token is compared because the endpoint may meanwhile
// belong to a newer test or a route, which a late release must not free.
void OutputRoutingStore::releaseDiagnostic(const DiagnosticReservation& reservation) {
  expireDiagnostics();
  auto it = reservations_.find(reservation.endpointId);
  if (it == reservations_.end()) return;
  auto* d = std::get_if<DiagnosticEndpointReservation>(&it->second);
  if (d && d->reservation.token == reservation.token) reservations_.erase(it);
}

}  // namespace yosk::playback_host
