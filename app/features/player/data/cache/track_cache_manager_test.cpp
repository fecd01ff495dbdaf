#include "features/player/data/cache/track_cache_manager.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/storage/file_io.h"
#include "core/storage/file_system_error.h"
#include "core/utils/errors.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/testing/track_cache_test_support.h"

namespace yosk::player::cache {
namespace {

namespace fs = std::filesystem;
namespace fio = storage::fileio;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::errorText;
using testing::plainForUnits;
using testing::StoredSecrets;

constexpr std::int64_t kUnit = 1000;

class TrackCacheManagerTest : public testing::TrackCacheFixture {
 protected:
  void SetUp() override { ASSERT_EQ(load(), "none"); }

  std::vector<std::int64_t> revisions;
  async::Subscription revisionsSub;
  void recordRevisions() {
    revisionsSub = manager->changes().listen([this](const std::int64_t& r) { revisions.push_back(r); });
  }

  std::shared_ptr<CacheProtectionLease> protect(const std::string& id) {
    auto lease = manager->protect(id);
    loop.runUntilIdle();
    return lease.get();
  }
  std::string run(const async::Future<void>& f) { return settle(f); }

  static ino_t inodeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

// --- Eviction and protection ---------------------------------------------------

struct Held {
  Held(std::string id, int units = 1, int usedAt = 0, std::vector<std::string> pinnedBy = {}, int protections = 0,
       std::vector<std::string> retainedBy = {})
      : id(std::move(id)),
        units(units),
        usedAt(usedAt),
        pinnedBy(std::move(pinnedBy)),
        protections(protections),
        retainedBy(std::move(retainedBy)) {}
  std::string id;
  int units;
  int usedAt;  // seconds after the start; equal times tie by id
  std::vector<std::string> pinnedBy;
  int protections;
  std::vector<std::string> retainedBy;
};

struct EvictionCase {
  const char* name;
  std::vector<Held> entries;
  int capacityUnits;
  std::vector<std::string> survivors;  // in index order
  CacheFit fit = CacheFit::fits;
};

TEST_F(TrackCacheManagerTest, EvictsUnretainedThenRetainedLeastRecentlyUsedFirstButNeverProtectedOrPinned) {
  const std::vector<EvictionCase> cases = {
      {"everything fits", {{"a"}, {"b"}}, 2, {"a", "b"}},
      {"least recently used first", {{"a", 1, 1}, {"b", 1, 3}, {"c", 1, 2}}, 2, {"b", "c"}},
      {"equal use: by track id", {{"b", 1, 5}, {"c", 1, 5}, {"a", 1, 5}}, 2, {"b", "c"}},
      {"until it fits, no further", {{"a", 1, 1}, {"b", 1, 2}, {"c", 3, 3}}, 4, {"b", "c"}},
      {"a big old entry alone", {{"a", 3, 1}, {"b", 1, 2}, {"c", 1, 3}}, 2, {"b", "c"}},
      {"unretained before retained, even newer ones",
       {{"a", 1, 1, {}, 0, {"o1"}}, {"b", 1, 5}, {"c", 1, 3}},
       2,
       {"a", "b"}},
      {"retained by any owner", {{"a", 1, 1, {}, 0, {"o2"}}, {"b", 1, 2, {}, 0, {"o1", "o2"}}, {"c", 1, 3}}, 2, {"a", "b"}},
      {"retained ones go too, oldest first",
       {{"a", 1, 4, {}, 0, {"o1"}}, {"b", 1, 2, {}, 0, {"o1"}}, {"c", 1, 3}},
       1,
       {"a"}},
      {"pinned by any owner stays", {{"a", 1, 1, {"o1"}}, {"b", 1, 2, {"o2", "o1"}}, {"c", 1, 3}}, 2, {"a", "b"}},
      {"protected stays", {{"a", 1, 1, {}, 1}, {"b", 1, 2}, {"c", 1, 3}}, 2, {"a", "c"}},
      {"twice protected stays", {{"a", 1, 1, {}, 2}, {"b", 1, 2}}, 1, {"a"}},
      {"over capacity when only held entries are left",
       {{"a", 2, 1, {"o1"}}, {"b", 2, 2, {}, 1}, {"c", 1, 3, {}, 0, {"o1"}}},
       3,
       {"a", "b"},
       CacheFit::overCapacity},
      {"a pin outweighs retention", {{"a", 1, 1, {"o1"}, 0, {"o1"}}, {"b", 1, 2, {}, 0, {"o1"}}}, 1, {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run(manager->clearAll()), "none");
    ASSERT_EQ(settle(manager->resizeMaxBytes(1'000'000'000)), "none");
    const async::MonoTime start = loop.now();
    for (const auto& e : c.entries) ASSERT_EQ(promote(e.id, e.units), "none") << e.id;
    std::vector<const Held*> byUse;
    for (const auto& e : c.entries) byUse.push_back(&e);
    std::stable_sort(byUse.begin(), byUse.end(), [](const Held* a, const Held* b) { return a->usedAt < b->usedAt; });
    for (const Held* e : byUse) {
      loop.advanceTo(std::max(loop.now(), start + std::chrono::seconds(e->usedAt)));
      ASSERT_EQ(run(manager->touch(e->id)), "none");
    }
    std::vector<std::shared_ptr<CacheProtectionLease>> leases;
    std::map<std::string, std::vector<std::string>> retained;
    for (const auto& e : c.entries) {
      for (const auto& owner : e.pinnedBy) ASSERT_EQ(run(manager->pin(owner, e.id)), "none");
      for (int i = 0; i < e.protections; ++i) leases.push_back(protect(e.id));
      for (const auto& owner : e.retainedBy) retained[owner].push_back(e.id);
    }
    for (const auto& [owner, ids] : retained) ASSERT_EQ(run(manager->setRetention(owner, ids)), "none");

    auto resized = manager->resizeMaxBytes(c.capacityUnits * kUnit);
    ASSERT_EQ(settle(resized), "none");
    EXPECT_EQ(resized.get(), c.fit);
    EXPECT_EQ(manager->trackIds(), c.survivors);
    EXPECT_EQ(storedIds(), c.survivors) << "the index follows";
    for (const auto& e : c.entries) {
      const bool survives = std::find(c.survivors.begin(), c.survivors.end(), e.id) != c.survivors.end();
      EXPECT_EQ(fio::exists(manager->fileFor(e.id)), survives) << e.id;
      EXPECT_EQ(vault->lookup(e.id).key.has_value(), survives) << e.id << ": an evicted key goes with its file";
    }
    for (auto& lease : leases) ASSERT_EQ(run(lease->dispose()), "none");
  }
}

TEST_F(TrackCacheManagerTest, ByteCountsFollowPinsProtectionsAndRetention) {
  ASSERT_EQ(promote("a", 1), "none");
  ASSERT_EQ(promote("b", 2), "none");
  ASSERT_EQ(promote("c", 4), "none");
  ASSERT_EQ(promote("d", 8), "none");
  ASSERT_EQ(run(manager->pin("o1", "a")), "none");
  ASSERT_EQ(run(manager->pin("o2", "a")), "none");
  auto lease = protect("b");
  auto early = protect("not-yet-cached");
  ASSERT_EQ(run(manager->setRetention("o1", {"a", "b", "c", "gone", ""})), "none");
  ASSERT_EQ(run(manager->setRetention("o2", {"c", "d"})), "none");
  ASSERT_EQ(run(manager->setRetention("o3", {""})), "none");

  EXPECT_EQ(manager->totalBytes(), 15 * kUnit);
  EXPECT_EQ(manager->pinnedBytes(), 1 * kUnit);
  EXPECT_EQ(manager->protectedBytes(), 2 * kUnit) << "a protection without an entry weighs nothing";
  EXPECT_EQ(manager->retainedBytes(), 12 * kUnit) << "retained, neither pinned nor protected: c and d";
  EXPECT_EQ(manager->retainedBytesOf("o1"), 7 * kUnit) << "a, b and c; the uncached id counts 0";
  EXPECT_EQ(manager->retainedBytesOf("o2"), 12 * kUnit);
  EXPECT_EQ(manager->retainedBytesOf("o3"), 0);
  EXPECT_EQ(manager->retentionOwners(), (std::set<std::string>{"o1", "o2"})) << "an empty set is no owner";
  EXPECT_TRUE(manager->isRetainedBy("o1", "gone"));
  EXPECT_FALSE(manager->isRetainedBy("o1", ""));
  EXPECT_FALSE(manager->isRetainedBy("o2", "a"));
  EXPECT_EQ(manager->pinOwners(), (std::set<std::string>{"o1", "o2"}));
  EXPECT_EQ(manager->overageBytes(), 0);
  auto resized = manager->resizeMaxBytes(10 * kUnit);
  ASSERT_EQ(settle(resized), "none");
  EXPECT_EQ(resized.get(), CacheFit::fits);
  EXPECT_THAT(manager->trackIds(), ElementsAre("a", "b")) << "both retained ones go, c (older) first";
}


// A promotion holds the lock for 3 s in its check while a reader asks for a
// protection of "a", the oldest entry; the promotion then needs room. The
// reader looks up only through its granted lease: it never holds a file
// that an eviction can take.
TEST_F(TrackCacheManagerTest, AReaderLooksUpThroughItsLeaseAndKeepsWhatItFoundUntilItDisposes) {
  ASSERT_EQ(settle(manager->resizeMaxBytes(2 * kUnit)), "none");
  ASSERT_EQ(promote("a", 1), "none");
  loop.advance(1s);
  ASSERT_EQ(promote("b", 1), "none");
  loop.advance(1s);
  auto slowCheck = [](std::int64_t, const CacheInstallationView&) { return async::delay(3s); };
  auto promotingC = startPromote("c", 1, 0, slowCheck);
  loop.runUntilIdle();

  auto askedA = manager->protect("a");
  loop.advance(2s);
  EXPECT_FALSE(askedA.isCompleted()) << "the protection waits for the lock";
  loop.advance(1s);
  ASSERT_EQ(settle(promotingC), "none");
  ASSERT_EQ(settle(askedA), "none");
  auto leaseA = askedA.get();
  EXPECT_EQ(leaseA->entry(), std::nullopt) << "evicted before the protection counted: the reader goes remote";
  EXPECT_THAT(manager->trackIds(), ElementsAre("b", "c"));

  // A lease granted first keeps its entry through an eviction that needs room.
  auto leaseB = protect("b");
  const auto found = leaseB->entry();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->file, manager->fileFor("b"));
  EXPECT_EQ(found->bytes, kUnit);
  EXPECT_EQ(found->contentType, "audio/mpeg");
  ASSERT_EQ(promote("d", 1), "none");
  EXPECT_THAT(manager->trackIds(), ElementsAre("b", "d")) << "c went instead of the older, protected b";
  EXPECT_TRUE(decryptsWithVaultKey("b"));

  ASSERT_EQ(run(leaseB->dispose()), "none");
  ASSERT_EQ(run(leaseA->dispose()), "none");
  ASSERT_EQ(promote("e", 1), "none");
  EXPECT_THAT(manager->trackIds(), ElementsAre("d", "e")) << "once released, b is the oldest and goes";
}

// --- Promotion -------------------------------------------------------------------

// The check takes the finished file away, so the rename fails after the key
// went into the vault.
BeforePromotionCheck deleteFileInCheck(const fs::path& file) {
  return [file](std::int64_t, const CacheInstallationView&) {
    fio::removeIfExists(file);
    return async::Future<void>::value();
  };
}

TEST_F(TrackCacheManagerTest, APromotionThatCannotPlaceItsFileLeavesTheTrackWithItsPreviousFileAndKey) {
  ASSERT_EQ(promote("a", 1, /*keyVersion=*/0), "none");
  ASSERT_EQ(run(manager->pin("o1", "a")), "none");
  recordRevisions();
  const auto before = storedIndex();

  struct Case {
    const char* name;
    std::string id;
    bool cachedBefore;
    bool vaultFails;  // else the rename fails
  };
  for (const Case& c : {Case{"rename fails, new key for a cached track", "a", true, false},
                        Case{"rename fails, track not cached yet", "n", false, false},
                        Case{"vault write fails, new key for a cached track", "a", true, true},
                        Case{"vault write fails, track not cached yet", "n", false, true}}) {
    SCOPED_TRACE(c.name);
    const fs::path file = manager->uniqueTemporaryFileFor(c.id);
    const auto newKey = keyFor(c.id, 1);
    writeContainerFile(file, plainForUnits(1), newKey);
    storage->failWrites = c.vaultFails;
    auto promoted = manager->promote(c.id, newKey, "audio/flac", file, "lossless",
                                     c.vaultFails ? BeforePromotionCheck() : deleteFileInCheck(file));
    loop.runUntilIdle();
    storage->failWrites = false;
    ASSERT_TRUE(promoted.isCompleted());
    if (c.vaultFails) {
      EXPECT_EQ(errorText(promoted.errorPtr()), "secure storage unavailable");
    } else {
      EXPECT_TRUE(async::isError<storage::FileSystemError>(promoted.errorPtr())) << errorText(promoted.errorPtr());
    }
    EXPECT_FALSE(fio::exists(file));
    EXPECT_EQ(manager->has(c.id), c.cachedBefore);
    EXPECT_EQ(vault->lookup(c.id).key.has_value(), c.cachedBefore) << "a key only beside its file";
    if (c.cachedBefore) {
      EXPECT_TRUE(decryptsWithVaultKey(c.id)) << "the old file with its old key";
      EXPECT_EQ(manager->contentTypeFor(c.id), "audio/mpeg");
      EXPECT_THAT(manager->pinnedTrackIds(), ElementsAre("a"));
    }
    EXPECT_EQ(storedIndex().entries, before.entries);
  }
  EXPECT_THAT(revisions, IsEmpty()) << "nothing changed";
  restart();
  EXPECT_THAT(manager->trackIds(), ElementsAre("a"));
  EXPECT_TRUE(decryptsWithVaultKey("a"));
  EXPECT_FALSE(vault->lookup("n").key);
}

// A process that dies while a new key of a cached track is on its way to the
// vault: what it leaves must load with every entry openable under the
// vault's key.
TEST_F(TrackCacheManagerTest, AProcessDyingWhileAKeyChangesLeavesNoEntryItsKeyCannotOpen) {
  ASSERT_EQ(promote("a", 1, 0), "none");
  ASSERT_EQ(promote("b", 1, 0), "none");
  const storage::testing::TempDir copy;
  std::shared_ptr<StoredSecrets> secretsThen;
  storage->afterWrite = [&] {
    if (secretsThen) return;
    // The vault's entry with the new key has landed; the process dies here.
    secretsThen = std::make_shared<StoredSecrets>(*secrets);
    fs::copy(cacheFolder(), copy.path() / "audio_cache", fs::copy_options::recursive);
  };
  ASSERT_EQ(promote("a", 2, /*keyVersion=*/1), "none");
  ASSERT_TRUE(secretsThen);
  EXPECT_TRUE(decryptsWithVaultKey("a")) << "the live cache took the new file";

  auto thenStorage = std::make_shared<testing::GatedSecureStorage>(secretsThen);
  auto opened = openContentKeyVault(thenStorage);
  loop.runUntilIdle();
  auto thenVault = opened.get();
  auto loaded = TrackCacheManager::load(copy.path() / "audio_cache", thenVault, capacity);
  loop.runUntilIdle();
  auto thenCache = loaded.get();
  EXPECT_THAT(thenCache->trackIds(), ElementsAre("b")) << "the old container of a cannot open under the new key";
  EXPECT_FALSE(fio::exists(thenCache->fileFor("a")));
  EXPECT_FALSE(thenVault->isDegraded());
}

}  // namespace
}  // namespace yosk::player::cache
