/*
 * Checks the support texts, view contents and gate decisions without Qt or a running controller. A
 * fixed instant and one sample session feed the tests, so each expected countdown or expiry
 * follows from simple offsets. Tables cover the pure functions case by case, while the gate test
 * is one long sequence in which every step depends on the state left by the step before. The
 * localizations are the real ones, so changing a text there can require a change here.
 */
#include "features/support/presentation/support_session_presentation.h"

#include <gtest/gtest.h>

namespace yosk::support {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using Phase = SupportSessionPhase;

// A fixed base time; tests add offsets to it and never read the system clock.
const Instant kNow = std::chrono::sys_days{std::chrono::January / 5 / 2026} + hours(9);

// Requested and approved scopes differ on purpose, so a view that reads the wrong set fails. The
// note is left unset, and the expiry lies five minutes after kNow.
SupportSession session(Phase phase) {
  SupportSession s;
  s.id = "s1";
  s.deviceId = "d1";
  s.phase = phase;
  s.requestedScopes = {SupportSessionScope::liveLogs, SupportSessionScope::playbackControl};
  s.approvedScopes = {SupportSessionScope::playbackControl};
  s.expiresAt = kNow + minutes(5);
  s.requesterDisplayName = "Linh";
  s.reasonCategory = SupportSessionReasonCategory::connectivity;
  s.requestedDuration = minutes(30);
  return s;
}

TEST(SupportSessionCopyTest, RemainingAndDurationTexts) {
  // Covers both clamps (-5 s and 100 h), the switch to hours at 3600 s, and truncation: 999999 µs
  // is still "0:00".
  const std::pair<microseconds, const char*> remaining[] = {
      {seconds(0), "0:00"},          {seconds(59), "0:59"},         {seconds(247), "4:07"},
      {seconds(3600), "1:00:00"},    {seconds(3909), "1:05:09"},    {-seconds(5), "0:00"},
      {hours(100), "99:00:00"},      {microseconds(999'999), "0:00"},
  };
  for (const auto& [d, text] : remaining) EXPECT_EQ(SupportSessionCopy::remaining(d), text) << d.count();
  // 60 and 120 minutes divide evenly into hours, 90 minutes does not, and 90 s shows that the
  // leftover seconds are dropped.
  const std::pair<microseconds, const char*> durations[] = {
      {minutes(30), "30m"}, {minutes(60), "1h"}, {minutes(90), "90m"},
      {minutes(120), "2h"}, {seconds(45), "45s"}, {seconds(90), "1m"},
  };
  for (const auto& [d, text] : durations) EXPECT_EQ(SupportSessionCopy::duration(d), text) << d.count();
}

TEST(SupportSessionCopyTest, LabelsInBothLanguages) {
  const i18n::AppLocalizationsEn en;
  const i18n::AppLocalizationsVi vi;
  // Inserted out of order; the expected strings below start with playback control, which proves
  // that the set orders the scopes itself.
  const SupportSessionScopes all{SupportSessionScope::liveLogs, SupportSessionScope::playbackControl,
                                 SupportSessionScope::diagnostics};
  EXPECT_EQ(SupportSessionCopy::scopeLabels(en, all), "Playback control, Diagnostics, Temporary technical logs");
  EXPECT_EQ(SupportSessionCopy::scopeLabels(vi, all), "Điều khiển phát nhạc, Chẩn đoán, Nhật ký kỹ thuật tạm thời");
  EXPECT_EQ(SupportSessionCopy::reasonCategory(vi, SupportSessionReasonCategory::other), "Khác");
  EXPECT_EQ(SupportSessionCopy::reasonCategory(en, SupportSessionReasonCategory::playback), "Playback");
}

TEST(SupportSessionGateTest, ARequestIsDueOnlyWhilePendingAndNotExpiredByServiceTime) {
  struct Case {
    const char* what;
    Phase phase;
    std::optional<Instant> now;
    bool due;
  };
  // "expires now" uses kNow plus five minutes, exactly the session's expiry, to pin the boundary
  // as no longer due.
  const Case cases[] = {
      {"pending", Phase::pending, kNow, true},
      {"expires now", Phase::pending, kNow + minutes(5), false},
      {"no service time", Phase::pending, std::nullopt, false},
      {"approved", Phase::approved, kNow, false},
      {"active", Phase::active, kNow, false},
  };
  for (const auto& c : cases) {
    // The phase is set both on the state and on the session; supportRequestDue() looks at the
    // state's.
    const SupportSessionState state{c.phase, session(c.phase), std::nullopt};
    EXPECT_EQ(supportRequestDue(state, c.now).has_value(), c.due) << c.what;
  }
}

TEST(SupportSessionScreensTest, DialogBannerAndCardContents) {
  const i18n::AppLocalizationsEn en;
  const auto dialog = presentSupportRequestDialog(session(Phase::pending), en);
  EXPECT_EQ(dialog.reason, "Connectivity — ") << "the separator stays with an empty note";
  EXPECT_EQ(dialog.access, "Playback control, Temporary technical logs");
  EXPECT_EQ(dialog.duration, "30m");
  EXPECT_EQ(dialog.scopeLines,
            "Playback control: Play, pause, next track, volume, playback mode, Dozor Ozovove, and saved schedule "
            "actions.\nTemporary technical logs: Stream temporary redacted technical logs while this session is "
            "active.");

  // Everything but the phase equals the pending session above, so the access text changes only
  // because the banner reads the approved scopes.
  const SupportSessionState active{Phase::active, session(Phase::active), std::nullopt};
  // 300 s to the expiry minus 53 s leaves 247 s, which is 4 * 60 + 7 and so "4:07".
  const auto banner = presentSupportBanner(active, kNow + seconds(53), en);
  EXPECT_TRUE(banner.visible);
  EXPECT_EQ(banner.access, "Access: Playback control");
  EXPECT_EQ(banner.remaining, "Time remaining: 4:07");
  EXPECT_EQ(banner.liveRegion, "Active support session with Linh. Access: Playback control.");
  EXPECT_EQ(presentSupportBanner(active, std::nullopt, en).remaining, "Time remaining unavailable");
  // A session being present is not enough for the banner; the phase must be active.
  EXPECT_FALSE(presentSupportBanner({Phase::restoring, session(Phase::restoring), std::nullopt}, kNow, en).visible);

  // Separates phase from ended, because the ended line depends on the end time as well: the two
  // restoring rows differ in nothing else.
  struct CardCase {
    Phase phase;
    bool ended;
    const char* title;
    const char* access;
    bool showEnd;
    bool endedLine;
  };
  const CardCase cards[] = {
      {Phase::active, false, "Current support session", "Access: Playback control", true, false},
      {Phase::pending, false, "Pending support request", "Access: Playback control, Temporary technical logs", false,
       false},
      {Phase::approved, false, "Pending support request", "Access: Playback control, Temporary technical logs", false,
       false},
      {Phase::restoring, false, "Recent support session", "Access: Playback control, Temporary technical logs", false,
       false},
      {Phase::restoring, true, "Recent support session", "Access: Playback control, Temporary technical logs", false,
       true},
      {Phase::ended, true, "Recent support session", "Access: Playback control, Temporary technical logs", false, true},
  };
  for (const auto& c : cards) {
    // A copy for each row, so an end time set for one case cannot leak into the next.
    auto s = session(c.phase);
    if (c.ended) s.endedAt = kNow;
    const auto card = presentSupportSettingsCard(SupportSessionState{c.phase, s, std::nullopt}, en);
    EXPECT_EQ(card.title, c.title);
    EXPECT_EQ(card.access, c.access) << c.title;
    EXPECT_EQ(card.showEnd, c.showEnd) << c.title;
    EXPECT_EQ(!card.endedLine.empty(), c.endedLine) << c.title;
  }
  // Covers both ways of having nothing to show: no state at all, and a default state that carries
  // no session.
  EXPECT_FALSE(presentSupportSettingsCard(std::nullopt, en).visible);
  EXPECT_FALSE(presentSupportSettingsCard(SupportSessionState{}, en).visible);
}

// The order of the steps matters, as the gate remembers the open request and the last answered id
// throughout.
TEST(SupportSessionGateTest, TheGateAnswersOnlyTheRequestItStillShows) {
  SupportRequestGate gate;
  auto first = session(Phase::pending);
  auto second = session(Phase::pending);
  second.id = "s2";
  EXPECT_TRUE(gate.update({Phase::pending, first, std::nullopt}, kNow));
  EXPECT_FALSE(gate.update({Phase::pending, first, std::nullopt}, kNow)) << "a rebuild opens no second dialog";
  // One call swaps s1 for s2; there is no separate report that s1 closed.
  EXPECT_TRUE(gate.update({Phase::pending, second, std::nullopt}, kNow)) << "the first closes, the second opens";
  // The refused answer must leave s2 open, which the next line relies on.
  EXPECT_EQ(gate.answer("s1", true), std::nullopt) << "only the second can be answered";
  const auto allowed = gate.answer("s2", true);
  ASSERT_TRUE(allowed);
  EXPECT_TRUE(allowed->approve);
  EXPECT_EQ(allowed->scopes, second.requestedScopes) << "exactly the requested scopes";
  EXPECT_FALSE(gate.open());
  EXPECT_FALSE(gate.update({Phase::pending, second, std::nullopt}, kNow)) << "not shown again while answered";

  // s1 may open again: it was replaced, not answered, and the gate has s2 as its answered id.
  EXPECT_TRUE(gate.update({Phase::pending, first, std::nullopt}, kNow));
  // Same state, later time: the expiry alone closes the request, and the true result reports it.
  EXPECT_TRUE(gate.update({Phase::pending, first, std::nullopt}, kNow + minutes(5))) << "expired while shown";
  EXPECT_EQ(gate.answer("s1", true), std::nullopt) << "no answer after the request expired";

  // Back at kNow the request opens once more, since an expired request does not count as answered.
  EXPECT_TRUE(gate.update({Phase::pending, first, std::nullopt}, kNow));
  const auto declined = gate.answer("s1", false);
  ASSERT_TRUE(declined);
  EXPECT_FALSE(declined->approve);
  // A decline must carry no scopes, even though the request asked for two.
  EXPECT_TRUE(declined->scopes.empty());
  EXPECT_FALSE(gate.update({Phase::pending, first, std::nullopt}, std::nullopt)) << "no time: nothing shown";
}

}  // namespace
}  // namespace yosk::support
