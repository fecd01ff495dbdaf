/*
 * Translates support sessions and command results between protocol messages and domain values.
 * Incoming messages are checked as they are converted, and a broken one throws FormatError, so no
 * partly filled value reaches the caller. Outgoing values are converted without checks. Enums
 * cross in three ways: a switch where unknown values need handling, a shift by one where both
 * sides keep the same order, and a table, read in both directions, for result reasons.
 */
#include "features/support/data/support_session_mapping.h"

#include "core/utils/errors.h"
#include "gen/timestamps.h"

namespace yosk::support {

namespace v1 = music::v1;

namespace {

// One unknown value fails the whole message instead of being skipped. Repeats collapse in the set:
// playback, live logs, playback gives two scopes.
SupportSessionScopes scopesOf(const google::protobuf::RepeatedField<int>& values) {
  SupportSessionScopes scopes;
  for (int value : values) {
    auto scope = scopeFromProtocol(value);
    if (!scope) throw FormatError("invalid support scope");
    scopes.insert(*scope);
  }
  return scopes;
}

Instant instantOf(const google::protobuf::Timestamp& timestamp) { return v1::toDateTime(timestamp); }

}  // namespace

// Takes a plain int because a message can carry numbers the enum does not name; these and the
// unspecified value both end in the default.
std::optional<SupportSessionScope> scopeFromProtocol(int value) {
  switch (value) {
    case v1::SUPPORT_SESSION_SCOPE_PLAYBACK_CONTROL:
      return SupportSessionScope::playbackControl;
    case v1::SUPPORT_SESSION_SCOPE_DIAGNOSTICS:
      return SupportSessionScope::diagnostics;
    case v1::SUPPORT_SESSION_SCOPE_LIVE_LOGS:
      return SupportSessionScope::liveLogs;
    default:
      return std::nullopt;
  }
}

// Right only while each domain scope sits one below its protocol number. Reordering the domain
// enum would still compile but send a different scope.
v1::SupportSessionScope scopeToProtocol(SupportSessionScope scope) {
  return static_cast<v1::SupportSessionScope>(static_cast<int>(scope) + 1);
}

// The same shift as for scopes, undone in supportSessionFromMessage: domain value 2 goes out as 3,
// and 3 comes back as 2.
v1::SupportSessionEndReason endReasonToProtocol(SupportSessionEndReason reason) {
  return static_cast<v1::SupportSessionEndReason>(static_cast<int>(reason) + 1);
}

SupportSession supportSessionFromMessage(const v1::SupportSession& message) {
  // An absent expiry must be refused here, because reading an unset timestamp would quietly give
  // the epoch.
  if (message.id().empty() || message.device_id().empty() || !message.has_expires_at()) {
    throw FormatError("invalid support session response");
  }
  SupportSession session;
  session.id = message.id();
  session.deviceId = message.device_id();
  // The first four states set the phase. The three closed ones set only the terminal state and
  // leave the phase at its default, ended. An unspecified or unknown state sets neither, so it
  // reads as ended with no terminal state.
  switch (message.state()) {
    case v1::SUPPORT_SESSION_STATE_PENDING:
      session.phase = SupportSessionPhase::pending;
      break;
    case v1::SUPPORT_SESSION_STATE_APPROVED:
      session.phase = SupportSessionPhase::approved;
      break;
    case v1::SUPPORT_SESSION_STATE_ACTIVE:
      session.phase = SupportSessionPhase::active;
      break;
    case v1::SUPPORT_SESSION_STATE_RESTORING:
      session.phase = SupportSessionPhase::restoring;
      break;
    case v1::SUPPORT_SESSION_STATE_DECLINED:
      session.terminalState = SupportSessionTerminalState::declined;
      break;
    case v1::SUPPORT_SESSION_STATE_ENDED:
      session.terminalState = SupportSessionTerminalState::ended;
      break;
    case v1::SUPPORT_SESSION_STATE_EXPIRED:
      session.terminalState = SupportSessionTerminalState::expired;
      break;
    default:
      break;
  }
  session.requestedScopes = scopesOf(message.requested_scopes());
  session.approvedScopes = scopesOf(message.approved_scopes());
  // A time left out keeps the field's default: the epoch for requestedAt, none for approvedAt.
  if (message.has_requested_at()) session.requestedAt = instantOf(message.requested_at());
  if (message.has_approved_at()) session.approvedAt = instantOf(message.approved_at());
  if (message.has_ended_at()) session.endedAt = instantOf(message.ended_at());
  session.expiresAt = instantOf(message.expires_at());
  session.requesterDisplayName = message.requester_display_name();
  session.note = message.note();
  session.requestedDuration = std::chrono::seconds(message.requested_duration_seconds());
  switch (message.reason_category()) {
    case v1::SUPPORT_SESSION_REASON_CATEGORY_CONNECTIVITY:
      session.reasonCategory = SupportSessionReasonCategory::connectivity;
      break;
    case v1::SUPPORT_SESSION_REASON_CATEGORY_PLAYBACK:
      session.reasonCategory = SupportSessionReasonCategory::playback;
      break;
    case v1::SUPPORT_SESSION_REASON_CATEGORY_DIAGNOSTICS:
      session.reasonCategory = SupportSessionReasonCategory::diagnostics;
      break;
    // Unlike a scope, an unknown category is not an error.
    default:
      session.reasonCategory = SupportSessionReasonCategory::other;
      break;
  }
  const int reason = message.end_reason();
  // The range check guards the cast: 1 becomes 0 and 8 becomes 7, while 0 or 9 leaves the end
  // reason unset.
  if (reason >= 1 && reason <= 8) session.endReason = static_cast<SupportSessionEndReason>(reason - 1);
  return session;
}

namespace {

// The protocol numbering of the last four reasons differs from their order.
constexpr std::pair<SupportCommandResultReason, v1::CommandResultReason> kReasons[] = {
    {SupportCommandResultReason::none, v1::COMMAND_RESULT_REASON_NONE},
    {SupportCommandResultReason::unsupportedCommand, v1::COMMAND_RESULT_REASON_UNSUPPORTED_COMMAND},
    {SupportCommandResultReason::sessionMissing, v1::COMMAND_RESULT_REASON_SESSION_MISSING},
    {SupportCommandResultReason::sessionExpired, v1::COMMAND_RESULT_REASON_SESSION_EXPIRED},
    {SupportCommandResultReason::scopeMismatch, v1::COMMAND_RESULT_REASON_SCOPE_MISMATCH},
    {SupportCommandResultReason::processMismatch, v1::COMMAND_RESULT_REASON_PROCESS_MISMATCH},
    {SupportCommandResultReason::localOverride, v1::COMMAND_RESULT_REASON_LOCAL_OVERRIDE},
    {SupportCommandResultReason::stationUnavailable, v1::COMMAND_RESULT_REASON_STATION_UNAVAILABLE},
    {SupportCommandResultReason::restoreFailed, v1::COMMAND_RESULT_REASON_RESTORE_FAILED},
    {SupportCommandResultReason::restorePartial, v1::COMMAND_RESULT_REASON_RESTORE_PARTIAL},
    {SupportCommandResultReason::applicationFailed, v1::COMMAND_RESULT_REASON_APPLICATION_FAILED},
};

}  // namespace

v1::CommandResult commandResultToMessage(const SupportCommandResult& result) {
  v1::CommandResult message;
  message.set_command_id(result.commandId);
  message.set_status(static_cast<v1::CommandResultStatus>(static_cast<int>(result.status) + 1));
  // A reason without a table row would go out as unspecified, which commandResultFromMessage
  // refuses in the echo. A new reason therefore needs a row.
  for (const auto& [reason, protocol] : kReasons) {
    if (reason == result.reason) message.set_reason(protocol);
  }
  *message.mutable_applied_at() = v1::fromDateTime(result.appliedAt);
  message.set_support_session_id(result.supportSessionId);
  message.set_client_instance_id(result.clientInstanceId);
  return message;
}

SupportCommandResult commandResultFromMessage(const v1::CommandResult& message) {
  if (message.support_session_id().empty() || message.client_instance_id().empty()) {
    throw FormatError("invalid support command result response");
  }
  const int status = message.status();
  // Checked before the cast below, so the enum never gets a value outside its range: 5 becomes 4,
  // 0 and 6 fail.
  if (status < 1 || status > 5) throw FormatError("invalid support command result status");
  SupportCommandResult result;
  result.status = static_cast<SupportCommandResultStatus>(status - 1);
  // A separate flag is needed because the result's reason already has a value before the search,
  // so it cannot show whether a row matched.
  bool known = false;
  for (const auto& [reason, protocol] : kReasons) {
    if (protocol == message.reason()) {
      result.reason = reason;
      known = true;
    }
  }
  if (!known) throw FormatError("invalid support command result reason");
  // Without a time the echo is still accepted, and appliedAt stays at the epoch.
  if (message.has_applied_at()) result.appliedAt = instantOf(message.applied_at());
  result.commandId = message.command_id();
  result.supportSessionId = message.support_session_id();
  result.clientInstanceId = message.client_instance_id();
  return result;
}

}  // namespace yosk::support
