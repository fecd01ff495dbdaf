/*
 * Runs the rebuild over real generation files in a temporary folder, with credentials, bindings
 * and journal answered from memory. A test writes descriptors and manifests, some of them damaged,
 * sets the in-memory answers and checks the outcome variant with its drops, rule and generations.
 * Two tests read the store afterwards to see what was, or was not, committed. Files, store and
 * scanner must point at the same folder; the fixture's rebuild() scans the fixture's own, so a
 * test that switches to another folder builds its own HostManifestRebuild.
 */
#include "features/playback_host/application/host_manifest_rebuild.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/storage/testing/temp_dir.h"
#include "features/playback_host/storage/host_generation_files.h"
#include "features/playback_host/storage/testing/host_area_fixtures.h"

namespace yosk::playback_host {
namespace {

using async::testing::settle;
using testing::descriptorFields;
using testing::testDescriptor;
using testing::testManifest;

// The null sink is never used, because the override answers without it. A player missing from the
// table counts as present, so a test lists only the exceptions.
class TableCredentials final : public SecureHostStartupCredentials {
 public:
  TableCredentials() : SecureHostStartupCredentials(nullptr) {}
  async::Future<HostStartupSignIn> readSignIn(const std::string& deviceId) override {
    const auto it = states.find(deviceId);
    return async::Future<HostStartupSignIn>::value(it == states.end() ? HostStartupSignIn::present : it->second);
  }
  std::map<std::string, HostStartupSignIn> states;
};

class HostManifestRebuildTest : public ::testing::Test {
 protected:
  void write(const std::filesystem::path& file, const nlohmann::json& payload) {
    settle(loop, files.writeEnvelope(file, payload));
  }
  // Bare text without the envelope is what makes a file damaged here. The folder has to be created
  // first, as ofstream does not do it, and the temporary stream closes at the end of the
  // statement, so the text is written out before the scan.
  void writeText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  void descriptor(const DeviceRuntimeDescriptor& d) { write(files.descriptorFile(d.deviceId(), d.generation()), d.toJson()); }

  HostManifestRebuildOutcome rebuild() {
    HostManifestRebuild rebuild(
        std::make_shared<HostAreaScanner>(dir.path()), store, credentials,
        [this] { return async::Future<std::optional<std::set<std::string>>>::value(bound); },
        [this] { return async::Future<bool>::value(journal); });
    return settle(loop, rebuild.rebuild());
  }

  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  HostGenerationFiles files{dir.path()};
  std::shared_ptr<HostManifestStore> store = std::make_shared<HostManifestStore>(dir.path());
  std::shared_ptr<TableCredentials> credentials = std::make_shared<TableCredentials>();
  // An empty set means that nobody is bound; no value would mean that the bindings are unknown and
  // leave the descriptors' references alone.
  std::optional<std::set<std::string>> bound = std::set<std::string>{};
  bool journal = false;
};

TEST_F(HostManifestRebuildTest, KeepsTheIntactPlayerAboveEveryManifestNumber) {
  writeText(files.descriptorFile("p1", 1), "{}");  // damaged
  descriptor(testDescriptor("p2", 1));
  // The file name alone gives the 4, so the new manifest gets 5 although this one cannot be read.
  // Reusing 4 would lead to the damaged file's name.
  writeText(files.manifestFile(4), "not a manifest");
  const auto outcome = rebuild();
  const auto* rebuilt = std::get_if<HostManifestRebuilt>(&outcome);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->newestGeneration, 4);
  EXPECT_EQ(rebuilt->rule, HostRebuildModeRule::onePlayer);
  ASSERT_EQ(rebuilt->dropped.size(), 1u);
  EXPECT_EQ(rebuilt->dropped[0].toString(), "p1: descriptorDamaged");
  EXPECT_EQ(rebuilt->loaded.manifest.generation(), 5);
  EXPECT_EQ(rebuilt->loaded.manifest.usageMode(), UsageMode::single);
  EXPECT_EQ(rebuilt->loaded.manifest.selectedDeviceId(), "p2");
  // The store reads back what was committed.
  const auto loaded = settle(loop, store->load());
  ASSERT_TRUE(std::holds_alternative<HostManifestLoaded>(loaded));
  EXPECT_EQ(std::get<HostManifestLoaded>(loaded).manifest, rebuilt->loaded.manifest);
}

TEST_F(HostManifestRebuildTest, TheUsageModeFollowsTheEarlierManifestTheJournalOrTheCount) {
  // Each area holds two players. The last row has a manifest and a journal, and the journal alone
  // would give single, so multi shows that the manifest comes first.
  const struct {
    const char* name;
    bool earlierManifest;
    bool journal;
    UsageMode mode;
    HostRebuildModeRule rule;
  } cases[] = {
      {"several players", false, false, UsageMode::multi, HostRebuildModeRule::severalPlayers},
      {"an upgrade journal", false, true, UsageMode::single, HostRebuildModeRule::upgradeJournal},
      {"an earlier manifest", true, true, UsageMode::multi, HostRebuildModeRule::earlierManifest},
  };
  for (const auto& c : cases) {
    // Each row needs its own folder: the rebuild commits a manifest, which the next row would find
    // as an earlier one. files and store have to move along with it.
    storage::testing::TempDir area;
    files = HostGenerationFiles(area.path());
    store = std::make_shared<HostManifestStore>(area.path());
    descriptor(testDescriptor("p1", 1));
    descriptor(testDescriptor("p2", 1));
    if (c.earlierManifest) {
      // Readable on its own, but it names a descriptor generation that is not there.
      auto fields = testing::manifestFields(2, {testDescriptor("p1", 3), testDescriptor("p2", 1)});
      write(files.manifestFile(2), HostManifest(fields).toJson());
    }
    journal = c.journal;
    HostManifestRebuild rebuild(
        std::make_shared<HostAreaScanner>(area.path()), store, credentials,
        [this] { return async::Future<std::optional<std::set<std::string>>>::value(bound); },
        [this] { return async::Future<bool>::value(journal); });
    const auto outcome = settle(loop, rebuild.rebuild());
    const auto* rebuilt = std::get_if<HostManifestRebuilt>(&outcome);
    ASSERT_NE(rebuilt, nullptr) << c.name;
    EXPECT_EQ(rebuilt->loaded.manifest.usageMode(), c.mode) << c.name;
    EXPECT_EQ(rebuilt->rule, c.rule) << c.name;
    // In the journal row the mode is single, and yet both players stay in the manifest.
    EXPECT_EQ(rebuilt->loaded.descriptors.size(), 2u) << c.name;
  }
}

TEST_F(HostManifestRebuildTest, CredentialsDecideWhoStaysAndAnUnreadableStoreDecidesNothing) {
  descriptor(testDescriptor("p1", 1));
  descriptor(testDescriptor("p2", 1));
  descriptor(testDescriptor("p3", 1));
  // p3 is not in the table and so reads as present.
  credentials->states = {{"p1", HostStartupSignIn::absent}, {"p2", HostStartupSignIn::damaged}};
  auto outcome = rebuild();
  auto* rebuilt = std::get_if<HostManifestRebuilt>(&outcome);
  ASSERT_NE(rebuilt, nullptr);
  ASSERT_EQ(rebuilt->dropped.size(), 2u);
  EXPECT_EQ(rebuilt->dropped[0].toString(), "p1: noCredential");
  EXPECT_EQ(rebuilt->dropped[1].toString(), "p2: credentialDamaged");
  EXPECT_EQ(rebuilt->loaded.descriptors.size(), 1u);

  storage::testing::TempDir area;
  files = HostGenerationFiles(area.path());
  store = std::make_shared<HostManifestStore>(area.path());
  HostGenerationFiles areaFiles(area.path());
  settle(loop, areaFiles.writeEnvelope(areaFiles.descriptorFile("p1", 1), testDescriptor("p1", 1).toJson()));
  settle(loop, areaFiles.writeEnvelope(areaFiles.descriptorFile("p2", 1), testDescriptor("p2", 1).toJson()));
  // Replaces the table, so p1 is present again. One good player is not enough: the unreadable p2
  // makes the whole rebuild undecided, and p2's id is reported.
  credentials->states = {{"p2", HostStartupSignIn::unreadable}};
  HostManifestRebuild undecided(
      std::make_shared<HostAreaScanner>(area.path()), store, credentials,
      [] { return async::Future<std::optional<std::set<std::string>>>::value(std::set<std::string>{}); },
      [] { return async::Future<bool>::value(false); });
  outcome = settle(loop, undecided.rebuild());
  const auto* open = std::get_if<HostManifestRebuildUndecided>(&outcome);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->deviceId, "p2");
  EXPECT_TRUE(open->dropped.empty());
  EXPECT_EQ(settle(loop, store->highestGeneration()), 0) << "nothing was written";
}

TEST_F(HostManifestRebuildTest, PlayersOfAnotherCustomerAreDropped) {
  auto other = descriptorFields("p2", 1);
  other.customerContext = VerifiedCustomerContext("customer-2", "Other", 1767603600000);
  descriptor(testDescriptor("p1", 1));
  descriptor(DeviceRuntimeDescriptor(other));
  // The earlier manifest's customer is neither.
  auto fields = testing::manifestFields(3, {testDescriptor("p1", 2)});
  // The manifest names p1 in generation 2, which is not on disk, but it can still be read and its
  // customer decides. With no manifest, p1 would have set the customer and only p2 would have been
  // dropped.
  fields.customerContext = VerifiedCustomerContext("customer-3", "Third", 1767603600000);
  write(files.manifestFile(3), HostManifest(fields).toJson());
  const auto outcome = rebuild();
  const auto* none = std::get_if<HostManifestRebuildFoundNoPlayer>(&outcome);
  ASSERT_NE(none, nullptr);
  ASSERT_EQ(none->dropped.size(), 2u);
  EXPECT_EQ(none->dropped[0].toString(), "p1: otherHostOrCustomer");
  EXPECT_EQ(none->dropped[1].toString(), "p2: otherHostOrCustomer");
}

TEST_F(HostManifestRebuildTest, DescriptorsAreAlignedAboveDamagedFilesAndWithTheBindings) {
  // p1 has an output reference, is the only player and has no journal, so the mode is single and
  // the bindings file decides. It holds nobody, so the reference is removed. The damaged
  // generation 2 is the highest number, so the new descriptor gets 2 + 1 = 3.
  descriptor(testDescriptor("p1", 1, "p1"));
  writeText(files.descriptorFile("p1", 2), "{}");  // a damaged newer generation
  bound = std::set<std::string>{};                 // the bindings file holds nobody
  const auto outcome = rebuild();
  const auto* rebuilt = std::get_if<HostManifestRebuilt>(&outcome);
  ASSERT_NE(rebuilt, nullptr);
  ASSERT_EQ(rebuilt->loaded.descriptors.size(), 1u);
  const auto& d = rebuilt->loaded.descriptors[0];
  EXPECT_EQ(d.generation(), 3) << "above the damaged file";
  EXPECT_FALSE(d.outputBindingReference()) << "single mode follows the bindings file";
  EXPECT_TRUE(rebuilt->loaded.manifest.bindingReferences().empty());
}

}  // namespace
}  // namespace yosk::playback_host
