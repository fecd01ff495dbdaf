// The storage cards' port over a real track cache and the capacity
// controller: it follows a change while it is applied, the cache's overage
// and its storage-full flag.
#include "features/downloads/presentation/binding/bound_storage_card_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/storage/storage_providers.h"
#include "features/player/data/cache/testing/track_cache_test_support.h"
#include "features/player/data/cache/track_cache_manager_provider.h"

namespace yosk::downloads {
namespace {

using settings::CacheCapacity;
using ::testing::ElementsAre;
constexpr std::int64_t kMiB = 1024 * 1024;

class BoundStorageCardSourceTest : public player::cache::testing::TrackCacheFixture {
 protected:
  void SetUp() override {
    capacity = 2'147'483'648;
    ASSERT_EQ(load(), "none");
    container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        player::cache::trackCacheManagerProvider.overrideWithValue(manager),
        // No store: the choice is applied but not kept, which these tests do not need.
        storage::sharedPreferencesProvider.overrideWith([](di::Ref) {
          return async::Future<std::shared_ptr<storage::SharedPreferences>>::error(StateError("no preferences"));
        })});
  }
  void TearDown() override {
    source.reset();
    container.reset();
    loop.runUntilIdle();
  }
  // A sparse entry of `mib` MiB, pinned so that no limit evicts it.
  void installPinned(const std::string& id, std::int64_t mib) {
    const auto file = manager->uniqueTemporaryFileFor(id);
    { std::ofstream(file.string()); }
    std::filesystem::resize_file(file, static_cast<std::uintmax_t>(mib * kMiB));
    ASSERT_EQ(settle(manager->promote(id, keyFor(id), "audio/mpeg", file)), "none");
    ASSERT_EQ(settle(manager->pin("dev-1", id)), "none");
  }

  std::unique_ptr<di::ProviderContainer> container;
  std::unique_ptr<BoundStorageCardSource> source;
};

TEST_F(BoundStorageCardSourceTest, FollowsTheChangeAndTheCachesOverage) {
  installPinned("a", 700);
  source = std::make_unique<BoundStorageCardSource>(*container);
  loop.runUntilIdle();
  EXPECT_EQ(source->current(), (StorageCardState{CacheCapacity::gib2, false, false, 0, false}));

  std::vector<StorageCardState> heard;
  auto sub = source->changes().listen([&](const StorageCardState& s) { heard.push_back(s); });
  auto done = source->setCapacity(CacheCapacity::mib512);
  loop.runUntilIdle();
  ASSERT_TRUE(done.isCompleted());
  ASSERT_FALSE(heard.empty());
  EXPECT_TRUE(heard.front().busy);
  EXPECT_EQ(heard.front().capacity, CacheCapacity::mib512);
  // The pinned entry stays: 188 MiB over the new limit; the store failed.
  EXPECT_EQ(source->current(), (StorageCardState{CacheCapacity::mib512, false, true, 188 * kMiB, false}));

  manager->markStorageFull();
  loop.runUntilIdle();
  EXPECT_TRUE(source->current().storageFull);
}

}  // namespace
}  // namespace yosk::downloads
