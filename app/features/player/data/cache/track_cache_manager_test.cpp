/*
 * Drives a track cache on a hand-moved clock and checks its eviction, promotion, removal,
 * capacity, pins, retention, recency and clearing after each operation. Operations return futures
 * that finish only when the loop runs, so a test starts one, lets the loop settle or moves the
 * clock, and then reads the result. Most checks compare several places that must agree: the
 * manager's memory, the index on disk, the container files and the keys in the vault. Failures are
 * staged by making secure storage refuse or hold writes, by putting folders where files belong, or
 * by copying the state halfway through a change. Restarting the cache shows what was really
 * persisted.
 */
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

// Sizes in these tests are counted in units of 1000 bytes. A container promoted with one unit
// weighs exactly this much in the cache, so capacities can be set to hold a whole number of
// entries.
constexpr std::int64_t kUnit = 1000;

// Each test starts with a loaded cache. Revisions are recorded only from the moment a test asks
// for it, which keeps its setup out of the counts.
class TrackCacheManagerTest : public testing::TrackCacheFixture {
 protected:
  // The assertion is fatal, so a cache that fails to load stops the test before its body runs.
  void SetUp() override { ASSERT_EQ(load(), "none"); }

  std::vector<std::int64_t> revisions;
  // Declared after the vector its callback writes to, and therefore destroyed before it.
  async::Subscription revisionsSub;
  // Call it after the setup whose changes should not count. It does not empty revisions, so later
  // sizes include everything since this call.
  void recordRevisions() {
    revisionsSub = manager->changes().listen([this](const std::int64_t& r) { revisions.push_back(r); });
  }

  // Runs the loop without moving the clock, so it suits only a lock that comes free without time
  // passing. While a slow check holds the lock, call manager->protect directly and advance the
  // clock instead. The caller must keep the returned lease: dropping the last reference gives the
  // protection back.
  std::shared_ptr<CacheProtectionLease> protect(const std::string& id) {
    auto lease = manager->protect(id);
    loop.runUntilIdle();
    return lease.get();
  }
  // Gives "none" on success and the error's text otherwise, so a failed comparison prints the
  // reason.
  std::string run(const async::Future<void>& f) { return settle(f); }

  // Changes with every replacement of the file, even by equal content.
  static std::string writeStamp(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return "none";
    // The inode number changes when another file is renamed into place, and the nanosecond time
    // changes when the same file is rewritten. Comparing the content would miss a write of equal
    // bytes.
    return std::to_string(st.st_ino) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
  }
};

// --- Eviction and protection ---------------------------------------------------

struct Held {
  // The defaults let a case spell out only what matters to it. For example, {"a", 1, 1, {}, 0,
  // {"o1"}} is one unit, last used at second 1, neither pinned nor protected, and retained by o1.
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
  // How many separate leases are taken on this one id at the same time.
  int protections;
  std::vector<std::string> retainedBy;
};

// One setup of entries and what a resize to the given capacity must leave of them.
struct EvictionCase {
  const char* name;
  std::vector<Held> entries;
  // Multiplied by kUnit for the resize; the entries are promoted under a far larger capacity.
  int capacityUnits;
  // Index order is the order of promotion, which here is the order of entries; touching a track
  // does not move it. That is why the equal-use case, listed as b, c, a, leaves b and c in that
  // order.
  std::vector<std::string> survivors;  // in index order
  // Becomes overCapacity when the pinned and protected entries alone exceed the capacity.
  CacheFit fit = CacheFit::fits;
};

// Every case follows the same path: fill the cache with room to spare, set the use times, apply
// the holds, and then shrink the capacity once, so that a single resize has to choose all the
// victims.
TEST_F(TrackCacheManagerTest, EvictsUnretainedThenRetainedLeastRecentlyUsedFirstButNeverProtectedOrPinned) {
  // Two cases traced: in "until it fits, no further" 1 + 1 + 3 = 5 units must fit into 4, so only
  // a goes and b stays although it is older than c. In "over capacity when only held entries are
  // left" 2 + 2 + 1 = 5 units must fit into 3; the merely retained c goes, and the held a and b
  // remain at 4.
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
    // Clearing also drops the pins and retention of the previous case, which uses the same ids and
    // owners.
    ASSERT_EQ(run(manager->clearAll()), "none");
    // The previous case left a capacity of a few units, which would evict entries while this one
    // is still being filled.
    ASSERT_EQ(settle(manager->resizeMaxBytes(1'000'000'000)), "none");
    // The clock only moves forward through the cases, so use times are counted from here and not
    // from zero.
    const async::MonoTime start = loop.now();
    for (const auto& e : c.entries) ASSERT_EQ(promote(e.id, e.units), "none") << e.id;
    std::vector<const Held*> byUse;
    for (const auto& e : c.entries) byUse.push_back(&e);
    // Touches have to be made in order of time because the clock cannot go back. The stable sort
    // keeps the listed order among equal times.
    std::stable_sort(byUse.begin(), byUse.end(), [](const Held* a, const Held* b) { return a->usedAt < b->usedAt; });
    for (const Held* e : byUse) {
      // The maximum keeps the target from lying in the past if the clock already stands later than
      // this entry's use time.
      loop.advanceTo(std::max(loop.now(), start + std::chrono::seconds(e->usedAt)));
      ASSERT_EQ(run(manager->touch(e->id)), "none");
    }
    // Owns the leases across the resize. A lease dropped earlier would stop protecting its entry.
    std::vector<std::shared_ptr<CacheProtectionLease>> leases;
    // Turned round from entry-to-owners into owner-to-entries, because setRetention replaces an
    // owner's whole set. One call per entry would leave only the last id retained.
    std::map<std::string, std::vector<std::string>> retained;
    for (const auto& e : c.entries) {
      for (const auto& owner : e.pinnedBy) ASSERT_EQ(run(manager->pin(owner, e.id)), "none");
      for (int i = 0; i < e.protections; ++i) leases.push_back(protect(e.id));
      for (const auto& owner : e.retainedBy) retained[owner].push_back(e.id);
    }
    for (const auto& [owner, ids] : retained) ASSERT_EQ(run(manager->setRetention(owner, ids)), "none");

    // The eviction under test happens in this call, and its result says whether what remains fits.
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
    // The next case uses the same ids, and a protection left over from this one would change its
    // victims.
    for (auto& lease : leases) ASSERT_EQ(run(lease->dispose()), "none");
  }
}

// The sizes 1, 2, 4 and 8 make every sum name its entries: 12 can only be c and d, and 7 only a, b
// and c.
TEST_F(TrackCacheManagerTest, ByteCountsFollowPinsProtectionsAndRetention) {
  ASSERT_EQ(promote("a", 1), "none");
  ASSERT_EQ(promote("b", 2), "none");
  ASSERT_EQ(promote("c", 4), "none");
  ASSERT_EQ(promote("d", 8), "none");
  ASSERT_EQ(run(manager->pin("o1", "a")), "none");
  // A second owner's pin must not count the entry's bytes twice; pinnedBytes stays at one unit.
  ASSERT_EQ(run(manager->pin("o2", "a")), "none");
  auto lease = protect("b");
  auto early = protect("not-yet-cached");
  // Retention accepts ids that are not cached, so "gone" is kept, while the empty id is dropped.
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
  // From 15 units down to 10: dropping c leaves 11, still too much, so d goes as well and 3
  // remain. The pinned a and the protected b are not candidates.
  EXPECT_THAT(manager->trackIds(), ElementsAre("a", "b")) << "both retained ones go, c (older) first";
}


// A promotion holds the lock for 3 s in its check while a reader asks for a
// protection of "a", the oldest entry; the promotion then needs room. The
// reader looks up only through its granted lease: it never holds a file
// that an eviction can take.
TEST_F(TrackCacheManagerTest, AReaderLooksUpThroughItsLeaseAndKeepsWhatItFoundUntilItDisposes) {
  // Room for two entries, so the third promotion has to evict one.
  ASSERT_EQ(settle(manager->resizeMaxBytes(2 * kUnit)), "none");
  ASSERT_EQ(promote("a", 1), "none");
  loop.advance(1s);
  ASSERT_EQ(promote("b", 1), "none");
  loop.advance(1s);
  // A check runs while the promotion holds the lock, so its delay keeps the lock taken for exactly
  // 3 s.
  auto slowCheck = [](std::int64_t, const CacheInstallationView&) { return async::delay(3s); };
  auto promotingC = startPromote("c", 1, 0, slowCheck);
  // Brings the promotion as far as its check before the protection is asked for; that puts the
  // reader behind it in the queue.
  loop.runUntilIdle();

  auto askedA = manager->protect("a");
  loop.advance(2s);
  EXPECT_FALSE(askedA.isCompleted()) << "the protection waits for the lock";
  loop.advance(1s);
  ASSERT_EQ(settle(promotingC), "none");
  ASSERT_EQ(settle(askedA), "none");
  auto leaseA = askedA.get();
  // The promotion made room and installed c under the lock it already held, so a was gone when the
  // lease was granted. A lease on an id without an entry is still valid; it just finds nothing.
  EXPECT_EQ(leaseA->entry(), std::nullopt) << "evicted before the protection counted: the reader goes remote";
  EXPECT_THAT(manager->trackIds(), ElementsAre("b", "c"));

  // A lease granted first keeps its entry through an eviction that needs room.
  auto leaseB = protect("b");
  const auto found = leaseB->entry();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->file, manager->fileFor("b"));
  EXPECT_EQ(found->bytes, kUnit);
  EXPECT_EQ(found->contentType, "audio/mpeg");
  // b, c and d would need three units where two fit. b was used longest ago but is protected, so
  // the choice falls on c.
  ASSERT_EQ(promote("d", 1), "none");
  EXPECT_THAT(manager->trackIds(), ElementsAre("b", "d")) << "c went instead of the older, protected b";
  EXPECT_TRUE(decryptsWithVaultKey("b"));

  ASSERT_EQ(run(leaseB->dispose()), "none");
  ASSERT_EQ(run(leaseA->dispose()), "none");
  // The same pressure as before, now with no lease on b, takes the least recently used entry
  // again.
  ASSERT_EQ(promote("e", 1), "none");
  EXPECT_THAT(manager->trackIds(), ElementsAre("d", "e")) << "once released, b is the oldest and goes";
}

// --- Promotion -------------------------------------------------------------------

// The check takes the finished file away, so the rename fails after the key
// went into the vault.
BeforePromotionCheck deleteFileInCheck(const fs::path& file) {
  // Captures the path by value because the check runs later, when the caller's variable may be
  // gone. The completed future lets the promotion go on to its rename, which then finds no file.
  return [file](std::int64_t, const CacheInstallationView&) {
    fio::removeIfExists(file);
    return async::Future<void>::value();
  };
}

// Runs two failures, at the vault write and at the rename, each for a cached and an uncached
// track. A failed promotion has to undo the key as well as the file: the old key comes back for a,
// and no key stays for n.
TEST_F(TrackCacheManagerTest, APromotionThatCannotPlaceItsFileLeavesTheTrackWithItsPreviousFileAndKey) {
  ASSERT_EQ(promote("a", 1, /*keyVersion=*/0), "none");
  ASSERT_EQ(run(manager->pin("o1", "a")), "none");
  recordRevisions();
  // Taken after the pin, so that comparing with it also shows a lost pin.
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
    // Version 1 differs from the version 0 that a was promoted with, so the old container opens
    // only if the old key is back in the vault.
    const auto newKey = keyFor(c.id, 1);
    writeContainerFile(file, plainForUnits(1), newKey);
    // Failing the vault write stops the promotion before its rename; otherwise the check below
    // removes the file so that the rename itself fails.
    storage->failWrites = c.vaultFails;
    auto promoted = manager->promote(c.id, newKey, "audio/flac", file, "lossless",
                                     c.vaultFails ? BeforePromotionCheck() : deleteFileInCheck(file));
    loop.runUntilIdle();
    // Restored before the next case, which may need a working vault to get as far as its rename.
    storage->failWrites = false;
    ASSERT_TRUE(promoted.isCompleted());
    if (c.vaultFails) {
      EXPECT_EQ(errorText(promoted.errorPtr()), "secure storage unavailable");
    } else {
      EXPECT_TRUE(async::isError<storage::FileSystemError>(promoted.errorPtr())) << errorText(promoted.errorPtr());
    }
    // The promotion takes over the temporary file and deletes it even when it fails, so the caller
    // has nothing to tidy up.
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
  // Loads everything again from disk, so the rollback is shown to hold in the stored index and
  // vault and not just in memory.
  restart();
  EXPECT_THAT(manager->trackIds(), ElementsAre("a"));
  EXPECT_TRUE(decryptsWithVaultKey("a"));
  EXPECT_FALSE(vault->lookup("n").key);
}

// A process that dies while a new key of a cached track is on its way to the
// vault: what it leaves must load with every entry openable under the
// vault's key.
TEST_F(TrackCacheManagerTest, AProcessDyingWhileAKeyChangesLeavesNoEntryItsKeyCannotOpen) {
  // Secrets and folder are copied at the moment the new key has been written, and a second vault
  // and cache are then opened on the copies. The live cache meanwhile finishes the promotion
  // undisturbed.
  ASSERT_EQ(promote("a", 1, 0), "none");
  ASSERT_EQ(promote("b", 1, 0), "none");
  const storage::testing::TempDir copy;
  std::shared_ptr<StoredSecrets> secretsThen;
  // Set only after both promotions, so the first write it sees belongs to the change of a's key.
  storage->afterWrite = [&] {
    // Keeps the first snapshot only. A later write would replace it with a state in which the
    // promotion had already gone further.
    if (secretsThen) return;
    // The vault's entry with the new key has landed; the process dies here.
    secretsThen = std::make_shared<StoredSecrets>(*secrets);
    // Copied in the same callback as the secrets, so that both halves show the same instant.
    fs::copy(cacheFolder(), copy.path() / "audio_cache", fs::copy_options::recursive);
  };
  ASSERT_EQ(promote("a", 2, /*keyVersion=*/1), "none");
  ASSERT_TRUE(secretsThen);
  EXPECT_TRUE(decryptsWithVaultKey("a")) << "the live cache took the new file";

  // Built on the copied secrets, so this vault holds the new key of a while the copied folder
  // still has the container written under the old one.
  auto thenStorage = std::make_shared<testing::GatedSecureStorage>(secretsThen);
  auto opened = openContentKeyVault(thenStorage);
  loop.runUntilIdle();
  auto thenVault = opened.get();
  auto loaded = TrackCacheManager::load(copy.path() / "audio_cache", thenVault, capacity);
  loop.runUntilIdle();
  auto thenCache = loaded.get();
  // The index gives up an entry before its key changes, so the copied index no longer names a.
  // Loading then deletes the leftover container and keeps b, whose key was not touched.
  EXPECT_THAT(thenCache->trackIds(), ElementsAre("b")) << "the old container of a cannot open under the new key";
  EXPECT_FALSE(fio::exists(thenCache->fileFor("a")));
  EXPECT_FALSE(thenVault->isDegraded());
}

// Holds the vault write open to look at the state halfway through: the new file waits, the old
// entry is still served from memory, and the index on disk has already let go of it. The key is
// then released and the end state is checked.
TEST_F(TrackCacheManagerTest, PromotionPutsTheKeyFirstThenInstallsTheEntryAtTheEnd) {
  ASSERT_EQ(promote("a", 1), "none");
  ASSERT_EQ(promote("b", 1), "none");
  ASSERT_EQ(run(manager->pin("o1", "a")), "none");
  recordRevisions();
  // Moves the clock away from the first promotion, so that the new entry's use time can be told
  // from the old one.
  loop.advance(2500ms);

  // Secure-storage writes now wait in storage->held until the test completes them.
  storage->holdWrites = true;
  const fs::path file = manager->uniqueTemporaryFileFor("a");
  const auto key = keyFor("a", 1);
  writeContainerFile(file, plainForUnits(3), key);
  auto promoted = manager->promote("a", key, "", file, "mp3_320");
  loop.runUntilIdle();
  ASSERT_EQ(storage->held.size(), 1u) << "the key is on its way to the vault";
  EXPECT_TRUE(fio::exists(file)) << "the file waits for its key";
  EXPECT_EQ(manager->entryBytes("a"), kUnit) << "the old entry stands meanwhile";
  // This order is what makes a crash harmless: if the process died after the key was written but
  // with a still listed, the index would name a container that the vault's key cannot open.
  EXPECT_THAT(storedIds(), ElementsAre("b")) << "an entry whose key changes leaves the index first";
  // Switched off before the held write completes; otherwise further writes would be held in turn
  // and the promotion would not finish.
  storage->holdWrites = false;
  storage->held.front().complete();
  ASSERT_EQ(settle(promoted), "none");

  EXPECT_FALSE(fio::exists(file));
  EXPECT_TRUE(decryptsWithVaultKey("a"));
  EXPECT_THAT(manager->trackIds(), ElementsAre("b", "a")) << "a re-promotion moves to the end";
  EXPECT_EQ(manager->entryBytes("a"), 3 * kUnit);
  EXPECT_EQ(manager->contentTypeFor("a"), "audio/mpeg") << "an empty type is the default";
  EXPECT_THAT(manager->pinnedTrackIdsOf("o1"), ElementsAre("a")) << "pins are kept";
  const auto stored = storedIndex();
  ASSERT_EQ(stored.entries.size(), 2u);
  const auto& entry = stored.entries[1];
  EXPECT_EQ(entry.trackId, "a");
  EXPECT_EQ(entry.bytes, 3 * kUnit);
  EXPECT_EQ(entry.contentType, "audio/mpeg");
  EXPECT_EQ(entry.quality, "mp3_320");
  EXPECT_EQ(entry.pinnedBy, (OwnerSet{"o1"}));
  // The index keeps milliseconds, so the clock's finer part is cut off before comparing.
  EXPECT_EQ(entry.lastUsedAt, std::chrono::floor<std::chrono::milliseconds>(loop.wallNow()));
  EXPECT_EQ(stored.vaultGeneration, vault->generation());
  // The index was written twice, once without the entry and once with it, yet watchers hear of a
  // single change.
  EXPECT_EQ(revisions.size(), 1u);

  // The same key again: the index never loses the entry.
  const fs::path again = manager->uniqueTemporaryFileFor("a");
  writeContainerFile(again, plainForUnits(3), key, 2);
  storage->holdWrites = true;
  auto repeated = manager->promote("a", key, "audio/flac", again);
  loop.runUntilIdle();
  // With an unchanged key the old container stays openable throughout, so there is no need to take
  // the entry out of the index first.
  EXPECT_THAT(storedIds(), ElementsAre("b", "a"));
  storage->holdWrites = false;
  for (auto& gate : storage->held) {
    // The first gate was completed further up and is still in the list; a promise can be completed
    // only once.
    if (!gate.isCompleted()) gate.complete();
  }
  ASSERT_EQ(settle(repeated), "none");
  EXPECT_EQ(manager->contentTypeFor("a"), "audio/flac");

  // Made by this cache: the folder 0700, its files 0600.
  const auto modeOf = [](const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    // Keeps the permission bits together with setuid, setgid and sticky, and drops the file type.
    return st.st_mode & 07777;
  };
  EXPECT_EQ(modeOf(cacheFolder()), 0700u);
  EXPECT_EQ(modeOf(indexFile()), 0600u);
  EXPECT_EQ(modeOf(manager->fileFor("a")), 0600u);
}

// A check gets the size of the new file and a view of the cache without it, and may pass, throw,
// fail or take too long. It has 5 s to answer: 4.9 s still installs, while 6 s is cut off at the
// fifth second.
TEST_F(TrackCacheManagerTest, ABeforePromotionCheckSeesTheCacheUnderTheLockAndCanRefuse) {
  ASSERT_EQ(promote("a", 2), "none");
  auto lease = protect("a");
  // Room for 70 units, far more than the cases use, so nothing but the check can refuse a
  // promotion.
  ASSERT_EQ(settle(manager->resizeMaxBytes(70 * kUnit)), "none");
  // Keeps the promise alive outside the check, so that its future stays pending for the whole
  // wait.
  std::vector<async::Promise<void>> unanswered;

  struct Case {
    const char* name;
    // May also throw before it returns a future; the promotion has to treat that like a failed
    // one.
    std::function<async::Future<void>()> answer;
    // The clock time after which the promotion must be finished, whether by the answer or by the
    // limit.
    async::Duration wait;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"passes", [] { return async::Future<void>::value(); }, 0s, "none"},
      {"passes after 4.9 s", [] { return async::delay(4900ms); }, 4900ms, "none"},
      {"throws", []() -> async::Future<void> { throw StateError("no room in the budget"); }, 0s,
       "no room in the budget"},
      {"fails", [] { return async::Future<void>::error(StateError("over budget")); }, 0s, "over budget"},
      {"never answers", [&] { return unanswered.emplace_back().future(); }, 5s, "Timed out"},
      {"answers too late", [] { return async::delay(6s); }, 5s, "Timed out"},
  };
  int installed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The number rises only after an install, so the refused cases all use t2 and each shows that
    // the one before left nothing behind.
    const std::string id = std::string("t") + std::to_string(installed);
    std::vector<std::string> seen;
    auto check = [&, answer = c.answer](std::int64_t bytes, const CacheInstallationView& view) {
      seen.push_back(std::to_string(bytes) + " " + std::to_string(view.totalBytes) + "/" +
                     std::to_string(view.maxBytes) + " protected " + std::to_string(view.protectedBytes));
      return answer();
    };
    const fs::path file = manager->uniqueTemporaryFileFor(id);
    auto promoting = startPromote(id, 3, 0, check);
    loop.runUntilIdle();
    if (c.wait > 0s) {
      // Stops one millisecond short and then takes the last step, which pins the finish to the
      // exact moment and not merely to some time before it.
      loop.advance(c.wait - 1ms);
      EXPECT_FALSE(promoting.isCompleted());
      loop.advance(1ms);
    }
    EXPECT_EQ(settle(promoting), c.error);
    // What the cache held before this promotion: 2 units for a and 3 for each install so far. In
    // the third case that is 2 + 3 * 2 = 8 units, so the check sees "3000 8000/70000 protected
    // 2000".
    const std::int64_t total = (2 + 3 * installed) * kUnit;
    EXPECT_THAT(seen, ElementsAre("3000 " + std::to_string(total) + "/70000 protected 2000"));
    if (c.error == "none") {
      ++installed;
      EXPECT_TRUE(manager->has(id));
    } else {
      EXPECT_FALSE(manager->has(id));
      EXPECT_FALSE(vault->lookup(id).key) << "nothing installed";
      EXPECT_FALSE(fio::exists(file)) << "the refused file is deleted";
    }
  }
  // Lets the 6 s answer arrive after its promotion has already ended in a timeout.
  loop.advance(10s);
  EXPECT_EQ(installed, 2);
}

TEST_F(TrackCacheManagerTest, PromotionRefusesWhatTheCacheCannotHold) {
  // If canCache refused 177 characters the string would come out empty and the next assertion
  // would stop the test, so the limit is checked from below before anything is promoted.
  const std::string longest(TrackCacheManager::canCache(std::string(177, 'x')) ? 177 : 0, 'x');
  ASSERT_EQ(longest.size(), 177u);
  ASSERT_EQ(promote(longest, 1), "none") << "the longest id with its longest temporary name fits the file system";
  EXPECT_TRUE(manager->has(longest));

  // One character over the limit, 178 in all.
  const std::string tooLong = longest + "y";
  const fs::path file = cacheFolder() / "long.tmp";
  writeContainerFile(file, plainForUnits(1), keyFor("x"));
  auto refused = manager->promote(tooLong, keyFor("x"), "audio/mpeg", file);
  EXPECT_EQ(settle(refused), "track id too long for the cache");
  EXPECT_TRUE(async::isError<StateError>(refused.errorPtr()));
  EXPECT_FALSE(manager->has(tooLong));
  EXPECT_FALSE(fio::exists(file));

  const fs::path other = manager->uniqueTemporaryFileFor("k");
  writeContainerFile(other, plainForUnits(1), keyFor("k"));
  // Round brackets make 31 bytes of value 1, one short of the required 32; braces would make a
  // vector of two elements.
  const std::vector<std::uint8_t> shortKey(31, 1);
  auto badKey = manager->promote("k", shortKey, "audio/mpeg", other);
  EXPECT_EQ(settle(badKey), "content key must be 32 bytes");
  EXPECT_TRUE(async::isError<ArgumentError>(badKey.errorPtr()));
  // Refusing the arguments also consumes the temporary file, as a failure later in the promotion
  // does.
  EXPECT_FALSE(fio::exists(other));
  EXPECT_FALSE(manager->has("k"));
}

// --- Removal ------------------------------------------------------------------------

TEST_F(TrackCacheManagerTest, RemoveTakesTheTrackWhateverHoldsItAndNeverFails) {
  // Pins and protections hold an entry against eviction only; an explicit removal overrides both.
  ASSERT_EQ(promote("a", 1), "none");
  ASSERT_EQ(promote("b", 1), "none");
  ASSERT_EQ(run(manager->pin("o1", "a")), "none");
  auto lease = protect("a");
  // Marked before recording starts, so the single revision counted below is the removal's. It also
  // shows that a removal clears the flag.
  manager->markStorageFull();
  recordRevisions();

  ASSERT_EQ(run(manager->remove("a")), "none");
  EXPECT_FALSE(manager->has("a"));
  EXPECT_FALSE(fio::exists(manager->fileFor("a")));
  EXPECT_FALSE(vault->lookup("a").key);
  EXPECT_THAT(storedIds(), ElementsAre("b"));
  EXPECT_EQ(manager->totalBytes(), kUnit);
  EXPECT_FALSE(manager->storageFull());
  EXPECT_EQ(revisions.size(), 1u);
  // A lease looks its entry up at each call, so a reader that asks again after the removal finds
  // nothing.
  EXPECT_EQ(lease->entry(), std::nullopt);

  ASSERT_EQ(run(manager->remove("never-cached")), "none");
  // An id this long could never have been cached, and removing it still succeeds and counts as a
  // change.
  ASSERT_EQ(run(manager->remove(std::string(300, 'z'))), "none");
  EXPECT_EQ(revisions.size(), 3u) << "a removal always tells its watchers";
}

TEST_F(TrackCacheManagerTest, RemoveGoesThroughEveryStepAndLogsEachThatFailed) {
  ASSERT_EQ(promote("b", 1), "none");
  ASSERT_EQ(promote("c", 1), "none");
  // Make every step fail: the file is a folder, the vault cannot write, the
  // index cannot be replaced.
  fio::removeIfExists(manager->fileFor("c"));
  // The child folder matters: an empty folder could be deleted or replaced like a file, a filled
  // one cannot.
  fs::create_directories(manager->fileFor("c") / "x");
  fio::removeIfExists(indexFile());
  fs::create_directories(indexFile() / "x");
  storage->failWrites = true;
  recordRevisions();
  // Drops what the setup logged, so the list below holds only the removal's warnings.
  sink->records.clear();

  auto removed = manager->remove("c");
  EXPECT_EQ(settle(removed), "none");
  // The order of the warnings shows the order of the steps: file, key, index. Each runs although
  // the one before it failed.
  EXPECT_THAT(logOf("player.cache"), ElementsAre("W delete file failed for c", "W remove key failed for c",
                                                 "W write index failed for c"));
  EXPECT_FALSE(manager->has("c"));
  // The entry leaves memory even though its file, key and index line could not be removed.
  EXPECT_EQ(manager->totalBytes(), kUnit);
  EXPECT_EQ(revisions.size(), 1u);
}

// --- Capacity -------------------------------------------------------------------------

TEST_F(TrackCacheManagerTest, ResizeRefusesNoCapacityAndSetsTheNewOneEvenWhenEvictionFails) {
  for (const std::int64_t bad : {std::int64_t{0}, std::int64_t{-1}, INT64_MIN}) {
    auto refused = manager->resizeMaxBytes(bad);
    // Completed without running the loop, so a bad capacity is refused before anything waits for
    // the lock.
    ASSERT_TRUE(refused.isCompleted());
    // Caught by hand because the argument's name is checked along with the text.
    try {
      refused.get();
      ADD_FAILURE() << bad;
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.name(), "maxBytes");
      EXPECT_STREQ(e.what(), "must be positive");
    }
  }
  EXPECT_EQ(manager->maxBytes(), capacity);

  ASSERT_EQ(promote("a", 1), "none");
  ASSERT_EQ(promote("b", 1), "none");
  recordRevisions();
  auto fits = manager->resizeMaxBytes(2 * kUnit);
  ASSERT_EQ(settle(fits), "none");
  EXPECT_EQ(fits.get(), CacheFit::fits);
  EXPECT_EQ(revisions.size(), 1u) << "a new capacity is a change";

  // A filled folder in place of the index makes every later index write fail.
  fio::removeIfExists(indexFile());
  fs::create_directories(indexFile() / "x");
  auto failing = manager->resizeMaxBytes(kUnit);
  EXPECT_NE(settle(failing), "none") << "the eviction's index write fails";
  EXPECT_EQ(manager->maxBytes(), kUnit) << "the capacity holds anyway";
  // The eviction stays in effect in memory even though the index could not be written.
  EXPECT_THAT(manager->trackIds(), ElementsAre("b"));
  // Makes the index writable again; the pin that follows has to store itself.
  fs::remove_all(indexFile());

  ASSERT_EQ(run(manager->pin("o", "b")), "none");
  auto over = manager->resizeMaxBytes(10);
  ASSERT_EQ(settle(over), "none");
  EXPECT_EQ(over.get(), CacheFit::overCapacity);
  // The pinned b cannot go, so 1000 bytes stand against a capacity of 10 and the overage is 990.
  EXPECT_EQ(manager->overageBytes(), kUnit - 10);
}

// --- Pins and retention -----------------------------------------------------------------

TEST_F(TrackCacheManagerTest, PinsArePerOwnerAndOnlyCachedTracksCanBePinned) {
  ASSERT_EQ(promote("a", 1), "none");
  ASSERT_EQ(promote("b", 1), "none");
  ASSERT_EQ(promote("c", 1), "none");
  // Unlike retention, which accepts ids not cached yet, a pin needs an entry to sit on.
  auto refused = manager->pin("o1", "x");
  EXPECT_EQ(settle(refused), "cannot pin uncached track x");
  EXPECT_TRUE(async::isError<StateError>(refused.errorPtr()));

  // c is pinned before a on purpose: the lists below still give a first, following the index and
  // not the order of pinning.
  ASSERT_EQ(run(manager->pin("o1", "c")), "none");
  ASSERT_EQ(run(manager->pin("o2", "a")), "none");
  ASSERT_EQ(run(manager->pin("o1", "a")), "none");
  EXPECT_THAT(manager->pinnedTrackIds(), ElementsAre("a", "c")) << "index order";
  EXPECT_THAT(manager->pinnedTrackIdsOf("o1"), ElementsAre("a", "c"));
  EXPECT_THAT(manager->pinnedTrackIdsOf("o2"), ElementsAre("a"));
  EXPECT_EQ(storedIndex().entries[0].pinnedBy, (OwnerSet{"o1", "o2"}));

  ASSERT_EQ(settle(manager->resizeMaxBytes(2 * kUnit)), "none");
  EXPECT_THAT(manager->trackIds(), ElementsAre("a", "c"));
  ASSERT_EQ(run(manager->unpin("o1", "a")), "none");
  EXPECT_THAT(manager->trackIds(), ElementsAre("a", "c")) << "o2 still pins a";
  // Both entries are pinned, so the cache stays one unit over its capacity until a pin goes.
  ASSERT_EQ(settle(manager->resizeMaxBytes(kUnit)), "none");
  EXPECT_THAT(manager->trackIds(), ElementsAre("a", "c"));
  // By now o1 pins only c. Releasing it makes c evictable, and because the cache is over capacity
  // the release evicts it straight away.
  ASSERT_EQ(run(manager->releasePins("o1")), "none");
  EXPECT_THAT(manager->trackIds(), ElementsAre("a")) << "unpinned c goes at once";
  EXPECT_EQ(manager->pinOwners(), (std::set<std::string>{"o2"}));
  ASSERT_EQ(run(manager->unpin("o2", "a")), "none");
  EXPECT_THAT(manager->pinnedTrackIds(), IsEmpty());
  EXPECT_THAT(manager->trackIds(), ElementsAre("a"));
  restart();
  EXPECT_THAT(manager->pinnedTrackIds(), IsEmpty());
}

// Retention is compared as a set: order, repeats and the empty id make no difference, and an equal
// set causes neither a write nor a revision.
TEST_F(TrackCacheManagerTest, RetentionIsReplacedPerOwnerAndWrittenOnlyWhenItChanges) {
  ASSERT_EQ(promote("a", 1), "none");
  ASSERT_EQ(promote("b", 1), "none");
  recordRevisions();
  ASSERT_EQ(run(manager->setRetention("o1", {"a", "x", ""})), "none");
  ASSERT_EQ(run(manager->setRetention("o2", {"b"})), "none");
  EXPECT_EQ(revisions.size(), 2u);
  const std::string written = writeStamp(indexFile());
  ASSERT_EQ(run(manager->setRetention("o1", {"x", "a", "a"})), "none");
  ASSERT_EQ(run(manager->releaseRetention("nobody")), "none");
  EXPECT_EQ(writeStamp(indexFile()), written) << "no change, no write";
  EXPECT_EQ(revisions.size(), 2u);

  const auto stored = storedIndex().retention;
  ASSERT_EQ(stored.size(), 2u);
  // The uncached x is stored too, so it is already retained if it is cached later.
  EXPECT_EQ(stored.at("o1"), (TrackIdSet{"a", "x"}));
  // Replaces the whole set of o1, so a loses its only owner although nobody released it by name.
  ASSERT_EQ(run(manager->setRetention("o1", {"b"})), "none");
  EXPECT_FALSE(manager->isRetainedBy("o1", "a"));
  ASSERT_EQ(settle(manager->resizeMaxBytes(kUnit)), "none");
  EXPECT_THAT(manager->trackIds(), ElementsAre("b")) << "unretained a went first";
  // A set holding only the empty id comes out empty, which has the same effect as releasing the
  // owner.
  ASSERT_EQ(run(manager->setRetention("o1", {""})), "none");
  ASSERT_EQ(run(manager->releaseRetention("o2")), "none");
  EXPECT_THAT(manager->retentionOwners(), IsEmpty());
  restart();
  EXPECT_THAT(manager->retentionOwners(), IsEmpty());
  EXPECT_TRUE(storedIndex().retention.empty());
}

// --- Changes, recency, storage full -----------------------------------------------------

TEST_F(TrackCacheManagerTest, EveryContentChangeRaisesTheRevisionButRecencyAndProtectionDoNot) {
  ASSERT_EQ(promote("a", 1), "none");
  recordRevisions();
  const std::int64_t start = manager->revision();
  struct Step {
    const char* name;
    std::function<async::Future<void>()> run;
    // How many revisions the step must add, not merely whether it adds one.
    int rises;
  };
  // The steps build on each other and must keep this order. The two that count 2 make two changes
  // each: the new capacity and the eviction of a, then the eviction of b and the install of c.
  const std::vector<Step> steps = {
      {"touch", [&] { return manager->touch("a"); }, 0},
      {"protect", [&] { return manager->protect("b").then([](const auto& lease) { return lease->dispose(); }); }, 0},
      {"promote", [&] { return startPromote("b", 1); }, 1},
      {"pin", [&] { return manager->pin("o", "b"); }, 1},
      {"pin again", [&] { return manager->pin("o", "b"); }, 0},
      {"retain", [&] { return manager->setRetention("o", {"a"}); }, 1},
      {"same capacity", [&] { return manager->resizeMaxBytes(capacity).then([](CacheFit) {}); }, 0},
      {"capacity with eviction", [&] { return manager->resizeMaxBytes(kUnit).then([](CacheFit) {}); }, 2},
      {"storage full", [&] { manager->markStorageFull(); return async::Future<void>::value(); }, 1},
      {"storage full again", [&] { manager->markStorageFull(); return async::Future<void>::value(); }, 0},
      {"unpin", [&] { return manager->unpin("o", "b"); }, 1},
      {"promote with eviction", [&] { return startPromote("c", 1); }, 2},
      {"remove", [&] { return manager->remove("c"); }, 1},
      {"clear", [&] { return manager->clearAll(); }, 1},
  };
  std::int64_t expected = start;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    auto done = step.run();
    EXPECT_EQ(settle(done), "none");
    expected += step.rises;
    EXPECT_EQ(manager->revision(), expected);
    // Guards the back() below against an empty vector, and fails if a step that should raise the
    // revision sent no event.
    ASSERT_FALSE(revisions.empty() && step.rises > 0);
    if (!revisions.empty()) {
      EXPECT_EQ(revisions.back(), manager->revision());
    }
  }
  std::vector<std::int64_t> all(revisions);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_EQ(all.size(), static_cast<std::size_t>(expected - start)) << "one event per rise";

  // Delivered in a microtask, never inside the change.
  std::vector<std::int64_t> seen;
  auto sub = manager->changes().listen([&](const std::int64_t& r) { seen.push_back(r); });
  manager->markStorageFull();
  // Clearing also resets the storage-full flag. Without that the next mark would change nothing
  // and send no event.
  ASSERT_EQ(run(manager->clearAll()), "none");
  seen.clear();
  manager->markStorageFull();
  // The loop has not run since the mark, so an event here would mean that listeners are called
  // from inside the change.
  EXPECT_THAT(seen, IsEmpty());
  loop.runUntilIdle();
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(TrackCacheManagerTest, TouchOrdersEvictionAtOnceAndWritesRecencyAtMostEveryTenSeconds) {
  // Formatted and cut to milliseconds like the times in the index, so the two can be compared as
  // text.
  const auto wallNow = [&] { return formatIndexTime(std::chrono::floor<std::chrono::milliseconds>(loop.wallNow())); };
  // Reads the index file anew at each call, so it shows what has been written and not what the
  // manager knows.
  const auto storedUse = [&](const std::string& id) {
    for (const auto& e : storedIndex().entries) {
      if (e.trackId == id) return formatIndexTime(e.lastUsedAt);
    }
    return std::string("none");
  };
  ASSERT_EQ(promote("a", 1), "none");
  loop.advance(1s);
  ASSERT_EQ(promote("b", 1), "none");

  // The use counts before the lock even reaches the touch.
  loop.advance(4s);
  auto touched = manager->touch("a");
  // Taken before the loop runs: the use counts from the call to touch, not from when the lock is
  // granted.
  const std::string aUsed = wallNow();
  // Queued right behind the touch. a then counts as used at 5 s and b at 1 s, so b has to go.
  auto resized = manager->resizeMaxBytes(kUnit);
  ASSERT_EQ(settle(touched), "none");
  ASSERT_EQ(settle(resized), "none");
  EXPECT_THAT(manager->trackIds(), ElementsAre("a")) << "b is now the least recently used";
  EXPECT_EQ(storedUse("a"), aUsed) << "the eviction's write carried the use";
  ASSERT_EQ(settle(manager->resizeMaxBytes(capacity)), "none");
  // This promotion writes the index and so starts the 10 s wait that the next steps measure.
  ASSERT_EQ(promote("b", 1), "none");
  const std::string bPromoted = wallNow();

  // Recency alone waits until 10 s have passed since the last write.
  loop.advance(3s);
  ASSERT_EQ(run(manager->touch("b")), "none");
  const std::string bUsed = wallNow();
  loop.advance(3s);
  ASSERT_EQ(run(manager->touch("a")), "none");
  const std::string aUsedAgain = wallNow();
  EXPECT_EQ(storedUse("b"), bPromoted);
  // The touches came 3 s and 6 s after the last write; this brings the clock to 9.999 s, where
  // neither may be on disk yet.
  loop.advance(4s - 1ms);
  EXPECT_EQ(storedUse("b"), bPromoted);
  EXPECT_EQ(storedUse("a"), aUsed);
  // At exactly 10 s one write carries both uses, each with its own time and not the time of the
  // write.
  loop.advance(1ms);
  EXPECT_EQ(storedUse("b"), bUsed);
  EXPECT_EQ(storedUse("a"), aUsedAgain);

  // Long after the last write, a use is written at once; an uncached track
  // has no use to write.
  loop.advance(20s);
  const std::string before = testing::readText(indexFile());
  ASSERT_EQ(run(manager->touch("nothing")), "none");
  EXPECT_EQ(testing::readText(indexFile()), before);
  ASSERT_EQ(run(manager->touch("a")), "none");
  EXPECT_EQ(storedUse("a"), wallNow());
  restart();
  EXPECT_EQ(storedUse("a"), wallNow());
}

TEST_F(TrackCacheManagerTest, StorageFullHoldsUntilTheNextInstallRemovalOrEviction) {
  ASSERT_EQ(promote("a", 1), "none");
  ASSERT_EQ(promote("b", 1), "none");
  struct Case {
    const char* name;
    std::function<async::Future<void>()> clears;
    bool cleared;
  };
  // The cases run in order on the same cache: the removal needs the c installed before it, and the
  // eviction takes b because a was pinned by the first case.
  const std::vector<Case> cases = {
      {"a pin", [&] { return manager->pin("o", "a"); }, false},
      {"retention", [&] { return manager->setRetention("o", {"b"}); }, false},
      {"a refused promotion",
       [&] {
         return startPromote("r", 1, 0, [](std::int64_t, const CacheInstallationView&) {
           return async::Future<void>::error(StateError("no"));
         }).catchError([](std::exception_ptr) {});
       },
       false},
      {"an install", [&] { return startPromote("c", 1); }, true},
      {"a removal", [&] { return manager->remove("c"); }, true},
      {"an eviction", [&] { return manager->resizeMaxBytes(kUnit).then([](CacheFit) {}); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the flag again for each case, since the case before may have cleared it.
    manager->markStorageFull();
    EXPECT_TRUE(manager->storageFull());
    ASSERT_EQ(settle(c.clears()), "none");
    EXPECT_EQ(!manager->storageFull(), c.cleared);
  }
}

TEST_F(TrackCacheManagerTest, NoSpaceWhileInstallingIsStorageExhaustionButACheckKeepsItsOwnError) {
  // The same out-of-space error is used for both halves, so only the place where it arises makes
  // the difference.
  const auto noSpace = std::make_exception_ptr(storage::FileSystemError("write", cacheFolder() / "x", ENOSPC));
  auto refusedByCheck = startPromote("a", 1, 0, [noSpace](std::int64_t, const CacheInstallationView&) {
    return async::Future<void>::error(noSpace);
  });
  EXPECT_EQ(settle(refusedByCheck), errorText(noSpace)) << "the check's failure is rethrown as it is";
  EXPECT_FALSE(manager->storageFull());

  // Now the vault write itself meets the full disk, and the promotion reports storage exhaustion
  // and sets the flag.
  storage->failWritesWith = noSpace;
  recordRevisions();
  auto exhausted = startPromote("a", 1);
  EXPECT_EQ(settle(exhausted), "track cache storage is exhausted");
  EXPECT_TRUE(async::isError<CacheStorageExhaustedException>(exhausted.errorPtr()));
  EXPECT_TRUE(manager->storageFull());
  // The one change is the storage-full flag; the failed promotion adds nothing of its own.
  EXPECT_EQ(revisions.size(), 1u);
  EXPECT_FALSE(manager->has("a"));
  storage->failWritesWith = nullptr;
  ASSERT_EQ(promote("a", 1), "none");
  EXPECT_FALSE(manager->storageFull());
}

// --- Protection ------------------------------------------------------------------------

TEST_F(TrackCacheManagerTest, AProtectionTakenBeforeTheTrackIsCachedHoldsItFromItsInstall) {
  // The pinned old entry fills the whole capacity, so a new entry without protection would be
  // evicted as soon as it was installed.
  ASSERT_EQ(promote("old", 1), "none");
  ASSERT_EQ(run(manager->pin("o", "old")), "none");
  ASSERT_EQ(settle(manager->resizeMaxBytes(kUnit)), "none");
  auto lease = protect("new");
  EXPECT_EQ(lease->entry(), std::nullopt);
  ASSERT_EQ(promote("new", 1), "none");
  EXPECT_TRUE(manager->has("new")) << "the only unpinned entry, yet protected since before it existed";
  EXPECT_EQ(manager->overageBytes(), kUnit);
  EXPECT_EQ(manager->protectedBytes(), kUnit);
  // The lease that found nothing before the promotion now answers with the new entry; the reader
  // needs no second one.
  ASSERT_TRUE(lease->entry());

  // The last protection going lets the capacity take it.
  auto second = protect("new");
  ASSERT_EQ(run(lease->dispose()), "none");
  EXPECT_TRUE(manager->has("new")) << "one protection is left";
  // Both calls are made before the loop runs, so the second one meets a release still under way.
  auto first = second->dispose();
  auto again = second->dispose();
  ASSERT_EQ(settle(first), "none");
  EXPECT_TRUE(first.isSameAs(again)) << "later calls answer the same completion";
  EXPECT_FALSE(manager->has("new"));
  EXPECT_EQ(manager->overageBytes(), 0);
}

TEST_F(TrackCacheManagerTest, ALeaseDroppedWithoutDisposeGivesItsProtectionBack) {
  ASSERT_EQ(promote("a", 1), "none");
  ASSERT_EQ(promote("b", 1), "none");
  // Drops the only reference to the lease without calling dispose.
  protect("a").reset();
  // Gives the protection the chance to be handed back before the resize looks for victims.
  loop.runUntilIdle();
  ASSERT_EQ(settle(manager->resizeMaxBytes(kUnit)), "none");
  // Were a still protected, b would have gone in its place.
  EXPECT_THAT(manager->trackIds(), ElementsAre("b"));
}

// --- Clearing ----------------------------------------------------------------------------

TEST_F(TrackCacheManagerTest, ClearingDeletesContainersAndTemporariesButNeverTheDiagnosticsFolder) {
  ASSERT_EQ(promote("a", 1), "none");
  ASSERT_EQ(promote("b", 1), "none");
  ASSERT_EQ(run(manager->pin("o", "a")), "none");
  ASSERT_EQ(run(manager->setRetention("o", {"b"})), "none");
  // Marked as degraded so that clearing can be seen to reset it.
  ASSERT_EQ(run(vault->markDegraded()), "none");
  const fs::path diagnostics = cacheFolder() / "diagnostics";
  fs::create_directories(diagnostics / "probe");
  // These names look like a container, a temporary file and an index, one of them a level deeper,
  // so a clear that went by name alone and entered the folder would delete them.
  for (const char* name : {"probe.enc", "probe.tmp", "index.json", "probe/x.enc"}) {
    testing::writeText(diagnostics / name, "diag");
  }
  // Stands for a download that was never promoted; it has no entry, so clearing has to find it in
  // the folder itself.
  testing::writeText(manager->temporaryFileFor("c"), "partial");
  testing::writeText(cacheFolder() / "notes.txt", "keep");
  recordRevisions();

  ASSERT_EQ(run(manager->clearAll()), "none");
  // The containers of a and b and the temporary of c are gone. The foreign notes.txt stays, and
  // the index is still there, now empty.
  EXPECT_THAT(folderNames(), ElementsAre("diagnostics/", "index.json", "notes.txt"));
  EXPECT_THAT(manager->trackIds(), IsEmpty());
  EXPECT_THAT(manager->pinOwners(), IsEmpty());
  EXPECT_THAT(manager->retentionOwners(), IsEmpty());
  EXPECT_TRUE(vault->isEmpty());
  EXPECT_FALSE(vault->isDegraded()) << "an empty vault knows every key";
  // The empty index still carries the vault's current generation, so the two match at the next
  // load.
  EXPECT_EQ(storedIndex(), (TrackCacheIndex{vault->generation(), {}, {}}));
  EXPECT_EQ(revisions.size(), 1u);
  for (const char* name : {"probe.enc", "probe.tmp", "index.json", "probe/x.enc"}) {
    EXPECT_EQ(testing::readText(diagnostics / name), "diag") << name;
  }
}

}  // namespace
}  // namespace yosk::player::cache
