// The station queue runtime on the virtual clock: the clock's block and
// track at a start, block boundaries, reloads with backoff, chains renewed
// in place or applied at the next track change, deferred stops, the repair
// after a skip and the restore after a restart.
#include "features/station/application/station_queue_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/testing/recording_log_sink.h"
#include "features/station/application/testing/fake_station_player.h"
#include "features/station/application/testing/fake_station_track_source.h"
#include "features/station/data/testing/memory_station_day_store.h"
#include "features/station/domain/testing/station_days.h"

namespace yosk::station {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::at;
using testing::block;
using testing::poolTrack;
using testing::twoBlockDay;
using Applied = testing::FakeStationPlayer::Applied;

// Real stop policy and prefetch controller work here against a fake player, loader, track source
// and store, all on one virtual loop. Tests change the fakes' public fields between calls, then
// read the returned outcome together with what the player recorded.
class StationRuntimeTest : public ::testing::Test {
 protected:
  StationRuntimeTest() {
    loader->day = twoBlockDay();
    StationQueueRuntime::Ports ports;
    ports.player = player;
    ports.loader = loader;
    ports.prefetch = prefetch;
    ports.stopPolicy = stopPolicy;
    // The callback reads `pairedDevice` when it is called, so a test can still clear the pairing
    // after the runtime is built.
    ports.deviceId = [this] { return async::Future<std::optional<std::string>>::value(pairedDevice); };
    ports.store = [this] { return async::Future<std::shared_ptr<StationDayStore>>::value(store); };
    ports.refreshStations = [this] { ++stationListRefreshes; };
    runtime = std::make_shared<StationQueueRuntime>(std::move(ports), logger());
  }
  logging::ScopedAppLogger logger() { return appLogger->scoped(logging::LogProvenance::device("host-1", "dev-1")); }

  // Moves the wall clock to 10:00 plus `sinceTen` (the monotonic clock too).
  void wallAt(std::chrono::microseconds sinceTen) {
    // Time moves forward only: a target at or before the present is ignored, so the calls within
    // one test must go in ascending order.
    const auto target = std::chrono::time_point_cast<async::WallClock::duration>(at(sinceTen));
    if (target > loop.wallNow()) loop.advance(target - loop.wallNow());
  }
  // The loop has to be driven for a suspended operation to finish, so every outcome is taken
  // through `settle` and not read straight from the future.
  StationRuntimeOutcome run(async::Future<StationRuntimeOutcome> f) { return async::testing::settle(loop, std::move(f)); }
  StationRuntimeOutcome play(const std::string& id = "st-1", bool hasStation = false, bool switching = false) {
    return run(runtime->play(id, hasStation, switching));
  }
  // The refresh callback merely counts, so `topUps` tells how often the runtime offered a reload
  // without any chain being loaded by it.
  StationRuntimeOutcome tick(std::optional<std::string> shown, bool isActive = true) {
    return run(runtime->onTick(std::move(shown), true, isActive, [this] {
      ++topUps;
      return async::Future<void>::value();
    }));
  }
  // Any outcome that is not a projection gives "-", so comparing with a block id also fails
  // cleanly when no block was started.
  static std::string blockOf(const StationRuntimeOutcome& outcome) {
    if (const auto* p = std::get_if<StationRuntimeProjected>(&outcome)) return p->projection.blockId;
    return "-";
  }

  // Declared first, the loop is destroyed after the other members. It starts at 10:00, the moment
  // the first block of the two-block day begins.
  async::ManualEventLoop loop{std::chrono::time_point_cast<async::WallClock::duration>(at())};
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  // `logger()` reads this member and is called in the initializer of `prefetch`, so it must stay
  // declared above it.
  std::shared_ptr<logging::AppLogger> appLogger = std::make_shared<logging::AppLogger>(
      logging::LogProvenance::host("host-1"), std::vector<std::shared_ptr<logging::LogSink>>{sink});
  std::shared_ptr<testing::FakeStationPlayer> player = std::make_shared<testing::FakeStationPlayer>();
  std::shared_ptr<testing::FakeStationLoader> loader = std::make_shared<testing::FakeStationLoader>();
  std::shared_ptr<testing::FakeStationTrackSource> tracks = std::make_shared<testing::FakeStationTrackSource>();
  std::shared_ptr<StationPlaybackPrefetchController> prefetch = std::make_shared<StationPlaybackPrefetchController>(
      [this] {
        return async::Future<std::shared_ptr<StationDayPrefetcher>>::value(
            std::make_shared<StationDayPrefetcher>(tracks, logger()));
      },
      logger());
  std::shared_ptr<StationPlayAttributionLog> attribution = std::make_shared<StationPlayAttributionLog>();
  // The policy's pause callback goes to the fake player, so a stop carried out by the policy would
  // show up in `player->pauses`. `attribution` is copied here and must be declared earlier.
  std::shared_ptr<StationStopPolicy> stopPolicy = std::make_shared<StationStopPolicy>(
      [this] { player->pause(); }, attribution, [this] { return prefetch; }, [] { return nullptr; });
  std::shared_ptr<testing::MemoryStationDayStore> store = std::make_shared<testing::MemoryStationDayStore>();
  std::optional<std::string> pairedDevice = "dev-1";
  std::shared_ptr<StationQueueRuntime> runtime;
  int topUps = 0;
  int stationListRefreshes = 0;
};

TEST_F(StationRuntimeTest, PlayStartsTheClocksBlockAtTheClocksTrackWithTheServiceOffset) {
  auto day = twoBlockDay();
  // The offset is added to the device's time: 110 s + 90 s = 200 s. Track a fills 0-180 s and b
  // 180-420 s, so b is due; the device's clock alone would have picked a.
  day.serverClockOffset = 90s;  // the service is 90 s ahead
  loader->day = day;
  wallAt(110s);  // station time 200 s into "morning": track b
  const auto outcome = play();
  ASSERT_TRUE(std::holds_alternative<StationRuntimeProjected>(outcome));
  const auto& projection = std::get<StationRuntimeProjected>(outcome).projection;
  // `validUntil` is the end of the block, not of the chain, and the version is that of the loaded
  // day.
  EXPECT_EQ(projection, (StationPlaybackProjection{"st-1", 5, "morning", "Block morning", at(1h), "2025-03-14",
                                                   "Asia/Ho_Chi_Minh"}));
  // The key joins block id and chain version, so the same block from a newer chain gets another
  // key. The third value is false for an ordinary start and true for the repair after a skip.
  EXPECT_THAT(player->applied, ElementsAre(Applied{"morning@5", "b", false, player::PlaybackIntent::playing}));
  EXPECT_THAT(player->slotsAsked, ElementsAre("morning@5"));
  EXPECT_EQ(runtime->currentKey(), "morning@5");
  EXPECT_EQ(runtime->currentTrackIndex(), 1);
}

TEST_F(StationRuntimeTest, TicksStartTheNextBlockAtItsBoundaryAndOfferTopUpsInside) {
  wallAt(30min);
  ASSERT_EQ(blockOf(play()), "morning");
  wallAt(59min);
  EXPECT_EQ(tick("morning"), StationRuntimeOutcome(StationRuntimeUnchanged{}));
  // At 10:59 the chain has 61 minutes left, as its last block ends at 12:00.
  EXPECT_EQ(topUps, 1) << "the chain ends within 12 hours";
  wallAt(60min);
  // A block's end is exclusive: exactly 60 minutes in, the time already belongs to "noon".
  EXPECT_EQ(blockOf(tick("morning")), "noon");
  EXPECT_EQ(player->applied.back(), (Applied{"noon@5", "c", false, player::PlaybackIntent::playing}));
  EXPECT_EQ(player->applied.size(), 2u);
  // Top-ups are offered at most once an hour.
  wallAt(61min);
  tick("noon");
  EXPECT_EQ(topUps, 1);
}

TEST_F(StationRuntimeTest, PlayOfAChainThatCoversNothingLoadsItOnceMoreThroughTheExhaustedStep) {
  auto past = twoBlockDay();
  // Three hours back from 10:00 is 07:00 station time, before the first block begins, so no block
  // covers it.
  past.serverClockOffset = -3h;
  loader->day = past;
  EXPECT_EQ(play(), StationRuntimeOutcome(StationRuntimeUnchanged{}));
  // The first load is the one made by `play`, the second comes from the exhausted step. The same
  // chain comes back, so the operation ends without a start and without raising.
  EXPECT_THAT(loader->calls, ElementsAre("fallback st-1", "fallback st-1"));
  EXPECT_TRUE(player->applied.empty());
}

TEST_F(StationRuntimeTest, AnExhaustedChainReloadsWithDoublingBackoffWhileTheBlockPlaysOn) {
  wallAt(30min);
  play();
  // The load made by `play` is dropped, so the counts below are those of the reloads alone.
  loader->calls.clear();
  // From 12:00 no block covers the station's time; the reloads bring the same chain.
  const std::vector<std::pair<std::chrono::minutes, std::size_t>> steps = {
      {120min, 1}, {121min, 2}, {122min, 2}, {123min, 3},
      {126min, 3}, {127min, 4},
  };
  // The waits are 1, 2 and 4 minutes: a load at 120 allows the next at 121, then 123, then 127.
  // The ticks at 122 and 126 fall inside a wait and load nothing.
  for (const auto& [when, loads] : steps) {
    wallAt(when);
    EXPECT_EQ(tick("noon"), StationRuntimeOutcome(StationRuntimeUnchanged{}));
    EXPECT_EQ(loader->calls.size(), loads) << when.count();
  }
  EXPECT_EQ(player->applied.size(), 1u);
  // No tick ran between 11:00 and 12:00, so "noon" was not started, and the held block stays
  // "morning" although its end has passed.
  EXPECT_EQ(runtime->currentBlock()->blockId, "morning");
}

TEST_F(StationRuntimeTest, ARefreshWithTheSameTracksRenewsTheChainInPlace) {
  wallAt(10min);
  play();
  auto renewed = twoBlockDay("st-1", 6, "2025-03-15");
  loader->day = renewed;
  EXPECT_EQ(run(runtime->refreshAndApply("st-1")),
            StationRuntimeOutcome(StationRuntimeChainRenewed{6, "2025-03-15"}));
  EXPECT_EQ(player->applied.size(), 1u) << "the player is not touched";
  EXPECT_EQ(stationListRefreshes, 1);
  // The held day is replaced even though the player keeps its queue, so later block boundaries are
  // taken from version 6.
  EXPECT_EQ(runtime->currentDay()->stationVersion, 6);
  // The shuffle flag alone makes the block differ.
  auto shuffled = twoBlockDay("st-1", 7);
  // Track order and ids are unchanged here, yet the new block cannot be renewed in place: it is
  // parked until a track change.
  shuffled.blocks[0].isShuffle = true;
  loader->day = shuffled;
  EXPECT_EQ(run(runtime->refreshAndApply("st-1")), StationRuntimeOutcome(StationRuntimePendingChanged{}));
}

TEST_F(StationRuntimeTest, ChangedTracksWaitForTheNextTrackChangeAndTakeOverAfterThePlayingTrack) {
  wallAt(10min);
  play();
  // At 600 s the clock had placed b, so the playing track is set by hand; the takeover looks it up
  // in the new list.
  player->track = "a";
  auto changed = testing::day({poolTrack("a", 180'000), poolTrack("b", 240'000), poolTrack("c", 200'000)},
                              {block("morning", at(), at(1h), {2, 0, 1}), block("noon", at(1h), at(2h), {2})},
                              "st-1", 6);
  loader->day = changed;
  // A refresh parks the changed block and leaves the queue alone; `drainPendingApply` is the step
  // that hands it to the player.
  EXPECT_EQ(run(runtime->refreshAndApply("st-1")), StationRuntimeOutcome(StationRuntimePendingChanged{}));
  EXPECT_EQ(player->applied.size(), 1u);
  EXPECT_EQ(blockOf(run(runtime->drainPendingApply())), "morning");
  // "a" is at position 1 of the new list: the block goes on from "b".
  EXPECT_EQ(player->applied.back(), (Applied{"morning@6", "b", false, player::PlaybackIntent::playing}));
  // The first drain consumed the parked block, so draining again is harmless and starts nothing.
  EXPECT_EQ(run(runtime->drainPendingApply()), StationRuntimeOutcome(StationRuntimeUnchanged{}));
}

TEST_F(StationRuntimeTest, ARefreshedChainWithAnotherCurrentBlockStartsAtOnce) {
  wallAt(10min);
  play();
  auto moved = twoBlockDay("st-1", 6);
  moved.blocks[0].blockId = "early";
  loader->day = moved;
  // Time and tracks are the same and the id alone differs. That counts as another block, so it
  // starts within the refresh and no drain is needed.
  EXPECT_EQ(blockOf(run(runtime->refreshAndApply("st-1"))), "early");
}

TEST_F(StationRuntimeTest, AnUnpublishedRefreshDefersTheStopAndAFailedOneKeepsTheChain) {
  wallAt(10min);
  play();
  loader->answers = {StationUnavailableException("st-1")};
  EXPECT_EQ(run(runtime->refreshAndApply("st-1")), StationRuntimeOutcome(StationRuntimeUnchanged{}));
  // The stop travels through the policy and not through the outcome, which stays unchanged. Taking
  // it also clears it, which the last check of this test relies on.
  EXPECT_EQ(stopPolicy->takePending(), StationStopReason::unpublished);
  EXPECT_EQ(player->pauses, 0) << "the current track plays on";

  // Any error other than the unavailable one stands for a passing failure here: it is logged as a
  // warning and asks for no stop.
  loader->answers = {std::make_exception_ptr(std::runtime_error("offline"))};
  sink->takeSummaries();
  EXPECT_EQ(run(runtime->refreshAndApply("st-1")), StationRuntimeOutcome(StationRuntimeUnchanged{}));
  EXPECT_THAT(sink->takeSummaries(), ElementsAre("W station.playback refresh failed for st-1; keeping the held chain"));
  EXPECT_FALSE(stopPolicy->takePending());
}

TEST_F(StationRuntimeTest, PlayOfAnUnpublishedStationStopsUnlessSwitchingWhichRaises) {
  loader->answers = {StationUnavailableException("st-1")};
  // A default `StationRuntimeStopDue` carries the reason `unpublished`, so this comparison checks
  // the reason too.
  EXPECT_EQ(play(), StationRuntimeOutcome(StationRuntimeStopDue{}));
  loader->answers = {StationUnavailableException("st-2")};
  // When switching, the error reaches the caller instead of becoming a stop.
  EXPECT_THROW(play("st-2", true, true), StationUnavailableException);
}

TEST_F(StationRuntimeTest, AfterASkipTheNaturalEndOfTheTrackPutsTheQueueBackOnTheClock) {
  wallAt(10min);  // clock: a (0-180 s) then b (180-420 s), looping every 420 s
  play();
  const auto transition = [&](player::PlayerTransitionCause cause, std::string from, std::string to) {
    return run(runtime->onPlayerTransition({cause, 0, std::move(from), std::move(to)}, true));
  };
  // A skip only marks the queue for repair. Applying at once would take away the track the
  // listener has just chosen.
  transition(player::PlayerTransitionCause::explicitSkip, "a", "b");
  transition(player::PlayerTransitionCause::explicitSkip, "b", "a");
  EXPECT_EQ(player->applied.size(), 1u) << "the listener's choice stands";
  // 10:10:00 is 600 s in: 600 mod 420 = 180, so the clock plays b; "a" ended.
  const auto outcome = transition(player::PlayerTransitionCause::naturalCompletion, "a", "a");
  EXPECT_EQ(blockOf(outcome), "morning");
  EXPECT_EQ(player->applied.back(), (Applied{"morning@5", "b", true, player::PlaybackIntent::playing}));
  // Repaired: the next natural end changes nothing.
  transition(player::PlayerTransitionCause::naturalCompletion, "b", "a");
  // The repair mark is cleared once used, otherwise each natural end would reseat the queue again.
  EXPECT_EQ(player->applied.size(), 2u);
}

TEST_F(StationRuntimeTest, TheRepairSkipsTheClocksTrackWhenItIsTheOneThatJustEnded) {
  wallAt(10min);
  play();
  // Choosing a track from the queue arms the repair just as a skip does.
  run(runtime->onPlayerTransition({player::PlayerTransitionCause::queueSelection, 0, "b", "a"}, true));
  run(runtime->onPlayerTransition({player::PlayerTransitionCause::naturalCompletion, 0, "b", "b"}, true));
  // The clock places b at 600 s, but b has just ended and would play twice in a row. The repair
  // takes the following position, which wraps round to a.
  EXPECT_EQ(player->applied.back().firstTrackId, "a");
}

TEST_F(StationRuntimeTest, ADeniedSlotPausesAndKeepsThePreviousBlock) {
  wallAt(30min);
  play();
  player->admission = player::PlaybackSlotAuthoritativeDenied{std::make_exception_ptr(std::runtime_error("limit"))};
  wallAt(60min);
  EXPECT_EQ(tick("morning"), StationRuntimeOutcome(StationRuntimeUnchanged{}));
  EXPECT_EQ(player->pauses, 1);
  // Key and block both fall back to the previous ones. If "noon" stayed current after the denial,
  // the next tick would see no boundary and the block would not be tried again.
  EXPECT_EQ(runtime->currentKey(), "morning@5");
  EXPECT_EQ(runtime->currentBlock()->blockId, "morning");
  // The next tick meets the boundary again.
  player->admission = player::PlaybackSlotAcquired{"sess-2", "noon@5"};
  wallAt(61min);
  EXPECT_EQ(blockOf(tick("morning")), "noon");
}

TEST_F(StationRuntimeTest, AnEmptyBlockHoldsTheQueueAndWarnsOnce) {
  auto day = twoBlockDay();
  day.blocks[1].trackIndexes.clear();
  // Each track position has its source channel at the same index, so both lists are emptied
  // together.
  day.blocks[1].trackSourceChannelIds.clear();
  loader->day = day;
  wallAt(30min);
  play();
  sink->takeSummaries();
  wallAt(60min);
  EXPECT_EQ(tick("morning"), StationRuntimeOutcome(StationRuntimeUnchanged{}));
  // A second tick inside the same empty block meets the boundary again; it must neither start
  // anything nor repeat the warning.
  wallAt(61min);
  tick("morning");
  EXPECT_EQ(player->applied.size(), 1u);
  EXPECT_EQ(runtime->currentKey(), "morning@5");
  std::vector<std::string> warnings;
  for (const auto& line : sink->takeSummaries()) {
    // Other components write to the same sink, so only warnings under the runtime's own tag are
    // kept.
    if (line.starts_with("W station.playback")) warnings.push_back(line);
  }
  EXPECT_THAT(warnings, ElementsAre("W station.playback station st-1: block noon resolves to zero tracks — holding "
                                    "the current queue until the next boundary"));
}

TEST_F(StationRuntimeTest, AResetMakesAnOperationWaitingForItsSlotGiveUp) {
  player->holdSlot = true;
  wallAt(10min);
  auto playing = runtime->play("st-1", false, false);
  // With the slot held open, the start stops halfway: the player has its key but no queue yet,
  // which is what `applying` reports.
  loop.runUntilIdle();
  EXPECT_TRUE(runtime->applying());
  EXPECT_EQ(runtime->reset(), StationRuntimeOutcome(StationRuntimeCleared{}));
  // The late answer is a grant, so nothing but the reset can keep the queue from being applied.
  player->heldSlot->complete(player::PlaybackSlotAcquired{"sess-1", "morning@5"});
  EXPECT_EQ(run(playing), StationRuntimeOutcome(StationRuntimeUnchanged{}));
  EXPECT_TRUE(player->applied.empty());
  // The abandoned start still has to lower the counter when it gives up, or `applying` would stay
  // true for good.
  EXPECT_FALSE(runtime->applying());
}

TEST_F(StationRuntimeTest, AStoredChainIsRestoredPausedAndTheFreshenReportsAnUnpublishedStation) {
  store->days["dev-1"] = twoBlockDay();
  wallAt(10min);
  // The stored chain is enough for the restore itself; this answer is met by the freshen load.
  loader->answers = {StationUnavailableException("st-1")};
  auto result = async::testing::settle(loop, runtime->restore());
  EXPECT_EQ(blockOf(result.outcome), "morning");
  EXPECT_EQ(player->applied.back().intent, player::PlaybackIntent::paused);
  EXPECT_TRUE(player->slotsAsked.empty()) << "a paused start asks for no slot";
  ASSERT_TRUE(result.freshen);
  // The freshen is a separate future, so the block is restored before the service has answered and
  // the stop reason arrives afterwards.
  EXPECT_EQ(async::testing::settle(loop, *result.freshen), StationStopReason::unpublished);

  // From now on a start follows the player's intent.
  player->intent = player::PlaybackIntent::paused;
  wallAt(60min);
  tick("morning");
  // The same boundary gave a playing start in the earlier tests; after a restore the player is
  // paused, so "noon" is queued without sounding.
  EXPECT_EQ(player->applied.back(), (Applied{"noon@5", "c", false, player::PlaybackIntent::paused}));
}

TEST_F(StationRuntimeTest, WithoutAPairedPlayerNothingIsRestored) {
  pairedDevice.reset();
  store->days["dev-1"] = twoBlockDay();
  auto result = async::testing::settle(loop, runtime->restore());
  // The store does hold a chain for "dev-1", but without a device id there is no key to look it up
  // by, and no freshen is begun either.
  EXPECT_FALSE(result.freshen);
  EXPECT_TRUE(player->applied.empty());
}

TEST_F(StationRuntimeTest, TheChainCoversTodayAndTheDayAfterItsDateInTheStationsZone) {
  wallAt(10min);
  play();
  struct Case {
    std::string wall;  // UTC
    std::optional<std::string> chainDate;
    std::string zone;
    bool covers;
  };
  // Asia/Ho_Chi_Minh is UTC+7: 2025-03-02T18:00Z is 01:00 on 3 March there.
  const std::vector<Case> cases = {
      {"2025-03-02T18:00:00Z", "2025-03-02", "Asia/Ho_Chi_Minh", true},
      {"2025-03-03T18:00:00Z", "2025-03-02", "Asia/Ho_Chi_Minh", false},
      {"2025-03-02T16:00:00Z", "2025-03-03", "Asia/Ho_Chi_Minh", false},
      {"2025-03-02T18:00:00Z", "2025-03-02", "Nowhere/City", false},
      {"2025-03-02T18:00:00Z", "2025-3-x", "Asia/Ho_Chi_Minh", false},
      {"2025-03-02T18:00:00Z", std::nullopt, "Asia/Ho_Chi_Minh", false},
      {"2025-03-02T18:00:00Z", "2025-03-02", "", false},
  };
  // In the second case it is 01:00 on 4 March in the zone, two days after the chain's date; in the
  // third it is 23:00 on 2 March, before that date. An unknown zone or a malformed or absent date
  // gives false and does not raise.
  for (const auto& c : cases) {
    // The wall clock is set directly because these dates lie before the fixture's start, where
    // `wallAt` cannot go.
    loop.setWallTime(std::chrono::time_point_cast<async::WallClock::duration>(*parseStationInstant(c.wall)));
    EXPECT_EQ(runtime->chainCoversNow(c.chainDate, c.zone), c.covers) << c.wall << " " << c.chainDate.value_or("-");
  }
}

TEST_F(StationRuntimeTest, ReconnectsReconcileAtMostOncePerThirtySeconds) {
  const auto t0 = loop.wallNow();
  EXPECT_TRUE(runtime->shouldReconcileOnReconnect(t0));
  EXPECT_FALSE(runtime->shouldReconcileOnReconnect(t0 + 10s));
  // The interval counts from the last accepted reconnect and its end is inclusive; the refused one
  // at 10 s did not restart it.
  EXPECT_TRUE(runtime->shouldReconcileOnReconnect(t0 + 30s));
  runtime->reset();
  // Only 10 s have passed since the one accepted at 30 s.
  EXPECT_FALSE(runtime->shouldReconcileOnReconnect(t0 + 40s)) << "reset leaves the limiter";
}

}  // namespace
}  // namespace yosk::station
