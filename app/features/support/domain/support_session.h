#pragma once
// A player's own view of a remote support session and the values every part
// of the support feature shares: the published state, the lease that proves
// an active session and the result of a support command. All times are UTC
// instants with microsecond resolution; every value is immutable once built.
#include <chrono>
#include <optional>
#include <set>
#include <string>

namespace yosk::support {

using Instant = std::chrono::sys_time<std::chrono::microseconds>;

enum class SupportSessionPhase { pending, approved, active, restoring, ended };

// Declaration order is the protocol order (1, 2, 3).
enum class SupportSessionScope { playbackControl, diagnostics, liveLogs };
using SupportSessionScopes = std::set<SupportSessionScope>;

enum class SupportSessionReasonCategory { connectivity, playback, diagnostics, other };

// Declaration order is the protocol order (1 to 8).
enum class SupportSessionEndReason {
  normal,
  localOverride,
  consentWithdrawn,
  deviceUnpaired,
  expired,
  processChanged,
  processMissing,
  ownershipChanged,
};

enum class SupportSessionTerminalState { declined, ended, expired };

struct SupportSession {
  std::string id;
  std::string deviceId;
  SupportSessionPhase phase = SupportSessionPhase::ended;
  SupportSessionScopes requestedScopes;
  SupportSessionScopes approvedScopes;
  Instant requestedAt{};
  Instant expiresAt{};
  std::string requesterDisplayName;
  SupportSessionReasonCategory reasonCategory = SupportSessionReasonCategory::other;
  std::string note;
  std::chrono::seconds requestedDuration{0};
  std::optional<Instant> approvedAt;
  std::optional<Instant> endedAt;
  std::optional<SupportSessionEndReason> endReason;
  std::optional<SupportSessionTerminalState> terminalState;

  // endedAt and endReason change only when given.
  SupportSession copyWith(SupportSessionPhase newPhase, std::optional<Instant> newEndedAt = std::nullopt,
                          std::optional<SupportSessionEndReason> newEndReason = std::nullopt) const;
  bool operator==(const SupportSession&) const = default;
};

struct SupportSessionLease {
  SupportSession session;
  std::string clientInstanceId;

  // Only for this process, an active session, strictly before its expiry and
  // within what the venue approved. `now` is the service-clock time.
  bool permits(SupportSessionScope scope, const std::string& clientInstanceId, Instant now) const;
  bool operator==(const SupportSessionLease&) const = default;
};

struct SupportSessionState {
  SupportSessionPhase phase = SupportSessionPhase::ended;
  std::optional<SupportSession> session;
  // Present only in phase active.
  std::optional<SupportSessionLease> lease;
  bool operator==(const SupportSessionState&) const = default;
};

enum class SupportCommandResultStatus { applied, rejected, expired, duplicate, failed };

enum class SupportCommandResultReason {
  none,
  unsupportedCommand,
  sessionMissing,
  sessionExpired,
  scopeMismatch,
  processMismatch,
  localOverride,
  applicationFailed,
  stationUnavailable,
  restoreFailed,
  restorePartial,
};

struct SupportCommandResult {
  std::string commandId;  // empty for the activation report
  SupportCommandResultStatus status = SupportCommandResultStatus::applied;
  SupportCommandResultReason reason = SupportCommandResultReason::none;
  Instant appliedAt{};
  std::string supportSessionId;
  std::string clientInstanceId;

  SupportCommandResult asDuplicate() const;
  bool operator==(const SupportCommandResult&) const = default;
};

struct SupportSessionReconciliation {
  Instant serverTime{};
  Instant localTime{};
  std::optional<SupportSession> session;
};

}  // namespace yosk::support
