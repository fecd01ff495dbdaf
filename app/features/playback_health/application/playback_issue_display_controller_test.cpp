/*
 * Runs the real controller in a provider container on a manual event loop, so confirmation times
 * and dismissals pass by moving a clock instead of waiting. A settable notifier replaces the
 * gathered inputs, and a recording sink keeps the log lines by which transitions are checked. Each
 * helper drains the loop, so a rebuild has finished before a test reads the state. The last two
 * tests need no container and call the next-track and schedule-gap functions directly.
 */
#include "features/playback_health/application/playback_issue_display_controller.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/logging/logging_providers.h"
#include "core/logging/testing/recording_log_sink.h"

namespace yosk::playback_health {
namespace {

using namespace std::chrono_literals;
using Cat = PlaybackIssueCategory;

// Lets a test publish a whole snapshot at once. Until the first set the controller sees default
// inputs.
class FakeInputs : public di::Notifier<PlaybackHealthInputs> {
 public:
  PlaybackHealthInputs build() override { return {}; }
  void set(PlaybackHealthInputs in) { setState(std::move(in)); }
};
const auto fakeInputsProvider = di::NotifierProvider<FakeInputs>("fakeInputsProvider");

// Buffering rather than ready: silence while buffering counts as an assessment without evidence,
// while a ready and silent player gives none.
PlaybackHealthInputs playingSilently() {
  PlaybackHealthInputs in;
  in.intent = player::PlaybackIntent::playing;
  in.processing = player::PlaybackProcessingState::buffering;
  in.audioOutputStatus = platform::AudioOutputStatus::available;
  return in;
}
PlaybackHealthInputs dnsFailure(std::string track) {
  auto in = playingSilently();
  player::SourceLoadImpairment load;
  load.trackId = std::move(track);
  load.transportFailure = network::TransportFailureKind::dnsFailure;
  // Retryable, so elapsed time confirms it: one track is enough, after 12 s.
  load.retryable = true;
  in.impairment = load;
  return in;
}
// The audible counterpart: music goes on while the gateway reconnects after a network loss, an
// issue confirmed after 60 s.
PlaybackHealthInputs audibleOffline() {
  auto in = playingSilently();
  in.isAudible = true;
  in.processing = player::PlaybackProcessingState::ready;
  in.gatewayState = gateway::GatewayConnectionState::reconnecting;
  in.disconnectCategory = gateway::GatewayDisconnectCategory::network;
  in.nextTrackCached = true;
  return in;
}

class PlaybackIssueDisplayControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logger->addSink(sink);
    // The callback does nothing; holding the subscription keeps the controller observed for the
    // whole test, and fireImmediately has it built here, before the first set.
    subscription = container.listen(playbackIssueDisplayControllerProvider, [](const auto&, const auto&) {},
                                    {.fireImmediately = true});
  }
  void set(PlaybackHealthInputs in) {
    container.read(fakeInputsProvider.notifier())->set(std::move(in));
    loop.runUntilIdle();
  }
  // Drains the loop before reading, so an invalidation made by the deadline timer has taken
  // effect.
  std::optional<Cat> shown() {
    loop.runUntilIdle();
    const auto state = container.read(playbackIssueDisplayControllerProvider);
    return state.shownIssue ? std::optional(state.shownIssue->category) : std::nullopt;
  }
  std::shared_ptr<PlaybackIssueDisplayController> controller() {
    return container.read(playbackIssueDisplayControllerProvider.notifier());
  }

  // Declared first and so destroyed last: the subscription and the container, with the
  // controller's timer, go while the loop still exists.
  async::ManualEventLoop loop{std::chrono::sys_days(std::chrono::year(2026) / 3 / 4) + 9h};
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("h"));
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  // Only the inputs and the logger are replaced. The health clock stays the real one and reads the
  // loop's wall time, so advancing the loop moves the rules and the timer together.
  di::ProviderContainer container{{
      playbackHealthInputsProvider.overrideWith([](di::Ref ref) { return ref.watch(fakeInputsProvider); }),
      logging::deviceRuntimeLoggerProvider.overrideWith(
          [this](di::Ref) { return logger->scoped(logging::LogProvenance::device("h", "d")); }),
  }};
  di::ProviderSubscription subscription;
};

// Nothing is set between 0 and 12 s, so the banner can come only from the deadline timer: hidden
// at 11 s, shown at 12 s.
TEST_F(PlaybackIssueDisplayControllerTest, AnIssueIsShownWhenItsConfirmationTimeRunsOutOnTheTimer) {
  set(dnsFailure("t1"));
  EXPECT_EQ(shown(), std::nullopt);
  loop.advance(11s);
  EXPECT_EQ(shown(), std::nullopt);
  loop.advance(1s);
  EXPECT_EQ(shown(), Cat::networkBlocked);
  // Taking the lines also removes them, so the check after the hiding sees that one line alone.
  EXPECT_EQ(sink->takeSummaries(), std::vector<std::string>{"I playback.health issue banner shown: network_blocked"});
  // Audible again: hidden at once.
  auto fine = playingSilently();
  fine.isAudible = true;
  set(fine);
  EXPECT_EQ(shown(), std::nullopt);
  EXPECT_EQ(sink->takeSummaries(), std::vector<std::string>{"I playback.health issue banner hidden: network_blocked"});
}

// Shown and dismissed at 60 s, still hidden 29 minutes later, back at 30. The inputs never change,
// so no second 60 s wait is added.
TEST_F(PlaybackIssueDisplayControllerTest, ADismissedIssueComesBackAfterThirtyMinutesIfItPersists) {
  set(audibleOffline());
  loop.advance(60s);
  ASSERT_EQ(shown(), Cat::offlinePlayingFromCache);
  controller()->dismiss(Cat::offlinePlayingFromCache);
  EXPECT_EQ(shown(), std::nullopt);
  loop.advance(29min);
  EXPECT_EQ(shown(), std::nullopt);
  loop.advance(1min);
  EXPECT_EQ(shown(), Cat::offlinePlayingFromCache);
  // The dismissal has a line of its own and no hidden line beside it; the return after expiry is
  // logged as an ordinary showing.
  EXPECT_EQ(sink->takeSummaries(),
            (std::vector<std::string>{"I playback.health issue banner shown: offline_playing_from_cache",
                                      "I playback.health issue banner dismissed: offline_playing_from_cache",
                                      "I playback.health issue banner shown: offline_playing_from_cache"}));
}

// Reset evaluates the unchanged failing inputs again at once, so the banner staying away shows
// that the 12 s gathered before no longer count openly, and the map shows that the dismissal was
// kept.
TEST_F(PlaybackIssueDisplayControllerTest, ResetClearsTheEvidenceButKeepsDismissals) {
  set(dnsFailure("t1"));
  loop.advance(12s);
  ASSERT_EQ(shown(), Cat::networkBlocked);
  controller()->dismiss(Cat::networkBlocked);
  controller()->reset();
  EXPECT_TRUE(controller()->rules().dismissals.contains(Cat::networkBlocked));
  EXPECT_EQ(shown(), std::nullopt);
}

TEST_F(PlaybackIssueDisplayControllerTest, TheStatusNoteShowsOnlyWithoutAPendingIssue) {
  auto gap = playingSilently();
  // Idle in place of buffering: the player is silent because nothing is scheduled.
  gap.processing = player::PlaybackProcessingState::idle;
  gap.inScheduleGap = true;
  set(gap);
  loop.runUntilIdle();
  EXPECT_EQ(container.read(playbackIssueDisplayControllerProvider).statusNote, PlaybackStatusNote::outsideScheduledHours);
  set(dnsFailure("t1"));
  // Read at once, long before the 12 s that the banner needs: the note is gone although no issue
  // is shown yet.
  EXPECT_EQ(container.read(playbackIssueDisplayControllerProvider).statusNote, std::nullopt);
}

// The row with the cached track in second place is the telling one: a later hit does not help,
// because the track that follows next would still have to be loaded.
TEST(PlaybackHealthSources, TheNextTrackCountsAsCachedOnlyWhenTheCacheHoldsTheFirstSuccessor) {
  auto projection = [](std::vector<std::string> next) {
    player::EffectiveQueueProjection p;
    p.generation = 1;
    p.currentTrackId = "now";
    for (auto& id : next) {
      player::PlayerTrack t;
      t.id = id;
      p.successors.push_back(t);
    }
    return std::optional(p);
  };
  const auto inCache = [](const std::string& id) { return id == "cached"; };
  struct Case {
    const char* what;
    std::optional<player::EffectiveQueueProjection> projection;
    bool cached;
  };
  const Case cases[] = {
      {"no projection yet", std::nullopt, false},
      {"nothing follows", projection({}), false},
      {"next is cached", projection({"cached", "other"}), true},
      {"only a later one is cached", projection({"other", "cached"}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(playbackNextTrackCached(c.projection, inCache), c.cached) << c.what;
}

TEST(PlaybackHealthSources, AScheduleGapIsAnEnabledScheduleWithNoSlotNowInItsZone) {
  // Monday 2026-03-02 10:30 UTC = 17:30 in Ho Chi Minh City.
  const auto now = std::chrono::sys_days(std::chrono::year(2026) / 3 / 2) + 10h + 30min;
  // A negative start leaves the entries empty, for the row of an enabled schedule that has none;
  // the end is then ignored.
  auto schedule = [](bool enabled, std::string zone, int start, int end) {
    schedule::DeviceSchedule s;
    s.enabled = enabled;
    s.timezone = std::move(zone);
    if (start >= 0) {
      schedule::ScheduleEntry e;
      e.dowMask = 0x7F;
      e.startMinute = start;
      e.endMinute = end;
      e.channelId = "ch";
      s.entries.push_back(e);
    }
    return std::optional(s);
  };
  struct Case {
    const char* what;
    std::optional<schedule::DeviceSchedule> schedule;
    bool gap;
  };
  // The same instant and the same slot of 08:00 to 12:00 give a gap in Ho Chi Minh City, where it
  // is 17:30 (minute 1050, past 720), and none in UTC, where it is 10:30 (minute 630). Only the
  // schedule's own zone can make that difference.
  const Case cases[] = {
      {"no schedule", std::nullopt, false},
      {"disabled", schedule(false, "Asia/Ho_Chi_Minh", 8 * 60, 12 * 60), false},
      {"no entries", schedule(true, "Asia/Ho_Chi_Minh", -1, 0), false},
      {"local 17:30 outside 08:00-12:00", schedule(true, "Asia/Ho_Chi_Minh", 8 * 60, 12 * 60), true},
      {"local 17:30 inside 17:00-23:00", schedule(true, "Asia/Ho_Chi_Minh", 17 * 60, 23 * 60), false},
      {"UTC 10:30 inside 08:00-12:00", schedule(true, "UTC", 8 * 60, 12 * 60), false},
      {"a zone the database lacks", schedule(true, "Mars/Olympus_Mons", 8 * 60, 12 * 60), false},
  };
  // Expects rather than asserts, so a failing row is named by its text and the remaining rows
  // still run.
  for (const auto& c : cases) EXPECT_EQ(playbackInScheduleGap(c.schedule, now), c.gap) << c.what;
}

}  // namespace
}  // namespace yosk::playback_health
