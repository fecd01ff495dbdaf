/*
 * The tests drive the coordinator on the fixture's loop and move time with advance(), so the delay
 * can be checked to the millisecond. select() publishes a projection, report() and audible() emit
 * engine snapshots, and the fake downloader records each fetch and leaves it open until the test
 * settles it or the coordinator cancels it. Selection and audibility are set separately, and the
 * delay counts only once both name the same track.
 */
#include "features/player/data/prefetch/queue_prefetch_coordinator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/logging/log_record.h"
#include "core/utils/errors.h"
#include "features/player/application/testing/fake_playback_engine.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/testing/track_cache_test_support.h"
#include "features/player/data/prefetch/testing/fake_track_downloader.h"
#include "features/player/data/prefetch/testing/prefetch_test_support.h"

namespace yosk::player::prefetch {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::track;

class QueuePrefetchCoordinatorTest : public cache::testing::TrackCacheFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(load(), "none");
    prefetch = QueuePrefetchCoordinator::start({
        .downloader = downloader,
        .cache = manager,
        .transfers = transfers,
        .projections = registry,
        .engine = engine,
        .logger = scopedLogger(),
        .quality = AudioQuality::lossless,
    });
  }
  void TearDown() override {
    // Disposing first cancels an open fetch; the loop then runs what that leaves behind while the
    // fixture's members still exist.
    prefetch->dispose();
    loop.runUntilIdle();
  }

  static logging::ScopedAppLogger scopedLogger() {
    return logging::AppLogger::installed()->scoped(logging::singleDeviceProcessProvenance());
  }
  void select(const std::string& current, std::vector<PlayerTrack> successors) {
    projections.publish(current, std::move(successors));
    loop.runUntilIdle();
  }
  void report(const std::string& id, PlaybackProcessingState state, bool playing) {
    engine->emitSnapshot({.trackId = id, .selectionEpoch = 1, .processingState = state, .playing = playing, .sourceGeneration = std::nullopt});
    loop.runUntilIdle();
  }
  void audible(const std::string& id) { report(id, PlaybackProcessingState::ready, true); }

  std::shared_ptr<testing::FakeTrackDownloader> downloader = std::make_shared<testing::FakeTrackDownloader>();
  std::shared_ptr<cache::TrackTransferCoordinator> transfers = std::make_shared<cache::TrackTransferCoordinator>();
  std::shared_ptr<player::testing::FakePlaybackEngine> engine = std::make_shared<player::testing::FakePlaybackEngine>();
  std::shared_ptr<QueueProjectionConsumerRegistry> registry =
      std::make_shared<QueueProjectionConsumerRegistry>(scopedLogger());
  testing::Projections projections{registry};
  std::shared_ptr<QueuePrefetchCoordinator> prefetch;
};

TEST_F(QueuePrefetchCoordinatorTest, FetchesTheFirstSuccessorFiveSecondsAfterTheSelectedTrackBecameAudible) {
  select("a", {track("b"), track("c")});
  audible("a");
  // One millisecond short of the delay, then exactly on it, so a timer that is too early or too
  // late fails the test.
  loop.advance(4999ms);
  EXPECT_THAT(downloader->calls, IsEmpty());
  loop.advance(1ms);
  ASSERT_THAT(downloader->fetchedIds(), ElementsAre("b"));
  EXPECT_EQ(downloader->last()->purpose, cache::EncryptedFetchPurpose::prefetch);
  // Parts defaults to mp3128, so lossless here shows that the configured value was passed on.
  EXPECT_EQ(downloader->last()->quality, AudioQuality::lossless);
  downloader->succeedLast();
  // install is unset, so the success puts nothing into the cache. The count stays at 1 because the
  // timer fires once, not because has() finds b.
  loop.advance(1min);
  EXPECT_EQ(downloader->calls.size(), 1u);

  // The next selection waits for its own five audible seconds.
  select("b", {track("c")});
  // The stored snapshot still names a, so b is not audible and these ten seconds do not count.
  loop.advance(10s);
  EXPECT_EQ(downloader->calls.size(), 1u);
  audible("b");
  loop.advance(5s);
  EXPECT_THAT(downloader->fetchedIds(), ElementsAre("b", "c"));
}

TEST_F(QueuePrefetchCoordinatorTest, OnlyAudibleTimeOfTheSelectedTrackCounts) {
  struct Case {
    const char* name;
    std::string id;
    PlaybackProcessingState state;
    bool playing;
  };
  const Case cases[] = {
      {"buffering", "a", PlaybackProcessingState::buffering, true},
      {"paused", "a", PlaybackProcessingState::ready, false},
      {"another track", "z", PlaybackProcessingState::ready, true},
  };
  select("a", {track("b")});
  for (const auto& c : cases) {
    report(c.id, c.state, c.playing);
    loop.advance(1min);
    EXPECT_THAT(downloader->calls, IsEmpty()) << c.name;
  }
  // Paused before the five seconds were up: the count starts again.
  audible("a");
  loop.advance(3s);
  report("a", PlaybackProcessingState::ready, false);
  audible("a");
  // 3 s and 4 s make seven audible seconds in total, yet nothing is fetched: the pause cancelled
  // the first timer, and the second has run for only 4 s. The next second brings it to 5.
  loop.advance(4s);
  EXPECT_THAT(downloader->calls, IsEmpty());
  loop.advance(1s);
  EXPECT_THAT(downloader->fetchedIds(), ElementsAre("b"));
}

TEST_F(QueuePrefetchCoordinatorTest, LeavesOutSuccessorsThatAreLiveCachedOrInTransfer) {
  ASSERT_EQ(promote("cached", 5), "none");
  auto port = std::make_shared<cache::TransferParticipantPort>(cache::TransferParticipant{"dev-2", "p", 1, 1});
  // Claimed as mp3128 while the coordinator would fetch lossless: isTransferActive() is asked by
  // id alone, so the differing quality does not let the fetch through.
  auto claim = transfers->claim({"busy", AudioQuality::mp3128}, port, cache::TransferPurpose::activePlayback);
  loop.runUntilIdle();
  ASSERT_TRUE(transfers->isTransferActive("busy"));
  // Nothing is selected yet, so this only stores the snapshot; the first select() below finds it
  // and starts the delay.
  audible("a");
  // The first round makes the successor of a due, and a stays selected. The later rounds therefore
  // reach fetchSuccessor() as soon as select() changes the successor, and the minute only confirms
  // that nothing follows.
  for (const auto& successor : {track("live", 200, true), track("cached"), track("busy"), track("")}) {
    select("a", {successor});
    audible("a");
    loop.advance(1min);
    EXPECT_THAT(downloader->calls, IsEmpty()) << successor.id;
  }
  claim->cancel();
}

TEST_F(QueuePrefetchCoordinatorTest, ASuccessorChangeCancelsTheFetch) {
  select("a", {track("b"), track("c")});
  audible("a");
  loop.advance(5s);
  auto first = downloader->last();
  ASSERT_NE(first, nullptr);
  // The queue changed after the five seconds: the new successor at once.
  select("a", {track("c")});
  EXPECT_TRUE(first->cancellation->isCancellationRequested());
  EXPECT_THAT(downloader->fetchedIds(), ElementsAre("b", "c"));
  // Nothing follows any more.
  auto second = downloader->last();
  select("a", {});
  EXPECT_TRUE(second->cancellation->isCancellationRequested());
  EXPECT_EQ(downloader->calls.size(), 2u);
  // Both fetches ended in an error, but one whose cancellation was requested is not logged as a
  // failure.
  EXPECT_THAT(logOf(QueuePrefetchCoordinator::kLogTag), IsEmpty());
}

TEST_F(QueuePrefetchCoordinatorTest, ConnectivityRestoredRetriesAFailedFetchAtOnce) {
  select("a", {track("b")});
  // Nothing failed yet: nothing to retry, and the five seconds still count.
  prefetch->notifyConnectivityRestored();
  audible("a");
  // a is audible now but its successor is not yet due, so this call is refused as well and does
  // not shorten the delay.
  prefetch->notifyConnectivityRestored();
  loop.runUntilIdle();
  EXPECT_THAT(downloader->calls, IsEmpty());
  loop.advance(5s);
  downloader->failLast(std::make_exception_ptr(cache::TrackDownloadException("download of b failed")));
  loop.runUntilIdle();
  EXPECT_THAT(logOf(QueuePrefetchCoordinator::kLogTag), ElementsAre("W queue prefetch of b failed"));
  // No timer retries a failure; without a signal the successor stays unfetched.
  loop.advance(10min);
  EXPECT_EQ(downloader->calls.size(), 1u);

  prefetch->notifyConnectivityRestored();
  loop.runUntilIdle();
  EXPECT_THAT(downloader->fetchedIds(), ElementsAre("b", "b"));
  // A retry already under way is not doubled.
  prefetch->notifyConnectivityRestored();
  // The first call cleared failed_, so the second returns before it even reaches the check for a
  // running fetch.
  loop.runUntilIdle();
  EXPECT_EQ(downloader->calls.size(), 2u);
}

TEST_F(QueuePrefetchCoordinatorTest, WhilePausedNoFetchStartsAndTheFetchInFlightIsCancelled) {
  select("a", {track("b")});
  audible("a");
  loop.advance(5s);
  auto fetch = downloader->last();
  ASSERT_NE(fetch, nullptr);
  auto pausing = prefetch->pause();
  EXPECT_TRUE(fetch->cancellation->isCancellationRequested());
  loop.runUntilIdle();
  EXPECT_TRUE(pausing.isCompleted()) << "once the fetch has ended";

  // A successor that became due while paused waits for the resume.
  select("c", {track("d")});
  audible("c");
  // The delay keeps counting during a pause and sets due_; only the fetch is held back.
  loop.advance(1min);
  EXPECT_EQ(downloader->calls.size(), 1u);
  EXPECT_TRUE(prefetch->pause().isCompleted());
  // One resume() undoes both pause() calls, since paused_ is a flag and not a count.
  prefetch->resume();
  loop.runUntilIdle();
  EXPECT_THAT(downloader->fetchedIds(), ElementsAre("b", "d"));
  EXPECT_THAT(logOf(QueuePrefetchCoordinator::kLogTag), IsEmpty());
}

TEST_F(QueuePrefetchCoordinatorTest, DisposeCancelsTheFetchAndStopsFollowing) {
  select("a", {track("b")});
  audible("a");
  loop.advance(5s);
  auto fetch = downloader->last();
  ASSERT_NE(fetch, nullptr);
  prefetch->dispose();
  EXPECT_TRUE(fetch->cancellation->isCancellationRequested());
  select("c", {track("d")});
  audible("c");
  // Long enough for d to fall due if a subscription or the timer were still live.
  loop.advance(1min);
  EXPECT_EQ(downloader->calls.size(), 1u);
}

}  // namespace
}  // namespace yosk::player::prefetch
