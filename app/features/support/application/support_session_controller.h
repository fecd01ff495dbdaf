#pragma once
// The life of one player's remote support sessions: the three lifecycle
// commands of the gateway stream, the venue's answer and "End support", the
// reconcile after every connection and the local takeover, turned into one
// published SupportSessionState. The service's record is asked for before
// every transition.
//
// Loop thread only. Lifecycle commands run one at a time on a chain; the
// other operations and the expiry timer may interleave with it at every
// await, so each step captures the admission generation when it starts and
// stops without a change once it moved or the session id was tombstoned.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "features/support/application/support_session_gateway.h"
#include "features/support/domain/support_server_clock.h"
#include "gen/service_descriptors.h"

namespace yosk::support {

enum class SupportSessionRestorationOutcome { restored, partial, failed };

// Captures the player's playback before a session becomes active.
class SupportSessionActivation {
 public:
  virtual ~SupportSessionActivation() = default;
  // True when the session may become active.
  virtual async::Future<bool> capture(const SupportSession& session) = 0;
  virtual async::Future<void> rollback(const SupportSession& session) = 0;
};

// Hands playback back when the service says the session is restoring.
class SupportSessionRestoration {
 public:
  virtual ~SupportSessionRestoration() = default;
  virtual async::Future<SupportSessionRestorationOutcome> restore(const SupportSession& session,
                                                                  const music::v1::DeviceCommand& command) = 0;
};

enum class SupportStartupReconciliationStatus { clockUnavailable, noSession, active, ended };

struct SupportStartupReconciliation {
  SupportStartupReconciliationStatus status = SupportStartupReconciliationStatus::noSession;
  std::optional<SupportSession> session;
};

struct SupportLocalOverrideClose {
  std::uint64_t admissionGeneration = 0;
  std::optional<SupportSession> session;
  bool alreadyClosed = false;
};

class SupportSessionController : public std::enable_shared_from_this<SupportSessionController> {
 public:
  SupportSessionController(std::shared_ptr<SupportSessionGateway> gateway, std::shared_ptr<SupportServerClock> clock,
                           std::string clientInstanceId, std::shared_ptr<SupportSessionActivation> activation,
                           std::shared_ptr<SupportSessionRestoration> restoration);
  ~SupportSessionController();
  SupportSessionController(const SupportSessionController&) = delete;
  SupportSessionController& operator=(const SupportSessionController&) = delete;

  // Types 13, 14 and 15. Completes at once for an ignored command.
  async::Future<void> handleGatewayCommand(const music::v1::DeviceCommand& command);
  async::Future<SupportSession> respond(bool approve, const SupportSessionScopes& approvedScopes,
                                        const std::string& sessionId);
  // Ends the current session locally and tells the service without waiting.
  void endImmediately(SupportSessionEndReason reason);
  async::Future<SupportStartupReconciliation> reconcileOnStartup();
  SupportLocalOverrideClose closeAdmissionForLocalOverride();
  void reopenAdmissionForFreshSessions();

  // Synchronous broadcast of every later state.
  async::Stream<SupportSessionState> states() const { return states_.stream(); }
  const SupportSessionState& state() const { return state_; }
  std::optional<SupportSessionLease> lease() const { return state_.lease; }
  async::Future<void> lifecycleDrained() const { return chainTail_; }
  const std::string& clientInstanceId() const { return clientInstanceId_; }
  const std::shared_ptr<SupportServerClock>& clock() const { return clock_; }
  void dispose();

 private:
  using Generation = std::uint64_t;

  Instant nowOrLocal() const;
  bool tombstoned(const std::string& sessionId);
  bool admitted(const std::string& sessionId, Generation g);
  void tombstone(const std::string& sessionId, Instant until);
  bool validLifecycleCommand(const music::v1::DeviceCommand& command) const;

  async::Future<void> dispatch(music::v1::DeviceCommand command, Generation g);
  async::Future<void> receiveRequest(std::string sessionId, Generation g);
  async::Future<void> receiveActivation(std::string sessionId, Generation g);
  async::Future<void> receiveEnd(music::v1::DeviceCommand command, Generation g);
  async::Future<void> restoreAndComplete(SupportSession session, music::v1::DeviceCommand command, Generation g);
  async::Future<void> expire(SupportSession session, Generation g);
  async::Future<void> endAfterActivationFailure(SupportSession session, Generation g);
  async::Future<void> endThroughService(SupportSessionEndReason reason, SupportSession session, Generation g);
  async::Future<void> rollback(const SupportSession& session);

  void scheduleExpiry(const SupportSession& session);
  void activate(const SupportSession& session);
  void endLocally(SupportSessionEndReason reason, std::optional<SupportSession> session = std::nullopt);
  void publish(SupportSessionState state);

  std::shared_ptr<SupportSessionGateway> gateway_;
  std::shared_ptr<SupportServerClock> clock_;
  std::string clientInstanceId_;
  std::shared_ptr<SupportSessionActivation> activation_;
  std::shared_ptr<SupportSessionRestoration> restoration_;

  SupportSessionState state_;
  async::StreamController<SupportSessionState> states_ = async::StreamController<SupportSessionState>::broadcast(true);
  async::Timer expiryTimer_;
  bool admissionOpen_ = true;
  Generation generation_ = 0;
  std::map<std::string, Instant> tombstones_;
  struct InFlight {
    int count = 0;
    Instant expiresAt{};
  };
  std::map<std::string, InFlight> inFlight_;
  std::set<std::string> completedEndCommands_;
  async::Future<void> chainTail_ = async::Future<void>::value();
};

}  // namespace yosk::support
