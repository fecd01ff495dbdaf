#include "features/schedule/application/schedule_audio_predownloader.h"

#include <gtest/gtest.h>

#include "core/async/testing/settle.h"
#include "features/schedule/testing/log_lines.h"
#include "features/schedule/testing/schedule_fixture.h"

namespace yosk::schedule {
namespace {

using namespace std::chrono;
using Strings = std::vector<std::string>;

class FakeCache final : public TrackCacheScheduleAudioPort {
 public:
  std::optional<std::int64_t> entryBytes(const std::string&) const override { return 1000; }
  std::int64_t maxBytes() const override { return max; }
  std::int64_t pinnedBytes() const override { return 0; }
  std::set<std::string> retentionOwners() const override {
    std::set<std::string> out;
    for (const auto& [owner, ids] : retained) out.insert(owner);
    return out;
  }
  async::Future<void> setRetention(const std::string& owner, const std::vector<std::string>& ids) override {
    if (ids.empty()) {
      retained.erase(owner);
    } else {
      retained[owner] = ids;
    }
    return async::Future<void>::value();
  }
  std::int64_t max = 1'000'000;
  std::map<std::string, Strings> retained;
};

player::PlaybackContext channel(const std::string& id, Strings tracks) {
  player::PlaybackContext c;
  c.channelId = id;
  c.channelName = id;
  for (auto& t : tracks) {
    player::PlayerTrack track;
    track.id = t;
    track.channelId = id;
    track.duration = seconds(200);
    c.tracks.push_back(track);
  }
  return c;
}

class PredownloaderTest : public ::testing::Test, public testing::ScheduleFixture {
 protected:
  PredownloaderTest() {
    predownloader = std::make_shared<ScheduleAudioPredownloader>(
        "dev-1", cache, [] { return player::AudioQuality::mp3128; },
        logger->scoped(logging::singleDeviceProcessProvenance()));
  }
  void sync(std::vector<ScheduleAudioLane> lanes) {
    async::testing::settle(loop, predownloader->sync(ScheduleAudioDemand::ofLanes(std::move(lanes))));
  }
  std::shared_ptr<FakeCache> cache = std::make_shared<FakeCache>();
  std::shared_ptr<ScheduleAudioPredownloader> predownloader;
};

TEST_F(PredownloaderTest, RetainsThePlanAndLetsGoOfAPassedDay) {
  cache->retained["dev-2"] = {"other"};
  sync({channel("morning", {"m1", "m2"}), channel("evening", {"e1", "m2"})});
  EXPECT_EQ(cache->retained["dev-1"], (Strings{"m1", "e1", "m2"}));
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
  cache->retained["dev-2"] = {"other"};
  sync({channel("a", {"a1", "a2", "a3"})});
  EXPECT_EQ(cache->retained["dev-1"], (Strings{"a1"}));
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
