// The registry's file: where it lives, its exact form, what a restart reads
// back, and what happens to a document it cannot read.
#include "features/player/data/downloads/downloads_registry.h"

#include "core/storage/device_runtime_storage.h"
#include "core/storage/file_io.h"
#include "features/player/data/cache/testing/track_cache_test_support.h"
#include "features/player/data/downloads/testing/downloads_fixture.h"
#include "features/player/data/downloads/removed_player_downloads.h"

namespace yosk::player::downloads {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using cache::testing::readText;
using cache::testing::writeText;
using testing::downloadTrack;

// Every record gets the same time, so documents can be compared as text and records by value. The
// size is what tells a replacement from the record it replaced.
DownloadedTrack record(const std::string& id, std::int64_t bytes = 1000) {
  return {downloadTrack(id), AudioQuality::lossless, bytes,
          DownloadTime(std::chrono::milliseconds(1'767'603'600'000))};  // 2026-01-05T09:00:00Z
}

// Sorted because directory_iterator gives names in no set order. The folder must exist, or the
// iterator throws.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class DownloadsRegistryTest : public testing::DownloadsFixture {
 protected:
  fs::path folder() const { return storage::deviceRuntimeStorageDirectoryForNamespace(std::string("dev-1"), "downloads"); }
  // Each call reads the file into a new registry, which is how these tests stand in for a restart.
  std::shared_ptr<DownloadsRegistry> open() {
    auto opened = DownloadsRegistry::open(folder());
    loop.runUntilIdle();
    return opened.get();
  }
};

TEST_F(DownloadsRegistryTest, APlayersFolderIsNamedByItsIdUnderDevices) {
  EXPECT_EQ(storage::deviceRuntimeStorageDirectoryForNamespace(std::string("dev-1"), "downloads"),
            appSupport() / "devices" / "ZGV2LTE" / "downloads");
  // Without a player id the folder sits directly under the support folder, with no devices level.
  EXPECT_EQ(storage::deviceRuntimeStorageDirectoryForNamespace(std::nullopt, "downloads"), appSupport() / "downloads");
  // A child has to be one plain folder name. Two dots would step out of the player's folder, and
  // one dot would name that folder itself.
  for (const char* child : {"", "a/b", "a\\b", "..", "."}) {
    EXPECT_THROW(storage::deviceRuntimeStorageDirectoryForNamespace(std::string("dev-1"), child), ArgumentError)
        << child;
  }
  // Ids with blanks or line breaks at the ends are refused, not trimmed, so two spellings cannot
  // end up sharing a folder.
  for (const char* id : {"", " dev-1", "dev-1\n"}) {
    EXPECT_THROW(storage::deviceRuntimeStorageDirectoryForNamespace(std::string(id), "downloads"), ArgumentError) << id;
  }
}

TEST_F(DownloadsRegistryTest, TheDocumentHasItsFixedFormAndIsReadBackAfterARestart) {
  auto registry = open();
  EXPECT_THAT(registry->records(), IsEmpty());
  EXPECT_FALSE(fs::exists(folder())) << "created on the first write";

  ASSERT_EQ(settle(registry->put(record("a"))), "none");
  ASSERT_EQ(settle(registry->put(record("b", 2000))), "none");
  ASSERT_EQ(settle(registry->put(record("a", 3000))), "none");  // replaced in its place
  // The text is compared in full, so a change in key order, spacing or the null artworkUrl fails
  // here even where decode would still accept the document.
  EXPECT_EQ(readText(registry->file()),
            R"({"schemaVersion":1,"tracks":[)"
            R"({"track":{"id":"a","title":"Title a","artist":"Artist","playlistName":"Lounge","channelId":"ch-1",)"
            R"("cover":"cafe","durationMs":10000,"artworkUrl":null},"quality":"lossless","bytes":3000,)"
            R"("downloadedAt":"2026-01-05T09:00:00.000Z"},)"
            R"({"track":{"id":"b","title":"Title b","artist":"Artist","playlistName":"Lounge","channelId":"ch-1",)"
            R"("cover":"cafe","durationMs":10000,"artworkUrl":null},"quality":"lossless","bytes":2000,)"
            R"("downloadedAt":"2026-01-05T09:00:00.000Z"}]})");
  // The mask takes in all permission bits, so any access for group or others fails the check.
  EXPECT_EQ(fs::status(registry->file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  ASSERT_EQ(settle(registry->remove("b")), "none");
  // An id without a record completes normally.
  ASSERT_EQ(settle(registry->remove("never")), "none");
  // The second registry knows just what is on disk, so equality here shows that the size, quality
  // and time survive encoding and decoding.
  const auto again = open();
  EXPECT_THAT(again->records(), ElementsAre(record("a", 3000)));
  EXPECT_THAT(namesIn(folder()), ElementsAre("downloads.json")) << "no temporaries left";
}

TEST_F(DownloadsRegistryTest, ADocumentItCannotReadIsKeptAsideAndReadsAsEmpty) {
  const std::string good = DownloadsRegistry::encode({record("a")});
  // The later cases take a good document and change one place. The number is the length of the
  // replaced text: 12 covers the quoted bytes, the colon and 1000. If encode's form changed and a
  // text were not found, replace would throw out_of_range instead of testing an unchanged
  // document.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not JSON", "{\"schemaVersion\":1,"},
      {"another version", R"({"schemaVersion":2,"tracks":[]})"},
      {"no tracks", R"({"schemaVersion":1})"},
      {"an unknown quality", std::string(good).replace(good.find("lossless"), 8, "flac")},
      {"negative bytes", std::string(good).replace(good.find(R"("bytes":1000)"), 12, R"("bytes":-1)")},
      {"a bad time", std::string(good).replace(good.find("2026-01-05"), 10, "yesterday!")},
      {"a track without an id", std::string(good).replace(good.find(R"("id":"a")"), 8, R"("id":"")")},
  };
  for (const auto& [name, text] : cases) {
    // Starts each case from an empty place; a file set aside by the case before would otherwise
    // spoil the count of names.
    fs::remove_all(folder());
    writeText(folder() / "downloads.json", text);
    sink->records.clear();
    const auto registry = open();
    EXPECT_THAT(registry->records(), IsEmpty()) << name;
    const auto names = namesIn(folder());
    // A single name shows that the document was moved, not copied, and that opening wrote no new
    // one in its place.
    ASSERT_EQ(names.size(), 1u) << name;
    EXPECT_TRUE(names[0].starts_with("downloads.json.unreadable-")) << name;
    // The set-aside file keeps the original text unchanged, so its records can still be recovered
    // by hand.
    EXPECT_EQ(readText(folder() / names[0]), text) << name;
    ASSERT_EQ(logOf("downloads").size(), 1u) << name;
    EXPECT_TRUE(logOf("downloads")[0].starts_with("W the download records were unreadable")) << name;
  }
  ASSERT_TRUE(DownloadsRegistry::decode(good).has_value()) << "the cases differ from a good document in one place";
}

// b is pinned by both players, so the purge has to release one owner's pin and leave the other's
// on the same track.
TEST_F(DownloadsRegistryTest, ARemovedPlayersFolderAndPinsGoAndNoOneElsesDo) {
  auto registry = open();
  ASSERT_EQ(settle(registry->put(record("a"))), "none");
  for (const char* id : {"a", "b"}) ASSERT_EQ(promote(id, 1), "none");
  ASSERT_EQ(settle(manager->pin("dev-1", "a")), "none");
  ASSERT_EQ(settle(manager->pin("dev-1", "b")), "none");
  ASSERT_EQ(settle(manager->pin("dev-2", "b")), "none");
  const auto otherFolder = storage::deviceRuntimeStorageDirectoryForNamespace(std::string("dev-2"), "downloads");
  // The content does not matter, as the purge never reads a document; the file just has to
  // survive.
  writeText(otherFolder / "downloads.json", "{}");

  ASSERT_EQ(settle(purgeRemovedPlayerDownloads(manager, "dev-1")), "none");
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_TRUE(fs::exists(otherFolder / "downloads.json"));
  EXPECT_THAT(manager->pinnedTrackIdsOf("dev-1"), IsEmpty());
  EXPECT_THAT(manager->pinnedTrackIdsOf("dev-2"), ElementsAre("b"));
  EXPECT_THAT(logOf("downloads"), IsEmpty());

  // The leading blank makes the folder lookup throw. The purge logs that and goes on to the pins,
  // whose release adds no second warning.
  ASSERT_EQ(settle(purgeRemovedPlayerDownloads(manager, " bad id")), "none") << "clean-up never fails";
  EXPECT_THAT(logOf("downloads"), ElementsAre("W purging the downloads folder failed"));
}

}  // namespace
}  // namespace yosk::player::downloads
