/*
 * Tests two layers of pure logic with no container or event loop: the function that turns one
 * snapshot of inputs into an assessment, and the display rules that decide from a series of
 * assessments when an issue shows. Snapshots are built by nesting small helpers, each taking a
 * snapshot by value and returning it changed, so one table row can combine several conditions. The
 * rules are values too: evaluate, dismiss and clearEvidence return the next rules, and a test has
 * to assign that result back for its history to carry on.
 */
#include "features/playback_health/application/playback_health.h"

#include <gtest/gtest.h>

#include "core/storage/file_system_error.h"
#include "core/utils/errors.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/domain/player_errors.h"

namespace yosk::playback_health {
namespace {

using namespace std::chrono_literals;
using player::AudioFailureCause;
using network::TransportFailureKind;
using Cat = PlaybackIssueCategory;
using Rule = PlaybackIssueConfirmation;
using GState = gateway::GatewayConnectionState;
using GCat = gateway::GatewayDisconnectCategory;

// Baseline of the tables: intent to play, ready, output available. isAudible stays at its default,
// which the silent rows rely on.
PlaybackHealthInputs playing() {
  PlaybackHealthInputs in;
  in.intent = player::PlaybackIntent::playing;
  in.processing = player::PlaybackProcessingState::ready;
  in.audioOutputStatus = platform::AudioOutputStatus::available;
  return in;
}

PlaybackHealthInputs silentPlaying() { return playing(); }
PlaybackHealthInputs audible() {
  auto in = playing();
  in.isAudible = true;
  return in;
}
// State and reason both count: with the same reconnecting state, network and time-out make an
// audible player an offline issue, while an unknown reason gives no assessment.
PlaybackHealthInputs offline(PlaybackHealthInputs in, GCat why = GCat::network) {
  in.gatewayState = GState::reconnecting;
  in.disconnectCategory = why;
  return in;
}
// Without a cause, sourceFailure stays unset and the row is judged by its transport kind. In the
// online rows that yield an issue, a retryable load is confirmed by elapsed time and a final one
// by distinct failing tracks.
PlaybackHealthInputs loadFailed(PlaybackHealthInputs in, std::string track, TransportFailureKind kind,
                                std::optional<AudioFailureCause> cause = std::nullopt, bool retryable = false) {
  player::SourceLoadImpairment load;
  load.trackId = std::move(track);
  load.transportFailure = kind;
  if (cause) {
    player::AudioSourceFailure failure;
    failure.cause = *cause;
    load.sourceFailure = failure;
  }
  load.retryable = retryable;
  load.error = std::make_exception_ptr(StateError("load failed"));
  in.impairment = load;
  return in;
}
// Sets the failed processing state together with the error, so the snapshot is consistent with a
// player that has given up.
PlaybackHealthInputs failedWith(PlaybackHealthInputs in, std::exception_ptr error) {
  in.error = std::move(error);
  in.processing = player::PlaybackProcessingState::failed;
  return in;
}

// Encodes three outcomes: no assessment (`assessed` false), an assessment without an issue, and an
// issue. Rule and track are compared only for the last one.
struct Expected {
  std::optional<Cat> category;  // none with `assessed`: an assessment without issue
  bool assessed = true;
  Rule rule = Rule::elapsedTime;
  std::optional<std::string> track;
};
Expected none() { return Expected{std::nullopt, false, Rule::elapsedTime, std::nullopt}; }
// Differs from none() in its effect on the display rules: an assessment without an issue keeps a
// silent issue that is already shown, while no assessment hides it.
Expected quiet() { return Expected{std::nullopt, true, Rule::elapsedTime, std::nullopt}; }
Expected issue(Cat c, Rule r = Rule::elapsedTime, std::optional<std::string> track = std::nullopt) {
  return Expected{c, true, r, std::move(track)};
}

// Each row is a single snapshot without history, so this covers the classification alone; how long
// an issue must last before it shows is left to the display rules tests.
TEST(AssessPlaybackHealthTest, ClassifiesEachSituation) {
  auto unavailableOutput = [](PlaybackHealthInputs in) {
    in.audioOutputStatus = platform::AudioOutputStatus::unavailable;
    return in;
  };
  auto paused = [](PlaybackHealthInputs in) {
    in.intent = player::PlaybackIntent::paused;
    in.processing = player::PlaybackProcessingState::idle;
    return in;
  };
  auto gap = [](PlaybackHealthInputs in) {
    in.inScheduleGap = true;
    return in;
  };
  auto processing = [](PlaybackHealthInputs in, player::PlaybackProcessingState s) {
    in.processing = s;
    return in;
  };
  // An impairment counts even when playback is paused and the output status still reads available.
  // An unavailable status on its own counts only with the intent to play.
  auto outputImpaired = [](PlaybackHealthInputs in) {
    in.impairment = player::AudioOutputImpairment{};
    return in;
  };
  struct Case {
    const char* name;
    PlaybackHealthInputs inputs;
    Expected expected;
  };
  // Rows that combine conditions pin the precedence: rejected authentication wins over a missing
  // output, a schedule gap silences an offline issue only while nothing is audible, and being
  // offline wins over a failed load but keeps its track id. In the last row the wrapper is a
  // StateError, which alone gives no assessment, so storageUnavailable can come only from the
  // wrapped cache error.
  const std::vector<Case> cases = {
      {"all well", audible(), none()},
      {"auth rejected wins over everything", offline(unavailableOutput(silentPlaying()), GCat::authRejected), none()},
      {"schedule gap in silence", gap(offline(silentPlaying())), none()},
      {"schedule gap while audible still counts", gap(offline(audible())), issue(Cat::offlinePlayingFromCache)},
      {"audible offline", offline(audible()), issue(Cat::offlinePlayingFromCache)},
      {"audible offline by time-out", offline(audible(), GCat::timeout), issue(Cat::offlinePlayingFromCache)},
      {"audible while reconnecting for an unknown reason", offline(audible(), GCat::unknown), none()},
      {"output impaired", outputImpaired(paused(playing())), issue(Cat::audioOutputMissing)},
      {"output unavailable while playing", unavailableOutput(silentPlaying()), issue(Cat::audioOutputMissing)},
      {"output unavailable while paused and unimpaired", unavailableOutput(paused(playing())), none()},
      {"silent and idle without evidence", silentPlaying(), none()},
      {"buffering without evidence", processing(silentPlaying(), player::PlaybackProcessingState::buffering), quiet()},
      {"loading offline without evidence", offline(processing(silentPlaying(), player::PlaybackProcessingState::loading)),
       issue(Cat::offlineSilent)},
      {"load failure offline", offline(loadFailed(silentPlaying(), "t1", TransportFailureKind::connectFailed)),
       issue(Cat::offlineSilent, Rule::elapsedTime, "t1")},
      {"dns failure", loadFailed(silentPlaying(), "t1", TransportFailureKind::dnsFailure, {}, true),
       issue(Cat::networkBlocked, Rule::elapsedTime, "t1")},
      {"certificate invalid", loadFailed(silentPlaying(), "t1", TransportFailureKind::certificateInvalid),
       issue(Cat::networkBlocked, Rule::distinctFailingTracks, "t1")},
      {"tls source failure", loadFailed(silentPlaying(), "t1", TransportFailureKind::other, AudioFailureCause::tls),
       issue(Cat::networkBlocked, Rule::distinctFailingTracks, "t1")},
      {"decoder failure", loadFailed(silentPlaying(), "t1", TransportFailureKind::other, AudioFailureCause::decoder),
       issue(Cat::serviceSideError, Rule::distinctFailingTracks, "t1")},
      {"http status", loadFailed(silentPlaying(), "t1", TransportFailureKind::other, AudioFailureCause::httpStatus),
       issue(Cat::serviceSideError, Rule::distinctFailingTracks, "t1")},
      {"truncated body", loadFailed(silentPlaying(), "t1", TransportFailureKind::other, AudioFailureCause::truncatedBody),
       issue(Cat::networkSlow, Rule::distinctFailingTracks, "t1")},
      {"retryable time-out", loadFailed(silentPlaying(), "t1", TransportFailureKind::timedOut, {}, true),
       issue(Cat::networkSlow, Rule::elapsedTime, "t1")},
      {"load failure of no known kind", loadFailed(silentPlaying(), "t1", TransportFailureKind::other), quiet()},
      {"disk error", failedWith(silentPlaying(), std::make_exception_ptr(storage::FileSystemError("write", "/x", 28))),
       issue(Cat::storageUnavailable)},
      {"cache full", failedWith(silentPlaying(), std::make_exception_ptr(player::cache::CacheStorageExhaustedException())),
       issue(Cat::storageUnavailable)},
      {"service unavailable",
       failedWith(silentPlaying(), std::make_exception_ptr(ConnectError(ConnectCode::unavailable, "x"))),
       issue(Cat::serviceSideError)},
      {"deadline exceeded",
       failedWith(silentPlaying(), std::make_exception_ptr(ConnectError(ConnectCode::deadlineExceeded, "x"))),
       issue(Cat::networkSlow)},
      {"not a transport error", failedWith(silentPlaying(), std::make_exception_ptr(StateError("x"))), none()},
      {"channel without tracks", failedWith(silentPlaying(), std::make_exception_ptr(player::ChannelHasNoTracks("c"))),
       none()},
      {"the source failure's cause decides",
       failedWith(silentPlaying(), std::make_exception_ptr(player::PlaybackSourceFailure(
                                       std::make_exception_ptr(StateError("wrapper")),
                                       std::make_exception_ptr(player::cache::CacheStorageExhaustedException()),
                                       std::nullopt))),
       issue(Cat::storageUnavailable)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = assessPlaybackHealth(c.inputs);
    // An assert leaves the whole test, so rows after a mismatch here do not run; the expects
    // further down let the loop go on.
    ASSERT_EQ(got.has_value(), c.expected.assessed);
    if (!got) continue;
    // Must hold before the category is read: with both sides equal, a present issue also means a
    // present expected category.
    ASSERT_EQ(got->issue.has_value(), c.expected.category.has_value());
    if (got->issue) {
      EXPECT_EQ(got->issue->category, *c.expected.category);
      EXPECT_EQ(got->confirmation, c.expected.rule);
      // Compared for issues without a track as well, so an id reported where the row names none
      // fails.
      EXPECT_EQ(got->failingTrackId, c.expected.track);
    }
  }
}

// Notes explain silence: the same schedule gap gives a note when the player is silent and none
// when it is audible.
TEST(AssessPlaybackHealthTest, StatusNotes) {
  auto gapped = silentPlaying();
  gapped.inScheduleGap = true;
  EXPECT_EQ(classifyPlaybackStatus(gapped), PlaybackStatusNote::outsideScheduledHours);
  EXPECT_EQ(classifyPlaybackStatus(failedWith(silentPlaying(), std::make_exception_ptr(player::ChannelHasNoTracks("c")))),
            PlaybackStatusNote::channelHasNoTracks);
  EXPECT_EQ(classifyPlaybackStatus(audible()), std::nullopt);
  auto audibleInGap = audible();
  audibleInGap.inScheduleGap = true;
  EXPECT_EQ(classifyPlaybackStatus(audibleInGap), std::nullopt);
}

// The rules fed with one assessment after another at given seconds.
class DisplayRulesTest : public ::testing::Test {
 protected:
  // Fixed origin for the seconds used below: at(1813) is 30 min 13 s after 09:00, that is
  // 09:30:13.
  const HealthTime t0 = std::chrono::sys_days(std::chrono::year(2026) / 3 / 4) + 9h;
  HealthTime at(int seconds) const { return t0 + std::chrono::seconds(seconds); }
  // Stores the evaluated rules, so calls build on each other and have to come in time order. A
  // call whose result is ignored still matters, since it starts or continues a clock.
  std::optional<Cat> shownAfter(const std::optional<PlaybackIssueAssessment>& a, int seconds) {
    rules = rules.evaluate(a, at(seconds));
    return rules.shownIssue ? std::optional(rules.shownIssue->category) : std::nullopt;
  }
  static PlaybackIssueAssessment of(Cat c, Rule r = Rule::elapsedTime, std::optional<std::string> track = std::nullopt) {
    return PlaybackIssueAssessment{PlaybackHealthIssue{c, false}, r, std::move(track)};
  }
  PlaybackIssueDisplayRules rules;
};

// Pins the confirmation time as an inclusive bound. For 12 s: evaluated at 0 the issue is hidden
// and the next deadline is at(12); at 11 it is still hidden, at 12 it shows.
TEST_F(DisplayRulesTest, EachCategoryWaitsForItsConfirmationTime) {
  struct Case {
    Cat category;
    int seconds;
  };
  for (const auto& c : {Case{Cat::offlinePlayingFromCache, 60}, Case{Cat::offlineSilent, 12},
                        Case{Cat::networkBlocked, 12}, Case{Cat::networkSlow, 12}, Case{Cat::storageUnavailable, 60},
                        Case{Cat::audioOutputMissing, 12}, Case{Cat::serviceSideError, 60}}) {
    SCOPED_TRACE(std::string(playbackIssueWireText(c.category)));
    // The fixture lives through the whole loop, so without a fresh start the clock of the previous
    // category would count for this one.
    rules = {};
    if (c.category == Cat::offlineSilent) {
      // Offline silence counts from when the player went offline.
      shownAfter(of(Cat::offlinePlayingFromCache), 0);
    }
    EXPECT_EQ(shownAfter(of(c.category), 0), std::nullopt);
    EXPECT_EQ(rules.nextDeadline(at(0)), at(c.seconds));
    EXPECT_EQ(shownAfter(of(c.category), c.seconds - 1), std::nullopt);
    EXPECT_EQ(shownAfter(of(c.category), c.seconds), c.category);
  }
}

// A change of category does not restart the clock. networkSlow starts it at 0, storageUnavailable
// at 5 leaves it running, and networkBlocked, first seen at 20, is already past its 12 s; a clock
// per category would hold it back until 32.
TEST_F(DisplayRulesTest, SilentCategoriesShareOneClock) {
  shownAfter(of(Cat::networkSlow), 0);
  shownAfter(of(Cat::storageUnavailable), 5);
  // 12 s have passed since the silence began: shown at once.
  EXPECT_EQ(shownAfter(of(Cat::networkBlocked), 20), Cat::networkBlocked);
}

// Repeats of one track count once: t1 at 0 and again at 1 confirms nothing, and t2 at 2 does so
// without any waiting time.
TEST_F(DisplayRulesTest, TwoDifferentFailingTracksConfirmAtOnce) {
  const auto failing = [this](const char* track) { return of(Cat::serviceSideError, Rule::distinctFailingTracks, track); };
  EXPECT_EQ(shownAfter(failing("t1"), 0), std::nullopt);
  EXPECT_EQ(shownAfter(failing("t1"), 1), std::nullopt);
  // Under this rule time alone confirms nothing, so there is no deadline to wake up for.
  EXPECT_EQ(rules.nextDeadline(at(1)), std::nullopt);
  EXPECT_EQ(shownAfter(failing("t2"), 2), Cat::serviceSideError);
}

TEST_F(DisplayRulesTest, LeavingTheProblemHidesItAndASilentIssueOutlivesSilenceWithoutEvidence) {
  shownAfter(of(Cat::offlinePlayingFromCache), 0);
  EXPECT_EQ(shownAfter(of(Cat::offlinePlayingFromCache), 60), Cat::offlinePlayingFromCache);
  // No assessment hides the issue in the same evaluation, without a grace time.
  EXPECT_EQ(shownAfter(std::nullopt, 61), std::nullopt);

  // The clock starts afresh at 100, after the problem was left at 61, so the 12 s end at 112.
  shownAfter(of(Cat::networkSlow), 100);
  EXPECT_EQ(shownAfter(of(Cat::networkSlow), 112), Cat::networkSlow);
  // An empty assessment means silence without evidence: it raises no issue of its own but keeps
  // the shown one. Only the missing assessment at 114 hides it.
  EXPECT_EQ(shownAfter(PlaybackIssueAssessment{}, 113), Cat::networkSlow);
  EXPECT_EQ(shownAfter(std::nullopt, 114), std::nullopt);
}

// The dismissal at 13 lasts 1800 s, to 1813: hidden at 1812, shown at 1813. It returns without a
// new 12 s wait because the silence has lasted since 0.
TEST_F(DisplayRulesTest, ADismissedCategoryStaysHiddenForThirtyMinutesWhileOthersCanShow) {
  shownAfter(of(Cat::networkSlow), 0);
  EXPECT_EQ(shownAfter(of(Cat::networkSlow), 12), Cat::networkSlow);
  rules = rules.dismiss(Cat::networkSlow, at(13));
  EXPECT_EQ(rules.shownIssue, std::nullopt);
  EXPECT_EQ(shownAfter(of(Cat::networkSlow), 20), std::nullopt);
  // The confirmation time is already over, so the end of the dismissal is what the next wake-up
  // has to wait for.
  EXPECT_EQ(rules.nextDeadline(at(20)), at(13 + 1800));
  EXPECT_EQ(shownAfter(of(Cat::networkBlocked), 21), Cat::networkBlocked);
  EXPECT_EQ(shownAfter(of(Cat::networkSlow), 13 + 1799), std::nullopt);
  EXPECT_EQ(shownAfter(of(Cat::networkSlow), 13 + 1800), Cat::networkSlow);
  // Evaluating at the moment of expiry also removes the entry.
  EXPECT_TRUE(rules.dismissals.empty());
}

TEST_F(DisplayRulesTest, ClearingEvidenceKeepsOnlyTheDismissals) {
  shownAfter(of(Cat::networkSlow), 0);
  shownAfter(of(Cat::networkSlow), 12);
  // Dismisses a category other than the shown networkSlow, so the comparison below proves that
  // clearing drops the shown issue and its clock, not just a dismissed one.
  rules = rules.dismiss(Cat::audioOutputMissing, at(12));
  const auto cleared = rules.clearEvidence(at(13));
  PlaybackIssueDisplayRules expected;
  // The map holds the moment of dismissal, not the end of the 30 minutes.
  expected.dismissals[Cat::audioOutputMissing] = at(12);
  EXPECT_EQ(cleared, expected);
}

}  // namespace
}  // namespace yosk::playback_health
