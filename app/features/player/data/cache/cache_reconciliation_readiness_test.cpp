/*
 * Runs reconcileCacheWithDownloads against the fixture's cache and key vault, with in-memory fakes
 * for the download records and the offline leases. The first group of tests calls it directly; the
 * second goes through the dependency-injection providers. A test first brings entries, pins, keys
 * and the vault's degraded flag into a state, then lets one reconciliation settle and checks what
 * it left behind. Outcomes are strings: "none" for success, otherwise the error's text. The fakes
 * are shared pointers held by the test, so a test can change them between two runs.
 */
#include "features/player/data/cache/cache_reconciliation_readiness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/storage/file_io.h"
#include "core/storage/storage_providers.h"
#include "core/utils/errors.h"
#include "features/player/data/cache/cache_reconciliation_readiness_provider.h"
#include "features/player/data/cache/testing/track_cache_test_support.h"

namespace yosk::player::cache {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Keeps the registry in memory. The two failures differ in reach: failRead fails the whole
// listing, which fails the readiness, while failMark fails the mark of a single id, which is only
// logged.
class FakeRecords : public DownloadRecordsPort {
 public:
  std::vector<std::string> ids;
  std::exception_ptr failRead;
  std::set<std::string> failMark;
  std::vector<std::string> missing;

  async::Future<std::vector<std::string>> recordedTrackIds() override {
    if (failRead) return async::Future<std::vector<std::string>>::error(failRead);
    return async::Future<std::vector<std::string>>::value(ids);
  }
  async::Future<void> markMissing(const std::string& id) override {
    if (failMark.contains(id)) return async::Future<void>::error(StateError("registry write failed"));
    // Reached only when the mark succeeds, so an id in failMark does not show up in `missing`.
    missing.push_back(id);
    return async::Future<void>::value();
  }
};

// Answers a batch at once. An id in `refused` comes back as refused and without a key; the others
// get the key that keyOf returns for them.
class FakeLeases : public OfflineLeasePort {
 public:
  std::function<std::vector<std::uint8_t>(const std::string&)> keyOf;
  std::set<std::string> refused;
  // Batch numbers (from 0) that fail as the network would.
  std::set<int> failBatches;
  // One element per call, in call order. Failed calls are recorded too, because the ids are stored
  // before the failure is decided.
  std::vector<std::vector<std::string>> asked;

  async::Future<OfflineLeaseResult> leaseOffline(const std::vector<std::string>& ids) override {
    // The size before the push is the number of this batch: the first call is 0, so failBatches =
    // {1} fails the second call. Clearing `asked` starts the numbering again at 0.
    const int batch = static_cast<int>(asked.size());
    asked.push_back(ids);
    if (failBatches.contains(batch)) return async::Future<OfflineLeaseResult>::error(StateError("unavailable"));
    OfflineLeaseResult result;
    for (const auto& id : ids) {
      if (refused.contains(id)) {
        result.refused.push_back(id);
      } else {
        result.keys.emplace(id, ContentKey::fromBytes(keyOf(id)));
      }
    }
    return async::Future<OfflineLeaseResult>::value(std::move(result));
  }
};

class ReconciliationTest : public testing::TrackCacheFixture {
 protected:
  void SetUp() override { ASSERT_EQ(load(), "none"); }

  std::shared_ptr<FakeRecords> records = std::make_shared<FakeRecords>();
  std::shared_ptr<FakeLeases> leases = [] {
    // Leases hand out keyFor(id), the key with which the batch test below writes its container
    // files, so a leased key really decrypts the entry.
    auto l = std::make_shared<FakeLeases>();
    l->keyOf = [](const std::string& id) { return keyFor(id); };
    return l;
  }();

  // The manager is passed as a future that has already completed, so loading plays no part here.
  // Turning a flag off passes a null port, which is how a player without a registry or without
  // leases looks to the reconciliation.
  std::string reconcile(const std::string& owner, bool withRecords = true, bool withLeases = true) {
    CacheReconciliationReadiness readiness(reconcileCacheWithDownloads(
        async::Future<std::shared_ptr<TrackCacheManager>>::value(manager), vault, owner,
        withRecords ? records : nullptr, withLeases ? leases : nullptr));
    return settle(readiness.future());
  }

  // The vault forgets these keys, as after a restore from an older backup.
  void loseKeys(const std::vector<std::string>& ids) {
    // Only the vault is touched: the cache still has the entry, which is now keyless.
    for (const auto& id : ids) ASSERT_EQ(settle(vault->remove(id)), "none");
  }
};

// Each id stands for one case. For p1, "kept" has a record and an entry but no pin and gets
// pinned; "pinned" has all three and stays; "stale" has a pin but no record and is released.
// "gone" and "gone-too" have records without entries, so they are marked missing, and the second
// mark fails.
TEST_F(ReconciliationTest, RecordsArePinnedOrMarkedMissingAndPinsWithoutARecordReleased) {
  for (const char* id : {"kept", "pinned", "stale", "theirs"}) ASSERT_EQ(promote(id, 1), "none");
  ASSERT_EQ(settle(manager->pin("p1", "pinned")), "none");
  ASSERT_EQ(settle(manager->pin("p1", "stale")), "none");
  ASSERT_EQ(settle(manager->pin("p2", "theirs")), "none");
  records->ids = {"kept", "pinned", "gone", "gone-too"};
  records->failMark = {"gone-too"};

  EXPECT_EQ(reconcile("p1"), "none") << "a failed mark is logged, not fatal";
  EXPECT_THAT(manager->pinnedTrackIdsOf("p1"), ElementsAre("kept", "pinned"));
  EXPECT_THAT(manager->pinnedTrackIdsOf("p2"), ElementsAre("theirs")) << "another player's pins stay";
  EXPECT_THAT(records->missing, ElementsAre("gone"));
  EXPECT_THAT(logOf("downloads"), ElementsAre("W reconciling the download of gone-too failed"));
  EXPECT_THAT(leases->asked, IsEmpty()) << "every key is there";
}

TEST_F(ReconciliationTest, OnlyTheCacheNotLoadingOrTheRecordsNotReadingFailTheReadiness) {
  // The text of this error must reach the readiness unchanged, since it is what the caller sees.
  records->failRead = std::make_exception_ptr(StateError("downloads.json unreadable"));
  EXPECT_EQ(reconcile("p1"), "downloads.json unreadable");
  EXPECT_THAT(logOf("downloads"), ElementsAre("W cache reconciliation did not run"));

  // Here the cache future itself fails, although records and leases are given. The readiness must
  // still settle, with the load's error, so that nobody waits on it forever.
  CacheReconciliationReadiness failed(reconcileCacheWithDownloads(
      async::Future<std::shared_ptr<TrackCacheManager>>::error(StateError("cache did not load")), vault, "p1",
      records, leases));
  EXPECT_EQ(settle(failed.future()), "cache did not load");
  EXPECT_TRUE(failed.isSettled());

  // A null failRead lets the listing succeed again for the last part of the test.
  records->failRead = nullptr;
  leases->failBatches = {0};
  ASSERT_EQ(promote("a", 1), "none");
  ASSERT_EQ(settle(manager->pin("p1", "a")), "none");
  loseKeys({"a"});
  EXPECT_EQ(reconcile("p1"), "none") << "the network is retried at the next start";
  EXPECT_TRUE(manager->has("a"));
}

TEST_F(ReconciliationTest, KeylessEntriesAreLeasedInBatchesAndTheVaultCompletedWhenNoneIsLeft) {
  // A vault that lost its keys: the containers are adopted keyless.
  ASSERT_EQ(settle(vault->markDegraded()), "none");
  // "own" and t1000 to t1129 make 131 entries, enough for one full batch of 100 and a second one
  // of 31.
  std::vector<std::string> ids = {"own"};
  for (int i = 0; i < 130; ++i) ids.push_back("t" + std::to_string(1000 + i));
  // The files go straight into the cache's folder instead of through a promotion, so the vault
  // does not learn their keys. The restart then finds them there.
  for (const auto& id : ids) writeContainerFile(manager->fileFor(id), 1, keyFor(id), 1, /*sync=*/false);
  restart();
  ASSERT_EQ(manager->trackIds().size(), 131u);
  records->ids = {"own"};
  leases->refused = {"t1007"};
  leases->failBatches = {1};

  // The failed second batch does not fail the run, and the keys of the first batch are kept: its
  // entries must decrypt below.
  EXPECT_EQ(reconcile("p1"), "none");
  EXPECT_THAT(manager->pinnedTrackIdsOf("p1"), ElementsAre("own"));
  ASSERT_EQ(leases->asked.size(), 2u) << "the network failed on the second batch";
  ASSERT_EQ(leases->asked[0].size(), 100u);
  ASSERT_EQ(leases->asked[1].size(), 31u);
  for (const auto& id : leases->asked[0]) {
    if (id == "t1007") {
      EXPECT_FALSE(manager->has(id)) << "refused by the service";
    } else {
      EXPECT_TRUE(decryptsWithVaultKey(id)) << id;
    }
  }
  for (const auto& id : leases->asked[1]) {
    EXPECT_TRUE(manager->has(id)) << id << ": kept keyless while the vault is degraded";
    EXPECT_FALSE(vault->lookup(id).key);
  }
  // The flag may only go once no entry lacks a key, and the 31 entries of the failed batch still
  // do.
  EXPECT_TRUE(vault->isDegraded()) << "keys are still missing";

  leases->asked.clear();
  leases->failBatches.clear();
  // p2 runs without records, so nothing is pinned or marked for it. In a degraded vault the
  // leasing covers keyless entries whoever owns them, which is why p2 can complete what p1 began.
  EXPECT_EQ(reconcile("p2", false), "none") << "another player finishes the job";
  EXPECT_FALSE(manager->has("t1007"));
  // 131 entries less the refused t1007.
  EXPECT_EQ(manager->trackIds().size(), 130u);
  for (const auto& id : manager->trackIds()) EXPECT_TRUE(decryptsWithVaultKey(id)) << id;
  EXPECT_FALSE(vault->isDegraded());
  // Both the cleared flag and the entries have to outlast a restart.
  restart();
  EXPECT_FALSE(vault->isDegraded());
  EXPECT_EQ(manager->trackIds().size(), 130u);
}

// The vault is not marked degraded here, so a missing key alone does not widen the leasing. Of
// three keyless entries only "mine" is asked for: "theirs" is pinned by p2 and "loose" by nobody.
TEST_F(ReconciliationTest, AVaultThatIsCompleteLeasesOnlyTheOwnersPinnedKeylessEntries) {
  for (const char* id : {"mine", "theirs", "loose"}) ASSERT_EQ(promote(id, 1), "none");
  ASSERT_EQ(settle(manager->pin("p1", "mine")), "none");
  ASSERT_EQ(settle(manager->pin("p2", "theirs")), "none");
  loseKeys({"mine", "theirs", "loose"});
  records->ids = {"mine"};
  EXPECT_EQ(reconcile("p1"), "none");
  EXPECT_THAT(leases->asked, ElementsAre(ElementsAre("mine")));
  EXPECT_TRUE(vault->lookup("mine").key);
  EXPECT_FALSE(vault->lookup("theirs").key);
  EXPECT_FALSE(vault->isDegraded());
}

// Completing the vault needs no ports, only that each entry has its key. In the second half the
// key of "a" is lost and there is no lease port to fetch it, so the vault stays degraded and the
// entry is kept.
TEST_F(ReconciliationTest, WithoutPortsADegradedVaultIsCompletedOnceNoEntryLacksAKey) {
  ASSERT_EQ(promote("a", 1), "none");
  ASSERT_EQ(settle(vault->markDegraded()), "none");
  EXPECT_EQ(reconcile("p1", false, false), "none");
  EXPECT_FALSE(vault->isDegraded());

  loseKeys({"a"});
  ASSERT_EQ(settle(vault->markDegraded()), "none");
  EXPECT_EQ(reconcile("p1", false, false), "none");
  EXPECT_TRUE(vault->isDegraded()) << "a still lacks its key";
  EXPECT_TRUE(manager->has("a"));
}

// --- The providers -------------------------------------------------------------------------------

class ReconciliationProviderTest : public testing::TrackCacheFixture {
 protected:
  // Opens only the vault. The cache is left to trackCacheManagerProvider, except in the test that
  // calls load() and overrides that provider with the fixture's manager.
  void SetUp() override { openVault(); }
  // No preferences store: the cache starts at the default capacity.
  static di::Override noPreferences() {
    return storage::sharedPreferencesProvider.overrideWith([](di::Ref) {
      return async::Future<std::shared_ptr<storage::SharedPreferences>>::error(StateError("no preferences"));
    });
  }
};

TEST_F(ReconciliationProviderTest, WithoutARegistryTheReadinessCompletesOnceTheCacheHasLoaded) {
  di::ProviderContainer container({contentKeyVaultProvider.overrideWithValue(vault), noPreferences()});
  auto readiness = container.read(cacheReconciliationReadinessProvider);
  // Reading the provider only starts the work; the cache loads while the loop runs.
  EXPECT_FALSE(readiness->isSettled());
  loop.runUntilIdle();
  ASSERT_EQ(settle(readiness->future()), "none");
  auto cache = container.read(trackCacheManagerProvider.future());
  loop.runUntilIdle();
  EXPECT_EQ(cache.get()->folder(), appSupport() / "audio_cache");
  EXPECT_EQ(cache.get()->maxBytes(), 2'147'483'648) << "the default capacity, 2 GiB";
  // The same pointer comes back, so a second read does not start a second reconciliation.
  EXPECT_EQ(container.read(cacheReconciliationReadinessProvider), readiness) << "built once";
}

TEST_F(ReconciliationProviderTest, ThePlayersNamespaceOwnsItsPinsAndTheRegistryPlugsIn) {
  ASSERT_EQ(load(), "none");
  ASSERT_EQ(promote("a", 1), "none");
  auto records = std::make_shared<FakeRecords>();
  records->ids = {"a"};
  // The namespace "dev-1" becomes the owner of the pins. The lease port is null, which is allowed
  // when only the registry is plugged in.
  di::ProviderContainer container({
      contentKeyVaultProvider.overrideWithValue(vault),
      trackCacheManagerProvider.overrideWithValue(manager),
      storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::optional<std::string>("dev-1")),
      cacheReconciliationPortsProvider.overrideWithValue(CacheReconciliationPorts{records, nullptr}),
  });
  ASSERT_EQ(settle(container.read(cacheReconciliationReadinessProvider)->future()), "none");
  EXPECT_THAT(manager->pinnedTrackIdsOf("dev-1"), ElementsAre("a"));

  // Without a namespace the owner falls back to "single". Both containers share one manager, so
  // the pins of "dev-1" are still there after this run and both owners are listed.
  di::ProviderContainer single({
      contentKeyVaultProvider.overrideWithValue(vault),
      trackCacheManagerProvider.overrideWithValue(manager),
      cacheReconciliationPortsProvider.overrideWithValue(CacheReconciliationPorts{records, nullptr}),
  });
  ASSERT_EQ(settle(single.read(cacheReconciliationReadinessProvider)->future()), "none");
  EXPECT_EQ(manager->pinOwners(), (std::set<std::string>{"dev-1", "single"}));
}

TEST_F(ReconciliationProviderTest, ACacheThatCannotLoadFailsTheReadiness) {
  // A plain file sits where the cache wants its folder, so the load fails.
  testing::writeText(appSupport() / "audio_cache", "not a folder");
  di::ProviderContainer container({contentKeyVaultProvider.overrideWithValue(vault), noPreferences()});
  auto readiness = container.read(cacheReconciliationReadinessProvider);
  const std::string error = settle(readiness->future());
  EXPECT_NE(error, "none");
  EXPECT_TRUE(container.read(trackCacheManagerProvider).hasError());
  EXPECT_THAT(logOf("downloads"), ElementsAre("W cache reconciliation did not run"));
}

}  // namespace
}  // namespace yosk::player::cache
