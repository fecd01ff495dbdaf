#include "features/schedule/application/schedule_audio_predownloader.h"

#include <gtest/gtest.h>

#include "core/async/testing/settle.h"
#include "features/player/data/prefetch/testing/fake_track_downloader.h"
#include "features/schedule/testing/log_lines.h"
#include "features/schedule/testing/schedule_fixture.h"

namespace yosk::schedule {
namespace {

using namespace std::chrono;
using Strings = std::vector<std::string>;

// Keeps sizes in `cached` and owners' lists in `retained` independently, so a track can be
// retained without being cached; it then weighs 0 bytes in the sums.
class FakeCache final : public TrackCacheScheduleAudioPort {
 public:
  bool has(const std::string& id) const override { return cached.count(id) > 0; }
  std::optional<std::int64_t> entryBytes(const std::string& id) const override {
    if (!cached.count(id)) return std::nullopt;
    return cached.at(id);
  }
  std::int64_t maxBytes() const override { return max; }
  std::int64_t protectedBytes() const override { return protectedSize; }
  std::int64_t pinnedBytes() const override { return 0; }
  // Merges the owners' ids first, so a track retained by two owners counts once here, while
  // retainedBytesOf counts it in full for each of them. With a 1000-byte track held by both, this
  // gives 1000.
  std::int64_t retainedBytes() const override {
    std::set<std::string> ids;
    for (const auto& [owner, list] : retained) ids.insert(list.begin(), list.end());
    std::int64_t sum = 0;
    for (const auto& id : ids) sum += entryBytes(id).value_or(0);
    return sum;
  }
  std::int64_t retainedBytesOf(const std::string& owner) const override {
    std::int64_t sum = 0;
    if (retained.count(owner))
      for (const auto& id : retained.at(owner)) sum += entryBytes(id).value_or(0);
    return sum;
  }
  std::set<std::string> retentionOwners() const override {
    std::set<std::string> out;
    for (const auto& [owner, ids] : retained) out.insert(owner);
    return out;
  }
  bool isRetainedBy(const std::string& owner, const std::string& id) const override {
    return retained.count(owner) && std::count(retained.at(owner).begin(), retained.at(owner).end(), id) > 0;
  }
  // An empty list removes the owner instead of storing an empty entry. Otherwise retentionOwners
  // would go on naming an owner that holds nothing, and the tests' retained.count("dev-1") checks
  // would not see a release. The write counter rises in both cases.
  async::Future<void> setRetention(const std::string& owner, const std::vector<std::string>& ids) override {
    ++retentionWrites;
    if (ids.empty()) {
      retained.erase(owner);
    } else {
      retained[owner] = ids;
    }
    return async::Future<void>::value();
  }
  std::int64_t max = 1'000'000'000;
  std::int64_t protectedSize = 0;
  std::map<std::string, std::int64_t> cached;
  std::map<std::string, Strings> retained;
  int retentionWrites = 0;
};

class FakeTransfers final : public TrackTransfersScheduleAudioPort {
 public:
  // Without an id any active transfer makes the network busy; with one, that track's own transfer
  // is overlooked. With only "a1" active, asking besides "a1" gives false and besides nothing
  // gives true. A queued claim wins over both.
  bool isBusyBesides(const std::optional<std::string>& id) const override {
    if (queued) return true;
    for (const auto& [track, purpose] : active)
      if (!id || track != *id) return true;
    return false;
  }
  bool isAwaitedByPlayback(const std::string& id) const override {
    return active.count(id) && player::cache::isPlaybackPurpose(active.at(id));
  }
  bool isTransferActive(const std::string& id) const override { return active.count(id) > 0; }
  // Holds a single listener: a second registration replaces the first, and a remover clears
  // whichever is registered at that moment. An old pre-downloader must therefore unsubscribe
  // before a new one is built over the same fake.
  std::function<void()> addActivityListener(std::function<void()> l) override {
    listener = std::move(l);
    return [this] { listener = nullptr; };
  }
  void changed() {
    if (listener) listener();
  }
  std::map<std::string, player::cache::TransferPurpose> active;
  bool queued = false;
  std::function<void()> listener;
};

player::PlaybackContext channel(const std::string& id, Strings tracks) {
  player::PlaybackContext c;
  c.channelId = id;
  c.channelName = id;
  for (auto& t : tracks) {
    player::PlayerTrack track;
    track.id = t;
    track.channelId = id;
    // The length drives the size estimate for a track not yet cached: 200 s at 128 kbit/s is 200 x
    // 16,000 = 3,200,000 B, the figure behind the budgets and log lines below.
    track.duration = seconds(200);
    c.tracks.push_back(track);
  }
  return c;
}

// The HTTP status sits in the nested cause, while the backoff messages name the outer type,
// TrackDownloadException.
std::exception_ptr httpFailure(int status) {
  return std::make_exception_ptr(
      player::cache::TrackDownloadException("download failed", std::make_exception_ptr(player::cache::AudioHttpFailure(status))));
}

class PredownloaderTest : public ::testing::Test, public testing::ScheduleFixture {
 protected:
  // Member initializers have run by now, so build() finds the fakes in place.
  PredownloaderTest() { build(); }
  // A pass still running holds its pre-downloader: end it with the test.
  ~PredownloaderTest() override {
    if (predownloader) predownloader->dispose().ignore();
    loop.runUntilIdle();
  }
  // Also rewires the downloader's install hook, because reset() swaps in a new downloader that has
  // none of this wiring.
  void build(async::Future<void> readiness = async::Future<void>::value()) {
    predownloader = ScheduleAudioPredownloader::create({
        .ownerId = "dev-1",
        .cache = cache,
        .downloader = downloader,
        .downloadsOpen = [this] { return downloader->admissionOpen(); },
        .transfers = transfers,
        .slot = slot,
        .lane = lane,
        .readiness = std::move(readiness),
        .quality = [] { return player::AudioQuality::mp3128; },
        .logger = logger->scoped(logging::singleDeviceProcessProvenance()),
        // No start jitter: the lane's spacing alone decides.
        .random = [](std::size_t) { return std::size_t{0}; },
    });
    // Installing puts the track into the cache.
    downloader->install = [this](const std::string& id, const player::cache::BeforePromotion& check) {
      auto checking = check(downloader->promotedBytes, {cache->retainedBytes(), cache->max, cache->protectedSize});
      // The size is entered once the promotion check has succeeded; a refused check leaves the
      // track uncached.
      return checking.then([this, id] { cache->cached[id] = downloader->promotedBytes; });
    };
  }
  // Waits for the sync's own future. Tests that look at downloads run or advance the loop further,
  // since a job may start after the sync has completed.
  void sync(std::vector<ScheduleAudioLane> lanes) {
    async::testing::settle(loop, predownloader->sync(ScheduleAudioDemand::ofLanes(std::move(lanes))));
  }
  Strings fetched() const { return downloader->fetchedIds(); }
  void finishLast() {
    downloader->succeedLast();
    loop.runUntilIdle();
  }
  void failLast(std::exception_ptr e) {
    downloader->failLast(std::move(e));
    loop.runUntilIdle();
  }
  int logged(const std::string& text) const { return testing::countMessages(*sink, text); }

 public:
  int loggedStarting(const std::string& prefix) const {
    // rfind with position 0 can match at the very start only, so "schedule audio pass: " does not
    // count the "schedule audio pass ended" lines.
    return static_cast<int>(std::count_if(sink->records.begin(), sink->records.end(),
                                          [&](const logging::LogRecord& r) { return r.message.rfind(prefix, 0) == 0; }));
  }
  // A new pre-downloader over new fakes, for one case of a table.
  void reset() {
    // The old instance is disposed while its own fakes are still in place. The fresh lane carries
    // no spacing or backoff over from the previous case; the loop's time and the log sink do carry
    // over, so message counts add up across cases.
    if (predownloader) async::testing::settle(loop, predownloader->dispose());
    cache = std::make_shared<FakeCache>();
    transfers = std::make_shared<FakeTransfers>();
    downloader = std::make_shared<player::prefetch::testing::FakeTrackDownloader>();
    slot = std::make_shared<player::prefetch::PrefetchRunwaySlot>();
    lane = std::make_shared<ScheduleAudioHostLane>();
    build();
  }

  // Public because the case table's lambdas reach these through a PredownloaderTest&, which
  // protected access from the derived test class would not allow.
  std::shared_ptr<FakeCache> cache = std::make_shared<FakeCache>();
  std::shared_ptr<FakeTransfers> transfers = std::make_shared<FakeTransfers>();
  std::shared_ptr<player::prefetch::testing::FakeTrackDownloader> downloader =
      std::make_shared<player::prefetch::testing::FakeTrackDownloader>();
  std::shared_ptr<player::prefetch::PrefetchRunwaySlot> slot = std::make_shared<player::prefetch::PrefetchRunwaySlot>();
  std::shared_ptr<ScheduleAudioHostLane> lane = std::make_shared<ScheduleAudioHostLane>();
  std::shared_ptr<ScheduleAudioPredownloader> predownloader;
};

TEST_F(PredownloaderTest, RetainsThePlanAndLetsGoOfAPassedDay) {
  cache->retained["dev-2"] = {"other"};
  cache->cached = {{"m1", 1000}, {"m2", 1000}, {"e1", 1000}, {"l1", 1000}, {"other", 1000}};
  sync({channel("morning", {"m1", "m2"}), channel("evening", {"e1", "m2"})});
  // The channels take turns: m1, e1, then m2, whose second appearance in the evening channel is
  // dropped.
  EXPECT_EQ(cache->retained["dev-1"], (Strings{"m1", "e1", "m2"}));
  // Everything is cached already: no pass, no download.
  EXPECT_FALSE(predownloader->passActive());
  loop.runUntilIdle();
  EXPECT_TRUE(fetched().empty());
  // The next day's plan: yesterday's tracks lose this owner's retention.
  sync({channel("lunch", {"l1"})});
  EXPECT_EQ(cache->retained["dev-1"], (Strings{"l1"}));
  EXPECT_EQ(cache->retained["dev-2"], (Strings{"other"}));
  // An empty demand releases; the message only when there was a plan.
  sync({});
  EXPECT_FALSE(cache->retained.count("dev-1"));
  async::testing::settle(loop, predownloader->release());
  EXPECT_EQ(testing::countMessages(*sink, "released schedule audio for dev-1"), 1);
}

TEST_F(PredownloaderTest, BudgetIsShareOfTheOwners) {
  // Half of 6000 bytes shared by two owners: 1500, one track of 1000 bytes.
  cache->max = 6000;
  cache->cached = {{"a1", 1000}, {"a2", 1000}, {"a3", 1000}};
  // The syncing owner counts itself before it retains anything: with dev-2 alone the budget would
  // be 3000 and three tracks would fit. At 1500, a1 fits and a1 with a2 (2000) does not.
  cache->retained["dev-2"] = {"other"};
  sync({channel("a", {"a1", "a2", "a3"})});
  EXPECT_EQ(cache->retained["dev-1"], (Strings{"a1"}));
}

TEST_F(PredownloaderTest, PassFetchesInPlanOrderSpacedOnTheLane) {
  sync({channel("a", {"a1", "a2"})});
  // With one owner the budget is half of the 1,000,000,000 B default; the two estimates make 2 x
  // 3,200,000 B.
  EXPECT_EQ(logged("schedule audio pass: 2 tracks (6400000 B of 500000000 B budget), 2 to fetch"), 1);
  loop.runUntilIdle();
  EXPECT_EQ(fetched(), (Strings{"a1"}));
  EXPECT_EQ(slot->holder(), predownloader->participant());
  EXPECT_EQ(downloader->last()->purpose, player::cache::EncryptedFetchPurpose::prefetch);
  finishLast();
  // The slot is given back between two jobs of one pass, so another participant can take it during
  // the spacing.
  EXPECT_EQ(slot->holder(), std::nullopt);
  // The host's lane spaces starts by 20 seconds.
  loop.advance(seconds(19));
  EXPECT_EQ(fetched().size(), 1u);
  loop.advance(seconds(1));
  EXPECT_EQ(fetched(), (Strings{"a1", "a2"}));
  finishLast();
  // The lane's spacing comes before the look for a next target.
  loop.advance(seconds(20));
  EXPECT_EQ(logged("schedule audio pass ended (complete): 2 fetched, 0 failed"), 1);
  EXPECT_FALSE(predownloader->passActive());
}

TEST_F(PredownloaderTest, YieldsToEveryOtherUseOfTheNetwork) {
  struct Case {
    const char* name;
    // Puts the competing use in place or takes it away again. It gets the fixture as an argument
    // and reads the fakes when called, since reset() replaces them for each case.
    std::function<void(PredownloaderTest&, bool)> set;
  };
  const Case cases[] = {
      {"a queued claim", [](PredownloaderTest& t, bool on) { t.transfers->queued = on; }},
      {"another track in transfer",
       [](PredownloaderTest& t, bool on) {
         if (on) t.transfers->active["x"] = player::cache::TransferPurpose::explicitDownload;
         else t.transfers->active.erase("x");
       }},
      {"playback joins the same track",
       [](PredownloaderTest& t, bool on) {
         // This is the running track itself, so isBusyBesides("a1") stays false;
         // isAwaitedByPlayback is what reveals the conflict.
         if (on) t.transfers->active["a1"] = player::cache::TransferPurpose::activePlayback;
         else t.transfers->active.erase("a1");
       }},
      {"another runway wants the slot",
       [](PredownloaderTest& t, bool on) { t.slot->setDemand("runway:dev-2", on); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    sync({channel("a", {"a1", "a2"})});
    loop.runUntilIdle();
    ASSERT_EQ(fetched(), (Strings{"a1"}));
    // Registers the job's own transfer, which must not count as a competitor. The playback case
    // writes the a1 entry itself, with its own purpose.
    if (c.name != std::string("playback joins the same track")) transfers->active["a1"] = player::cache::TransferPurpose::prefetch;
    c.set(*this, true);
    transfers->changed();
    loop.runUntilIdle();
    EXPECT_TRUE(downloader->last()->settled);
    EXPECT_NE(slot->holder(), predownloader->participant());
    // Removed without calling changed(), so the removal itself prompts no evaluation. In the
    // playback case it also takes away the entry that kept the network busy.
    transfers->active.erase("a1");
    loop.advance(minutes(5));
    EXPECT_EQ(fetched().size(), 1u);
    // Once the network is free again the pass goes on.
    c.set(*this, false);
    transfers->changed();
    loop.runUntilIdle();
    // A yield is not a failure: a1 stays eligible and is fetched again before a2. The five minutes
    // have already outlasted the lane's spacing.
    EXPECT_EQ(fetched(), (Strings{"a1", "a1"}));
  }
  // One line for each of the four cases, counted together because the sink outlives reset().
  EXPECT_EQ(logged("schedule audio yielded a1 to higher-priority demand"), 4);
}

TEST_F(PredownloaderTest, FailuresBackOffOnTheLaneAndPauseThePass) {
  sync({channel("a", {"a1", "a2", "a3"})});
  loop.runUntilIdle();
  failLast(httpFailure(500));
  EXPECT_EQ(logged("schedule audio backoff 30s after failure on a1 (TrackDownloadException)"), 1);
  loop.advance(seconds(29));
  EXPECT_EQ(fetched().size(), 1u);
  loop.advance(seconds(1));
  // a1 failed without a rate limit: skipped for the rest of the pass.
  EXPECT_EQ(fetched(), (Strings{"a1", "a2"}));
  failLast(httpFailure(429));
  EXPECT_EQ(logged("schedule audio backoff 120s after failure on a2 (TrackDownloadException)"), 1);
  loop.advance(seconds(120));
  // A rate-limited track is tried again.
  EXPECT_EQ(fetched(), (Strings{"a1", "a2", "a2"}));
  failLast(httpFailure(404));
  // Three failures but two failed tracks: the 429 on a2 adds to the consecutive count without
  // marking the track, and the later 404 marks it. The third failure reaches kPauseAfterFailures,
  // so a3 is never tried.
  EXPECT_EQ(logged("schedule audio pass ended (paused after 3 consecutive failures): 0 fetched, 2 failed"), 1);
  loop.advance(minutes(30));
  EXPECT_EQ(fetched().size(), 3u);
  EXPECT_EQ(lane->failures(), 3);
}

TEST_F(PredownloaderTest, AFinishedFileThatNoLongerFitsIsNotPromoted) {
  // Budget 5,000,000 B; the 200-second estimate (3,200,000 B) fits, the real file does not.
  cache->max = 10'000'000;
  downloader->promotedBytes = 6'000'000;
  sync({channel("a", {"a1"})});
  loop.runUntilIdle();
  finishLast();
  EXPECT_FALSE(cache->has("a1"));
  // The refusal ends the pass, yet counts neither as fetched nor as failed.
  EXPECT_EQ(logged("schedule audio pass ended (cache full at 6000000 B for a1): 0 fetched, 0 failed"), 1);
  EXPECT_EQ(slot->holder(), std::nullopt);
  // The next plan knows the real size: nothing fits.
  sync({channel("a", {"a1"})});
  // The 6,000,000 B learned from the refused file replace the 3,200,000 B estimate and exceed the
  // 5,000,000 B budget.
  EXPECT_TRUE(predownloader->currentPlan().targets().empty());
  EXPECT_FALSE(cache->retained.count("dev-1"));
}

TEST_F(PredownloaderTest, PlanChangesDuringAPass) {
  sync({channel("a", {"a1", "a2"})});
  loop.runUntilIdle();
  // The same targets in the same order keep the pass and its job.
  sync({channel("a", {"a1", "a2"})});
  EXPECT_EQ(loggedStarting("schedule audio pass: "), 1);
  EXPECT_FALSE(downloader->last()->settled);
  // Another order starts a new pass; the running track is still planned.
  sync({channel("a", {"a2", "a1"})});
  EXPECT_EQ(loggedStarting("schedule audio pass: "), 2);
  EXPECT_FALSE(downloader->last()->settled);
  // A plan without the running track cancels its job.
  sync({channel("b", {"b1"})});
  EXPECT_TRUE(downloader->last()->settled);
  // The spacing belongs to the lane, so b1 still waits out the 20 seconds after a1's start
  // although a new pass has begun.
  loop.advance(seconds(20));
  EXPECT_EQ(fetched(), (Strings{"a1", "b1"}));
  // A cache too small for the first target: an empty plan ends the pass.
  cache->max = 1000;
  sync({channel("b", {"b1"})});
  EXPECT_TRUE(downloader->last()->settled);
  EXPECT_FALSE(cache->retained.count("dev-1"));
  EXPECT_EQ(logged("schedule audio pass ended (nothing fits the schedule audio budget): 0 fetched, 0 failed"), 1);
}

TEST_F(PredownloaderTest, ReadinessMaintenanceAndDisposal) {
  // Reconciliation failed: skipped, retention left alone.
  predownloader.reset();
  build(async::Future<void>::error(std::runtime_error("no records")));
  sync({channel("a", {"a1"})});
  EXPECT_EQ(logged("schedule audio skipped: cache reconciliation unavailable"), 1);
  EXPECT_EQ(cache->retentionWrites, 0);

  // Downloads closed for the audio-data clear.
  reset();
  downloader->admission = false;
  sync({channel("a", {"a1"})});
  loop.runUntilIdle();
  EXPECT_TRUE(fetched().empty());
  EXPECT_EQ(logged("schedule audio pass ended (downloads are closed for maintenance): 0 fetched, 0 failed"), 1);

  // Disposal cancels the job and leaves the slot; the retention stays.
  reset();
  sync({channel("a", {"a1"})});
  loop.runUntilIdle();
  // The sync has already written the retention, so disposal is measured against this count instead
  // of zero.
  const int writes = cache->retentionWrites;
  async::testing::settle(loop, predownloader->dispose());
  EXPECT_TRUE(downloader->last()->settled);
  EXPECT_EQ(slot->holder(), std::nullopt);
  EXPECT_EQ(cache->retentionWrites, writes);
  EXPECT_EQ(cache->retained["dev-1"], (Strings{"a1"}));
  EXPECT_EQ(transfers->listener, nullptr);
}

TEST_F(PredownloaderTest, DemandFromThePrefetchedContextsAroundNow) {
  // 2026-01-05 09:00Z is 16:00 in Ho Chi Minh City, a Monday.
  auto prefetcher = std::make_shared<ScheduledChannelsPrefetcher>(
      preferences, [](const std::string& id) { return async::Future<player::PlaybackContext>::value(channel(id, {id + "-1"})); },
      logger->scoped(logging::singleDeviceProcessProvenance()), "cache");
  async::testing::settle(loop, prefetcher->refresh({"now", "later"}));
  DeviceSchedule schedule;
  schedule.enabled = true;
  schedule.timezone = "Asia/Ho_Chi_Minh";
  // Times are minutes of the day and 16:00 is 960: "now" runs 900 to 1020, "later" starts at 1080.
  // The entries are deliberately out of order, so the expected result shows sorting by time.
  // "uncached" was not refreshed above and yields no lane.
  schedule.entries = {testing::scheduleSlot(1, 1080, 1140, "later"), testing::scheduleSlot(1, 900, 1020, "now"),
                      testing::scheduleSlot(1, 1200, 1260, "uncached")};
  auto demand = async::testing::settle(loop, resolveScheduleAudioDemand(schedule, prefetcher, zonedNowFromLoop));
  Strings channels;
  for (const auto& lane : demand.lanes()) channels.push_back(lane.channelId);
  EXPECT_EQ(channels, (Strings{"now", "later"}));
  schedule.enabled = false;
  EXPECT_TRUE(async::testing::settle(loop, resolveScheduleAudioDemand(schedule, prefetcher, zonedNowFromLoop)).empty());
}

}  // namespace
}  // namespace yosk::schedule
