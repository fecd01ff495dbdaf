/*
 * Checks the support mapping in both directions without a gateway or a loop. Session tests start
 * from one valid message and change single fields, so a different outcome comes from that change.
 * Tables of cases cover the states, the result reasons and the broken inputs. The error texts are
 * compared exactly, so rewording a FormatError in the mapping breaks these tests.
 */
#include "features/support/data/support_session_mapping.h"

#include <gtest/gtest.h>

#include "core/utils/errors.h"
#include "gen/timestamps.h"

namespace yosk::support {
namespace {

namespace v1 = music::v1;
using std::chrono::seconds;

// A whole second, so it passes through a protocol timestamp and back unchanged and can be compared
// for equality.
const Instant kAt = std::chrono::sys_days{std::chrono::January / 5 / 2026} + std::chrono::hours(9);

// A valid pending session. Playback control is added twice for the scope test, and the requested,
// approved and ended times and the end reason are left unset to show their defaults.
v1::SupportSession message() {
  v1::SupportSession m;
  m.set_id("s1");
  m.set_device_id("d1");
  m.set_state(v1::SUPPORT_SESSION_STATE_PENDING);
  m.add_requested_scopes(v1::SUPPORT_SESSION_SCOPE_PLAYBACK_CONTROL);
  m.add_requested_scopes(v1::SUPPORT_SESSION_SCOPE_LIVE_LOGS);
  m.add_requested_scopes(v1::SUPPORT_SESSION_SCOPE_PLAYBACK_CONTROL);
  *m.mutable_expires_at() = v1::fromDateTime(kAt + seconds(300));
  m.set_requester_display_name("Linh");
  m.set_reason_category(v1::SUPPORT_SESSION_REASON_CATEGORY_PLAYBACK);
  m.set_requested_duration_seconds(1800);
  return m;
}

// Four of the eight states share the phase ended; among them only the terminal state tells
// declined, ended, expired and unspecified apart.
TEST(SupportSessionMappingTest, StatesGivePhaseAndTerminalState) {
  struct Case {
    v1::SupportSessionState state;
    SupportSessionPhase phase;
    std::optional<SupportSessionTerminalState> terminal;
  };
  const Case cases[] = {
      {v1::SUPPORT_SESSION_STATE_UNSPECIFIED, SupportSessionPhase::ended, std::nullopt},
      {v1::SUPPORT_SESSION_STATE_PENDING, SupportSessionPhase::pending, std::nullopt},
      {v1::SUPPORT_SESSION_STATE_APPROVED, SupportSessionPhase::approved, std::nullopt},
      {v1::SUPPORT_SESSION_STATE_ACTIVE, SupportSessionPhase::active, std::nullopt},
      {v1::SUPPORT_SESSION_STATE_RESTORING, SupportSessionPhase::restoring, std::nullopt},
      {v1::SUPPORT_SESSION_STATE_DECLINED, SupportSessionPhase::ended, SupportSessionTerminalState::declined},
      {v1::SUPPORT_SESSION_STATE_ENDED, SupportSessionPhase::ended, SupportSessionTerminalState::ended},
      {v1::SUPPORT_SESSION_STATE_EXPIRED, SupportSessionPhase::ended, SupportSessionTerminalState::expired},
  };
  for (const auto& c : cases) {
    auto m = message();
    m.set_state(c.state);
    const auto s = supportSessionFromMessage(m);
    EXPECT_EQ(s.phase, c.phase) << c.state;
    EXPECT_EQ(s.terminalState, c.terminal) << c.state;
  }
}

TEST(SupportSessionMappingTest, FieldsDefaultsAndScopes) {
  auto m = message();
  m.set_end_reason(v1::SUPPORT_SESSION_END_REASON_OWNERSHIP_CHANGED);
  const auto s = supportSessionFromMessage(m);
  // Three requested entries give two scopes, as the repeated one collapses.
  EXPECT_EQ(s.requestedScopes, (SupportSessionScopes{SupportSessionScope::playbackControl, SupportSessionScope::liveLogs}));
  EXPECT_TRUE(s.approvedScopes.empty());
  EXPECT_EQ(s.requestedAt, Instant{}) << "no requestedAt is 1970-01-01T00:00:00Z";
  EXPECT_EQ(s.expiresAt, kAt + seconds(300));
  EXPECT_EQ(s.approvedAt, std::nullopt);
  EXPECT_EQ(s.reasonCategory, SupportSessionReasonCategory::playback);
  EXPECT_EQ(s.requestedDuration, seconds(1800));
  EXPECT_EQ(s.endReason, SupportSessionEndReason::ownershipChanged);
  // The same message again with both fields at their zero value, which they treat differently: the
  // category falls back to other, the end reason becomes none.
  m.set_reason_category(v1::SUPPORT_SESSION_REASON_CATEGORY_UNSPECIFIED);
  m.clear_end_reason();
  const auto other = supportSessionFromMessage(m);
  EXPECT_EQ(other.reasonCategory, SupportSessionReasonCategory::other);
  EXPECT_EQ(other.endReason, std::nullopt);
}

// Each case breaks one thing in a fresh copy of the valid message. An exception of another type is
// not caught here and fails the test as well.
TEST(SupportSessionMappingTest, BrokenMessagesFailWithTheirFixedTexts) {
  struct Case {
    const char* what;
    std::function<void(v1::SupportSession&)> breakIt;
    const char* error;
  };
  // The requested scope case appends its bad value after three valid ones, so it shows that one
  // bad entry is enough to refuse the message.
  const Case cases[] = {
      {"no id", [](auto& m) { m.clear_id(); }, "invalid support session response"},
      {"no device", [](auto& m) { m.clear_device_id(); }, "invalid support session response"},
      {"no expiry", [](auto& m) { m.clear_expires_at(); }, "invalid support session response"},
      {"unspecified requested scope", [](auto& m) { m.add_requested_scopes(v1::SUPPORT_SESSION_SCOPE_UNSPECIFIED); },
       "invalid support scope"},
      {"unspecified approved scope", [](auto& m) { m.add_approved_scopes(v1::SUPPORT_SESSION_SCOPE_UNSPECIFIED); },
       "invalid support scope"},
  };
  for (const auto& c : cases) {
    auto m = message();
    c.breakIt(m);
    try {
      supportSessionFromMessage(m);
      // Reached only when the mapping did not throw; without it a broken message that is accepted
      // would pass unnoticed.
      ADD_FAILURE() << c.what;
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.what;
    }
  }
}

// The protocol numbers are written out as integers. A round trip alone would not notice two
// swapped table rows, since the same table serves both directions.
TEST(SupportSessionMappingTest, EveryResultReasonAndStatusRoundTripsWithTheProtocolNumbers) {
  const std::pair<SupportCommandResultReason, int> reasons[] = {
      {SupportCommandResultReason::none, 1},          {SupportCommandResultReason::unsupportedCommand, 2},
      {SupportCommandResultReason::sessionMissing, 3}, {SupportCommandResultReason::sessionExpired, 4},
      {SupportCommandResultReason::scopeMismatch, 5}, {SupportCommandResultReason::processMismatch, 6},
      {SupportCommandResultReason::localOverride, 7}, {SupportCommandResultReason::stationUnavailable, 8},
      {SupportCommandResultReason::restoreFailed, 9}, {SupportCommandResultReason::restorePartial, 10},
      {SupportCommandResultReason::applicationFailed, 11},
  };
  for (const auto& [reason, number] : reasons) {
    const SupportCommandResult result{"c1", SupportCommandResultStatus::expired, reason, kAt, "s1", "me"};
    const auto m = commandResultToMessage(result);
    EXPECT_EQ(m.reason(), number);
    EXPECT_EQ(m.status(), v1::COMMAND_RESULT_STATUS_EXPIRED);
    // Compares the whole result, so the ids, the status and the time must survive along with the
    // reason.
    EXPECT_EQ(commandResultFromMessage(m), result);
  }
  // One value each is enough to catch a wrong offset in the conversions that shift by one.
  EXPECT_EQ(endReasonToProtocol(SupportSessionEndReason::localOverride), v1::SUPPORT_SESSION_END_REASON_LOCAL_OVERRIDE);
  EXPECT_EQ(scopeToProtocol(SupportSessionScope::liveLogs), v1::SUPPORT_SESSION_SCOPE_LIVE_LOGS);
}

// The starting echo has neither a command id nor an applied time, so neither is required.
TEST(SupportSessionMappingTest, BrokenEchoesFailAndAMissingTimeIsTheEpoch) {
  v1::CommandResult good;
  good.set_support_session_id("s1");
  good.set_client_instance_id("me");
  good.set_status(v1::COMMAND_RESULT_STATUS_APPLIED);
  good.set_reason(v1::COMMAND_RESULT_REASON_NONE);
  // Also proves the unchanged echo is accepted, so that each failure below is due to its one edit.
  EXPECT_EQ(commandResultFromMessage(good).appliedAt, Instant{});
  struct Case {
    std::function<void(v1::CommandResult&)> breakIt;
    const char* error;
  };
  // Clearing a string leaves it empty, which counts as missing; the unspecified status and reason
  // are zero and match no domain value.
  const Case cases[] = {
      {[](auto& m) { m.clear_support_session_id(); }, "invalid support command result response"},
      {[](auto& m) { m.clear_client_instance_id(); }, "invalid support command result response"},
      {[](auto& m) { m.set_status(v1::COMMAND_RESULT_STATUS_UNSPECIFIED); }, "invalid support command result status"},
      {[](auto& m) { m.set_reason(v1::COMMAND_RESULT_REASON_UNSPECIFIED); }, "invalid support command result reason"},
  };
  for (const auto& c : cases) {
    auto m = good;
    c.breakIt(m);
    try {
      commandResultFromMessage(m);
      ADD_FAILURE() << c.error;
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

}  // namespace
}  // namespace yosk::support
