/*
 * Runs the scanner over a temporary directory and checks what it picks, what it skips and what
 * stops it. Sound envelopes are written through HostGenerationFiles, so their digests match and
 * only the payload under test is at fault; damaged files are written as raw text. The manual loop
 * drives each scan to its result or error. The highest generations are checked apart from the
 * chosen files, since the two differ as soon as a newer file is unusable.
 */
#include "features/playback_host/storage/host_area_scanner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/storage/file_system_error.h"
#include "core/storage/testing/temp_dir.h"
#include "features/playback_host/storage/testing/host_area_fixtures.h"

namespace yosk::playback_host {
namespace {

namespace fs = std::filesystem;
using async::testing::settle;
using async::testing::settleError;
using storage::testing::TempDir;
using testing::testDescriptor;
using testing::testManifest;

void writeText(const fs::path& file, std::string_view text) {
  // Raw writes bypass writeEnvelope, which would otherwise create the folders.
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

class HostAreaScannerTest : public ::testing::Test {
 protected:
  void write(const fs::path& file, const nlohmann::json& payload) {
    settle(loop, files.writeEnvelope(file, payload));
  }

  HostAreaScan scan() { return settle(loop, scanner.scan()); }

  async::ManualEventLoop loop;
  TempDir dir;
  // Members are built in the order they are declared, so dir must stand before files and scanner,
  // which both use its path.
  HostGenerationFiles files{dir.path()};
  HostAreaScanner scanner{dir.path()};
};

TEST_F(HostAreaScannerTest, AMissingAreaHoldsNothing) {
  const auto result = scan();
  EXPECT_EQ(result.highestManifestGeneration, 0);
  EXPECT_FALSE(result.manifest.has_value());
  EXPECT_TRUE(result.players.empty());
  EXPECT_EQ(scanner.root(), dir.path() / "playback_host");
}

TEST_F(HostAreaScannerTest, TakesTheNewestManifestThatReadsOnItsOwn) {
  const auto d = testDescriptor("p1", 1);
  write(files.manifestFile(2), testManifest(2, {d}).toJson());
  writeText(files.manifestFile(3), "torn");
  write(files.manifestFile(4), testManifest(9, {d}).toJson());  // its name says another generation
  // The envelope verifies here, but the payload is no manifest, so the refusal comes from the
  // model and not from the checksum.
  write(files.manifestFile(5), {{"not", "a manifest"}});
  // A temporary's name does not end in .json and so carries no generation; otherwise the highest
  // below would be 8.
  writeText(files.root() / "host-manifest.8.json.tmp.1-1", "x");
  // The scan does not check descriptors: p1's descriptor 1 was never written.
  const auto result = scan();
  EXPECT_EQ(result.highestManifestGeneration, 5);
  ASSERT_TRUE(result.manifest.has_value());
  EXPECT_EQ(*result.manifest, testManifest(2, {d}));
}

TEST_F(HostAreaScannerTest, TakesEachPlayersNewestDescriptorOfItsOwnIdAndGeneration) {
  const auto own = testDescriptor("p1", 1);
  write(files.descriptorFile("p1", 1), own.toJson());
  write(files.descriptorFile("p1", 2), testDescriptor("p9", 2).toJson());       // another player's
  write(files.descriptorFile("p1", 3), testDescriptor("p1", 4).toJson());       // another generation
  writeText(files.descriptorFile("p1", 5), "{}");                               // damaged
  // Fails as a FileSystemError without an OS error, the one kind of that error that skips a file
  // instead of ending the scan.
  writeText(files.descriptorFile("p1", 6), "\xff\xfe");                        // not UTF-8
  writeText(files.deviceFolder("p1") / "descriptor.7.json.tmp.1-1", "x");       // no generation
  writeText(files.deviceFolder("p1") / "nested" / "descriptor.8.json", "x");    // not in the folder itself
  write(files.descriptorFile("B", 1), testDescriptor("B", 1).toJson());
  fs::create_directories(files.deviceFolder("a"));
  // Folder names are not filtered: this one is listed as a player, its file name gives the highest
  // generation 1, and the damaged content gives no descriptor.
  writeText(files.root() / "devices" / "bad name" / "descriptor.1.json", "{}");
  writeText(files.root() / "devices" / "descriptor.1.json", "a file, no player");

  const auto result = scan();
  EXPECT_EQ(result.highestManifestGeneration, 0);
  std::vector<std::string> folders;
  for (const auto& p : result.players) folders.push_back(p.folderName);
  // Code-unit order puts the upper-case B (0x42) before the lower-case a (0x61).
  EXPECT_THAT(folders, ::testing::ElementsAre("B", "a", "bad name", "p1"));

  EXPECT_EQ(result.players[0].descriptor, testDescriptor("B", 1));
  EXPECT_EQ(result.players[0].highestDescriptorGeneration, 1);
  EXPECT_FALSE(result.players[1].descriptor.has_value());
  EXPECT_EQ(result.players[1].highestDescriptorGeneration, 0);
  EXPECT_FALSE(result.players[2].descriptor.has_value());
  EXPECT_EQ(result.players[2].highestDescriptorGeneration, 1);
  EXPECT_EQ(result.players[3].descriptor, own);
  // The damaged file 6 counts; the temporary numbered 7 and the nested file numbered 8 do not.
  EXPECT_EQ(result.players[3].highestDescriptorGeneration, 6);
}

TEST_F(HostAreaScannerTest, ANewerSchemaAnywhereEndsTheScan) {
  // Each round raises the version in one of the two files only. In the second, the manifest is
  // good, so the error can only come from the player's descriptor.
  for (const bool inDescriptor : {false, true}) {
    TempDir area;
    HostGenerationFiles areaFiles(area.path());
    const auto d = testDescriptor("p1", 1);
    auto manifest = testManifest(1, {d}).toJson();
    auto descriptor = d.toJson();
    (inDescriptor ? descriptor : manifest)["schema_version"] = 2;
    settle(loop, areaFiles.writeEnvelope(areaFiles.manifestFile(1), manifest));
    settle(loop, areaFiles.writeEnvelope(areaFiles.descriptorFile("p1", 1), descriptor));
    const auto error = settleError(loop, HostAreaScanner(area.path()).scan());
    ASSERT_NE(error, nullptr) << inDescriptor;
    try {
      // An error of another type would leave this try uncaught and fail the test.
      std::rethrow_exception(error);
    } catch (const HostAreaNewerSchema& e) {
      EXPECT_STREQ(e.what(), "The Host area was written by a newer app version.");
    }
  }
}

TEST_F(HostAreaScannerTest, AFileThatCannotBeOpenedEndsTheScan) {
  if (::geteuid() == 0) GTEST_SKIP() << "file modes do not stop root";
  write(files.descriptorFile("p1", 1), testDescriptor("p1", 1).toJson());
  // The folder stays readable, so the file is still listed; opening it is what fails, with an OS
  // error.
  ASSERT_EQ(::chmod(files.descriptorFile("p1", 1).c_str(), 0), 0);
  const auto error = settleError(loop, scanner.scan());
  EXPECT_THROW(std::rethrow_exception(error), storage::FileSystemError);
}

}  // namespace
}  // namespace yosk::playback_host
