/*
 * Signs the setup account in, restores it at the next start and keeps the player counts of its
 * zones. Each path lists the locations through withAccountRefresh, then sets the state and calls
 * publish. A coroutine may outlast this object or be overtaken by a newer one, so its result is
 * checked against a shared alive flag and an attempt number or quota generation before it is kept.
 * Sign-in passes its errors to the caller, while restore and quota refresh finish without one.
 */
#include "features/playback_host/application/host_account_operations.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/logging/app_logger.h"
#include "core/utils/utf16.h"
#include "features/playback_host/application/host_presentation_failure.h"
#include "gen/service_clients.h"

namespace yosk::playback_host {
namespace {

using Session = std::shared_ptr<AccountSession>;
using Locations = std::vector<HostLocationOption>;

HostPresentationFailure failure(HostPresentationFailureKind kind) { return HostPresentationFailure(kind); }

// Tests the type of a stored exception by rethrowing it, so derived types match too. The pointer
// must not be null, which is why restore checks its error first.
template <class E>
bool is(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Joins branches, zones and device counts into the locations offered to the user. The session is
// taken by value so that the coroutine keeps it alive across its waits, and the throw for a
// missing transport arrives through the future.
async::Future<Locations> listLocations(Session session) {
  if (!session->branchTransport() || !session->zoneTransport() || !session->deviceTransport()) {
    throw failure(HostPresentationFailureKind::authenticationDenied);
  }
  music::v1::ListBranchesRequest branchesRequest;
  branchesRequest.set_customer_id(session->customerId());
  music::v1::ListZonesRequest zonesRequest;
  zonesRequest.set_customer_id(session->customerId());
  auto branchesCall = music::v1::BranchServiceClient(session->branchTransport()).listBranches(branchesRequest);
  auto zonesCall = music::v1::ZoneServiceClient(session->zoneTransport()).listZones(zonesRequest);
  // Both run at once; the listing fails with the first failure.
  auto both = async::Future<void>::all({branchesCall.then([](const auto&) {}), zonesCall.then([](const auto&) {})});
  co_await both;
  const auto branches = branchesCall.get();
  const auto zones = zonesCall.get();
  // Branches without an id or with a blank name are left out here, which also drops their zones
  // further down.
  std::map<std::string, std::string> branchNames;
  for (const auto& b : branches.branches()) {
    if (!b.id().empty() && !utils::trim(b.name()).empty()) branchNames.emplace(b.id(), b.name());
  }
  // One device request per zone, including zones that are dropped later, so that counts[i] belongs
  // to zones(i). Filtering in this loop would shift the counts onto the wrong zones.
  std::vector<async::Future<music::v1::ListDevicesResponse>> counting;
  for (const auto& z : zones.zones()) {
    music::v1::ListDevicesRequest request;
    request.set_zone_id(z.id());
    counting.push_back(music::v1::DeviceServiceClient(session->deviceTransport()).listDevices(request));
  }
  auto allCounts = async::Future<music::v1::ListDevicesResponse>::all(std::move(counting));
  // A single failed count fails the whole listing; no location is shown with a guessed number.
  const auto counts = co_await allCounts;
  Locations out;
  for (int i = 0; i < zones.zones_size(); ++i) {
    const auto& z = zones.zones(i);
    const auto branch = branchNames.find(z.branch_id());
    // A zone is offered only if it has an id, a name, room for at least one player and a known
    // branch.
    if (z.id().empty() || utils::trim(z.name()).empty() || z.max_devices() <= 0 || branch == branchNames.end()) {
      continue;
    }
    // The zone id is used twice, as the location's own id and as its zone, so
    // adjustRetainedLocationCount can match a location by zone id.
    out.push_back(HostLocationOption{z.id(), z.branch_id(), branch->second, z.id(), z.name(),
                                     counts[static_cast<std::size_t>(i)].devices_size(), z.max_devices(),
                                     std::nullopt});
  }
  co_return out;
}

}  // namespace

// The pointer leads into the locations vector and is valid only until that vector is replaced;
// null means that the id is not in the list.
const HostLocationOption* HostAuthorization::location(const std::string& id) const {
  for (const auto& l : locations) {
    if (l.id == id) return &l;
  }
  return nullptr;
}

WindowsHostAccountOperations::WindowsHostAccountOperations(Hooks hooks) : hooks_(std::move(hooks)) {}

// Gives a check that turns false once a newer attempt starts: for attempt 3, as soon as attempts_
// reaches 4. The alive flag is read first because attempts_ lives in this object and must not be
// read when it is gone.
IsCurrent WindowsHostAccountOperations::attemptCurrent(std::int64_t attempt) const {
  return [this, alive = alive_, attempt] { return *alive && attempts_ == attempt; };
}

// The comparison keeps a late rejection of an older session from wiping out an account that signed
// in since.
void WindowsHostAccountOperations::forgetIfCurrent(const Session& session) {
  if (session_ != session) return;
  session_.reset();
  authorization_.reset();
}

// Raising the attempt number makes a sign-in or restore still under way stale, so it cannot bring
// the account back.
void WindowsHostAccountOperations::forgetAccount() {
  session_.reset();
  authorization_.reset();
  ++attempts_;
}

// Refreshes the token ahead of a repeated call. A refusal of the refresh drops the stored token
// and the session, then throws the underlying ConnectError; other errors, such as a lost
// connection, are rethrown and the account is kept.
async::Future<void> refreshForRetry(WindowsHostAccountOperations* owner, std::shared_ptr<bool> alive,
                                    std::shared_ptr<AccountSession> session, IsCurrent current) {
  // The error is carried out of the catch block because co_await is not allowed inside a handler.
  std::exception_ptr error;
  try {
    auto refreshing = session->refresh(current);
    co_await refreshing;
  } catch (...) {
    error = std::current_exception();
  }
  if (!error) co_return;
  std::optional<ConnectError> cause;
  try {
    std::rethrow_exception(error);
  } catch (const AccountRefreshRejected& rejected) {
    cause = rejected.cause();
  } catch (...) {
  }
  if (!cause) std::rethrow_exception(error);
  // An overtaken attempt must not clear the store, which may already hold a newer sign-in's token.
  // A failure to clear is ignored so that the caller still gets the original cause.
  if (current()) {
    try {
      auto clearing = session->refreshPersistence()->clear();
      co_await clearing;
    } catch (...) {
    }
  }
  if (*alive) owner->forgetIfCurrent(session);
  throw *cause;
}

async::Future<std::vector<HostLocationOption>> WindowsHostAccountOperations::locationsFor(Session session) {
  return listLocations(std::move(session));
}

// Static coroutines that take the object as a plain pointer along with a copy of its alive flag,
// so that after a wait they can tell whether self may still be used.
struct AccountOperationsAccess {
  static async::Future<HostAuthorization> signIn(WindowsHostAccountOperations* self, std::shared_ptr<bool> alive,
                                                 std::string email, std::string password) {
    // Taking a new number makes earlier sign-ins and restores stale, so the latest one wins.
    const std::int64_t attempt = ++self->attempts_;
    const IsCurrent current = self->attemptCurrent(attempt);
    // Copied so that the gateway outlives this object if it is destroyed during a wait.
    auto gateway = self->hooks_.gateway;
    std::exception_ptr error;
    try {
      auto signingIn = gateway->authenticate(std::move(email), std::move(password));
      Session session = co_await signingIn;
      if (!*alive) throw StaleAccountAttempt();
      // Runs before anything is stored, so an account of the wrong customer leaves no token
      // behind.
      self->requireCustomerContext(session->customerId());
      auto listing = self->withAccountRefresh<Locations>(
          session, [self, session] { return self->locationsFor(session); }, current);
      Locations locations = co_await listing;
      if (!current()) throw StaleAccountAttempt();
      // Comes after the listing, so that a sign-in whose locations cannot be read is not restored
      // at the next start.
      auto persisting = gateway->persist(session, current);
      co_await persisting;
      if (!current()) throw StaleAccountAttempt();
      HostAuthorization authorization{session->authorizationId(), session->customerName(), std::move(locations),
                                      std::nullopt, std::nullopt};
      // Set together with no wait in between, so publish never shows a session without its
      // authorization.
      self->session_ = session;
      self->authorization_ = authorization;
      self->hooks_.publish();
      co_return authorization;
    } catch (...) {
      error = std::current_exception();
    }
    // Host failures such as a customer mismatch pass unchanged, an overtaken attempt becomes
    // unknown, and the rest is translated; a refused password, for one, ends as
    // authenticationDenied.
    if (is<HostPresentationFailure>(error)) std::rethrow_exception(error);
    if (is<StaleAccountAttempt>(error)) throw failure(HostPresentationFailureKind::unknown);
    std::rethrow_exception(asHostPresentationFailure(error));
  }

  static async::Future<void> restoreAttempt(WindowsHostAccountOperations* self, std::shared_ptr<bool> alive,
                                            IsCurrent current) {
    auto restoring = self->hooks_.gateway->restore(current);
    Session session = co_await restoring;
    // Having no stored account is a normal start, so this ends without an error and leaves the
    // state as it was.
    if (!session || !current()) co_return;
    auto listing = self->withAccountRefresh<Locations>(
        session, [self, session] { return self->locationsFor(session); }, current);
    Locations locations = co_await listing;
    if (!*alive || !current()) co_return;
    self->session_ = session;
    self->authorization_ = HostAuthorization{session->authorizationId(), session->customerName(),
                                             std::move(locations), std::nullopt, std::nullopt};
    self->hooks_.publish();
  }

  // Finishes without an error whatever happens; callers learn the result from the current session.
  static async::Future<void> restore(WindowsHostAccountOperations* self, std::shared_ptr<bool> alive) {
    const std::int64_t attempt = ++self->attempts_;
    const IsCurrent current = self->attemptCurrent(attempt);
    std::exception_ptr error;
    try {
      // The limit ends the wait, but the inner coroutine may run on. If attempt 5 times out,
      // attempts_ becomes 6 below and that attempt's check then fails.
      auto restoring = restoreAttempt(self, alive, current).timeout(WindowsHostAccountOperations::kRestoreLimit);
      co_await restoring;
    } catch (...) {
      error = std::current_exception();
    }
    // The late result of an abandoned restore is dropped.
    if (error && is<TimeoutError>(error) && *alive && current()) ++self->attempts_;
  }

  static async::Future<void> refreshQuotas(WindowsHostAccountOperations* self, std::shared_ptr<bool> alive) {
    if (!self->session_ || !self->authorization_) co_return;
    // A newer refresh or a local count change raises this number, and the listing started here is
    // then ignored.
    const std::int64_t generation = ++self->quotaGeneration_;
    const Session session = self->session_;
    std::exception_ptr error;
    try {
      auto listing = self->withAccountRefresh<Locations>(session, [self, session] { return self->locationsFor(session); });
      Locations locations = co_await listing;
      // The answer is dropped if the object is gone, a newer count exists, or the account was
      // changed or forgotten during the wait.
      if (!*alive || self->quotaGeneration_ != generation || self->session_ != session || !self->authorization_) {
        co_return;
      }
      self->authorization_->locations = std::move(locations);
      self->quotasStale_ = false;
      self->hooks_.publish();
      co_return;
    } catch (...) {
      error = std::current_exception();
    }
    if (!*alive) co_return;
    logging::Log::warn(WindowsHostAccountOperations::kQuotaTag, "Could not refresh the zone device counts", error);
    // The failure is logged either way, but only the latest refresh may mark the counts as stale.
    // The old counts stay in place.
    if (self->quotaGeneration_ != generation) co_return;
    self->quotasStale_ = true;
    self->hooks_.publish();
  }
};

async::Future<HostAuthorization> WindowsHostAccountOperations::authenticate(std::string email, std::string password) {
  return AccountOperationsAccess::signIn(this, alive_, std::move(email), std::move(password));
}

async::Future<void> WindowsHostAccountOperations::restoreAccount() {
  return AccountOperationsAccess::restore(this, alive_);
}

async::Future<void> WindowsHostAccountOperations::refreshZoneQuotas() {
  return AccountOperationsAccess::refreshQuotas(this, alive_);
}

// Applies a player added or removed here without a new listing. The generation is raised first, so
// a listing that began before the change cannot overwrite it with the old count. Nothing is
// published from here.
void WindowsHostAccountOperations::adjustRetainedLocationCount(const std::string& zoneId, int delta) {
  ++quotaGeneration_;
  if (!authorization_) return;
  for (auto& location : authorization_->locations) {
    // The count stops at zero: a count of 0 with a delta of -1 stays 0.
    if (location.id == zoneId) location.registeredPlayers = std::max(location.registeredPlayers + delta, 0);
  }
}

// Ties a later step to the sign-in it began with: an id from an earlier authorization is refused,
// as is a call with no account, so the result is never null.
std::shared_ptr<AccountSession> WindowsHostAccountOperations::accountFor(const std::string& authorizationId) const {
  if (session_ && session_->authorizationId() == authorizationId) return session_;
  throw failure(HostPresentationFailureKind::authenticationDenied);
}

// Without a hook or a configured customer any account passes; otherwise the ids must be equal.
void WindowsHostAccountOperations::requireCustomerContext(const std::string& customerId) const {
  const auto configured = hooks_.configuredCustomerId ? hooks_.configuredCustomerId() : std::nullopt;
  if (configured && *configured != customerId) throw failure(HostPresentationFailureKind::customerMismatch);
}

// Lists only the zones in which this host has a player, in the order of the authorization's
// locations. The set merges several players in one zone, and without a roster hook the result is
// empty.
std::vector<HostZoneQuota> WindowsHostAccountOperations::zoneQuotas() const {
  if (!authorization_) return {};
  std::set<std::string> zones;
  if (hooks_.rosterDescriptors) {
    for (const auto& d : hooks_.rosterDescriptors()) zones.insert(d.zoneId());
  }
  std::vector<HostZoneQuota> out;
  for (const auto& l : authorization_->locations) {
    if (zones.contains(l.zoneId)) out.push_back({l.zoneName, l.branchName, l.registeredPlayers, l.maximumPlayers});
  }
  return out;
}

}  // namespace yosk::playback_host
