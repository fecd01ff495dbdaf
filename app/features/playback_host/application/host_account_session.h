#pragma once
// The host's setup account: the session that holds the access token (the
// bearer proof of the setup calls) and the refresh token (kept in the secure
// storage so that the account survives a restart), the gateway that signs
// in, restores and refreshes it, and the queue through which every write and
// clear of the stored refresh token runs one at a time.
//
// Loop thread only. One refresh per session runs at a time; concurrent
// callers share it, and a refresh adopts its tokens only when no other was
// adopted since it began. Tokens are never logged or put in an error text.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "core/network/http/http_client.h"
#include "core/utils/errors.h"
#include "features/playback_host/data/secret_string.h"
#include "features/playback_host/data/secure_host_account_refresh_store.h"
#include "gen/rpc/transport.h"
#include "yosk/music/v1/auth.pb.h"

namespace yosk::playback_host {

// Whether the caller's attempt is still the current one.
using IsCurrent = std::function<bool()>;

// The attempt or session an operation belongs to is no longer current;
// callers drop its result.
class StaleAccountAttempt : public std::runtime_error {
 public:
  StaleAccountAttempt() : std::runtime_error("Account attempt is no longer current.") {}
};

// The service refused the refresh token, or its answer could not be used:
// the token must be forgotten.
class AccountRefreshRejected : public std::runtime_error {
 public:
  explicit AccountRefreshRejected(ConnectError cause) : std::runtime_error(cause.what()), cause_(std::move(cause)) {}
  const ConnectError& cause() const noexcept { return cause_; }

 private:
  ConnectError cause_;
};

// A Connect error of code unauthenticated.
bool isUnauthenticatedConnect(const std::exception_ptr& error);

// A non-empty access token equal to its trimmed form that is no device token.
bool isBearerProof(const std::string& token);

// Makes the setup transports: the public one (no credential) and one per
// bearer proof.
class SetupConnectTransportFactory {
 public:
  // ArgumentError("baseUrl") unless an absolute URL.
  SetupConnectTransportFactory(std::shared_ptr<network::HttpClient> http, std::string baseUrl);
  std::shared_ptr<rpc::Transport> createPublic() const;
  // ArgumentError("bearerProof", "must be non-empty") for an empty or untrimmed proof.
  std::shared_ptr<rpc::Transport> create(const std::string& bearerProof) const;

 private:
  std::shared_ptr<network::HttpClient> http_;
  std::string baseUrl_;
};

// The refresh-token store behind one queue: writes and clears start only
// after the previous one finished, whether it failed or not.
class AccountRefreshPersistence {
 public:
  explicit AccountRefreshPersistence(std::shared_ptr<HostAccountRefreshStore> store);
  // Directly, not through the queue.
  async::Future<std::optional<std::string>> read();
  // StaleAccountAttempt when not current before the write; when no longer
  // current after it, the token is cleared again and the write is stale.
  async::Future<void> write(std::string refreshToken, IsCurrent isCurrent = nullptr);
  async::Future<void> clear(IsCurrent isCurrent = nullptr);

 private:
  std::shared_ptr<HostAccountRefreshStore> store_;
  std::shared_ptr<async::SerialQueue> queue_ = std::make_shared<async::SerialQueue>();
};

class AccountSession : public std::enable_shared_from_this<AccountSession> {
 public:
  using RefreshCall = std::function<async::Future<music::v1::RefreshResponse>(const std::string& refreshToken)>;
  using TransportFactory = std::function<std::shared_ptr<rpc::Transport>(const std::string& bearerProof)>;

  struct Fields {
    std::string accessToken = {};
    std::string refreshToken = {};
    std::string customerId = {};
    std::string customerName = {};
    std::shared_ptr<rpc::Transport> setupTransport = nullptr;  // all three transports; none for a pairing
    RefreshCall refreshCall = nullptr;
    std::shared_ptr<AccountRefreshPersistence> refreshPersistence = nullptr;
    TransportFactory transportFactory = nullptr;
    std::string authorizationId = {};
    std::optional<std::string> fixedLocationId = std::nullopt;
    std::optional<std::string> fixedDeviceName = std::nullopt;
  };

  explicit AccountSession(Fields fields);

  // An approved pairing's authorisation: no tokens, no transports, and a
  // refresh that always fails as refused ("Account refresh unavailable").
  static std::shared_ptr<AccountSession> pairingAuthorization(std::string customerId, std::string customerName,
                                                              std::string zoneId, std::string deviceName);

  const std::string& accessToken() const { return accessToken_.value(); }
  const std::string& refreshToken() const { return refreshToken_.value(); }
  const std::string& customerId() const { return customerId_; }
  const std::string& customerName() const { return customerName_; }
  const std::shared_ptr<rpc::Transport>& branchTransport() const { return branchTransport_; }
  const std::shared_ptr<rpc::Transport>& zoneTransport() const { return zoneTransport_; }
  const std::shared_ptr<rpc::Transport>& deviceTransport() const { return deviceTransport_; }
  const std::string& authorizationId() const { return authorizationId_; }
  const std::optional<std::string>& fixedLocationId() const { return fixedLocationId_; }
  const std::optional<std::string>& fixedDeviceName() const { return fixedDeviceName_; }
  const std::shared_ptr<AccountRefreshPersistence>& refreshPersistence() const { return persistence_; }
  std::int64_t generation() const { return generation_; }

  // Shares the refresh in flight, else starts one. StaleAccountAttempt when
  // not current; AccountRefreshRejected when refused.
  async::Future<void> refresh(IsCurrent isCurrent);

  // "account-" or "pairing-" and the wall time in microseconds since the epoch.
  static std::string newAuthorizationId(const char* prefix);

 private:
  friend async::Future<void> runOneRefresh(std::shared_ptr<AccountSession> session, IsCurrent isCurrent);
  void adopt(std::string accessToken, std::string refreshToken, std::shared_ptr<rpc::Transport> transport);

  SecretString accessToken_;
  SecretString refreshToken_;
  std::string customerId_;
  std::string customerName_;
  std::shared_ptr<rpc::Transport> branchTransport_, zoneTransport_, deviceTransport_;
  RefreshCall refreshCall_;
  std::shared_ptr<AccountRefreshPersistence> persistence_;
  TransportFactory transportFactory_;
  std::string authorizationId_;
  std::optional<std::string> fixedLocationId_;
  std::optional<std::string> fixedDeviceName_;
  std::int64_t generation_ = 0;
  std::optional<async::Future<void>> inFlight_;
  std::int64_t inFlightNumber_ = 0;
};

// Signs the setup account in, restores it from the stored refresh token and
// refreshes it; one per host.
class WindowsHostAccountGateway {
 public:
  WindowsHostAccountGateway(std::shared_ptr<rpc::Transport> publicTransport,
                            std::shared_ptr<SetupConnectTransportFactory> transports,
                            std::shared_ptr<HostAccountRefreshStore> refreshStore);
  // For tests and the double: any way of making the bearer transports.
  WindowsHostAccountGateway(std::shared_ptr<rpc::Transport> publicTransport,
                            AccountSession::TransportFactory transportFactory,
                            std::shared_ptr<HostAccountRefreshStore> refreshStore);

  // HostPresentationFailure authenticationDenied for a blank e-mail or
  // password, or an answer without usable tokens or customer; errors of
  // the calls pass unchanged.
  async::Future<std::shared_ptr<AccountSession>> authenticate(std::string email, std::string password);
  // The session of the stored refresh token, or nothing (none stored, or no
  // longer current). A refused token is cleared; a network failure leaves it.
  async::Future<std::shared_ptr<AccountSession>> restore(IsCurrent isCurrent);
  async::Future<music::v1::RefreshResponse> refresh(std::string refreshToken);
  std::shared_ptr<rpc::Transport> createTransport(const std::string& bearerProof) const;
  async::Future<void> persist(std::shared_ptr<AccountSession> session, IsCurrent isCurrent);
  // A store failure is ignored; anything else propagates.
  async::Future<void> clearPersistedAccount(IsCurrent isCurrent = nullptr);
  async::Future<void> clearRejectedRefresh(IsCurrent isCurrent = nullptr) {
    return clearPersistedAccount(std::move(isCurrent));
  }
  const std::shared_ptr<AccountRefreshPersistence>& persistence() const { return persistence_; }

 private:
  std::shared_ptr<AccountSession> sessionOf(std::string accessToken, std::string refreshToken,
                                            const music::v1::Customer& customer,
                                            std::shared_ptr<rpc::Transport> transport) const;

  std::shared_ptr<rpc::Transport> public_;
  AccountSession::TransportFactory transportFactory_;
  std::shared_ptr<AccountRefreshPersistence> persistence_;
};

}  // namespace yosk::playback_host
