/*
 * Runs the journal store against a real temporary folder and checks the journal value's own rules.
 * The store tests settle each future on a manual event loop, and some write files directly to set
 * up states the store itself would not produce. Damaged files are mostly built by editing a good
 * payload and computing its checksum again, so that the failure comes from the field under test
 * and not from the checksum. The last two tests need neither folder nor loop.
 */
#include "features/playback_host/migration/migration_journal_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/storage/file_io.h"
#include "core/storage/testing/temp_dir.h"
#include "core/utils/errors.h"
#include "features/playback_host/domain/canonical_json.h"
#include "features/playback_host/data/testing/store_test_support.h"

namespace yosk::playback_host {
namespace {

using testing::failsWith;

namespace fs = std::filesystem;
using async::testing::settle;
using async::testing::settleError;
using nlohmann::json;
using Stage = LegacyMigrationJournalStage;

// Well-formed digests of 64 lower-case hex characters. They need not match a real descriptor,
// because the journal checks here concern only their form and presence.
const std::string kSumA(64, 'a');
const std::string kSumB(64, 'b');

// With its defaults this gives a journal that can be written at the journaled stage. Passing
// nullopt for the first checksum, or choosing verifiedReady without the second, gives one that can
// be constructed but that write() refuses.
LegacyMigrationJournal journalAt(Stage stage, std::optional<std::string> unverified = kSumA,
                                 std::optional<std::string> verified = std::nullopt) {
  return LegacyMigrationJournal(LegacyMigrationJournal::Fields{
      .stage = stage,
      .hostId = "4f1c2b8e-9a3d-4c5e-8f7a-1b2c3d4e5f60",
      .deviceId = "dev-1",
      .zoneId = "zone-1",
      .unverifiedDescriptorChecksum = std::move(unverified),
      .verifiedDescriptorChecksum = std::move(verified),
  });
}

std::string readText(const fs::path& file) {
  const auto bytes = storage::fileio::readAllBytes(file);
  return {bytes.begin(), bytes.end()};
}

// Creates the folder itself because the store does so only in write(). Truncating lets a test put
// one text after another into the same file.
void writeText(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Computes the digest from the payload it is given, so even a payload with bad fields gets past
// the checksum test in read().
std::string envelopeText(const json& payload) {
  return canonicalJson(json{{"payload", payload}, {"sha256", MigrationJournalStore::checksumOf(payload)}});
}

class MigrationJournalStoreTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  // Declared after dir because its initializer uses dir.path(); swapping the two would read an
  // unconstructed member.
  MigrationJournalStore store{dir.path()};
  fs::path file(int n) const { return store.folder() / ("legacy-migration.v1." + std::to_string(n) + ".json"); }
};

// Deleting must not create the folder as a side effect, and a missing folder reads as no journal
// instead of an error.
TEST_F(MigrationJournalStoreTest, NoFolderReadsNoneAndDeletesNothing) {
  EXPECT_FALSE(settle(loop, store.read()).has_value());
  settle(loop, store.deleteAll());
  EXPECT_FALSE(fs::exists(store.folder()));
}

TEST_F(MigrationJournalStoreTest, ACompleteMigrationNumbersItsFilesAndTheNewestRules) {
  const auto first = journalAt(Stage::journaled);
  // Each step is derived from first and not from the step before it, so kSumB is passed again for
  // hostCommitted.
  const auto steps = {first, first.advance(Stage::unverifiedReady),
                      first.advance(Stage::verifiedReady, std::nullopt, kSumB),
                      first.advance(Stage::hostCommitted, std::nullopt, kSumB)};
  int n = 0;
  for (const auto& step : steps) {
    settle(loop, store.write(step));
    ++n;
    EXPECT_TRUE(fs::is_regular_file(file(n)));
    // Reading after each write shows that the newest file wins while the older ones are still
    // there.
    EXPECT_EQ(settle(loop, store.read()), step) << n;
  }
  // The file is the canonical envelope, byte for byte.
  EXPECT_EQ(readText(file(4)), envelopeText(first.advance(Stage::hostCommitted, std::nullopt, kSumB).toJson()));
  settle(loop, store.deleteAll());
  EXPECT_TRUE(store.listJournalFiles().empty());
}

TEST_F(MigrationJournalStoreTest, NumbersAsIntegersAndIgnoresOtherNames) {
  const auto journal = journalAt(Stage::journaled);
  writeText(file(1), envelopeText(journal.toJson()));
  writeText(file(2), envelopeText(journal.toJson()));
  // File 10 differs in stage from 1 and 2. Sorting by name would end with file 2 and read back
  // journaled, so the stage check below proves numeric order.
  writeText(file(10), envelopeText(journal.advance(Stage::unverifiedReady).toJson()));
  for (const char* other : {"legacy-migration.v1.0.json", "legacy-migration.v1.01.json", "legacy-migration.v2.1.json"})
    writeText(store.folder() / other, "not a journal");
  // The name is a valid journal name, but it belongs to a directory. If the listing took it, 30
  // would be the highest number, the read would fail and the next write would not be 11.
  fs::create_directories(store.folder() / "legacy-migration.v1.30.json");

  EXPECT_EQ(settle(loop, store.read())->stage(), Stage::unverifiedReady);
  settle(loop, store.write(journal.advance(Stage::unverifiedReady)));
  EXPECT_TRUE(fs::exists(file(11)));
  settle(loop, store.deleteAll());
  EXPECT_TRUE(store.listJournalFiles().empty());
  for (const char* other : {"legacy-migration.v1.0.json", "legacy-migration.v1.01.json", "legacy-migration.v2.1.json",
                            "legacy-migration.v1.30.json"})
    EXPECT_TRUE(fs::exists(store.folder() / other)) << other;
}

// Covers both ways to lack a checksum: the first journal has no unverified one, the second has
// reached verifiedReady without a verified one.
TEST_F(MigrationJournalStoreTest, WriterRefusesAJournalWithoutItsChecksums) {
  for (const auto& journal : {journalAt(Stage::journaled, std::nullopt), journalAt(Stage::verifiedReady)}) {
    EXPECT_TRUE(failsWith<StateError>(settleError(loop, store.write(journal)),
                                      "Migration journal is missing its intended descriptor checksum."));
  }
  EXPECT_TRUE(store.listJournalFiles().empty());
}

// Each damaged newest file fails the read with its fixed message, even with an
// intact older file beside it.
TEST_F(MigrationJournalStoreTest, DamagedNewestFileFailsTheRead) {
  const json good = journalAt(Stage::journaled).toJson();
  // Changes one key of the good payload and seals it with a fresh digest, so the read fails on
  // that field.
  auto with = [&](const char* key, json value) {
    json payload = good;
    payload[key] = std::move(value);
    return envelopeText(payload);
  };
  json unpersistable = journalAt(Stage::verifiedReady, kSumA, kSumB).toJson();
  // Set to null in the JSON because the damage has to sit in the file: write() would refuse such a
  // journal.
  unpersistable["verified_descriptor_checksum"] = nullptr;
  const std::string canonical = envelopeText(good);
  std::string reordered = canonical;
  // Puts a space after the opening brace. The parsed value and the payload digest stay the same,
  // so only the comparison with the canonical text can fail.
  reordered.insert(1, " ");
  const std::string upperSum = canonicalJson(json{{"payload", good}, {"sha256", [&] {
                                                    auto s = MigrationJournalStore::checksumOf(good);
                                                    for (auto& c : s) c = static_cast<char>(std::toupper(c));
                                                    return s;
                                                  }()}});
  struct Case {
    std::string name;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases{
      {"whitespace", reordered, "Migration journal checksum verification failed."},
      {"upper-case envelope digest", upperSum, "Migration journal checksum verification failed."},
      {"edited payload", [&] {
         std::string t = canonical;
         // The digest is left as it was, so a payload that is valid in itself no longer matches
         // it.
         t.replace(t.find("dev-1"), 5, "dev-2");
         return t;
       }(), "Migration journal checksum verification failed."},
      {"schema 1", with("schema_version", 1), "Migration journal schema or source keys are invalid."},
      {"token key", with("legacy_token_key", "other"), "Migration journal schema or source keys are invalid."},
      {"stage", with("stage", "done"), "Migration journal stage is invalid."},
      {"upper-case checksum", with("unverified_descriptor_checksum", std::string(64, 'A')),
       "Migration descriptor checksum is invalid."},
      {"unpersistable", envelopeText(unpersistable), "Migration journal is missing its intended descriptor checksum."},
  };
  // The intact file 1 stays in place for all cases; a reader that fell back to it would succeed
  // and fail the test.
  writeText(file(1), canonical);
  for (const auto& c : cases) {
    writeText(file(2), c.text);
    EXPECT_TRUE(failsWith<FormatError>(settleError(loop, store.read()), c.message)) << c.name;
  }
  // Kept out of the table because the error type differs: the value is a well-formed number, but
  // it breaks the journal's own invariant, which raises ArgumentError and not FormatError.
  writeText(file(2), with("verified_descriptor_generation", 1));
  EXPECT_TRUE(failsWith<ArgumentError>(settleError(loop, store.read()), "Migration journal is invalid."));
}

TEST(LegacyMigrationJournalTest, AdvanceKeepsChecksumsItIsNotGiven) {
  const auto journal = journalAt(Stage::verifiedReady, kSumA, kSumB);
  const auto next = journal.advance(Stage::hostCommitted);
  EXPECT_EQ(next.stage(), Stage::hostCommitted);
  EXPECT_EQ(next.unverifiedDescriptorChecksum(), kSumA);
  EXPECT_EQ(next.verifiedDescriptorChecksum(), kSumB);
}

// Takes five copies of a valid set of fields and breaks one field in each, so every rejection has
// a single cause. A constructor that returns normally reaches ADD_FAILURE.
TEST(LegacyMigrationJournalTest, InvariantsAreCheckedOnEveryValue) {
  auto fields = [] {
    return LegacyMigrationJournal::Fields{.stage = Stage::journaled, .hostId = "h", .deviceId = "d", .zoneId = "z"};
  };
  std::vector<LegacyMigrationJournal::Fields> broken(5, fields());
  broken[0].hostId.clear();
  broken[1].zoneId.clear();
  broken[2].hostManifestGeneration = 0;
  // The verified descriptor belongs to generation 2, so 1 is refused although it is positive.
  broken[3].verifiedDescriptorGeneration = 1;
  broken[4].verifiedCredentialGeneration = 0;
  for (auto& f : broken) {
    try {
      LegacyMigrationJournal journal(f);
      ADD_FAILURE() << "accepted";
    } catch (const ArgumentError& e) {
      EXPECT_STREQ(e.what(), "Migration journal is invalid.");
    }
  }
}

}  // namespace
}  // namespace yosk::playback_host
