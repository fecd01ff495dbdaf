// The station playback controller on the virtual clock, over a queue runtime
// of fakes: what it publishes, the stop that waits for the next track, the
// station kept through a block start's awaits, updates and reconnects, and
// the gate around the audio clear.
#include "features/station/application/station_playback_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/logging_providers.h"
#include "features/station/application/testing/station_controller_rig.h"

namespace yosk::station {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::twoBlockDay;

using testing::ShownNowPlaying;

class StationControllerTest : public ::testing::Test, public testing::StationControllerRig {};

TEST_F(StationControllerTest, PlayPublishesTheBlockAndTheMinuteTickFollowsTheBoundary) {
  play();
  EXPECT_EQ(state(), (StationPlaybackState{"st-1", 5, "morning", "Block morning", at(1h), "2025-03-14",
                                           "Asia/Ho_Chi_Minh", std::nullopt, false}));
  EXPECT_TRUE(controller->isActive());
  shown->show("morning@5", "a");
  loop.advance(50min);  // the ticks pass 11:00
  EXPECT_EQ(state().blockId, "noon");
  EXPECT_EQ(player->applied.back().channelId, "noon@5");
}

TEST_F(StationControllerTest, AStateShownWhileABlockStartWaitsForItsSlotKeepsTheStation) {
  play();
  shown->show("morning@5", "a");
  player->holdSlot = true;
  loop.advance(50min);  // the tick at 11:00 starts "noon" and waits for its slot
  ASSERT_TRUE(runtime->applying());
  shown->show("morning@5", "b");  // the player still plays the previous block
  loop.runUntilIdle();
  player->heldSlot->complete(player::PlaybackSlotAcquired{"sess-2", "noon@5"});
  loop.runUntilIdle();
  EXPECT_EQ(state().stationId, "st-1");
  EXPECT_EQ(state().blockId, "noon");
}

TEST_F(StationControllerTest, TheTrackShownBeforeItsBlockIsProjectedIsAttributedToIt) {
  shown->show("morning@5", "a");  // the player applied the block before the play completed
  play();
  EXPECT_EQ(attribution->lookup("a"), (StationPlayAttribution{"a", "st-1", "morning", "src-0"}));
  shown->show("morning@5", "b");
  EXPECT_EQ(attribution->lookup("b"), (StationPlayAttribution{"b", "st-1", "morning", "src-1"}));
}

TEST_F(StationControllerTest, ThePlayerMovingToAnotherChannelReleasesTheStation) {
  play();
  shown->show("morning@5", "a");
  shown->show("ch-jazz", "j1");
  loop.runUntilIdle();
  EXPECT_EQ(state(), StationPlaybackState{});
}

TEST_F(StationControllerTest, AnUnpublishedRefreshStopsAtTheNextTrackChange) {
  store->days["dev-1"] = twoBlockDay();
  play();
  shown->show("morning@5", "a");
  loader->answers = {StationUnavailableException("st-1")};
  controller->reconcileOnReconnect();
  async::testing::settle(loop, controller->drainOperations());
  EXPECT_FALSE(state().stopReason) << "the current track plays on";
  EXPECT_EQ(player->pauses, 0);
  shown->show("morning@5", "b");
  loop.runUntilIdle();
  EXPECT_EQ(state().stopReason, StationStopReason::unpublished);
  EXPECT_EQ(state().stationId, "st-1");
  EXPECT_EQ(player->pauses, 1);
  EXPECT_FALSE(store->load("dev-1")) << "the stored chain is deleted";
  controller->dismissStop();
  EXPECT_EQ(state(), StationPlaybackState{});
}

TEST_F(StationControllerTest, PlayOfAnUnpublishedStationSetsTheReasonUnlessSwitching) {
  loader->answers = {StationUnavailableException("st-1")};
  play();
  EXPECT_EQ(state().stopReason, StationStopReason::unpublished);
  EXPECT_EQ(player->pauses, 0);
  controller->dismissStop();
  play();
  loader->answers = {StationUnavailableException("st-2")};
  auto switching = controller->play("st-2");
  EXPECT_TRUE(async::testing::settleError(loop, switching));
  EXPECT_EQ(state().stationId, "st-1");
  EXPECT_TRUE(controller->isActive());
}

TEST_F(StationControllerTest, UpdatesRefreshAfterTheJitterOnlyWhenTheyBringSomethingNew) {
  play();
  struct Case {
    const char* name;
    std::string station;
    std::int64_t version;
    bool refreshes;
  };
  const std::vector<Case> cases = {
      {"same version, chain of today", "st-1", 5, false},
      {"lower version", "st-1", 4, false},
      {"another station", "st-2", 9, false},
      {"higher version", "st-1", 6, true},
  };
  for (const auto& c : cases) {
    loader->calls.clear();
    controller->onStationUpdated(c.station, c.version);
    loop.advance(4s);
    EXPECT_TRUE(loader->calls.empty()) << c.name;
    loop.advance(1s);
    EXPECT_EQ(!loader->calls.empty(), c.refreshes) << c.name;
  }
}

TEST_F(StationControllerTest, TwoReconnectsWithinThirtySecondsRefreshOnce) {
  play();
  loader->calls.clear();
  controller->reconcileOnReconnect();
  loop.advance(10s);
  controller->reconcileOnReconnect();
  loop.runUntilIdle();
  EXPECT_EQ(loader->calls, std::vector<std::string>{"fresh st-1"});
}

TEST_F(StationControllerTest, TheAudioClearClosesTheGateUntilReopened) {
  play();
  auto first = controller->closeAndDrainForAudioClear();
  auto second = controller->closeAndDrainForAudioClear();
  EXPECT_TRUE(first.isSameAs(second));
  EXPECT_THROW(controller->reopenAdmissionAfterAudioClear(), StateError);
  EXPECT_EQ(async::testing::settle(loop, first), (player::StationAudioMaintenanceSnapshot{true, true}));
  EXPECT_EQ(state(), StationPlaybackState{});
  auto refused = controller->play("st-1");
  EXPECT_TRUE(async::testing::settleError(loop, refused));
  controller->reopenAdmissionAfterAudioClear();
  play();
  EXPECT_EQ(state().stationId, "st-1");
}

TEST_F(StationControllerTest, ASupportPlayOfBlanksIsRejectedWithoutACall) {
  const auto outcome = async::testing::settle(loop, controller->playForSupport("   "));
  EXPECT_EQ(outcome,
            player::SupportPlaybackApplicationOutcome::rejected(player::SupportPlaybackApplicationReason::invalidArgument));
  EXPECT_TRUE(loader->calls.empty());
  EXPECT_EQ(async::testing::settle(loop, controller->playForSupport("st-1")),
            player::SupportPlaybackApplicationOutcome::applied());
}

TEST_F(StationControllerTest, AStoredStationIsRestoredWhenTheControllerIsBuilt) {
  // Built before anything was stored: nothing to restore.
  EXPECT_EQ(state(), StationPlaybackState{});
  container->dispose();
  store->days["dev-1"] = twoBlockDay();
  runtime->reset();
  container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
      player::nowPlayingNotifierProvider.overrideWith([this] { return std::make_shared<ShownNowPlaying>(); }),
      stationQueueRuntimeProvider.overrideWithValue(runtime),
      stationStopPolicyProvider.overrideWithValue(stopPolicy),
      stationPlayAttributionProvider.overrideWithValue(attribution),
      stationPlaybackPrefetchControllerProvider.overrideWithValue(prefetch),
      stationPlaybackCacheProvider.overrideWithValue(cache),
      logging::deviceRuntimeLoggerProvider.overrideWithValue(logger()),
  });
  container->read(stationPlaybackControllerProvider.notifier());
  loop.runUntilIdle();
  EXPECT_EQ(state().blockId, "morning");
  EXPECT_EQ(player->applied.back().intent, player::PlaybackIntent::paused);
}

}  // namespace
}  // namespace yosk::station
