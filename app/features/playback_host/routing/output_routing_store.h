#pragma once
// The host's single in-memory authority on which endpoint each player plays to.
// An endpoint holds at most one reservation (a player's route, a staged move,
// or a short listen test); every routing change is ordered by one host-wide
// counter, and an activation request stamped with an older generation is stale.
//
// Loop thread only; every operation is synchronous, and route changes reach
// listeners inside the operation that caused them. Refusals are raised before
// anything changes. The store never touches a file and never logs.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "core/async/stream.h"
#include "features/playback_host/routing/output_routing_types.h"

namespace yosk::playback_host {

// A staged change of a running player's endpoint: reserve → verify → prepare →
// (caller persists the snapshot) → commit, or rollback on any failure.
class OutputRoutingCandidateOperations {
 public:
  virtual ~OutputRoutingCandidateOperations() = default;
  virtual CandidateReservation reserveCandidate(const PlaybackHostDeviceId& deviceId,
                                                const EndpointAvailability& availability) = 0;
  virtual WindowsActivationRequest verifyCandidate(const CandidateReservation& reservation,
                                                   const EndpointVerification& verification) = 0;
  virtual PreparedCandidateCommit prepareCandidatePersist(
      const CandidateReservation& reservation) = 0;
  virtual WindowsActivationRequest commitPreparedCandidate(
      const PreparedCandidateCommit& prepared) = 0;
  virtual void rollbackCandidate(const CandidateReservation& reservation) = 0;
  virtual bool isActivationRequestCurrent(const PlaybackHostDeviceId& deviceId,
                                          const WindowsActivationRequest& request) const = 0;
};

// A short reservation of an endpoint for the listen test; it lapses by itself.
class OutputRoutingDiagnosticOperations {
 public:
  virtual ~OutputRoutingDiagnosticOperations() = default;
  virtual DiagnosticReservation reserveDiagnostic(const WindowsEndpointId& endpointId) = 0;
  virtual void releaseDiagnostic(const DiagnosticReservation& reservation) = 0;
};

class OutputRoutingStore : public OutputRoutingCandidateOperations,
                           public OutputRoutingDiagnosticOperations {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  static constexpr std::chrono::seconds kDiagnosticLifetime{2};

  // The clock defaults to the loop's wall clock.
  explicit OutputRoutingStore(Clock clock = {});

  std::optional<OutputRouteState> stateFor(const PlaybackHostDeviceId& deviceId) const;
  std::vector<OutputRouteState> states() const;
  OutputRoutingSnapshot snapshot() const;
  void restore(const OutputRoutingSnapshot& snapshot);
  OutputRouteState reserve(const OutputBinding& binding, const EndpointAvailability& availability);
  WindowsActivationRequest verifyAndContinue(const PlaybackHostDeviceId& deviceId,
                                             const EndpointVerification& verification);
  std::optional<OutputRouteState> reportAvailability(const EndpointAvailability& availability);
  void reconcilePresentEndpoints(const std::set<WindowsEndpointId>& present);
  PreparedRouteRemoval prepareRemoval(const PlaybackHostDeviceId& deviceId);
  void commitRemoval(const PreparedRouteRemoval& prepared);
  void abortRemoval(const PreparedRouteRemoval& prepared);
  RoutingGeneration diagnosticGeneration() const;

  CandidateReservation reserveCandidate(const PlaybackHostDeviceId& deviceId,
                                        const EndpointAvailability& availability) override;
  WindowsActivationRequest verifyCandidate(const CandidateReservation& reservation,
                                           const EndpointVerification& verification) override;
  PreparedCandidateCommit prepareCandidatePersist(const CandidateReservation& reservation) override;
  WindowsActivationRequest commitPreparedCandidate(const PreparedCandidateCommit& prepared) override;
  void rollbackCandidate(const CandidateReservation& reservation) override;
  bool isActivationRequestCurrent(const PlaybackHostDeviceId& deviceId,
                                  const WindowsActivationRequest& request) const override;

  DiagnosticReservation reserveDiagnostic(const WindowsEndpointId& endpointId) override;
  void releaseDiagnostic(const DiagnosticReservation& reservation) override;

  // Every changed route, delivered synchronously; never closed.
  async::Stream<OutputRouteState> routeChanges();

  // For tests and diagnostics: the counter's current value.
  std::int64_t counter() const { return counter_; }

 private:
  struct BindingReservation { PlaybackHostDeviceId deviceId; };
  struct CandidateEndpointReservation { PlaybackHostDeviceId deviceId; };
  struct DiagnosticEndpointReservation { DiagnosticReservation reservation; };
  using EndpointReservation =
      std::variant<BindingReservation, CandidateEndpointReservation, DiagnosticEndpointReservation>;
  struct CandidateState {
    CandidateReservation reservation;
    EndpointAvailability availability;
    std::optional<EndpointVerification> verification;
    std::optional<WindowsActivationRequest> request;
  };

  RoutingGeneration advance();
  void expireDiagnostics();
  OutputRouteState* route(const PlaybackHostDeviceId& deviceId);
  const OutputRouteState* route(const PlaybackHostDeviceId& deviceId) const;
  OutputRouteState& requireRoute(const PlaybackHostDeviceId& deviceId);
  CandidateState& checkCandidate(const CandidateReservation& reservation);
  void publish(const OutputRouteState& state);

  Clock clock_;
  std::vector<OutputRouteState> routes_;  // insertion order
  std::map<WindowsEndpointId, EndpointReservation> reservations_;
  std::map<RoutingTokenRef, CandidateState> candidates_;
  std::optional<PreparedRouteRemoval> preparedRemoval_;
  std::int64_t counter_ = 0;
  async::StreamController<OutputRouteState> changes_;
};

}  // namespace yosk::playback_host
