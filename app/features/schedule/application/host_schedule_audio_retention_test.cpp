/*
 * Checks which owners keep their retention after a reconciliation, using the fixture's cache
 * manager and a scripted list of answers to the question of who is live. The answers can differ
 * from one read to the next, which reaches the case of a roster that changes while a release
 * waits. A second test starts two reconciliations at once and checks that they do not overlap.
 */
#include "features/schedule/application/host_schedule_audio_retention.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "features/player/data/cache/testing/track_cache_test_support.h"

namespace yosk::schedule {
namespace {

using ::testing::ElementsAre;
using Owners = std::set<std::string>;

class HostRetentionTest : public player::cache::testing::TrackCacheFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(load(), "none");
    for (const char* id : {"a", "b"}) ASSERT_EQ(promote(id, 1), "none");
    ASSERT_EQ(settle(manager->setRetention("dev-1", {"a"})), "none");
    ASSERT_EQ(settle(manager->setRetention("dev-2", {"a", "b"})), "none");
    ASSERT_EQ(settle(manager->pin("dev-2", "b")), "none");
  }
};

TEST_F(HostRetentionTest, ReleasesTheOwnersThatAreNoLongerLive) {
  HostScheduleAudioRetention retention(manager, logging::AppLogger::instance().scoped(logging::LogProvenance::host("t")));
  const struct {
    const char* name;
    std::vector<std::optional<Owners>> answers;  // one per read of the live owners, the last repeats
    Owners kept;
  } cases[] = {
      {"a roster that is not settled releases nothing", {std::nullopt}, {"dev-1", "dev-2"}},
      {"only the departed owner goes", {Owners{"dev-1", "dev-3"}}, {"dev-1"}},
      {"an owner live again at the second read keeps its audio", {Owners{"dev-1"}, Owners{"dev-1", "dev-2"}},
       {"dev-1", "dev-2"}},
      {"a roster unsettled at the second read releases nothing", {Owners{}, std::nullopt}, {"dev-1", "dev-2"}},
      {"an empty roster releases every owner", {Owners{}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have released these owners, so both are set again. The pin is made once,
    // in SetUp, and has to survive all the cases.
    ASSERT_EQ(settle(manager->setRetention("dev-1", {"a"})), "none");
    ASSERT_EQ(settle(manager->setRetention("dev-2", {"a", "b"})), "none");
    std::size_t reads = 0;
    // The index stops at the last answer: with two answers, reads 0, 1, 2 and 3 give answers 0, 1,
    // 1 and 1.
    auto live = [&]() { return c.answers[std::min(reads++, c.answers.size() - 1)]; };
    ASSERT_EQ(settle(retention.reconcile(live)), "none");
    EXPECT_EQ(manager->retentionOwners(), c.kept);
    // Downloads are not schedule audio: the pin stays.
    EXPECT_THAT(manager->pinnedTrackIdsOf("dev-2"), ElementsAre("b"));
  }
}

TEST_F(HostRetentionTest, ReconciliationsRunOneAfterAnother) {
  HostScheduleAudioRetention retention(manager, logging::AppLogger::instance().scoped(logging::LogProvenance::host("t")));
  std::vector<std::string> order;
  auto first = retention.reconcile([&]() -> std::optional<Owners> {
    order.push_back("first");
    return Owners{"dev-1"};
  });
  auto second = retention.reconcile([&]() -> std::optional<Owners> {
    order.push_back("second");
    return Owners{};
  });
  // Only the second future is driven to its end, so a completed first one shows that it went
  // before. Front and back are compared because a reconciliation may read the owners more than
  // once.
  ASSERT_EQ(settle(second), "none");
  EXPECT_TRUE(first.isCompleted());
  EXPECT_EQ(order.front(), "first");
  EXPECT_EQ(order.back(), "second");
  EXPECT_TRUE(manager->retentionOwners().empty());
}

}  // namespace
}  // namespace yosk::schedule
