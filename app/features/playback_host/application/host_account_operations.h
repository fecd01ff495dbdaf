#pragma once
// The coordinator's setup account: sign-in, the restore at start, the retry
// of an operation that the service refused as unauthenticated once after a
// refresh, the account's locations with their player counts, and the zone
// quotas of the host snapshot with their refresh and local adjustment.
//
// Loop thread only. Sign-in and restore share one attempt counter (the
// newer wins); quota refreshes and adjustments share one quota generation
// (only the newest refresh that no adjustment overtook publishes).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "features/playback_host/application/host_account_session.h"
#include "features/playback_host/application/host_presentation_snapshot.h"
#include "features/playback_host/domain/device_runtime_descriptor.h"

namespace yosk::playback_host {

struct HostLocationOption {
  std::string id;
  std::string branchId;
  std::string branchName;
  std::string zoneId;
  std::string zoneName;
  int registeredPlayers = 0;
  int maximumPlayers = 0;
  std::optional<std::string> suggestedPlayerName;
  bool operator==(const HostLocationOption&) const = default;
};

struct HostAuthorization {
  std::string authorizationId;
  std::string customerName;
  std::vector<HostLocationOption> locations;
  std::optional<std::string> fixedLocationId;
  std::optional<std::string> fixedDeviceName;
  const HostLocationOption* location(const std::string& id) const;
  bool operator==(const HostAuthorization&) const = default;
};

class WindowsHostAccountOperations {
 public:
  static constexpr const char* kQuotaTag = "playback_host.quota";
  static constexpr std::chrono::seconds kRestoreLimit{30};

  struct Hooks {
    std::shared_ptr<WindowsHostAccountGateway> gateway;
    // The customer id of the configured roster's verified context, or none
    // for an unconfigured host.
    std::function<std::optional<std::string>()> configuredCustomerId;
    // The descriptors of the roster's players.
    std::function<std::vector<DeviceRuntimeDescriptor>()> rosterDescriptors;
    std::function<void()> publish;
  };

  explicit WindowsHostAccountOperations(Hooks hooks);
  ~WindowsHostAccountOperations() { *alive_ = false; }
  WindowsHostAccountOperations(const WindowsHostAccountOperations&) = delete;
  WindowsHostAccountOperations& operator=(const WindowsHostAccountOperations&) = delete;

  async::Future<HostAuthorization> authenticate(std::string email, std::string password);
  // Completes normally in every case, within 30 seconds.
  async::Future<void> restoreAccount();
  // Completes normally in every case; never publishes a stale count.
  async::Future<void> refreshZoneQuotas();
  void adjustRetainedLocationCount(const std::string& zoneId, int delta);
  // HostPresentationFailure authenticationDenied unless the session of that
  // authorisation is the current one.
  std::shared_ptr<AccountSession> accountFor(const std::string& authorizationId) const;
  // HostPresentationFailure customerMismatch for another customer than the
  // configured host's.
  void requireCustomerContext(const std::string& customerId) const;

  // Runs the operation; an unauthenticated refusal is retried once after a
  // refresh of the session (StaleAccountAttempt when the attempt went stale).
  template <class T>
  async::Future<T> withAccountRefresh(std::shared_ptr<AccountSession> session,
                                      std::function<async::Future<T>()> operation, IsCurrent isCurrent = nullptr);

  async::Future<std::vector<HostLocationOption>> locationsFor(std::shared_ptr<AccountSession> session);
  std::vector<HostZoneQuota> zoneQuotas() const;
  bool quotasStale() const { return quotasStale_; }

  const std::shared_ptr<AccountSession>& currentSession() const { return session_; }
  const std::optional<HostAuthorization>& currentAuthorization() const { return authorization_; }
  // The host's sign-out: running attempts become stale.
  void forgetAccount();
  const std::shared_ptr<WindowsHostAccountGateway>& gateway() const { return hooks_.gateway; }
  // Forgets the session (and its authorisation) when it is still the current one.
  void forgetIfCurrent(const std::shared_ptr<AccountSession>& session);

 private:
  friend struct AccountOperationsAccess;
  IsCurrent attemptCurrent(std::int64_t attempt) const;

  Hooks hooks_;
  std::shared_ptr<AccountSession> session_;
  std::optional<HostAuthorization> authorization_;
  std::int64_t attempts_ = 0;
  std::int64_t quotaGeneration_ = 0;
  bool quotasStale_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Refresh of the session for the retry, with the rejection's consequences:
// the stored token cleared when still current, the session forgotten when
// it is the coordinator's; then the rejection's Connect error.
async::Future<void> refreshForRetry(WindowsHostAccountOperations* owner, std::shared_ptr<bool> alive,
                                    std::shared_ptr<AccountSession> session, IsCurrent current);

template <class T>
async::Future<T> retryAfterRefresh(WindowsHostAccountOperations* owner, std::shared_ptr<bool> alive,
                                   std::shared_ptr<AccountSession> session, std::function<async::Future<T>()> operation,
                                   IsCurrent given, IsCurrent current) {
  const std::int64_t generation = session->generation();
  std::exception_ptr failure;
  try {
    auto running = operation();
    co_return co_await running;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!isUnauthenticatedConnect(failure)) std::rethrow_exception(failure);
  if (given && !given()) throw StaleAccountAttempt();
  if (session->generation() != generation) {
    auto again = operation();
    co_return co_await again;
  }
  if (!current()) throw StaleAccountAttempt();
  auto refreshing = refreshForRetry(owner, alive, session, current);
  co_await refreshing;
  if (!current()) throw StaleAccountAttempt();
  auto last = operation();
  co_return co_await last;
}

template <class T>
async::Future<T> WindowsHostAccountOperations::withAccountRefresh(std::shared_ptr<AccountSession> session,
                                                                  std::function<async::Future<T>()> operation,
                                                                  IsCurrent isCurrent) {
  IsCurrent current = isCurrent;
  if (!current) {
    current = [this, alive = alive_, session] { return *alive && session_ == session; };
  }
  return retryAfterRefresh<T>(this, alive_, std::move(session), std::move(operation), std::move(isCurrent),
                              std::move(current));
}

}  // namespace yosk::playback_host
