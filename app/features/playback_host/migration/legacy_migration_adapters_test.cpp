/*
 * Runs the adapters against files in a temporary folder and against an in-memory secure storage,
 * with settle and settleError driving a manual event loop until a future ends. The fixture's
 * descriptor port and the stores built in the authority test share one folder, so what one writes
 * the other finds. The cases fix the refusals the migrator relies on: a changed descriptor, a file
 * under the wrong device, a record without a zone, a malformed key id and an uncommittable
 * descriptor.
 */
#include "features/playback_host/migration/legacy_migration_adapters.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/network/testing/memory_secure_storage.h"
#include "core/storage/file_io.h"
#include "core/storage/testing/temp_dir.h"
#include "core/utils/errors.h"
#include "features/playback_host/migration/legacy_host_migrator.h"
#include "features/playback_host/data/testing/store_test_support.h"

namespace yosk::playback_host {
namespace {

using testing::failsWith;

namespace fs = std::filesystem;
using async::testing::settle;
using async::testing::settleError;

// Goes into the plan, the attachment and the journal alike, because the plan's constructor throws
// when the attachment carries another host id.
constexpr const char* kHostId = "4f1c2b8e-9a3d-4c5e-8f7a-1b2c3d4e5f60";

// Built by the migrator's own function, so the tests store what a migration would store. The
// secret has exactly the 32 characters the attachment demands.
MigratedHostDescriptor unverified(const std::string& deviceId = "dev-1") {
  const LegacyMigrationPlan plan(kHostId, std::make_shared<LegacyHostAttachment>(kHostId, "pc", std::string(32, 's')),
                                 DeviceNamespaceReferences::forNewDevice(deviceId));
  // Without a checksum this journal is valid but not persistable, which is enough here because it
  // is never stored.
  const LegacyMigrationJournal journal(
      LegacyMigrationJournal::Fields{.stage = LegacyMigrationJournalStage::journaled, .hostId = kHostId,
                                     .deviceId = deviceId, .zoneId = "zone-1"});
  return LegacyHostMigrator::unverifiedDescriptor(plan, journal);
}

class LegacyMigrationAdaptersTest : public ::testing::Test {
 protected:
  // Declaration order matters: files takes its path from dir, and descriptors is built from files.
  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  std::shared_ptr<HostGenerationFiles> files = std::make_shared<HostGenerationFiles>(dir.path());
  FileMigratedDescriptorPort descriptors{files};
};

TEST_F(LegacyMigrationAdaptersTest, AnExistingDescriptorGenerationMustBeIdentical) {
  const auto d = unverified();
  settle(loop, descriptors.write(d));
  const auto file = files->descriptorFile("dev-1", 1);
  const auto before = storage::fileio::readAllBytes(file);
  // Repeating an identical write must succeed, so that a migration restarted after a crash can
  // pass this step again.
  settle(loop, descriptors.write(d));
  auto fields = d.fields();
  // One changed field under the same device and generation is enough to be refused.
  fields.zoneName = "Other";
  EXPECT_TRUE(failsWith<StateError>(settleError(loop, descriptors.write(MigratedHostDescriptor(fields))),
                                    "Migration descriptor generation already differs"));
  // Comparing bytes covers both later writes: neither the repeat nor the refused one touched the
  // file.
  EXPECT_EQ(storage::fileio::readAllBytes(file), before);
  EXPECT_EQ(settle(loop, descriptors.read("dev-1", 1)), d);
  // A generation that was never written reads as no value, not as an error.
  EXPECT_FALSE(settle(loop, descriptors.read("dev-1", 2)).has_value());
}

TEST_F(LegacyMigrationAdaptersTest, ADescriptorFileOfAnotherDeviceIsRefused) {
  settle(loop, descriptors.write(unverified("dev-2")));
  fs::create_directories(files->deviceFolder("dev-1"));
  // The copy is a well-formed descriptor whose inner device id is dev-2 while its path says dev-1,
  // so only the identity check can refuse it. The folder is created first because copy_file does
  // not make parent folders.
  fs::copy_file(files->descriptorFile("dev-2", 1), files->descriptorFile("dev-1", 1));
  EXPECT_TRUE(failsWith<FormatError>(settleError(loop, descriptors.read("dev-1", 1)),
                                     "Migration descriptor identity mismatches"));
}

TEST_F(LegacyMigrationAdaptersTest, AnEarlierRecordWithoutZoneFailsTheRead) {
  auto tokens = std::make_shared<network::testing::MemorySecureStorage>();
  // The stores below are built without a storage argument and reach this one through the
  // process-wide instance, which is reset at the end so that later tests do not inherit it.
  storage::SecureStoragePlatform::setInstance(tokens);
  network::PairedDeviceInfo paired;
  paired.deviceId = "dev-1";
  settle(loop, network::SecurePairedDeviceStore().write(paired));
  LegacySingletonIdentitySource source(std::make_shared<network::SecureDeviceTokenStore>(),
                                       std::make_shared<network::SecurePairedDeviceStore>());
  EXPECT_TRUE(failsWith<ArgumentError>(settleError(loop, source.read()),
                                       "Legacy Device and Zone identifiers must be non-empty."));
  // With both entries gone the read gives an empty snapshot: nothing to migrate is a normal
  // answer, unlike a damaged record.
  tokens->entries.clear();
  EXPECT_TRUE(settle(loop, source.read()).empty());
  storage::SecureStoragePlatform::setInstance(nullptr);
}

TEST_F(LegacyMigrationAdaptersTest, CredentialKeyIdsMustBeOpaqueIds) {
  SecureNamespacedLegacyCredentialPort port(
      std::make_shared<SecureDeviceCredentialSink>(std::make_shared<network::testing::MemorySecureStorage>()));
  EXPECT_TRUE(settleError(loop, port.read("../key", "dev-1")));
  EXPECT_TRUE(settleError(loop, port.write(2, "", "dev-1", SecretString("ydt_x"))));
  // A well-formed id with nothing stored gives no value, which shows that the two errors above
  // come from the id check and not from the missing entry.
  EXPECT_FALSE(settle(loop, port.read("dev-1.credential", "dev-1")).has_value());
}

TEST_F(LegacyMigrationAdaptersTest, AuthorityTellsAnUnfinishedMigrationFromDamage) {
  auto journalStore = std::make_shared<MigrationJournalStore>(dir.path());
  HostManifestMigrationAdapter adapter(std::make_shared<HostManifestStore>(dir.path()),
                                       std::make_shared<FileLegacyMigrationJournalPort>(journalStore));
  EXPECT_EQ(settle(loop, adapter.authority()), HostMigrationAuthority::absent);
  // Descriptors alone: an unfinished migration's with a journal, damage without.
  settle(loop, descriptors.write(unverified()));
  EXPECT_EQ(settle(loop, adapter.authority()), HostMigrationAuthority::recoveryRequired);
  // The digest is only well formed, not computed from the descriptor on disk; the authority answer
  // does not depend on a match. It has to be present because a journaled entry without it is not
  // persistable.
  const LegacyMigrationJournal journal(LegacyMigrationJournal::Fields{
      .stage = LegacyMigrationJournalStage::journaled, .hostId = kHostId, .deviceId = "dev-1", .zoneId = "zone-1",
      .unverifiedDescriptorChecksum = std::string(64, 'a')});
  settle(loop, journalStore->write(journal));
  EXPECT_EQ(settle(loop, adapter.authority()), HostMigrationAuthority::absent);
  // A manifest file with unusable content needs recovery even while the journal is there, so the
  // journal excuses descriptors alone.
  std::ofstream(files->manifestFile(1)) << "{}";
  EXPECT_EQ(settle(loop, adapter.authority()), HostMigrationAuthority::recoveryRequired);
  // The unverified descriptor has no customer context yet, which is what makes the commit refuse
  // it.
  EXPECT_TRUE(failsWith<StateError>(settleError(loop, adapter.commit(unverified(), 2)),
                                    "Migration descriptor is not ready for Host commit"));
}

}  // namespace
}  // namespace yosk::playback_host
