// The cache capacity over a real track cache and preferences store: a choice
// shrinks the running cache, is stored, and is what the next cache build
// starts with; failures leave the state as the user needs to see it.
#include "features/settings/application/cache_capacity_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/storage/durable_windows_preferences_store.h"
#include "core/storage/storage_providers.h"
#include "features/player/data/cache/testing/track_cache_test_support.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/settings/data/cache_capacity_preference_reader.h"

namespace yosk::settings {
namespace {

using namespace std::chrono_literals;
using player::cache::contentKeyVaultProvider;
using player::cache::trackCacheManagerProvider;
using ::testing::ElementsAre;

constexpr std::int64_t kMiB = 1024 * 1024;

// Works on the preferences singletons, which belong to the whole process, so they are removed both
// before and after each test to keep one test's choice out of the next.
class CacheCapacityTest : public player::cache::testing::TrackCacheFixture {
 protected:
  CacheCapacityTest() { uninstall(); }
  ~CacheCapacityTest() override {
    // The container goes first and the loop then runs what its disposal left queued, while the
    // preferences are still installed.
    container.reset();
    loop.runUntilIdle();
    uninstall();
  }

  static void uninstall() {
    storage::PreferencesStorePlatform::setInstance(nullptr);
    storage::SharedPreferences::resetInstance();
  }
  void installPreferences() {
    // The store opens asynchronously, so the loop has to run before the future's value can be
    // taken.
    auto opened = storage::DurableWindowsPreferencesStore::open(dir.path() / "prefs");
    loop.runUntilIdle();
    store = opened.get();
    storage::PreferencesStorePlatform::setInstance(store);
    loop.runUntilIdle();
  }
  std::optional<std::string> stored() {
    // Read through the singleton and not the container, so it shows what was written whatever the
    // container's overrides are.
    return storage::SharedPreferences::getInstance()->getString("yosk.cacheCapacity");
  }
  // The host's container over the opened vault, the other overrides added.
  void makeContainer(std::vector<di::Override> overrides = {}) {
    // load() or an earlier container may have opened the vault already; it is then used again.
    if (!vault) openVault();
    overrides.push_back(contentKeyVaultProvider.overrideWithValue(vault));
    container = std::make_unique<di::ProviderContainer>(std::move(overrides));
  }
  CacheCapacityState state() { return container->read(cacheCapacityControllerProvider); }
  std::shared_ptr<CacheCapacityController> controller() {
    return container->read(cacheCapacityControllerProvider.notifier());
  }
  // Lets the change run and the preferences flush.
  void settleChange() {
    loop.runUntilIdle();
    // A second of virtual time, not real waiting, lets delayed work such as the flush come due;
    // the last run finishes what that started.
    loop.advance(1s);
    loop.runUntilIdle();
  }
  // An entry of `mib` MiB installed as a download would (the file is sparse:
  // only its length counts).
  void install(const std::string& id, std::int64_t mib) {
    // The temporary stream creates an empty file and closes it at the end of its block, before the
    // file is stretched to its length.
    const auto file = manager->uniqueTemporaryFileFor(id);
    { std::ofstream(file.string()); }
    std::filesystem::resize_file(file, static_cast<std::uintmax_t>(mib * kMiB));
    const auto key = keyFor(id);
    // A failed ASSERT leaves only this helper, not the test that called it; the id in the message
    // tells which entry it was.
    ASSERT_EQ(settle(manager->promote(id, key, "audio/mpeg", file)), "none") << id;
    loop.advance(1s);  // a later use than the one before
  }

  std::shared_ptr<storage::DurableWindowsPreferencesStore> store;
  std::unique_ptr<di::ProviderContainer> container;
};

// Follows one choice through two containers: the first changes and stores it, the second must
// start from it.
TEST_F(CacheCapacityTest, TheChoiceIsAppliedStoredAndReadByTheNextCacheBuild) {
  installPreferences();
  makeContainer();
  loop.runUntilIdle();
  EXPECT_EQ(state(), (CacheCapacityState{CacheCapacity::gib2, false, nullptr}));
  auto cache = container->read(trackCacheManagerProvider.future());
  loop.runUntilIdle();
  // Nothing is stored yet, so this is the default: 2 * 1024 * 1024 * 1024 bytes.
  EXPECT_EQ(cache.get()->maxBytes(), 2'147'483'648);

  std::vector<CacheCapacityState> heard;
  auto sub = container->listen(cacheCapacityControllerProvider,
                               [&](const auto&, const CacheCapacityState& next) { heard.push_back(next); });
  auto done = controller()->setCapacity(CacheCapacity::gib1);
  settleChange();
  ASSERT_TRUE(done.isCompleted());
  // Exactly two states: the new choice shows at once as busy, then settles. The listener does not
  // report the state from before the change.
  EXPECT_THAT(heard, ElementsAre(CacheCapacityState{CacheCapacity::gib1, true, nullptr},
                                 CacheCapacityState{CacheCapacity::gib1, false, nullptr}));
  EXPECT_EQ(cache.get()->maxBytes(), 1'073'741'824);
  EXPECT_EQ(stored(), "1gib");

  // A new start: the stored choice is the cache's first capacity and the
  // controller's state.
  container.reset();
  manager.reset();
  // With the vault gone, makeContainer opens it again for the second start.
  vault.reset();
  loop.runUntilIdle();
  // The same preferences instance is handed over as a ready value, so the second container reads
  // what the first one wrote.
  makeContainer({storage::sharedPreferencesProvider.overrideWithValue(storage::SharedPreferences::getInstance())});
  auto rebuilt = container->read(trackCacheManagerProvider.future());
  loop.runUntilIdle();
  EXPECT_EQ(rebuilt.get()->maxBytes(), 1'073'741'824);
  EXPECT_EQ(state().capacity, CacheCapacity::gib1);
}

// The text differs from the valid "1gib" only in case, so this also pins down that matching is
// case-sensitive.
TEST_F(CacheCapacityTest, AStoredTextOfNoChoiceReadsAsTwoGibibytes) {
  installPreferences();
  auto written = storage::SharedPreferences::getInstance()->setString("yosk.cacheCapacity", "1GIB");
  settleChange();
  ASSERT_TRUE(written.get());
  makeContainer();
  // Asks the reader itself, since the controller has its own gib2 fallback that would hide a
  // reader without a value.
  auto capacity = container->read(cacheCapacityPreferenceReaderProvider.future());
  loop.runUntilIdle();
  EXPECT_EQ(capacity.get(), CacheCapacity::gib2);
}

TEST_F(CacheCapacityTest, ShrinkingEvictsLeastRecentUnpinnedUnprotectedEntriesUntilUnderTheNewSize) {
  installPreferences();
  // Two GiB leaves room for the 1000 MiB installed below, so nothing is evicted before the change
  // under test.
  capacity = 2'147'483'648;
  ASSERT_EQ(load(), "none");
  // Installed oldest first; "e" is used again last, so "c" and "d" are the
  // least recent of those that may go.
  install("e", 200);
  install("c", 300);
  install("a", 100);
  install("d", 300);
  install("b", 100);
  // "a" is kept by a pin and "b" by a lease, which stays in a variable to the end of the test so
  // the protection lasts through the resize.
  ASSERT_EQ(settle(manager->pin("dev-1", "a")), "none");
  const auto lease = manager->protect("b");
  auto touched = manager->touch("e");
  loop.runUntilIdle();
  ASSERT_EQ(manager->totalBytes(), 1000 * kMiB);

  // The controller gets the very manager filled above, so its resize acts on these entries.
  makeContainer({trackCacheManagerProvider.overrideWithValue(manager)});
  auto done = controller()->setCapacity(CacheCapacity::mib512);
  settleChange();
  ASSERT_TRUE(done.isCompleted());
  EXPECT_EQ(state(), (CacheCapacityState{CacheCapacity::mib512, false, nullptr}));
  EXPECT_EQ(manager->maxBytes(), 512 * kMiB);
  // "c" went first and "d" next; then 400 MiB fit, so "e" stays.
  std::map<std::string, bool> held;
  // The limit is 512 MiB. Dropping "c" takes 1000 to 700, still too much; dropping "d" takes 700
  // to 400, which fits, so eviction stops before "e".
  for (const char* id : {"a", "b", "c", "d", "e"}) held[id] = manager->has(id);
  EXPECT_EQ(held, (std::map<std::string, bool>{{"a", true}, {"b", true}, {"c", false}, {"d", false}, {"e", true}}));
  EXPECT_EQ(manager->totalBytes(), 400 * kMiB);
  EXPECT_EQ(manager->overageBytes(), 0);
  EXPECT_EQ(stored(), "512mib");
}

TEST_F(CacheCapacityTest, ACacheThatCannotBeHadBringsTheOldChoiceBackWithTheErrorAndStoresNothing) {
  installPreferences();
  makeContainer({trackCacheManagerProvider.overrideWith([](di::Ref) {
    return async::Future<std::shared_ptr<player::cache::TrackCacheManager>>::error(StateError("no cache"));
  })});
  std::vector<CacheCapacityState> heard;
  auto sub = container->listen(cacheCapacityControllerProvider,
                               [&](const auto&, const CacheCapacityState& next) { heard.push_back(next); });
  // The choice differs from the gib2 default, so the return to the old one can be seen.
  auto done = controller()->setCapacity(CacheCapacity::gib5);
  settleChange();
  // An ASSERT, because the next line indexes the list.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0], (CacheCapacityState{CacheCapacity::gib5, true, nullptr})) << "busy while applied";
  ASSERT_TRUE(done.isCompleted());
  EXPECT_FALSE(done.hasError()) << "the failure is the state's";
  const auto after = state();
  EXPECT_EQ(after.capacity, CacheCapacity::gib2);
  EXPECT_FALSE(after.busy);
  ASSERT_NE(after.error, nullptr);
  EXPECT_EQ(player::cache::testing::errorText(after.error), "no cache");
  // The change ends at the failed cache, before it reaches the preference write.
  EXPECT_EQ(stored(), std::nullopt);
}

// No preferences are installed: the provider itself fails, so the controller starts from its gib2
// default and the write step is where the change goes wrong.
TEST_F(CacheCapacityTest, AFailedStoreKeepsTheAppliedChoiceWithTheError) {
  ASSERT_EQ(load(), "none");
  makeContainer({trackCacheManagerProvider.overrideWithValue(manager),
                 storage::sharedPreferencesProvider.overrideWith([](di::Ref) {
                   return async::Future<std::shared_ptr<storage::SharedPreferences>>::error(
                       StateError("no preferences"));
                 })});
  auto done = controller()->setCapacity(CacheCapacity::gib1);
  settleChange();
  ASSERT_TRUE(done.isCompleted());
  const auto after = state();
  EXPECT_EQ(after.capacity, CacheCapacity::gib1);
  EXPECT_FALSE(after.busy);
  ASSERT_NE(after.error, nullptr);
  EXPECT_EQ(player::cache::testing::errorText(after.error), "no preferences");
  // The resize came before the failed write and is not taken back, so cache and state agree on 1
  // GiB.
  EXPECT_EQ(manager->maxBytes(), 1'073'741'824);
}

TEST_F(CacheCapacityTest, ChangesRequestedBackToBackRunInOrder) {
  installPreferences();
  ASSERT_EQ(load(), "none");
  makeContainer({trackCacheManagerProvider.overrideWithValue(manager)});
  std::vector<std::pair<CacheCapacity, bool>> heard;
  auto sub = container->listen(cacheCapacityControllerProvider, [&](const auto&, const CacheCapacityState& next) {
    heard.emplace_back(next.capacity, next.busy);
  });
  // Both are asked for before the loop runs again, so the second has to wait in the queue.
  auto first = controller()->setCapacity(CacheCapacity::gib1);
  auto second = controller()->setCapacity(CacheCapacity::gib5);
  settleChange();
  ASSERT_TRUE(first.isCompleted() && second.isCompleted());
  // If the changes overlapped, gib5 would turn busy before gib1 had settled.
  EXPECT_THAT(heard, ElementsAre(std::pair{CacheCapacity::gib1, true}, std::pair{CacheCapacity::gib1, false},
                                 std::pair{CacheCapacity::gib5, true}, std::pair{CacheCapacity::gib5, false}));
  // The last request decides both the running limit, 5 * 1'073'741'824 bytes, and the stored text.
  EXPECT_EQ(manager->maxBytes(), 5'368'709'120);
  EXPECT_EQ(stored(), "5gib");
}

}  // namespace
}  // namespace yosk::settings
