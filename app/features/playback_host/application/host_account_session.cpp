/*
 * Signs a setup account in, restores it from a stored refresh token and renews its tokens, with
 * the coroutines doing the work and the classes handing them what they need. Sign-in and restore
 * both end in a session whose customer has been confirmed over a transport bound to the new access
 * token. Sessions made by one gateway share its persistence object, so their token writes and
 * clears line up in a single queue. Control crosses many suspensions, so the caller's currency
 * check is repeated after awaits and decides whether a result may still be used. Failures fall
 * into three groups that must stay distinct: a stale attempt, a refusal that invalidates the
 * token, and other errors, which pass through unchanged.
 */
#include "features/playback_host/application/host_account_session.h"

#include <chrono>
#include <exception>

#include "core/async/event_loop.h"
#include "core/network/rpc/connect_transport.h"
#include "core/network/rpc/device_runtime_transport.h"
#include "core/utils/credential_prefixes.h"
#include "core/utils/utf16.h"
#include "features/playback_host/application/host_presentation_failure.h"
#include "gen/service_clients.h"

namespace yosk::playback_host {
namespace {

using music::v1::AuthServiceClient;
using music::v1::CustomerServiceClient;
using Session = std::shared_ptr<AccountSession>;

// Surrounding whitespace fails the test rather than being removed: "abc" passes, while " abc" and
// "" do not.
bool isTrimmedNonEmpty(const std::string& text) { return !text.empty() && utils::trim(text) == text; }

HostPresentationFailure denied() { return HostPresentationFailure(HostPresentationFailureKind::authenticationDenied); }

// Gives a locally detected problem the same shape as a refusal by the service, with code
// unauthenticated, so callers need one path for both.
AccountRefreshRejected rejected(const char* message) {
  return AccountRefreshRejected(ConnectError(ConnectCode::unauthenticated, message));
}

// Both unauthenticated and permissionDenied count as a refusal. The out parameter is written only
// when the result is true, so read it only then.
bool isRefusal(const std::exception_ptr& error, std::optional<ConnectError>* out = nullptr) {
  try {
    std::rethrow_exception(error);
  } catch (const ConnectError& e) {
    if (e.code() != ConnectCode::unauthenticated && e.code() != ConnectCode::permissionDenied) return false;
    if (out) *out = e;
    return true;
  } catch (...) {
    return false;
  }
}

// The refresh call's answer; a refusal becomes AccountRefreshRejected.
async::Future<music::v1::RefreshResponse> refreshOrReject(AccountSession::RefreshCall call, std::string token) {
  std::exception_ptr failure;
  try {
    auto refreshing = call(token);
    // The await stays inside the try so that a failure arriving later is caught as well as one
    // thrown by the call itself.
    co_return co_await refreshing;
  } catch (...) {
    failure = std::current_exception();
  }
  // Only a refusal changes type here. A network error, or an AccountRefreshRejected that the call
  // already produced, is rethrown as it is, which keeps a usable stored token from being treated
  // as refused.
  std::optional<ConnectError> refusal;
  if (isRefusal(failure, &refusal)) throw AccountRefreshRejected(*refusal);
  std::rethrow_exception(failure);
}

// The stored token could not be written: the refresh is rejected.
async::Future<void> writeOrReject(std::shared_ptr<AccountRefreshPersistence> persistence, std::string token,
                                  IsCurrent isCurrent) {
  // Just the store's own exception is turned into a rejection. StaleAccountAttempt from the queued
  // write passes through, and restoreSteps relies on telling the two apart.
  bool unavailable = false;
  try {
    auto writing = persistence->write(std::move(token), std::move(isCurrent));
    co_await writing;
  } catch (const HostAccountRefreshStoreException&) {
    unavailable = true;
  }
  if (unavailable) throw rejected("Account refresh could not persist");
}

// Runs as one item of the persistence queue. The arguments are taken by value because the
// coroutine needs them after its first suspension. An empty isCurrent makes the write
// unconditional.
async::Future<void> queuedWrite(std::shared_ptr<HostAccountRefreshStore> store, SecretString token,
                                IsCurrent isCurrent) {
  // Checked when the item's turn comes, not when it was queued, so an attempt overtaken while
  // waiting leaves the store untouched.
  if (isCurrent && !isCurrent()) throw StaleAccountAttempt();
  auto writing = store->write(token.value());
  co_await writing;
  // The clear belongs to the same queue item as the write. A newer attempt's write can therefore
  // only start after it and is not wiped by it.
  if (isCurrent && !isCurrent()) {
    // A sign-in that lost its turn meanwhile never leaves its token behind.
    auto clearing = store->clear();
    co_await clearing;
    throw StaleAccountAttempt();
  }
}

// Currency matters only before the clear; there is nothing to undo if the attempt goes stale while
// it runs.
async::Future<void> queuedClear(std::shared_ptr<HostAccountRefreshStore> store, IsCurrent isCurrent) {
  if (isCurrent && !isCurrent()) throw StaleAccountAttempt();
  auto clearing = store->clear();
  co_await clearing;
}

}  // namespace

// Sign-in, restore and refresh apply this to a new access token before they build a transport. A
// token that passes also meets the precondition of SetupConnectTransportFactory::create, which
// throws on an untrimmed proof.
bool isBearerProof(const std::string& token) {
  return isTrimmedNonEmpty(token) && !token.starts_with(kDeviceTokenPrefix);
}

// --- SetupConnectTransportFactory ---

SetupConnectTransportFactory::SetupConnectTransportFactory(std::shared_ptr<network::HttpClient> http,
                                                           std::string baseUrl)
    : http_(std::move(http)), baseUrl_(network::requireBaseUrl(baseUrl)) {}

std::shared_ptr<rpc::Transport> SetupConnectTransportFactory::createPublic() const {
  return std::make_shared<network::ConnectTransport>(baseUrl_, http_);
}

std::shared_ptr<rpc::Transport> SetupConnectTransportFactory::create(const std::string& bearerProof) const {
  if (!isTrimmedNonEmpty(bearerProof)) throw ArgumentError("bearerProof", "must be non-empty");
  // The proof is fixed in the interceptor, so a transport serves one access token. New tokens need
  // a new transport, which is why adopt replaces both together.
  return std::make_shared<network::ConnectTransport>(
      baseUrl_, http_, std::vector{network::setupProofInterceptor(bearerProof)});
}

// --- AccountRefreshPersistence ---

AccountRefreshPersistence::AccountRefreshPersistence(std::shared_ptr<HostAccountRefreshStore> store)
    : store_(std::move(store)) {}

async::Future<std::optional<std::string>> AccountRefreshPersistence::read() { return store_->read(); }

async::Future<void> AccountRefreshPersistence::write(std::string refreshToken, IsCurrent isCurrent) {
  // The closure holds the store and the token itself and does not touch this object. The token
  // waits for its turn as a SecretString, not as a plain string.
  return queue_->run([store = store_, token = SecretString(std::move(refreshToken)), isCurrent]() {
    return queuedWrite(store, token, isCurrent);
  });
}

async::Future<void> AccountRefreshPersistence::clear(IsCurrent isCurrent) {
  return queue_->run([store = store_, isCurrent]() { return queuedClear(store, isCurrent); });
}

// --- AccountSession ---

AccountSession::AccountSession(Fields f)
    : accessToken_(std::move(f.accessToken)),
      refreshToken_(std::move(f.refreshToken)),
      customerId_(std::move(f.customerId)),
      customerName_(std::move(f.customerName)),
      branchTransport_(f.setupTransport),
      zoneTransport_(f.setupTransport),
      deviceTransport_(f.setupTransport),
      refreshCall_(std::move(f.refreshCall)),
      persistence_(std::move(f.refreshPersistence)),
      transportFactory_(std::move(f.transportFactory)),
      authorizationId_(std::move(f.authorizationId)),
      fixedLocationId_(std::move(f.fixedLocationId)),
      fixedDeviceName_(std::move(f.fixedDeviceName)) {}

// Needs a current event loop, whose wall clock supplies the number. For example, the prefix
// "account-" at 1700000000000000 microseconds gives "account-1700000000000000".
std::string AccountSession::newAuthorizationId(const char* prefix) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          async::EventLoop::current().wallNow().time_since_epoch())
                          .count();
  return std::string(prefix) + std::to_string(micros);
}

// The zone id becomes the fixed location id. Tokens and transports keep their empty defaults, so
// callers must not expect a transport from such a session.
std::shared_ptr<AccountSession> AccountSession::pairingAuthorization(std::string customerId, std::string customerName,
                                                                     std::string zoneId, std::string deviceName) {
  return std::make_shared<AccountSession>(Fields{
      .customerId = std::move(customerId),
      .customerName = std::move(customerName),
      .refreshCall =
          [](const std::string&) {
            // Already an AccountRefreshRejected and not a ConnectError, so refreshOrReject passes
            // it on without wrapping it again. The refresh ends here, before the store or the
            // transport factory below is reached.
            return async::Future<music::v1::RefreshResponse>::error(rejected("Account refresh unavailable"));
          },
      .refreshPersistence =
          std::make_shared<AccountRefreshPersistence>(std::make_shared<UnavailableHostAccountRefreshStore>()),
      .transportFactory = [](const std::string&) -> std::shared_ptr<rpc::Transport> {
        throw rejected("Account refresh unavailable");
      },
      .authorizationId = newAuthorizationId("pairing-"),
      .fixedLocationId = std::move(zoneId),
      .fixedDeviceName = std::move(deviceName),
  });
}

// Tokens, transports and generation change in one step without a suspension, so no caller sees a
// mix. The generation tells a waiting operation that someone else has refreshed: one that began at
// generation 3, was refused and now finds 4 is repeated at once without another refresh.
void AccountSession::adopt(std::string accessToken, std::string refreshToken, std::shared_ptr<rpc::Transport> t) {
  accessToken_ = SecretString(std::move(accessToken));
  refreshToken_ = SecretString(std::move(refreshToken));
  branchTransport_ = zoneTransport_ = deviceTransport_ = std::move(t);
  ++generation_;
}

// Order matters: ask the service, validate, store, build the transport, then adopt. The session is
// held by value so that it lives through the awaits.
async::Future<void> runOneRefresh(std::shared_ptr<AccountSession> session, IsCurrent isCurrent) {
  // Taken before the first suspension, to be compared at the end with whatever was adopted
  // meanwhile.
  const std::int64_t generation = session->generation_;
  auto refreshing = refreshOrReject(session->refreshCall_, session->refreshToken());
  music::v1::RefreshResponse answer = co_await refreshing;
  SecretString access(std::move(*answer.mutable_access_token()));
  SecretString refresh(std::move(*answer.mutable_refresh_token()));
  // Comes before the validation so that an overtaken attempt reports itself as stale and not as a
  // rejection, which would cost the stored token.
  if (!isCurrent()) throw StaleAccountAttempt();
  if (!isBearerProof(access.value()) || refresh.empty()) throw rejected("Account refresh was rejected");
  if (!isCurrent()) throw StaleAccountAttempt();
  // No currency check is passed, on purpose of the write: with one, queuedWrite would clear the
  // store if the caller went stale during it. The new refresh token stays stored either way.
  auto writing = writeOrReject(session->persistence_, refresh.value(), nullptr);
  co_await writing;
  if (!isCurrent()) throw StaleAccountAttempt();
  // Built before adopt, so a factory that throws leaves the session with its old tokens and
  // transports.
  auto transport = session->transportFactory_(access.value());
  if (session->generation_ == generation) session->adopt(access.value(), refresh.value(), std::move(transport));
}

// Each caller's own check is tested first, then a running refresh is joined. The shared refresh
// goes by the check of the caller that started it, so a joiner can receive StaleAccountAttempt on
// the starter's account.
async::Future<void> AccountSession::refresh(IsCurrent isCurrent) {
  if (!isCurrent()) return async::Future<void>::error(StaleAccountAttempt());
  if (inFlight_) return *inFlight_;
  // Identifies this refresh to its completion handler. If the handler of number 1 ran after number
  // 2 had started, it would see 2 and leave the newer entry alone.
  const std::int64_t number = ++inFlightNumber_;
  auto self = shared_from_this();
  auto running = runOneRefresh(self, isCurrent);
  // Must be set before the handler is attached below; otherwise a refresh that finished early
  // could leave its completed future here for later callers to join.
  inFlight_ = running;
  // A strong pointer would form a cycle while the refresh runs, since the session owns the future
  // that the handler is attached to.
  std::weak_ptr<AccountSession> weak = self;
  auto forget = [weak, number] {
    auto s = weak.lock();
    if (s && s->inFlightNumber_ == number) s->inFlight_.reset();
  };
  running.whenComplete(forget).ignore();
  return running;
}

// --- WindowsHostAccountGateway ---

WindowsHostAccountGateway::WindowsHostAccountGateway(std::shared_ptr<rpc::Transport> publicTransport,
                                                     std::shared_ptr<SetupConnectTransportFactory> transports,
                                                     std::shared_ptr<HostAccountRefreshStore> refreshStore)
    : WindowsHostAccountGateway(
          std::move(publicTransport),
          [transports](const std::string& proof) { return transports->create(proof); }, std::move(refreshStore)) {}

// The single persistence object made here is handed to each session by sessionOf. A second one for
// the same store would have its own queue, and writes could then overlap.
WindowsHostAccountGateway::WindowsHostAccountGateway(std::shared_ptr<rpc::Transport> publicTransport,
                                                     AccountSession::TransportFactory transportFactory,
                                                     std::shared_ptr<HostAccountRefreshStore> refreshStore)
    : public_(std::move(publicTransport)),
      transportFactory_(std::move(transportFactory)),
      persistence_(std::make_shared<AccountRefreshPersistence>(std::move(refreshStore))) {}

std::shared_ptr<rpc::Transport> WindowsHostAccountGateway::createTransport(const std::string& bearerProof) const {
  return transportFactory_(bearerProof);
}

async::Future<music::v1::RefreshResponse> WindowsHostAccountGateway::refresh(std::string refreshToken) {
  music::v1::RefreshRequest request;
  request.set_refresh_token(std::move(refreshToken));
  auto answer = AuthServiceClient(public_).refresh(request);
  // Wipes the request's copy of the token, which relies on the client having finished with the
  // request once the call returns.
  wipeString(*request.mutable_refresh_token());
  return answer;
}

std::shared_ptr<AccountSession> WindowsHostAccountGateway::sessionOf(std::string accessToken,
                                                                     std::string refreshToken,
                                                                     const music::v1::Customer& customer,
                                                                     std::shared_ptr<rpc::Transport> transport) const {
  // Copied so that the refresh closure does not capture the gateway; the session can outlive it.
  // The refresh goes over this public transport and not over the session's bearer transport.
  auto publicTransport = public_;
  return std::make_shared<AccountSession>(AccountSession::Fields{
      .accessToken = std::move(accessToken),
      .refreshToken = std::move(refreshToken),
      .customerId = customer.id(),
      .customerName = customer.name(),
      .setupTransport = std::move(transport),
      .refreshCall =
          [publicTransport](const std::string& token) {
            music::v1::RefreshRequest request;
            request.set_refresh_token(token);
            return AuthServiceClient(publicTransport).refresh(request);
          },
      .refreshPersistence = persistence_,
      .transportFactory = transportFactory_,
      .authorizationId = AccountSession::newAuthorizationId("account-"),
  });
}

namespace {

async::Future<Session> authenticateWith(std::shared_ptr<rpc::Transport> publicTransport,
                                        AccountSession::TransportFactory transports,
                                        std::function<Session(std::string, std::string, const music::v1::Customer&,
                                                              std::shared_ptr<rpc::Transport>)>
                                            make,
                                        std::string email, SecretString password) {
  // The e-mail is trimmed, but the password is used exactly as given, so one made of spaces is
  // sent to the service.
  const std::string trimmed = utils::trim(email);
  if (trimmed.empty() || password.empty()) throw denied();
  music::v1::LoginRequest login;
  login.set_email(trimmed);
  login.set_password(password.value());
  login.set_client(music::v1::LOGIN_CLIENT_APP);
  // The password is gone from this coroutine before it suspends. The call is started and awaited
  // in separate statements so that the request's copy can be wiped between them.
  password.wipe();
  auto sending = AuthServiceClient(publicTransport).login(login);
  wipeString(*login.mutable_password());
  music::v1::LoginResponse answer = co_await sending;
  SecretString access(std::move(*answer.mutable_access_token()));
  SecretString refresh(std::move(*answer.mutable_refresh_token()));
  // Any missing part gives the same denial as blank input. Nothing is stored on this path; persist
  // is a separate step for the caller.
  if (!answer.has_user() || !isBearerProof(access.value()) || refresh.empty() ||
      answer.user().customer_id().empty()) {
    throw denied();
  }
  const std::string customerId = answer.user().customer_id();
  auto transport = transports(access.value());
  music::v1::GetCustomerRequest request;
  request.set_customer_id(customerId);
  auto asking = CustomerServiceClient(transport).getCustomer(request);
  const auto customer = co_await asking;
  // The answer must be for the customer that was asked for, and its name must not be blank.
  if (!customer.has_customer() || customer.customer().id() != customerId ||
      utils::trim(customer.customer().name()).empty()) {
    throw denied();
  }
  co_return make(access.value(), refresh.value(), customer.customer(), std::move(transport));
}

// Held by value so that the restore coroutines keep these parts across their suspensions.
struct RestoreParts {
  std::shared_ptr<rpc::Transport> publicTransport;
  AccountSession::TransportFactory transports;
  std::shared_ptr<AccountRefreshPersistence> persistence;
  std::function<Session(std::string, std::string, const music::v1::Customer&, std::shared_ptr<rpc::Transport>)> make;
};

// Returns null when no token is stored or the attempt is overtaken, and throws for a rejection or
// a failed call. Currency is tested after each service call, before its answer is judged, so an
// overtaken restore ends quietly.
async::Future<Session> restoreSteps(RestoreParts parts, IsCurrent isCurrent) {
  auto reading = parts.persistence->read();
  std::optional<std::string> stored = co_await reading;
  if (!stored) co_return nullptr;
  SecretString token(std::move(*stored));
  auto publicTransport = parts.publicTransport;
  auto refreshing = refreshOrReject(
      [publicTransport](const std::string& t) {
        music::v1::RefreshRequest request;
        request.set_refresh_token(t);
        return AuthServiceClient(publicTransport).refresh(request);
      },
      token.value());
  // Safe to wipe at this point because refreshOrReject took its own copy of the token as a
  // parameter.
  token.wipe();
  music::v1::RefreshResponse answer = co_await refreshing;
  SecretString access(std::move(*answer.mutable_access_token()));
  SecretString refresh(std::move(*answer.mutable_refresh_token()));
  if (!isCurrent()) co_return nullptr;
  if (!isBearerProof(access.value()) || refresh.empty()) throw rejected("Account refresh was rejected");
  if (!isCurrent()) co_return nullptr;
  // Stored before the identity is asked for, so a network failure in the later calls leaves the
  // newest token for the next start. Unlike in runOneRefresh the check is passed on, and a restore
  // overtaken during the write has its token cleared again.
  auto writing = writeOrReject(parts.persistence, refresh.value(), isCurrent);
  std::exception_ptr writeFailure;
  try {
    co_await writing;
  } catch (...) {
    writeFailure = std::current_exception();
  }
  // A write that lost its attempt is no error of the restore: it stops.
  if (writeFailure && async::isError<StaleAccountAttempt>(writeFailure)) co_return nullptr;
  // A store failure arrives here as AccountRefreshRejected, so restoreWith will also try to clear
  // the store.
  if (writeFailure) std::rethrow_exception(writeFailure);
  if (!isCurrent()) co_return nullptr;
  auto transport = parts.transports(access.value());
  // The stored token carries no customer id here, so the service is asked whose it is before the
  // customer can be fetched.
  auto asking = AuthServiceClient(transport).me(music::v1::MeRequest());
  const auto me = co_await asking;
  if (!isCurrent()) co_return nullptr;
  if (!me.has_user() || me.user().customer_id().empty()) throw rejected("Account identity was rejected");
  const std::string customerId = me.user().customer_id();
  music::v1::GetCustomerRequest request;
  request.set_customer_id(customerId);
  auto fetching = CustomerServiceClient(transport).getCustomer(request);
  const auto customer = co_await fetching;
  if (!isCurrent()) co_return nullptr;
  if (!customer.has_customer() || customer.customer().id() != customerId ||
      utils::trim(customer.customer().name()).empty()) {
    throw rejected("Account customer was rejected");
  }
  co_return parts.make(access.value(), refresh.value(), customer.customer(), std::move(transport));
}

async::Future<Session> restoreWith(RestoreParts parts, IsCurrent isCurrent) {
  // Copied first because parts is moved into restoreSteps, and the clear below still needs it.
  auto persistence = parts.persistence;
  // The error is kept for after the handler because C++ does not allow co_await inside a catch
  // block.
  std::exception_ptr failure;
  try {
    auto restoring = restoreSteps(std::move(parts), isCurrent);
    co_return co_await restoring;
  } catch (...) {
    failure = std::current_exception();
  }
  // Covers rejections as well as an unauthenticated answer to the identity or customer call. A
  // permissionDenied from those two calls does not clear the token, whereas one from the refresh
  // call does, since refreshOrReject has converted it. An overtaken attempt leaves the store to
  // its successor.
  if ((async::isError<AccountRefreshRejected>(failure) || isUnauthenticatedConnect(failure)) && isCurrent()) {
    // A failing clear is swallowed so that the caller gets the error that ended the restore.
    try {
      auto clearing = persistence->clear(isCurrent);
      co_await clearing;
    } catch (...) {
    }
  }
  std::rethrow_exception(failure);
}

// StaleAccountAttempt from the queued clear still reaches the caller; only the store's exception
// is dropped.
async::Future<void> clearIgnoringStore(std::shared_ptr<AccountRefreshPersistence> persistence, IsCurrent isCurrent) {
  bool ignored = false;
  try {
    auto clearing = persistence->clear(std::move(isCurrent));
    co_await clearing;
  } catch (const HostAccountRefreshStoreException&) {
    ignored = true;
  }
  (void)ignored;
}

}  // namespace

// Narrower than isRefusal, as permissionDenied gives false. An AccountRefreshRejected also gives
// false, whatever its cause, because it is not a ConnectError; callers that care test for both.
// The pointer must not be null.
bool isUnauthenticatedConnect(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ConnectError& e) {
    return e.code() == ConnectCode::unauthenticated;
  } catch (...) {
    return false;
  }
}

async::Future<std::shared_ptr<AccountSession>> WindowsHostAccountGateway::authenticate(std::string email,
                                                                                       std::string password) {
  // Captures this, so the gateway has to stay alive until the returned future completes. The same
  // holds for restore.
  auto make = [this](std::string a, std::string r, const music::v1::Customer& c, std::shared_ptr<rpc::Transport> t) {
    return sessionOf(std::move(a), std::move(r), c, std::move(t));
  };
  return authenticateWith(public_, transportFactory_, make, std::move(email), SecretString(std::move(password)));
}

async::Future<std::shared_ptr<AccountSession>> WindowsHostAccountGateway::restore(IsCurrent isCurrent) {
  auto make = [this](std::string a, std::string r, const music::v1::Customer& c, std::shared_ptr<rpc::Transport> t) {
    return sessionOf(std::move(a), std::move(r), c, std::move(t));
  };
  return restoreWith(RestoreParts{public_, transportFactory_, persistence_, make}, std::move(isCurrent));
}

async::Future<void> WindowsHostAccountGateway::persist(std::shared_ptr<AccountSession> session, IsCurrent isCurrent) {
  // The token is copied now, not when the queue reaches the write. If the session refreshes later,
  // that write is queued behind this one and the newer token remains.
  return persistence_->write(session->refreshToken(), std::move(isCurrent));
}

async::Future<void> WindowsHostAccountGateway::clearPersistedAccount(IsCurrent isCurrent) {
  // Goes through the queue, so it takes effect after the writes already waiting there.
  return clearIgnoringStore(persistence_, std::move(isCurrent));
}

}  // namespace yosk::playback_host
