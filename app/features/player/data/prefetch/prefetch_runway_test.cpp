/*
 * Drives a whole runway against the real track cache, slot and transfer coordinator; the
 * downloader is a fake whose jobs stay pending until a test ends or cancels them. A test publishes
 * queue successors, lets the loop run idle, then reads what was fetched, who holds the slot, how
 * many bytes are committed and what was logged. Time is moved by hand, so back-offs are checked to
 * the second. The test of target choice at the top needs none of this and calls a static function.
 */
#include "features/player/data/prefetch/prefetch_runway.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/async/testing/settle.h"
#include "core/logging/log_record.h"
#include "core/utils/errors.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/testing/track_cache_test_support.h"
#include "features/player/data/prefetch/testing/fake_track_downloader.h"
#include "features/player/data/prefetch/testing/prefetch_test_support.h"

namespace yosk::player::prefetch {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::idsOf;
using testing::track;

TEST(PrefetchRunwayTargetsTest, TheNextHalfHourOrEightTracksWithoutLiveEmptyOrRepeatedOnes) {
  const auto many = [](int n, int seconds) {
    std::vector<PlayerTrack> out;
    for (int i = 1; i <= n; ++i) out.push_back(track("t" + std::to_string(i), seconds));
    return out;
  };
  struct Case {
    const char* name;
    std::vector<PlayerTrack> successors;
    std::vector<std::string> expected;
  };
  // Worked sums: a, b and c reach 1,700 s, so d is still taken and ends the list at 2,100. 1,790 +
  // 10 meets 1,800 exactly only because the live track and the repeated one add nothing. Six
  // unknown lengths make 6 × 210 = 1,260 s and k brings 1,860; were they counted as zero, the last
  // track would be taken too.
  const Case cases[] = {
      {"nothing follows", {}, {}},
      {"eight at most", many(10, 60), {"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8"}},
      {"the track that passes 30 minutes is the last",
       {track("a", 600), track("b", 600), track("c", 500), track("d", 400), track("e", 10)},
       {"a", "b", "c", "d"}},
      {"exactly 30 minutes ends there",
       {track("a", 600), track("b", 600), track("c", 600), track("d", 10)},
       {"a", "b", "c"}},
      {"live, empty and repeated ids are left out",
       {track("a"), track("live", 200, true), track(""), track("a"), track("c")},
       {"a", "c"}},
      {"left-out tracks do not count",
       {track("live", 5000, true), track("a", 1790), track("a", 1790), track("b", 10), track("c")},
       {"a", "b"}},
      {"an unknown length counts 210 s",
       {track("u1", 0), track("u2", 0), track("u3", 0), track("u4", 0), track("u5", 0), track("u6", -1),
        track("k", 600), track("after")},
       {"u1", "u2", "u3", "u4", "u5", "u6", "k"}},
  };
  for (const auto& c : cases) {
    EffectiveQueueProjection projection;
    projection.successors = c.successors;
    EXPECT_EQ(idsOf(PrefetchRunway::targetsOf(projection)), c.expected) << c.name;
  }
}

// Leaves starting the runway to each test, so that the cache can be filled first. Nothing runs
// behind kOther: tests act for that participant directly on the slot.
class PrefetchRunwayTest : public cache::testing::TrackCacheFixture {
 protected:
  static constexpr const char* kOther = "schedule:dev-2";
  static constexpr const char* kTag = "player.prefetch";

  void SetUp() override {
    ASSERT_EQ(load(), "none");
    // A finished fetch installs a 5,000-byte container through the real
    // promotion, with the fetch's check inside it, under the cache's lock.
    downloader->install = [this](const std::string& id, const cache::BeforePromotion& check) {
      // A missing check is replaced by one that agrees at once. When the fetch brings its own, an
      // error from it stops the installation, which is how a refused track stays out of the cache.
      return startPromote(id, 5, 0, check ? check : cache::BeforePromotion([](std::int64_t, const cache::CacheInstallationView&) {
        return async::Future<void>::value();
      }));
    };
  }
  void TearDown() override {
    // Dispose asks the job to cancel, and the last run of the loop lets it end while the cache,
    // slot and fake still exist.
    if (runway) runway->dispose();
    runway.reset();
    loop.runUntilIdle();
  }

  static logging::ScopedAppLogger scopedLogger() {
    return logging::AppLogger::installed()->scoped(logging::singleDeviceProcessProvenance());
  }

  void startRunway(bool ready = true) {
    runway = PrefetchRunway::start({
        .owner = "dev-1",
        .downloader = downloader,
        .readiness = readiness.future(),
        .cache = manager,
        .transfers = transfers,
        .slot = slot,
        .projections = registry,
        .logger = scopedLogger(),
        .quality = AudioQuality::mp3320,
    });
    if (ready) readiness.complete();
    loop.runUntilIdle();
  }
  void publish(std::vector<PlayerTrack> successors) {
    projections.publish("now", std::move(successors));
    loop.runUntilIdle();
  }
  void succeed() {
    downloader->succeedLast();
    loop.runUntilIdle();
  }
  // The cause is wrapped as a download failure, so the runway has to look inside it to tell a rate
  // limit from the rest.
  void fail(std::exception_ptr cause) {
    downloader->failLast(std::make_exception_ptr(cache::TrackDownloadException("download failed", cause)));
    loop.runUntilIdle();
  }
  static std::exception_ptr http(int status) { return std::make_exception_ptr(cache::AudioHttpFailure(status)); }
  std::vector<std::string> logged() { return logOf(kTag); }
  std::string runwayId() const { return PrefetchRunwaySlot::runwayParticipant("dev-1"); }

  std::shared_ptr<testing::FakeTrackDownloader> downloader = std::make_shared<testing::FakeTrackDownloader>();
  async::Promise<void> readiness;
  std::shared_ptr<cache::TrackTransferCoordinator> transfers = std::make_shared<cache::TrackTransferCoordinator>();
  std::shared_ptr<PrefetchRunwaySlot> slot = std::make_shared<PrefetchRunwaySlot>();
  // Members are initialised in this order: the projections below take the registry, and the
  // registry's logger needs the installation made by the time the base fixture is constructed.
  std::shared_ptr<QueueProjectionConsumerRegistry> registry =
      std::make_shared<QueueProjectionConsumerRegistry>(scopedLogger());
  testing::Projections projections{registry};
  std::shared_ptr<PrefetchRunway> runway;
};

TEST_F(PrefetchRunwayTest, KeepsTheNextTracksCachedOneJobAtATimeOnceReconciled) {
  ASSERT_EQ(promote("t1", 7), "none");
  startRunway(/*ready=*/false);
  // Published before the runway is ready: nothing is fetched yet, but these targets count once the
  // reconciliation completes.
  publish({track("t1"), track("t2"), track("t3"), track("live", 200, true)});
  EXPECT_THAT(downloader->calls, IsEmpty());

  readiness.complete();
  loop.runUntilIdle();
  ASSERT_THAT(downloader->fetchedIds(), ElementsAre("t2"));
  EXPECT_EQ(downloader->last()->purpose, cache::EncryptedFetchPurpose::prefetch);
  EXPECT_EQ(downloader->last()->quality, AudioQuality::mp3320);
  EXPECT_EQ(slot->holder(), runwayId());
  // t1 as cached, t2 and t3 as 200 s at 40,000 bytes a second.
  EXPECT_EQ(slot->otherCommittedBytes(kOther), 7'000 + 2 * 200 * 40'000);
  // t3 is still wanted while t2 is in transfer. Once t3 itself is the job, no target is left to
  // ask for and the demand goes, though the slot is still held.
  EXPECT_TRUE(slot->hasDemandFromOthers(kOther));

  succeed();
  EXPECT_TRUE(manager->has("t2"));
  EXPECT_THAT(downloader->fetchedIds(), ElementsAre("t2", "t3"));
  EXPECT_EQ(downloader->pendingCount(), 1u);
  EXPECT_FALSE(slot->hasDemandFromOthers(kOther));

  succeed();
  EXPECT_TRUE(manager->has("t3"));
  EXPECT_EQ(downloader->calls.size(), 2u);
  EXPECT_EQ(slot->holder(), std::nullopt);
  EXPECT_EQ(slot->otherCommittedBytes(kOther), 7'000 + 5'000 + 5'000);

  // A quality change re-estimates what is not cached yet.
  publish({track("t1"), track("t4")});
  EXPECT_EQ(slot->otherCommittedBytes(kOther), 7'000 + 200 * 40'000);
  // The loop does not run in between: the new estimate reaches the slot within the call. t4 goes
  // from 8,000,000 to 35,280,000 bytes, and the cached t1 keeps its real 7,000.
  runway->setStreamQuality(AudioQuality::lossless);
  EXPECT_EQ(slot->otherCommittedBytes(kOther), 7'000 + 200 * 176'400);
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(PrefetchRunwayTest, FetchesOnlyWhatFitsInTheCache) {
  // 200 s at 40,000 bytes a second is 8 MB a track until it is cached.
  auto resizing = manager->resizeMaxBytes(10'000'000);
  ASSERT_EQ(settle(resizing), "none");
  startRunway();
  // Together the two would take 16,000,000 of the 10,000,000 bytes, so only t1 is started.
  publish({track("t1"), track("t2")});
  succeed();
  EXPECT_TRUE(manager->has("t1"));
  // t1 took 5,000 bytes: now t2 fits beside it.
  ASSERT_THAT(downloader->fetchedIds(), ElementsAre("t1", "t2"));
  succeed();
  // t1 and t2 now take 10,000 bytes, and t3 would bring the sum to 8,010,000. A target that does
  // not fit raises no demand either, so it cannot make other players yield for nothing.
  ASSERT_EQ(settle(manager->resizeMaxBytes(8'004'999)), "none");
  publish({track("t1"), track("t2"), track("t3")});
  EXPECT_EQ(downloader->calls.size(), 2u);
  EXPECT_FALSE(slot->hasDemandFromOthers(kOther));
}

TEST_F(PrefetchRunwayTest, StaysOffWhenTheReconciliationFailed) {
  startRunway(/*ready=*/false);
  readiness.completeError(StateError("download records unreadable"));
  loop.runUntilIdle();
  publish({track("t1")});
  // Restored connectivity ends a back-off, but must not start a runway whose cache was never
  // reconciled.
  runway->notifyConnectivityRestored();
  loop.runUntilIdle();
  EXPECT_THAT(downloader->calls, IsEmpty());
  EXPECT_FALSE(slot->hasDemandFromOthers(kOther));
  EXPECT_THAT(logged(), ElementsAre("W prefetch runway off: cache reconciliation unavailable"));
}

TEST_F(PrefetchRunwayTest, YieldsTheSlotToAnotherPlayersDemandAfterEachJob) {
  startRunway();
  publish({track("t1"), track("t2"), track("t3")});
  ASSERT_THAT(downloader->fetchedIds(), ElementsAre("t1"));
  // Another player wants the slot while the runway's job runs: no preemption.
  slot->setDemand(kOther, true);
  EXPECT_EQ(slot->holder(), runwayId());

  // The job ends: the slot stays free for the other, however late it comes.
  succeed();
  EXPECT_EQ(slot->holder(), std::nullopt);
  EXPECT_THAT(downloader->fetchedIds(), ElementsAre("t1"));
  ASSERT_TRUE(slot->tryAcquire(kOther));
  slot->setDemand(kOther, false);
  slot->release(kOther);
  loop.runUntilIdle();
  EXPECT_EQ(slot->holder(), runwayId());
  EXPECT_THAT(downloader->fetchedIds(), ElementsAre("t1", "t2"));

  // Once the other wants nothing any more, the runway goes on at once.
  slot->setDemand(kOther, true);
  succeed();
  EXPECT_THAT(downloader->fetchedIds(), ElementsAre("t1", "t2"));
  // This time the other never takes the slot, so no release will come; the cleared demand alone
  // has to wake the runway.
  slot->setDemand(kOther, false);
  loop.runUntilIdle();
  EXPECT_THAT(downloader->fetchedIds(), ElementsAre("t1", "t2", "t3"));
}

TEST_F(PrefetchRunwayTest, BacksOffAfterEachFailureAndSkipsTracksThatFailedForOtherReasons) {
  startRunway();
  publish({track("t1"), track("t2")});
  fail(std::make_exception_ptr(StateError("bad container")));
  EXPECT_THAT(logged(), ElementsAre("W prefetch runway backoff 30s after failure on t1"));
  // The slot must be free during the wait, or one player's failure would block the others'
  // downloads.
  EXPECT_EQ(slot->holder(), std::nullopt);
  // Backing off, the runway does not ask for the slot.
  EXPECT_FALSE(slot->hasDemandFromOthers(kOther));
  loop.advance(29s);
  EXPECT_EQ(downloader->calls.size(), 1u);
  loop.advance(1s);
  // t1 stays failed until the targets change.
  ASSERT_THAT(downloader->fetchedIds(), ElementsAre("t1", "t2"));
  // Failures on different tracks add up: this second one in a row doubles the wait to 60 s. With
  // both tracks marked, there is still nothing to fetch ten minutes later.
  fail(http(503));
  EXPECT_THAT(logged(), ElementsAre("W prefetch runway backoff 30s after failure on t1",
                                    "W prefetch runway backoff 60s after failure on t2"));
  loop.advance(10min);
  EXPECT_EQ(downloader->calls.size(), 2u);
}

TEST_F(PrefetchRunwayTest, RateLimitsBackOffLongerAndRetryTheSameTrack) {
  startRunway();
  publish({track("t1"), track("t2")});
  // A rate limit says nothing about the track, so t1 gets no mark and is tried again before t2,
  // after 60 s and then after 120.
  fail(http(429));
  loop.advance(59s);
  EXPECT_EQ(downloader->calls.size(), 1u);
  loop.advance(1s);
  ASSERT_THAT(downloader->fetchedIds(), ElementsAre("t1", "t1"));
  fail(std::make_exception_ptr(ConnectError(ConnectCode::resourceExhausted, "slow down")));
  loop.advance(119s);
  EXPECT_EQ(downloader->calls.size(), 2u);
  loop.advance(1s);
  ASSERT_THAT(downloader->fetchedIds(), ElementsAre("t1", "t1", "t1"));
  // A success starts the doubling afresh.
  succeed();
  ASSERT_THAT(downloader->fetchedIds(), ElementsAre("t1", "t1", "t1", "t2"));
  // Had the count gone on, this would be the third failure and wait 240 s.
  fail(std::make_exception_ptr(ConnectError(ConnectCode::unavailable, "down")));
  EXPECT_THAT(logged(), ElementsAre("W prefetch runway backoff 60s after failure on t1",
                                    "W prefetch runway backoff 120s after failure on t1",
                                    "W prefetch runway backoff 60s after failure on t2"));
}

TEST_F(PrefetchRunwayTest, NewTargetsClearTheFailedMarks) {
  startRunway();
  publish({track("t1"), track("t2")});
  fail(http(404));
  loop.advance(30s);
  succeed();
  ASSERT_THAT(downloader->fetchedIds(), ElementsAre("t1", "t2"));
  // The same targets in a new projection keep the mark.
  publish({track("t1"), track("t2")});
  EXPECT_EQ(downloader->calls.size(), 2u);
  // One more target changes the list and drops the mark; t1 is fetched ahead of t3 because it
  // comes first in play order.
  publish({track("t1"), track("t2"), track("t3")});
  EXPECT_THAT(downloader->fetchedIds(), ElementsAre("t1", "t2", "t1"));
}

TEST_F(PrefetchRunwayTest, StartsNoJobWhileAdmissionIsClosed) {
  struct Case {
    const char* name;
    std::function<void()> close;
    std::function<void()> reopen;
  };
  const Case cases[] = {
      {"the downloader's", [&] { downloader->closeAdmission(); }, [&] { downloader->reopenAdmission(); }},
      {"the transfers'", [&] { transfers->closeAdmission(); }, [&] { transfers->openAdmission(); }},
  };
  startRunway();
  int n = 0;
  for (const auto& c : cases) {
    c.close();
    // A new id for each case: the track of the case before is cached by now and would need no job.
    const std::string id = "t" + std::to_string(++n);
    publish({track(id)});
    EXPECT_EQ(downloader->pendingCount(), 0u) << c.name;
    EXPECT_FALSE(slot->hasDemandFromOthers(kOther)) << c.name;
    c.reopen();
    runway->notifyConnectivityRestored();
    loop.runUntilIdle();
    ASSERT_EQ(downloader->pendingCount(), 1u) << c.name;
    EXPECT_EQ(downloader->last()->trackId, id) << c.name;
    succeed();
  }
}

TEST_F(PrefetchRunwayTest, WhilePausedNoJobStartsAndTheJobInFlightIsCancelled) {
  startRunway();
  publish({track("t1"), track("t2")});
  auto job = downloader->last();
  ASSERT_NE(job, nullptr);
  // The cancellation is requested inside the call, but the future completes only after the job has
  // ended, so a host that waits for it can clear its audio data with no prefetch job running.
  auto pausing = runway->pause();
  EXPECT_TRUE(job->cancellation->isCancellationRequested());
  loop.runUntilIdle();
  EXPECT_TRUE(pausing.isCompleted()) << "once the job has ended";
  EXPECT_EQ(slot->holder(), std::nullopt);
  EXPECT_FALSE(slot->hasDemandFromOthers(kOther));

  // Projections are still followed while paused: after resuming, the runway fetches t3, not the t1
  // it was cancelled on.
  publish({track("t3")});
  runway->notifyConnectivityRestored();
  loop.advance(10min);
  EXPECT_EQ(downloader->calls.size(), 1u);
  // Paused again with nothing in flight: at once.
  EXPECT_TRUE(runway->pause().isCompleted());

  runway->resume();
  loop.runUntilIdle();
  EXPECT_THAT(downloader->fetchedIds(), ElementsAre("t1", "t3"));
  // A cancel is no failure: no back-off, nothing logged.
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(PrefetchRunwayTest, ConnectivityRestoredEndsTheBackoffAndClearsTheFailedMarks) {
  startRunway();
  publish({track("t1")});
  // A 500 both starts a 30 s wait and marks t1. The fetch after the call shows that both were
  // dropped, since either one alone would have held it back at 5 s.
  fail(http(500));
  loop.advance(5s);
  EXPECT_EQ(downloader->calls.size(), 1u);
  runway->notifyConnectivityRestored();
  loop.runUntilIdle();
  EXPECT_THAT(downloader->fetchedIds(), ElementsAre("t1", "t1"));
}

TEST_F(PrefetchRunwayTest, RefusesToInstallATrackThatStoppedBeingATarget) {
  startRunway();
  publish({track("t1"), track("t2")});
  // The new targets do not end the job for t1; its file is turned away by the check just before
  // installation.
  publish({track("t2")});
  succeed();
  EXPECT_FALSE(manager->has("t1"));
  // The refused file went with the promotion.
  for (const auto& name : folderNames()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  // A refusal is no failure: no back-off, the next target at once.
  EXPECT_THAT(downloader->fetchedIds(), ElementsAre("t1", "t2"));
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(PrefetchRunwayTest, DisposeCancelsTheJobAndWithdrawsFromTheSlot) {
  startRunway();
  publish({track("t1"), track("t2")});
  ASSERT_EQ(slot->holder(), runwayId());
  auto job = downloader->last();
  runway->dispose();
  loop.runUntilIdle();
  EXPECT_TRUE(job->cancellation->isCancellationRequested());
  EXPECT_EQ(slot->holder(), std::nullopt);
  EXPECT_FALSE(slot->hasDemandFromOthers(kOther));
  EXPECT_EQ(slot->otherCommittedBytes(kOther), 0);
  // The runway's recency callback is gone with the rest, so this finds nobody to call and must
  // still complete.
  async::testing::settle(loop, slot->refreshRecencyOfOthers(kOther, {}));
  publish({track("t3")});
  runway->notifyConnectivityRestored();
  loop.advance(10min);
  EXPECT_EQ(downloader->calls.size(), 1u);
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(PrefetchRunwayTest, AnotherInstallationRefreshesTheRecencyOfCachedTargetsUnderTheCacheLock) {
  // Installed a second apart, so that "kept" is the older one and would be the first to go without
  // the refresh.
  ASSERT_EQ(promote("kept", 5), "none");
  loop.advance(1s);
  ASSERT_EQ(promote("other", 5), "none");
  loop.advance(1s);
  startRunway();
  publish({track("kept"), track("wanted")});
  loop.advance(1s);
  // Another participant's promotion asks the others for their recency from
  // inside its check, under the lock: this must not wait for the lock.
  auto promoting = startPromote("x", 5, 0, [this](std::int64_t, const cache::CacheInstallationView& view) {
    return slot->refreshRecencyOfOthers(kOther, view);
  });
  ASSERT_EQ(settle(promoting), "none");
  // "kept" is now more recent than "other": the eviction takes "other".
  auto resizing = manager->resizeMaxBytes(10'000);
  ASSERT_EQ(settle(resizing), "none");
  EXPECT_TRUE(manager->has("kept"));
  EXPECT_FALSE(manager->has("other"));
  EXPECT_TRUE(manager->has("x"));
}

}  // namespace
}  // namespace yosk::player::prefetch
