#include "features/playback_health/application/playback_issue_display_controller.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/logging/logging_providers.h"
#include "core/logging/testing/recording_log_sink.h"

namespace yosk::playback_health {
namespace {

using namespace std::chrono_literals;
using Cat = PlaybackIssueCategory;

class FakeInputs : public di::Notifier<PlaybackHealthInputs> {
 public:
  PlaybackHealthInputs build() override { return {}; }
  void set(PlaybackHealthInputs in) { setState(std::move(in)); }
};
const auto fakeInputsProvider = di::NotifierProvider<FakeInputs>("fakeInputsProvider");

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
  load.retryable = true;
  in.impairment = load;
  return in;
}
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
    subscription = container.listen(playbackIssueDisplayControllerProvider, [](const auto&, const auto&) {},
                                    {.fireImmediately = true});
  }
  void set(PlaybackHealthInputs in) {
    container.read(fakeInputsProvider.notifier())->set(std::move(in));
    loop.runUntilIdle();
  }
  std::optional<Cat> shown() {
    loop.runUntilIdle();
    const auto state = container.read(playbackIssueDisplayControllerProvider);
    return state.shownIssue ? std::optional(state.shownIssue->category) : std::nullopt;
  }
  std::shared_ptr<PlaybackIssueDisplayController> controller() {
    return container.read(playbackIssueDisplayControllerProvider.notifier());
  }

  async::ManualEventLoop loop{std::chrono::sys_days(std::chrono::year(2026) / 3 / 4) + 9h};
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("h"));
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  di::ProviderContainer container{{
      playbackHealthInputsProvider.overrideWith([](di::Ref ref) { return ref.watch(fakeInputsProvider); }),
      logging::deviceRuntimeLoggerProvider.overrideWith(
          [this](di::Ref) { return logger->scoped(logging::LogProvenance::device("h", "d")); }),
  }};
  di::ProviderSubscription subscription;
};

TEST_F(PlaybackIssueDisplayControllerTest, AnIssueIsShownWhenItsConfirmationTimeRunsOutOnTheTimer) {
  set(dnsFailure("t1"));
  EXPECT_EQ(shown(), std::nullopt);
  loop.advance(11s);
  EXPECT_EQ(shown(), std::nullopt);
  loop.advance(1s);
  EXPECT_EQ(shown(), Cat::networkBlocked);
  EXPECT_EQ(sink->takeSummaries(), std::vector<std::string>{"I playback.health issue banner shown: network_blocked"});
  // Audible again: hidden at once.
  auto fine = playingSilently();
  fine.isAudible = true;
  set(fine);
  EXPECT_EQ(shown(), std::nullopt);
  EXPECT_EQ(sink->takeSummaries(), std::vector<std::string>{"I playback.health issue banner hidden: network_blocked"});
}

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
  EXPECT_EQ(sink->takeSummaries(),
            (std::vector<std::string>{"I playback.health issue banner shown: offline_playing_from_cache",
                                      "I playback.health issue banner dismissed: offline_playing_from_cache",
                                      "I playback.health issue banner shown: offline_playing_from_cache"}));
}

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
  gap.processing = player::PlaybackProcessingState::idle;
  gap.inScheduleGap = true;
  set(gap);
  loop.runUntilIdle();
  EXPECT_EQ(container.read(playbackIssueDisplayControllerProvider).statusNote, PlaybackStatusNote::outsideScheduledHours);
  set(dnsFailure("t1"));
  EXPECT_EQ(container.read(playbackIssueDisplayControllerProvider).statusNote, std::nullopt);
}

}  // namespace
}  // namespace yosk::playback_health
