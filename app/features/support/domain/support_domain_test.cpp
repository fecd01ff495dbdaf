/*
 * Exercises the support value types against fixed instants, with no real waiting. Most clock cases
 * hand the clock a lambda over a local variable, so assigning that variable moves time, while one
 * case runs on a manual event loop to cover the default source. The lease and copy cases start
 * from one shared active session and vary a single property. Limits are probed at the boundary and
 * one microsecond past it, so a changed comparison operator shows up.
 */
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "features/support/domain/support_server_clock.h"
#include "features/support/domain/support_session.h"

namespace yosk::support {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

// 09:00 UTC on a fixed day; the cases express their times as distances from it.
const Instant kLocal = std::chrono::sys_days{std::chrono::January / 5 / 2026} + std::chrono::hours(9);

TEST(SupportServerClockTest, ObservationAcceptsOffsetsUpTo600SecondsEitherWay) {
  struct Case {
    microseconds offset;
    bool accepted;
  };
  const Case cases[] = {
      {microseconds(0), true},
      {seconds(600), true},
      {-seconds(600), true},
      {seconds(600) + microseconds(1), false},
      {-seconds(600) - microseconds(1), false},
  };
  for (const auto& c : cases) {
    Instant now = kLocal;
    SupportServerClock clock([&] { return now; });
    // Seeds a valid estimate of +5 s first. Without it, the null check for refused offsets would
    // also pass if observe() merely left the state alone.
    ASSERT_TRUE(clock.observe(kLocal, kLocal + seconds(5)));
    EXPECT_EQ(clock.observe(kLocal, kLocal + c.offset), c.accepted) << c.offset.count();
    if (c.accepted) {
      EXPECT_EQ(clock.serverNow(), kLocal + c.offset);
    } else {
      EXPECT_EQ(clock.serverNow(), std::nullopt) << "a rejected observation clears the earlier estimate";
    }
  }
}

TEST(SupportServerClockTest, EstimateLastsExactly2100SecondsAndNotBeforeTheObservation) {
  struct Case {
    microseconds sinceObservation;
    bool valid;
  };
  const Case cases[] = {
      {microseconds(0), true},
      {seconds(2100), true},
      {seconds(2100) + microseconds(1), false},
      {-microseconds(1), false},
  };
  for (const auto& c : cases) {
    Instant now = kLocal;
    SupportServerClock clock([&] { return now; });
    ASSERT_TRUE(clock.observe(kLocal, kLocal + seconds(30)));
    // The lambda holds a reference to now, so this assignment alone ages the observation. At 2100
    // s the expected answer is kLocal + 2130 s.
    now = kLocal + c.sinceObservation;
    const auto server = clock.serverNow();
    EXPECT_EQ(server.has_value(), c.valid) << c.sinceObservation.count();
    if (server) {
      EXPECT_EQ(*server, now + seconds(30));
    }
  }
}

TEST(SupportServerClockTest, InvalidateClearsAndTheDefaultSourceIsTheLoopWallClock) {
  async::ManualEventLoop loop;
  SupportServerClock clock;
  // The default source floors the wall clock to microseconds, so the test floors as well;
  // otherwise the two could differ by a fraction and the exact comparison below would fail.
  const auto local = std::chrono::floor<microseconds>(loop.wallNow());
  ASSERT_TRUE(clock.observe(local, local + seconds(10)));
  loop.advance(seconds(3));
  EXPECT_EQ(clock.serverNow(), local + seconds(13));
  clock.invalidate();
  EXPECT_EQ(clock.serverNow(), std::nullopt);
}

// Expires 60 s after kLocal. Only approvedScopes is filled, because that is the set a lease
// consults.
SupportSession activeSession(SupportSessionScopes scopes) {
  SupportSession s;
  s.id = "session-1";
  s.deviceId = "device-1";
  s.phase = SupportSessionPhase::active;
  s.approvedScopes = std::move(scopes);
  s.expiresAt = kLocal + seconds(60);
  return s;
}

TEST(SupportSessionLeaseTest, PermitsOnlyThisProcessActiveBeforeExpiryWithinScope) {
  struct Case {
    const char* what;
    SupportSessionPhase phase;
    std::string client;
    microseconds at;
    SupportSessionScope scope;
    bool permitted;
  };
  // Each refused row breaks exactly one condition, so a failure points at the check concerned. The
  // 59 s and 60 s rows show that the expiry instant itself is already too late.
  const Case cases[] = {
      {"granted", SupportSessionPhase::active, "me", seconds(59), SupportSessionScope::playbackControl, true},
      {"at expiry", SupportSessionPhase::active, "me", seconds(60), SupportSessionScope::playbackControl, false},
      {"other process", SupportSessionPhase::active, "other", seconds(0), SupportSessionScope::playbackControl, false},
      {"scope not approved", SupportSessionPhase::active, "me", seconds(0), SupportSessionScope::liveLogs, false},
      {"restoring", SupportSessionPhase::restoring, "me", seconds(0), SupportSessionScope::playbackControl, false},
  };
  for (const auto& c : cases) {
    auto session = activeSession({SupportSessionScope::playbackControl, SupportSessionScope::diagnostics});
    session.phase = c.phase;
    const SupportSessionLease lease{session, "me"};
    EXPECT_EQ(lease.permits(c.scope, c.client, kLocal + c.at), c.permitted) << c.what;
  }
}

TEST(SupportSessionValuesTest, CopyWithKeepsEndFieldsUnlessGivenAndDuplicateOnlyChangesStatus) {
  auto session = activeSession({});
  // End fields are set on a session still in phase active, so the first copy has something to keep
  // and the second something to replace.
  session.endedAt = kLocal;
  session.endReason = SupportSessionEndReason::expired;
  const auto kept = session.copyWith(SupportSessionPhase::ended);
  EXPECT_EQ(kept.endedAt, kLocal);
  EXPECT_EQ(kept.endReason, SupportSessionEndReason::expired);
  const auto replaced = session.copyWith(SupportSessionPhase::ended, kLocal + seconds(1), SupportSessionEndReason::normal);
  EXPECT_EQ(replaced.endedAt, kLocal + seconds(1));
  EXPECT_EQ(replaced.endReason, SupportSessionEndReason::normal);
  EXPECT_EQ(replaced.id, session.id);

  const SupportCommandResult rejected{"c1", SupportCommandResultStatus::rejected,
                                      SupportCommandResultReason::scopeMismatch, kLocal, "s1", "me"};
  auto duplicate = rejected.asDuplicate();
  EXPECT_EQ(duplicate.status, SupportCommandResultStatus::duplicate);
  // Putting the status back and comparing whole values proves that no other field changed,
  // including any field added later, since equality is defaulted.
  duplicate.status = rejected.status;
  EXPECT_EQ(duplicate, rejected);
}

}  // namespace
}  // namespace yosk::support
