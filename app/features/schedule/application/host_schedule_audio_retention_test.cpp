#include "features/schedule/application/host_schedule_audio_retention.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "features/player/data/cache/testing/track_cache_test_support.h"

namespace yosk::schedule {
namespace {

using ::testing::ElementsAre;

class HostRetentionTest : public player::cache::testing::TrackCacheFixture {};

TEST_F(HostRetentionTest, PlayersThatLeftTheRosterLoseTheirScheduleAudio) {
  ASSERT_EQ(load(), "none");
  for (const char* id : {"a", "b"}) ASSERT_EQ(promote(id, 1), "none");
  ASSERT_EQ(settle(manager->setRetention("dev-1", {"a"})), "none");
  ASSERT_EQ(settle(manager->setRetention("dev-2", {"a", "b"})), "none");
  ASSERT_EQ(settle(manager->pin("dev-2", "b")), "none");
  HostScheduleAudioRetention retention(manager, logging::AppLogger::instance().scoped(logging::LogProvenance::host("test")));

  ASSERT_EQ(settle(retention.keepOnly({"dev-1", "dev-3"})), "none");
  EXPECT_EQ(manager->retentionOwners(), (std::set<std::string>{"dev-1"}));
  EXPECT_TRUE(manager->isRetainedBy("dev-1", "a"));
  // Downloads are not schedule audio: the pin stays.
  EXPECT_THAT(manager->pinnedTrackIdsOf("dev-2"), ElementsAre("b"));
  EXPECT_TRUE(manager->has("b"));

  ASSERT_EQ(settle(retention.keepOnly({})), "none");
  EXPECT_TRUE(manager->retentionOwners().empty());
}

}  // namespace
}  // namespace yosk::schedule
