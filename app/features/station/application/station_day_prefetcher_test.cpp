// Warm passes over a station day: their order, what they skip, how transport
// failures stop them, and how the controller retries, rate-limits top-ups
// and closes around the audio clear. On the virtual clock.
#include "features/station/application/station_day_prefetcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/network/http/transport_errors.h"
#include "features/station/application/station_playback_prefetch_controller.h"
#include "features/station/application/testing/fake_station_track_source.h"
#include "features/station/domain/testing/station_days.h"

namespace yosk::station {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::at;
using testing::block;
using testing::poolTrack;

std::exception_ptr transport() { return std::make_exception_ptr(network::SocketError("connection reset")); }
std::exception_ptr other() { return std::make_exception_ptr(std::runtime_error("disk full")); }
// The same transport error inside a download exception, which must count towards the limit just
// like the bare one.
std::exception_ptr wrappedTransport() {
  return std::make_exception_ptr(player::cache::TrackDownloadException("download failed", transport()));
}

// Pool a..e; blocks: one [-1, 9, 1, 0] (invalid indexes), two [2, 1], three [3].
StationDay threeBlockDay() {
  // Block one lists index 0 twice. The repeat is dropped, so a full pass from it goes a, b, c, d,
  // e.
  return testing::day({poolTrack("a", 1000), poolTrack("b", 1000), poolTrack("c", 1000), poolTrack("d", 1000),
                       poolTrack("e", 1000)},
                      {block("one", at(), at(1h), {0, 1, 0}), block("two", at(1h), at(2h), {2, 1}),
                       block("three", at(2h), at(3h), {3})});
}

// Member order matters here: the prefetcher's initializer calls logger(), which uses appLogger,
// which in turn takes sink. Each must be declared before the one that needs it.
class PrefetchTest : public ::testing::Test {
 protected:
  logging::ScopedAppLogger logger() { return appLogger->scoped(logging::LogProvenance::device("host-1", "dev-1")); }

  async::ManualEventLoop loop;
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> appLogger = std::make_shared<logging::AppLogger>(
      logging::LogProvenance::host("host-1"), std::vector<std::shared_ptr<logging::LogSink>>{sink});
  std::shared_ptr<testing::FakeStationTrackSource> source = std::make_shared<testing::FakeStationTrackSource>();
  std::shared_ptr<StationDayPrefetcher> prefetcher = std::make_shared<StationDayPrefetcher>(source, logger());
};

TEST_F(PrefetchTest, APassTakesTheBlockThenTheFollowingBlocksThenThePoolOnceEach) {
  auto day = threeBlockDay();
  // With five tracks in the pool, -1 and 9 fall outside it on either side, which leaves b and a.
  day.blocks[0].trackIndexes = {-1, 9, 1, 0};
  day.blocks[0].trackSourceChannelIds = {"x", "x", "x", "x"};
  EXPECT_THAT(StationDayPrefetcher::order(day, day.blocks[0]), ElementsAre("b", "a", "c", "d", "e"));
  // From block two the walk goes only forwards: c, b, then d. Block one is not visited again, so a
  // comes from the pool, before e.
  EXPECT_THAT(StationDayPrefetcher::order(day, day.blocks[1]), ElementsAre("c", "b", "d", "a", "e"));
  // The last block is followed by the rest of the pool.
  EXPECT_THAT(StationDayPrefetcher::order(day, day.blocks[2]), ElementsAre("d", "a", "b", "c", "e"));
}

TEST_F(PrefetchTest, CachedTracksAreSkippedAndTheReportSaysWhatHappened) {
  source->cached = {"b"};
  // One entry is used per fetch, and null means success. As b is cached and never fetched, the
  // second entry falls on c.
  source->failures = {nullptr, other()};
  const auto day = threeBlockDay();
  const auto report = async::testing::settle(loop, prefetcher->warmDay(day, day.blocks[0]));
  EXPECT_THAT(source->fetched, ElementsAre("a", "c", "d", "e"));
  // The 4 attempted are three fetched and one failed. A full disk is no transport error, so the
  // summary has no retry note.
  EXPECT_EQ(report.summary(), "warm st-1: 5 targets, 1 cached, 4 attempted, 1 failed (first: disk full)");
  EXPECT_THAT(sink->takeSummaries(),
              ElementsAre("W station.prefetch warm st-1: 5 targets, 1 cached, 4 attempted, 1 failed (first: disk full)"));
}

TEST_F(PrefetchTest, ThreeTransportFailuresInARowAbortThePass) {
  struct Case {
    const char* name;
    std::deque<std::exception_ptr> failures;
    std::vector<std::string> fetched;
    bool aborted;
    int transportFailures;
  };
  // The first case counts 1, 2, 3 and stops before d. In the second the other error resets the
  // count, so d only brings it back to 1 and e is still fetched, while the total of transport
  // failures is 3 in both.
  const std::vector<Case> cases = {
      {"three in a row", {transport(), wrappedTransport(), transport()}, {"a", "b", "c"}, true, 3},
      {"one other between", {transport(), transport(), other(), transport()}, {"a", "b", "c", "d", "e"}, false, 3},
  };
  const auto day = threeBlockDay();
  for (const auto& c : cases) {
    // The source is shared by the cases and its list keeps growing, so it is cleared before each
    // pass.
    source->fetched.clear();
    source->failures = c.failures;
    const auto report = async::testing::settle(loop, prefetcher->warmDay(day, day.blocks[0]));
    EXPECT_EQ(source->fetched, c.fetched) << c.name;
    EXPECT_EQ(report.aborted, c.aborted) << c.name;
    EXPECT_EQ(report.transportFailures, c.transportFailures) << c.name;
    EXPECT_THAT(report.summary(), ::testing::EndsWith("; retry on reconnect")) << c.name;
  }
}

TEST_F(PrefetchTest, ANewPassCancelsTheRunningOneAndRunsAfterIt) {
  // Holding the fetch of a keeps the first pass running while the second one is asked for.
  source->holdFetches = true;
  const auto day = threeBlockDay();
  auto first = prefetcher->warmDay(day, day.blocks[0]);
  loop.runUntilIdle();
  auto second = prefetcher->warmDay(day, day.blocks[2]);
  // Holding ends before a is completed, so the second pass, which starts once the first has ended,
  // runs straight through.
  source->holdFetches = false;
  source->held.front().completeError(std::make_exception_ptr(player::cache::EncryptedFetchCanceled("a")));
  const auto report = async::testing::settle(loop, first);
  EXPECT_TRUE(report.canceled);
  // The canceled fetch counts as neither fetched nor failed.
  EXPECT_EQ(report.fetched + report.failed, 0);
  EXPECT_EQ(async::testing::settle(loop, second).fetched, 5);
  // The first a belongs to the canceled pass. The rest is the order from block three: d, then the
  // pool without it.
  EXPECT_THAT(source->fetched, ElementsAre("a", "d", "a", "b", "c", "e"));
}

TEST_F(PrefetchTest, AFailedReconciliationSkipsThePass) {
  source->readiness = async::Future<void>::error(std::runtime_error("cache did not load"));
  const auto day = threeBlockDay();
  const auto report = async::testing::settle(loop, prefetcher->warmDay(day, day.blocks[0]));
  // Targets are counted only after reconciliation succeeds, so the report still has its initial
  // zero.
  EXPECT_EQ(report.targets, 0);
  EXPECT_TRUE(source->fetched.empty());
  EXPECT_THAT(sink->takeSummaries(), ElementsAre("W station.prefetch skipped warming st-1: cache reconciliation unavailable"));
}

class PrefetchControllerTest : public PrefetchTest {
 protected:
  std::shared_ptr<StationPlaybackPrefetchController> controller = std::make_shared<StationPlaybackPrefetchController>(
      [this] { return async::Future<std::shared_ptr<StationDayPrefetcher>>::value(prefetcher); }, logger());
  StationDay day = threeBlockDay();
};

TEST_F(PrefetchControllerTest, OneRetryPerConnectivityRestorationOnlyAfterTransportFailures) {
  // Only a fails, which is too little to abort, so the pass reaches all five tracks but leaves a
  // transport failure to retry.
  source->failures = {transport()};
  async::testing::settle(loop, controller->warm(day, day.blocks[0]));
  EXPECT_EQ(source->fetched.size(), 5u);

  // Two restorations within 3 s: one retry, 3 s after the second.
  controller->onConnectivityRestored();
  loop.advance(2s);
  controller->onConnectivityRestored();
  loop.advance(2s);
  EXPECT_EQ(source->fetched.size(), 5u);
  loop.advance(1s);
  EXPECT_EQ(source->fetched.size(), 10u);

  // That retry had no failures: the next restoration retries nothing.
  controller->onConnectivityRestored();
  loop.advance(5s);
  EXPECT_EQ(source->fetched.size(), 10u);
}

TEST_F(PrefetchControllerTest, ARestorationDuringAWarmRetriesWhenItEndsOnlyIfItFailedAgain) {
  source->holdFetches = true;
  auto warming = controller->warm(day, day.blocks[0]);
  loop.runUntilIdle();
  controller->onConnectivityRestored();
  loop.advance(3s);  // the timer finds the warm running
  source->holdFetches = false;
  // The held a fails and this entry makes b fail too. Two in a row stay below the limit of three,
  // so the warm still covers five tracks, and the retry adds five more.
  source->failures = {transport()};
  source->held.front().completeError(transport());
  async::testing::settle(loop, warming);
  EXPECT_EQ(source->fetched.size(), 10u) << "the failed warm is retried when it ends";
  loop.advance(5s);
  EXPECT_EQ(source->fetched.size(), 10u) << "one retry per restoration";
}

TEST_F(PrefetchControllerTest, AWarmWhileAdmissionIsClosedDoesNothing) {
  controller->closeAdmission();
  async::testing::settle(loop, controller->warm(day, day.blocks[0]));
  // A restoration while closed must not leave a retry behind: after reopening, one warm gives
  // exactly five fetches.
  controller->onConnectivityRestored();
  loop.advance(10s);
  EXPECT_TRUE(source->fetched.empty());
  controller->reopenAdmission();
  async::testing::settle(loop, controller->warm(day, day.blocks[0]));
  EXPECT_EQ(source->fetched.size(), 5u);
}

TEST_F(PrefetchControllerTest, TopUpsRunWithinTwelveHoursOfTheChainsEndAtMostHourly) {
  int topUps = 0;
  const auto topUp = [&] {
    ++topUps;
    return async::Future<void>::value();
  };
  // The chain ends where its last block does.
  const auto chainEnd = day.blocks.back().validUntil;
  // Exactly 12 h before the end is still too early. One minute later, at 11 h 59 min, the top-up
  // runs.
  controller->maybeTopUp(day, chainEnd - 12h, topUp);
  loop.runUntilIdle();
  EXPECT_EQ(topUps, 0);
  controller->maybeTopUp(day, chainEnd - 11h - 59min, topUp);
  loop.runUntilIdle();
  EXPECT_EQ(topUps, 1);
  // The hourly limit follows the loop's clock and not the time passed in: the next two calls pass
  // the same time, yet the one at 59 min is refused and the one at 60 min runs.
  loop.advance(59min);
  controller->maybeTopUp(day, chainEnd - 11h, topUp);
  loop.runUntilIdle();
  EXPECT_EQ(topUps, 1);
  loop.advance(1min);
  controller->maybeTopUp(day, chainEnd - 11h, topUp);
  loop.runUntilIdle();
  EXPECT_EQ(topUps, 2);
}

TEST_F(PrefetchControllerTest, AFailedTopUpIsLoggedAndTheNextHourMayTryAgain) {
  controller->maybeTopUp(day, day.blocks.back().validUntil - 1h,
                         [] { return async::Future<void>::error(std::runtime_error("offline")); });
  loop.runUntilIdle();
  // The failed future goes no further than this warning, which names the station but not the
  // error.
  EXPECT_THAT(sink->takeSummaries(), ElementsAre("W station.playback horizon top-up failed for st-1"));
}

TEST_F(PrefetchControllerTest, ClosingAndDrainingCancelsTheRunningPassAndWaitsForIt) {
  source->holdFetches = true;
  auto warming = controller->warm(day, day.blocks[0]);
  loop.runUntilIdle();
  auto drained = controller->closeAdmissionAndDrain();
  loop.runUntilIdle();
  // Draining has to wait for the held fetch, even though the pass is already canceled.
  EXPECT_FALSE(drained.isCompleted());
  source->held.front().completeError(std::make_exception_ptr(player::cache::EncryptedFetchCanceled("a")));
  async::testing::settle(loop, drained);
  EXPECT_TRUE(warming.isCompleted());
  // After a ends as canceled, the pass stops at its next check and never asks for b.
  EXPECT_THAT(source->fetched, ElementsAre("a"));
}

}  // namespace
}  // namespace yosk::station
