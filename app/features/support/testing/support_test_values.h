/*
 * Builds filled-in values so that a test names only the fields it cares about. Commands take their
 * default time from the same event loop clock that wallInstant() reads, which keeps expiry checks
 * in step with a loop whose clock the test controls.
 */
#pragma once
// Sessions and commands for the support tests.
#include <string>

#include "core/async/event_loop.h"
#include "features/support/domain/support_session.h"
#include "gen/service_descriptors.h"
#include "gen/timestamps.h"

namespace yosk::support::testing {

// Rounded down to whole microseconds, so the result is never ahead of the loop's clock.
inline Instant wallInstant() { return std::chrono::floor<std::chrono::microseconds>(async::EventLoop::current().wallNow()); }

inline SupportSession sessionRecord(std::string id, SupportSessionPhase phase, Instant expiresAt,
                                    SupportSessionScopes scopes = {SupportSessionScope::playbackControl}) {
  SupportSession s;
  s.id = std::move(id);
  s.deviceId = "device-1";
  s.phase = phase;
  s.requestedScopes = scopes;
  // Only these phases imply that consent was given; in others approvedScopes stays at its default
  // while requestedScopes is still filled.
  if (phase == SupportSessionPhase::active || phase == SupportSessionPhase::approved ||
      phase == SupportSessionPhase::restoring) {
    s.approvedScopes = scopes;
  }
  s.expiresAt = expiresAt;
  s.requesterDisplayName = "Linh Tran";
  s.reasonCategory = SupportSessionReasonCategory::playback;
  s.requestedDuration = std::chrono::minutes(30);
  return s;
}

// A support command for this process, issued now and valid for a minute.
inline music::v1::DeviceCommand supportCommand(music::v1::CommandType type, const std::string& sessionId,
                                               const std::string& commandId, const std::string& client = "me",
                                               Instant now = wallInstant()) {
  music::v1::DeviceCommand c;
  c.set_type(type);
  c.set_origin(music::v1::COMMAND_ORIGIN_YOSK_SUPPORT);
  c.set_command_id(commandId);
  c.set_support_session_id(sessionId);
  // The default "me" stands for this process; pass another id to build a command aimed at a
  // different client.
  c.set_target_client_instance_id(client);
  *c.mutable_issued_at() = music::v1::fromDateTime(now);
  *c.mutable_expires_at() = music::v1::fromDateTime(now + std::chrono::seconds(60));
  return c;
}

}  // namespace yosk::support::testing
