// Loading the track cache from what an earlier run left on disk.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/storage/file_io.h"
#include "features/player/data/cache/testing/track_cache_test_support.h"
#include "features/player/data/cache/track_cache_manager.h"
#include "features/player/data/cache/track_cache_names.h"

namespace yosk::player::cache {
namespace {

namespace fs = std::filesystem;
namespace fio = storage::fileio;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::plainForUnits;
using testing::readText;
using testing::writeText;

// Physical bytes per unit of a fixture container: the entry of a three-unit container is expected
// to have 3000.
constexpr std::int64_t kUnit = 1000;

// Looks at the path itself, not at a link's target, and masks out the file type to leave the
// permission bits.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

class TrackCacheLoadingTest : public testing::TrackCacheFixture {
 protected:
  // Each test starts from a loaded manager. "none" is what the fixture's helpers return when there
  // was no error.
  void SetUp() override { ASSERT_EQ(load(), "none"); }

  // A container left in the folder by an earlier run, outside the index.
  fs::path leaveContainer(const std::string& id, int units, const std::vector<std::uint8_t>& key) {
    // The running manager supplies the name, but the file is written past it, so neither its
    // entries nor the index know of it.
    const fs::path file = manager->fileFor(id);
    writeContainerFile(file, plainForUnits(units), key);
    return file;
  }
  // Another version gives the same id another key, which lets a test put a key in the vault that
  // does not open the container.
  void putKey(const std::string& id, int version = 0) { ASSERT_EQ(settle(vault->put(id, keyFor(id, version))), "none"); }

  // Every file under the diagnostics folder with its content.
  std::vector<std::string> diagnosticsContent() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(cacheFolder() / "diagnostics")) {
      // Directories are listed with a trailing slash and files with their content, so a removed
      // folder shows as well as a changed file.
      const std::string rel = fs::relative(e.path(), cacheFolder()).string();
      out.push_back(e.is_directory() ? rel + "/" : rel + "=" + readText(e.path()));
    }
    // Directory iteration has no fixed order; sorting makes two snapshots comparable.
    std::sort(out.begin(), out.end());
    return out;
  }
  void leaveDiagnostics() {
    // In the top folder these names would be swept or read as the index. One level down they must
    // be left alone.
    for (const char* name : {"diagnostics/probe.enc", "diagnostics/probe.tmp", "diagnostics/index.json",
                             "diagnostics/run/YQ==.enc", "diagnostics/run/YQ==.enc.tmp"}) {
      writeText(cacheFolder() / name, name);
    }
  }
};

TEST_F(TrackCacheLoadingTest, LoadDropsMissingFilesSweepsTemporariesAndAdoptsOnlyContainersTheirKeysOpen) {
  ASSERT_EQ(promote("a", 1), "none");
  ASSERT_EQ(promote("b", 1), "none");
  ASSERT_EQ(promote("c", 2), "none");
  ASSERT_EQ(settle(manager->pin("o1", "a")), "none");
  ASSERT_EQ(settle(manager->setRetention("o1", {"c", "gone"})), "none");
  // Taken before the damage, to show later that surviving entries come back with every field
  // unchanged.
  const auto stored = storedIndex();

  // Leaves an entry without a file, which loading must drop.
  fio::removeIfExists(manager->fileFor("b"));
  putKey("d");
  const fs::path adopted = leaveContainer("d", 3, keyFor("d"));
  // The vault holds version 1 while the container is sealed with version 0: a key exists but does
  // not open the file.
  putKey("e", 1);
  leaveContainer("e", 1, keyFor("e", 0));  // written under another key
  leaveContainer("f", 1, keyFor("f"));     // no key at all
  putKey("g");
  const fs::path cut = leaveContainer("g", 1, keyFor("g"));
  // 999 of 1000 bytes remain. The key is right and the header intact, so only the length check can
  // refuse this container.
  ASSERT_EQ(::truncate(cut.c_str(), kUnit - 1), 0);
  writeText(cacheFolder() / "garbage.enc", "x");
  writeText(cacheFolder() / "YQ.enc", "x");  // not the canonical name of "a"
  writeText(manager->temporaryFileFor("h"), "partial");
  writeText(manager->uniqueTemporaryFileFor("h"), "partial");
  writeText(cacheFolder() / "index.json.tmp.1767600000000000-3", "{");
  writeText(cacheFolder() / "something.tmp", "x");
  writeText(cacheFolder() / "notes.txt", "keep");
  writeText(cacheFolder() / "index.json.unreadable-17", "keep");
  leaveDiagnostics();
  const auto diagnostics = diagnosticsContent();
  ::chmod(cacheFolder().c_str(), 0755);

  loop.advance(1h);
  restart();
  EXPECT_THAT(manager->trackIds(), ElementsAre("a", "c", "d")) << "index order, then adopted containers";
  EXPECT_THAT(manager->pinnedTrackIdsOf("o1"), ElementsAre("a"));
  // "gone" was never cached, yet its retention survives the restart.
  EXPECT_TRUE(manager->isRetainedBy("o1", "gone"));
  EXPECT_EQ(manager->entryBytes("d"), 3 * kUnit);
  EXPECT_EQ(manager->contentTypeFor("d"), "audio/mpeg");
  // Only "a", "c" and "d" keep containers. The index copy set aside and the unrelated text file
  // stay, because loading deletes by name pattern.
  EXPECT_THAT(folderNames(), ElementsAre("YQ==.enc", "Yw==.enc", "ZA==.enc", "diagnostics/", "index.json",
                                         "index.json.unreadable-17", "notes.txt"));
  EXPECT_EQ(diagnosticsContent(), diagnostics) << "the probe's folder is not the cache's";
  EXPECT_EQ(modeOf(cacheFolder()), 0700u);
  for (const auto* id : {"a", "c", "d"}) EXPECT_TRUE(decryptsWithVaultKey(id)) << id;

  const auto reloaded = storedIndex();
  ASSERT_EQ(reloaded.entries.size(), 3u);
  EXPECT_EQ(reloaded.entries[0], stored.entries[0]);
  // "b" stood at position 1 and was dropped, so the former third entry is now second.
  EXPECT_EQ(reloaded.entries[1], stored.entries[2]);
  // The entry takes the file's modification time, cut to milliseconds, and not the time of
  // loading.
  EXPECT_EQ(reloaded.entries[2].lastUsedAt,
            std::chrono::floor<std::chrono::milliseconds>(*fio::lastModified(adopted)))
      << "an adopted container was last used when it was written";
  EXPECT_EQ(reloaded.entries[2].quality, std::nullopt);
  EXPECT_TRUE(reloaded.entries[2].pinnedBy.empty());
  EXPECT_FALSE(vault->isDegraded());
}

TEST_F(TrackCacheLoadingTest, AnUnreadableIndexIsKeptAsideAndTheCacheRebuiltFromTheContainersItsKeysOpen) {
  const std::vector<std::pair<const char*, std::string>> damaged = {
      {"empty", ""},
      {"cut short", "{\"entries\":[{\"bytes\":10"},
      {"another schema", "{\"entries\":[],\"retention\":{},\"schemaVersion\":2,\"vaultGeneration\":0}"},
      {"not an object", "null"},
      {"not text", std::string("\xff\xfe\x00\x01", 4)},
  };
  for (const auto& [name, text] : damaged) {
    SCOPED_TRACE(name);
    // Each round starts empty, so entries, keys and pins of the previous damage cannot carry over.
    ASSERT_EQ(settle(manager->clearAll()), "none");
    ASSERT_EQ(promote("a", 1), "none");
    ASSERT_EQ(promote("b", 2), "none");
    ASSERT_EQ(settle(manager->pin("o1", "a")), "none");
    leaveContainer("k", 1, keyFor("k"));  // keyless
    leaveDiagnostics();
    const auto diagnostics = diagnosticsContent();
    writeText(indexFile(), text);
    // Emptied so that the first cache message checked below comes from the restart.
    sink->records.clear();
    // Gives each round its own time, and with it its own name for the copy set aside.
    loop.advance(1s);
    // Nothing advances the loop's clock between here and the restart, so the file name can be
    // worked out beforehand.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(loop.wallNow().time_since_epoch()).count();
    const std::string aside = "index.json.unreadable-" + std::to_string(ms);

    restart();
    EXPECT_EQ(readText(cacheFolder() / aside), text) << "kept as it was";
    // The names are "YQ==.enc" and "Yg==.enc", and "Q" sorts before "g".
    EXPECT_THAT(manager->trackIds(), ElementsAre("a", "b")) << "in the order of their names";
    EXPECT_EQ(manager->entryBytes("b"), 2 * kUnit);
    EXPECT_THAT(manager->pinnedTrackIds(), IsEmpty()) << "pins lived in the index";
    EXPECT_FALSE(fio::exists(manager->fileFor("k"))) << "a keyless container goes while the vault is complete";
    EXPECT_FALSE(vault->isDegraded());
    EXPECT_EQ(diagnosticsContent(), diagnostics);
    EXPECT_EQ(logOf("player.cache").front(),
              "W track cache index is unreadable; kept as " + aside + ", rebuilt from the containers");
    EXPECT_EQ(storedIds(), manager->trackIds()) << "the rebuilt index is written";
    fio::removeIfExists(cacheFolder() / aside);
  }
}

TEST_F(TrackCacheLoadingTest, LoadEnforcesTheCapacityItIsGiven) {
  ASSERT_EQ(promote("a", 1), "none");
  loop.advance(1s);
  ASSERT_EQ(promote("b", 1), "none");
  loop.advance(1s);
  ASSERT_EQ(promote("c", 1), "none");
  loop.advance(1s);
  // Makes "a" the most recently used, which leaves the order "b", "c", "a".
  ASSERT_EQ(settle(manager->touch("a")), "none");
  // The pin rewrites the whole index, so the new time of "a" is stored with it.
  ASSERT_EQ(settle(manager->pin("o", "b")), "none");
  loop.advance(30s);
  // Three entries of 1000 bytes exceed 2000, so one must go. "b" is the oldest but pinned, which
  // leaves "c".
  capacity = 2 * kUnit;
  restart();
  EXPECT_THAT(manager->trackIds(), ElementsAre("a", "b")) << "c was the least recently used unpinned entry";
  EXPECT_EQ(storedIds(), manager->trackIds());
  // Eviction takes the key along with the file.
  EXPECT_FALSE(vault->lookup("c").key);

  manager.reset();
  vault.reset();
  // A capacity of zero is refused as an argument and does not mean an empty or unlimited cache.
  capacity = 0;
  EXPECT_EQ(load(), "must be positive");
}

// --- The vault beside the index ---------------------------------------------------------------

struct DegradedCase {
  const char* name;
  // Runs with the cache loaded and "a" (key), "b" (key) cached, "k" left as
  // a keyless container outside the index; then everything restarts.
  std::function<void(testing::TrackCacheFixture&)> before;
  // The flag expected after the restart. In these cases it also decides whether the keyless "k"
  // survives, if its file is still there.
  bool degraded;
  std::vector<std::string> cached;
};

TEST_F(TrackCacheLoadingTest, AVaultOlderThanTheIndexIsMarkedDegradedAndNothingKeylessIsDeletedWhileItIs) {
  // Removes the vault's stored entry behind its back, so the next start finds no keys.
  const auto dropEntry = [](testing::TrackCacheFixture& f) { f.secrets->erase(ContentKeyVault::kEntryName); };
  const std::vector<DegradedCase> cases = {
      {"a vault that knows every key", [](testing::TrackCacheFixture&) {}, false, {"a", "b"}},
      {"a vault newer than the index",
       [](testing::TrackCacheFixture& f) { ASSERT_EQ(f.settle(f.vault->put("other", testing::keyOf(9))), "none"); },
       false,
       {"a", "b"}},
      {"the secure storage lost", dropEntry, true, {"a", "b", "k"}},
      {"restored from an older backup",
       [](testing::TrackCacheFixture& f) {
         // The copy is taken before "c" is promoted and put back afterwards. The index then
         // records a later generation than the vault, and the key of "c" is missing.
         const auto older = *f.secrets;
         ASSERT_EQ(f.promote("c", 1), "none");
         *f.secrets = older;
       },
       true,
       {"a", "b", "c", "k"}},
      {"an unreadable vault entry",
       [](testing::TrackCacheFixture& f) { (*f.secrets)[ContentKeyVault::kEntryName] = "{\"schemaVersion\":9}"; },
       true,
       {"a", "b", "k"}},
      {"a lost vault beside an index whose files are gone too (the generation still tells)",
       [&](testing::TrackCacheFixture& f) {
         // With the files gone no entry is left to contradict the empty vault, so only the
         // comparison of generations can set the flag.
         dropEntry(f);
         fio::removeIfExists(f.manager->fileFor("a"));
         fio::removeIfExists(f.manager->fileFor("b"));
         fio::removeIfExists(f.manager->fileFor("k"));
       },
       true,
       {}},
      {"an unreadable index beside a lost vault",
       [&](testing::TrackCacheFixture& f) {
         // The damaged index holds no generation to compare; the rebuild has to conclude from the
         // empty vault beside containers.
         dropEntry(f);
         writeText(f.indexFile(), "{");
       },
       true,
       {"a", "b", "k"}},
      {"an unreadable index beside a vault with keys",
       [](testing::TrackCacheFixture& f) { writeText(f.indexFile(), "{"); },
       false,
       {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing also marks the vault complete, so a case that degraded it does not affect the next
    // one.
    ASSERT_EQ(settle(manager->clearAll()), "none");
    ASSERT_EQ(promote("a", 1), "none");
    ASSERT_EQ(promote("b", 1), "none");
    // Its key is never put into the vault.
    leaveContainer("k", 1, keyFor("k"));
    c.before(*this);
    restart();
    EXPECT_EQ(vault->isDegraded(), c.degraded);
    std::vector<std::string> cached = manager->trackIds();
    // Adopted tracks come in file name order after the index's own, so both sides are compared
    // sorted.
    std::sort(cached.begin(), cached.end());
    EXPECT_EQ(cached, c.cached);
    for (const auto& id : cached) {
      EXPECT_TRUE(manager->has(id)) << id;
      EXPECT_EQ(manager->lookupContentKey(id).degraded, c.degraded);
    }
    // The flag is the vault's own: it holds across a restart.
    restart();
    // After the first restart the index carries the vault's current generation, so the comparison
    // of generations cannot set the flag again.
    EXPECT_EQ(vault->isDegraded(), c.degraded);
  }
}

}  // namespace
}  // namespace yosk::player::cache
