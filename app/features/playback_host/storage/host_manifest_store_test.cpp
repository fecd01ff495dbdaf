/*
 * Exercises the manifest store against a real temporary folder, with the event loop driven by
 * hand. Most tests commit sound generations through the store, then damage or plant files directly
 * through a second view of the same folder, and check what the next load, commit or recovery makes
 * of it. Two tables cover the refusals: one writes a bad generation 2 over a sound generation 1,
 * the other hands commit descriptors that do not fit the manifest. Together they pin down which
 * failures become recovery results, which become exceptions, and what must be left untouched on
 * disk.
 */
#include "features/playback_host/storage/host_manifest_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/storage/file_io.h"
#include "core/storage/testing/temp_dir.h"
#include "core/utils/errors.h"
#include "features/playback_host/storage/testing/host_area_fixtures.h"

namespace yosk::playback_host {
namespace {

namespace fs = std::filesystem;
using async::testing::settle;
using async::testing::settleError;
using storage::testing::TempDir;
using testing::manifestFields;
using testing::testDescriptor;
using testing::testManifest;

std::string readText(const fs::path& file) {
  const auto bytes = storage::fileio::readAllBytes(file);
  return {bytes.begin(), bytes.end()};
}

// Creates missing parent folders, so a test can plant a file in an area the store has not written
// yet, and replaces any earlier content.
void writeText(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  // Binary mode keeps the bytes exact on every platform. The temporary stream closes at the end of
  // the statement, so a following read sees the whole text.
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Keeps the first half of the file: what a write cut short would leave.
void tear(const fs::path& file) {
  const std::string text = readText(file);
  // Cutting the envelope in half loses its closing brace, so it no longer parses as JSON.
  writeText(file, text.substr(0, text.size() / 2));
}

// The pointer must hold an exception: a test that expects a failure but gets none must notice that
// before asking for the text.
std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Every file under the folder with its content, to prove nothing changed.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  // A missing folder and one without files both give an empty map. Folders themselves are not
  // recorded, only regular files.
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[entry.path().lexically_relative(root).string()] = readText(entry.path());
  }
  return files;
}

// Gives each test its own folder with two views on it: store is the object under test, files
// reaches the same paths directly to plant damage or look at results. The helpers settle each
// operation on the manual loop, so it has finished when they return. The declaration order
// matters, because store and files are built from dir.
class HostManifestStoreTest : public ::testing::Test {
 protected:
  HostManifestLoadResult load() { return settle(loop, store.load()); }

  void commit(const std::vector<DeviceRuntimeDescriptor>& descriptors, const HostManifest& manifest) {
    settle(loop, store.commit(descriptors, manifest));
  }

  // Commits generation `generation` over the same two players.
  HostManifest commitGeneration(std::int64_t generation) {
    // p1 stays at generation 1 while p2 follows the manifest number, so commits 3 and 5 leave
    // three descriptor files: p1 at 1, p2 at 3 and p2 at 5. Each test thus covers a shared
    // descriptor and one that belongs to a single manifest.
    const std::vector descriptors{testDescriptor("p1", 1, "p1"), testDescriptor("p2", generation)};
    auto manifest = testManifest(generation, descriptors);
    commit(descriptors, manifest);
    return manifest;
  }

  // Returns a copy, so callers may pass a temporary load result and bind the return value to a
  // const reference. For another kind of result the expectation fails and std::get then throws,
  // which ends the test.
  HostManifestRecovery recovery(const HostManifestLoadResult& result) {
    EXPECT_TRUE(std::holds_alternative<HostManifestRecovery>(result));
    return std::get<HostManifestRecovery>(result);
  }

  async::ManualEventLoop loop;
  TempDir dir;
  HostManifestStore store{dir.path()};
  HostGenerationFiles files{dir.path()};
};

TEST_F(HostManifestStoreTest, AnEmptyOrMissingAreaIsAbsentAndAsksForMigration) {
  EXPECT_TRUE(std::holds_alternative<HostManifestAbsent>(load()));
  // Empty device folders and an unrelated preferences file are not artifacts of the store, so the
  // area must still count as absent and not as damaged.
  fs::create_directories(files.root() / "devices" / "p1");
  writeText(files.root() / "output-preferences.json", "{}");
  const auto result = load();
  EXPECT_TRUE(std::holds_alternative<HostManifestAbsent>(result));
  EXPECT_TRUE(std::holds_alternative<HostManifestBootstrapMigrationRequired>(classifyHostManifestBootstrap(result)));
}

TEST_F(HostManifestStoreTest, ALeftoverTemporaryAloneNeedsRecoveryWithoutALastValidGeneration) {
  // The name carries a generation number but is only a temporary, so it is listed as an artifact
  // without becoming a candidate.
  writeText(files.root() / "host-manifest.1.json.tmp.1767603600000000-1", "{\"payl");
  const auto result = load();
  const auto& r = recovery(result);
  // No manifest was tried; this is the one reason loadFrom adds when files exist without any
  // manifest name.
  EXPECT_EQ(r.reasons.size(), 1u);
  EXPECT_FALSE(r.lastValid.has_value());
  ASSERT_EQ(r.artifacts.size(), 1u);
  EXPECT_EQ(r.artifacts[0].relativePath, "host-manifest.1.json.tmp.1767603600000000-1");
  EXPECT_TRUE(std::holds_alternative<HostManifestBootstrapRecoveryRequired>(classifyHostManifestBootstrap(result)));
}

TEST_F(HostManifestStoreTest, CommitsAndLoadsDescriptorsInReferenceOrder) {
  // The references run zeta, alpha, while the commit below gets alpha, zeta, which is also the
  // sorted order. Only a load that follows the references can return zeta first.
  const std::vector descriptors{testDescriptor("zeta", 3, "zeta"), testDescriptor("alpha", 1)};
  const auto manifest = testManifest(1, descriptors);
  // Handed over in another order than the references.
  commit({descriptors[1], descriptors[0]}, manifest);

  const auto result = load();
  ASSERT_TRUE(std::holds_alternative<HostManifestLoaded>(result));
  const auto& loaded = std::get<HostManifestLoaded>(result);
  EXPECT_EQ(loaded.manifest, manifest);
  EXPECT_EQ(loaded.descriptors, descriptors);
  const auto decision = classifyHostManifestBootstrap(result);
  ASSERT_TRUE(std::holds_alternative<HostManifestBootstrapReady>(decision));
  EXPECT_EQ(std::get<HostManifestBootstrapReady>(decision).loaded.manifest, manifest);

  // Compares the raw bytes, so a change in how envelopes are written shows up here even if the
  // store can still read its own output.
  EXPECT_EQ(readText(files.manifestFile(1)), HostGenerationFiles::envelopeText(manifest.toJson()));
  EXPECT_EQ(readText(files.descriptorFile("zeta", 3)), HostGenerationFiles::envelopeText(descriptors[0].toJson()));
  // The digest computed in memory must equal the one read back from disk, since a load compares
  // the latter with the manifest's reference.
  EXPECT_EQ(HostManifestStore::descriptorDigest(descriptors[0]),
            settle(loop, files.readEnvelope(files.descriptorFile("zeta", 3))).sha256);
}

TEST_F(HostManifestStoreTest, ADamagedNewestGenerationFallsBackAndIsRecommittedAboveIt) {
  // The jump from 3 to 5 also shows that generations need not be consecutive.
  const auto third = commitGeneration(3);
  commitGeneration(5);
  tear(files.manifestFile(5));
  const std::string damaged = readText(files.manifestFile(5));

  const auto result = load();
  const auto& r = recovery(result);
  EXPECT_EQ(r.reasons.size(), 1u);
  ASSERT_TRUE(r.lastValid.has_value());
  EXPECT_EQ(r.lastValid->manifest, third);
  EXPECT_EQ(r.artifacts.size(), 5u);  // two manifests, three descriptors

  const auto recovered = settle(loop, store.recoverLastValid());
  // One above the damaged 5, not one above the recovered 3: generation 4 is free but would sort
  // below the damaged manifest, and the next load would again ask for recovery.
  EXPECT_EQ(recovered.manifest.generation(), 6);
  auto expected = third.fields();
  // With only the generation replaced, the comparison covers every other manifest field as well.
  expected.generation = 6;
  EXPECT_EQ(recovered.manifest.fields(), expected);
  EXPECT_EQ(recovered.descriptors, r.lastValid->descriptors);

  const auto after = load();
  ASSERT_TRUE(std::holds_alternative<HostManifestLoaded>(after));
  EXPECT_EQ(std::get<HostManifestLoaded>(after).manifest, recovered.manifest);
  // The damaged generation stays as it was.
  EXPECT_EQ(readText(files.manifestFile(5)), damaged);
}

TEST_F(HostManifestStoreTest, AGenerationRefusedAfterItWasWrittenKeepsItsNumber) {
  commitGeneration(1);
  commitGeneration(2);
  // Only generation 2 references p2's descriptor 2; it stops verifying.
  tear(files.descriptorFile("p2", 2));
  // Manifest 2 itself is intact here; one referenced descriptor that fails is enough to reject the
  // generation.
  const auto& r = recovery(load());
  ASSERT_TRUE(r.lastValid.has_value());
  EXPECT_EQ(r.lastValid->manifest.generation(), 1);

  // Retrying the refused number is refused; the next state goes above it.
  const std::vector again{testDescriptor("p1", 1, "p1"), testDescriptor("p2", 1)};
  const auto retried = settleError(loop, store.commit(again, testManifest(2, again)));
  EXPECT_THROW(std::rethrow_exception(retried), HostManifestStorageException);
  EXPECT_EQ(settle(loop, store.recoverLastValid()).manifest.generation(), 3);
  const auto after = load();
  ASSERT_TRUE(std::holds_alternative<HostManifestLoaded>(after));
  EXPECT_EQ(std::get<HostManifestLoaded>(after).manifest.generation(), 3);
}

TEST_F(HostManifestStoreTest, ACallerBehindTheDiskNumbersItsNextCommitAboveTheHighestName) {
  EXPECT_EQ(settle(loop, store.highestGeneration()), 0);
  const auto fourth = commitGeneration(4);
  commitGeneration(5);  // written, then refused by its caller, who stays at 4
  // A temporary does not take up its number: the highest stays 5, and the commit of 6 further down
  // must succeed.
  writeText(files.root() / "host-manifest.6.json.tmp.1-1", "x");
  const auto highest = settle(loop, store.highestGeneration());
  EXPECT_EQ(highest, 5);
  // Numbered from its own generation 4, the next commit would reuse 5.
  const std::vector descriptors{testDescriptor("p1", 1, "p1"), testDescriptor("p2", 4)};
  // Asks for 4 + 1 = 5, which is taken. A null error would mean that the commit went through.
  EXPECT_NE(settleError(loop, store.commit(descriptors, testManifest(fourth.generation() + 1, descriptors))), nullptr);
  commitGeneration(highest + 1);
  // Content plays no part in the number: the unreadable 9 counts, although 7 and 8 never existed.
  writeText(files.manifestFile(9), "damaged");
  EXPECT_EQ(settle(loop, store.highestGeneration()), 9);
}

TEST_F(HostManifestStoreTest, EveryGenerationDamagedLeavesNothingToRecover) {
  commitGeneration(1);
  commitGeneration(2);
  tear(files.manifestFile(1));
  tear(files.manifestFile(2));
  const auto& r = recovery(load());
  // One reason for each rejected manifest, here 2 and then 1.
  EXPECT_EQ(r.reasons.size(), 2u);
  EXPECT_FALSE(r.lastValid.has_value());
  const auto error = settleError(loop, store.recoverLastValid());
  // recoverFrom raises this before it reaches commitTo, so it arrives as a plain StateError and
  // not wrapped in the storage exception.
  EXPECT_THROW(std::rethrow_exception(error), StateError);
  EXPECT_EQ(errorText(error), "Host manifest has no verified recovery generation");
}

TEST_F(HostManifestStoreTest, RecoveringALoadedAreaIsAStateError) {
  commitGeneration(1);
  const auto error = settleError(loop, store.recoverLastValid());
  EXPECT_EQ(errorText(error), "Host manifest has no verified recovery generation");
  // A refused recovery must not have written the next generation.
  EXPECT_FALSE(fs::exists(files.manifestFile(2)));
}

// A newest generation 2 that must be rejected, over a valid generation 1.
struct RejectedCase {
  const char* name;
  // Runs with a sound generation 1 already on disk, including p1's descriptor 1. A case may
  // therefore reference that descriptor without writing it.
  std::function<void(HostGenerationFiles&, async::ManualEventLoop&)> writeGeneration2;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in failures instead
// of raw bytes.
void PrintTo(const RejectedCase& c, std::ostream* os) { *os << c.name; }

// Writes the descriptors and the manifest as they are, bypassing the
// store's checks.
void writeRaw(HostGenerationFiles& files, async::ManualEventLoop& loop,
              const std::vector<std::pair<DeviceRuntimeDescriptor, nlohmann::json>>& descriptors,
              const nlohmann::json& manifest, std::int64_t fileGeneration = 2) {
  // The descriptor only picks the file name while the payload is what gets written, so a case can
  // store content that disagrees with its own file.
  for (const auto& [d, payload] : descriptors) {
    settle(loop, files.writeEnvelope(files.descriptorFile(d.deviceId(), d.generation()), payload));
  }
  settle(loop, files.writeEnvelope(files.manifestFile(fileGeneration), manifest));
}

nlohmann::json manifestReferencing(const DeviceRuntimeDescriptor& d, const std::string& sha256) {
  // Starts from a valid field set for p1 and then swaps in the reference, selection and binding of
  // the given descriptor. The digest is taken as handed in, so a case can claim a wrong one. The
  // binding is always "p1", which the case with another binding relies on.
  auto fields = manifestFields(2, {testDescriptor("p1", 1, "p1")});
  fields.descriptorReferences = {DeviceDescriptorReference(d.deviceId(), d.generation(), sha256)};
  fields.selectedDeviceId = d.deviceId();
  fields.bindingReferences = {HostBindingReference(d.deviceId(), "p1")};
  return HostManifest(fields).toJson();
}

const RejectedCase kRejected[] = {
    {"TornManifest",
     [](auto& files, auto& loop) {
       // This descriptor is already on disk from generation 1, so the torn manifest is the only
       // damage.
       const auto d = testDescriptor("p1", 1, "p1");
       writeRaw(files, loop, {}, testManifest(2, {d}).toJson());
       tear(files.manifestFile(2));
     }},
    {"FileNameGenerationDiffersFromPayload",
     [](auto& files, auto& loop) { writeRaw(files, loop, {}, testManifest(7, {testDescriptor("p1", 1, "p1")}).toJson()); }},
    {"NotAManifest", [](auto& files, auto& loop) { writeRaw(files, loop, {}, {{"generation", 2}}); }},
    {"ManifestOfANewerSchema",
     [](auto& files, auto& loop) {
       auto payload = testManifest(2, {testDescriptor("p1", 1, "p1")}).toJson();
       // The rest of the payload stays valid, which leaves the schema version as the only ground
       // for rejection.
       payload["schema_version"] = 2;
       writeRaw(files, loop, {}, payload);
     }},
    {"ReferencedDescriptorMissing",
     [](auto& files, auto& loop) { writeRaw(files, loop, {}, testManifest(2, {testDescriptor("p1", 9, "p1")}).toJson()); }},
    {"DescriptorDigestDiffersFromReference",
     [](auto& files, auto& loop) {
       // The descriptor is sound and stored in the right place. The reference has the length of a
       // SHA-256 digest in hex but names other content.
       const auto d = testDescriptor("p1", 2, "p1");
       writeRaw(files, loop, {{d, d.toJson()}}, manifestReferencing(d, std::string(64, 'a')));
     }},
    {"DescriptorOfAnotherHost",
     [](auto& files, auto& loop) {
       auto fields = testing::descriptorFields("p1", 2, "p1");
       // The digest is computed after this change and therefore matches, so only the host
       // comparison in belongsTo can reject the descriptor.
       fields.hostId = "host-2";
       const DeviceRuntimeDescriptor d(fields);
       writeRaw(files, loop, {{d, d.toJson()}}, manifestReferencing(d, HostManifestStore::descriptorDigest(d)));
     }},
    {"DescriptorOfAnotherCustomer",
     [](auto& files, auto& loop) {
       auto fields = testing::descriptorFields("p1", 2, "p1");
       // The digest matches here too, so the decision rests on the comparison with the manifest's
       // customer context.
       fields.customerContext = VerifiedCustomerContext("customer-1", "Caf\u00e9 Central", 1767603600001);
       const DeviceRuntimeDescriptor d(fields);
       writeRaw(files, loop, {{d, d.toJson()}}, manifestReferencing(d, HostManifestStore::descriptorDigest(d)));
     }},
    {"DescriptorWithAnotherBinding",
     [](auto& files, auto& loop) {
       // The manifest binds p1 to "p1", so this descriptor disagrees with it on the output binding
       // alone.
       const auto d = testDescriptor("p1", 2, "other-binding");
       writeRaw(files, loop, {{d, d.toJson()}}, manifestReferencing(d, HostManifestStore::descriptorDigest(d)));
     }},
    {"DescriptorOfAnotherGenerationInItsFile",
     [](auto& files, auto& loop) {
       const auto d = testDescriptor("p1", 3, "p1");
       // Stores a descriptor that calls itself generation 3 in the file for generation 2.
       settle(loop, files.writeEnvelope(files.descriptorFile("p1", 2), d.toJson()));
       auto fields = manifestFields(2, {d});
       // The reference names generation 2 with the digest of the stored content. File lookup and
       // digest both succeed, and only the descriptor's own generation gives it away.
       fields.descriptorReferences = {DeviceDescriptorReference("p1", 2, HostManifestStore::descriptorDigest(d))};
       writeRaw(files, loop, {}, HostManifest(fields).toJson());
     }},
    {"DescriptorOfANewerSchema",
     [](auto& files, auto& loop) {
       const auto d = testDescriptor("p1", 2, "p1");
       auto payload = d.toJson();
       payload["schema_version"] = 2;
       // The digest is taken from the altered payload, not from d; otherwise the digest check
       // could reject the file and the schema version would go untested.
       writeRaw(files, loop, {{d, payload}}, manifestReferencing(d, HostGenerationFiles::sha256(payload)));
     }},
};

class RejectedGenerationTest : public HostManifestStoreTest, public ::testing::WithParamInterface<RejectedCase> {};

TEST_P(RejectedGenerationTest, FallsBackToTheOlderGeneration) {
  const auto first = testManifest(1, {testDescriptor("p1", 1, "p1")});
  // Goes through the store, so generation 1 is known to pass its checks before the case adds its
  // generation 2.
  commit({testDescriptor("p1", 1, "p1")}, first);
  GetParam().writeGeneration2(files, loop);
  const auto& r = recovery(load());
  // Exactly one candidate may fail. The case whose payload says 7 still uses the file name of
  // generation 2, so it adds one candidate like the others.
  EXPECT_EQ(r.reasons.size(), 1u);
  ASSERT_TRUE(r.lastValid.has_value());
  EXPECT_EQ(r.lastValid->manifest, first);
}

// Test names in GoogleTest must be unique and made of letters and digits, which is why the case
// names are written as one word.
INSTANTIATE_TEST_SUITE_P(Cases, RejectedGenerationTest, ::testing::ValuesIn(kRejected),
                         [](const auto& info) { return std::string(info.param.name); });

// One set of descriptors that commit must refuse, with the exact message expected. The message
// tells the two stages of validateCommit apart: a wrong number of descriptors, or one that does
// not fit its reference. The descriptors come from a function, so they are built inside the
// running test and not during static initialisation.
struct InvalidCommitCase {
  const char* name;
  std::function<std::vector<DeviceRuntimeDescriptor>()> descriptors;
  const char* message;
};

void PrintTo(const InvalidCommitCase& c, std::ostream* os) { *os << c.name; }

class InvalidCommitTest : public HostManifestStoreTest, public ::testing::WithParamInterface<InvalidCommitCase> {};

// The manifest references p1 (generation 1, bound to "p1") and p2 (generation 2).
const InvalidCommitCase kInvalidCommits[] = {
    {"TwoDescriptorsOfOnePlayer", [] { return std::vector{testDescriptor("p1", 1, "p1"), testDescriptor("p1", 1, "p1")}; },
     "Every manifest descriptor reference requires one descriptor"},
    {"ADescriptorTooFew", [] { return std::vector{testDescriptor("p1", 1, "p1")}; },
     "Every manifest descriptor reference requires one descriptor"},
    {"ADescriptorTooMany",
     [] { return std::vector{testDescriptor("p1", 1, "p1"), testDescriptor("p2", 2), testDescriptor("p3", 1)}; },
     "Every manifest descriptor reference requires one descriptor"},
    {"AnUnreferencedPlayer", [] { return std::vector{testDescriptor("p1", 1, "p1"), testDescriptor("p3", 2)}; },
     "Descriptor does not match its Host manifest reference"},
    {"AnotherGeneration", [] { return std::vector{testDescriptor("p1", 1, "p1"), testDescriptor("p2", 3)}; },
     "Descriptor does not match its Host manifest reference"},
    {"AnotherBinding", [] { return std::vector{testDescriptor("p1", 1), testDescriptor("p2", 2)}; },
     "Descriptor does not match its Host manifest reference"},
    {"ABindingTheManifestLacks", [] { return std::vector{testDescriptor("p1", 1, "p1"), testDescriptor("p2", 2, "p2")}; },
     "Descriptor does not match its Host manifest reference"},
    {"AnotherHost",
     [] {
       auto fields = testing::descriptorFields("p2", 2);
       // Device, generation and binding still fit the manifest; the foreign host is what must be
       // noticed.
       fields.hostId = "host-2";
       return std::vector{testDescriptor("p1", 1, "p1"), DeviceRuntimeDescriptor(fields)};
     },
     "Descriptor does not match its Host manifest reference"},
    {"NoCustomer",
     [] {
       auto fields = testing::descriptorFields("p2", 2);
       // An empty customer context must count as a mismatch and not as a context left unchecked.
       fields.customerContext = std::nullopt;
       fields.status = DeviceRuntimeStatus::legacyIdentityUnverified;
       return std::vector{testDescriptor("p1", 1, "p1"), DeviceRuntimeDescriptor(fields)};
     },
     "Descriptor does not match its Host manifest reference"},
    {"ContentChangedAfterTheDigest",
     [] {
       auto fields = testing::descriptorFields("p2", 2);
       // Changes nothing but the name, so identity, generation, host, customer and binding all
       // agree and only the digest comparison can notice it.
       fields.deviceName = "Terrace";
       return std::vector{testDescriptor("p1", 1, "p1"), DeviceRuntimeDescriptor(fields)};
     },
     "Descriptor does not match its Host manifest reference"},
};

TEST_P(InvalidCommitTest, IsAnArgumentErrorAndWritesNothing) {
  const auto manifest = testManifest(1, {testDescriptor("p1", 1, "p1"), testDescriptor("p2", 2)});
  const auto error = settleError(loop, store.commit(GetParam().descriptors(), manifest));
  EXPECT_THROW(std::rethrow_exception(error), ArgumentError);
  EXPECT_EQ(errorText(error), GetParam().message);
  // Not even the area's folder may exist, which shows that the arguments are checked before
  // anything touches the disk.
  EXPECT_FALSE(fs::exists(files.root()));
}

INSTANTIATE_TEST_SUITE_P(Cases, InvalidCommitTest, ::testing::ValuesIn(kInvalidCommits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostManifestStoreTest, AGenerationNotAboveEveryNameOnDiskIsRefusedBeforeAnyWrite) {
  commitGeneration(4);
  // A name that verifies nothing still holds its number.
  writeText(files.manifestFile(6), "damaged");
  const auto before = snapshot(files.root());
  // One number below the sound 4, one equal to it and one equal to the damaged 6.
  for (const std::int64_t generation : {3, 4, 6}) {
    // p2 gets generations 103, 104 and 106, which are not on disk. A descriptor written before the
    // refusal would therefore show up as a new file in the snapshot.
    const std::vector descriptors{testDescriptor("p1", 1, "p1"), testDescriptor("p2", 100 + generation)};
    const auto error = settleError(loop, store.commit(descriptors, testManifest(generation, descriptors)));
    try {
      // Any other exception type escapes this block and fails the test. The exact text checked
      // below also shows that the inner error's message is left out.
      std::rethrow_exception(error);
    } catch (const HostManifestStorageException& e) {
      EXPECT_EQ(e.operation(), "commit");
      EXPECT_STREQ(e.what(), "HostManifestStorageException(commit)");
    }
    EXPECT_EQ(snapshot(files.root()), before) << generation;
  }
  // The first number above the damaged 6 is accepted; the refusals have not blocked the store.
  commitGeneration(7);
}

TEST_F(HostManifestStoreTest, ReusesAnIdenticalDescriptorGenerationAndRefusesADifferentOne) {
  commitGeneration(1);
  const auto p1 = readText(files.descriptorFile("p1", 1));
  commitGeneration(2);  // references p1's generation 1 again
  // The second commit references the same descriptor generation and must leave its bytes as they
  // were.
  EXPECT_EQ(readText(files.descriptorFile("p1", 1)), p1);

  auto fields = testing::descriptorFields("p1", 1, "p1");
  // The same device and generation with other content. The manifest below is built from this
  // changed descriptor, so the check in memory passes and the conflict appears only against the
  // file on disk.
  fields.deviceName = "Terrace";
  // p2 stands first on purpose: its new descriptor is written before p1 runs into the existing
  // file.
  const std::vector changed{testDescriptor("p2", 3), DeviceRuntimeDescriptor(fields)};
  const auto error = settleError(loop, store.commit(changed, testManifest(3, changed)));
  EXPECT_THROW(std::rethrow_exception(error), HostManifestStorageException);
  EXPECT_EQ(readText(files.descriptorFile("p1", 1)), p1);
  // The commit stops at the descriptor conflict, so no manifest refers to the half-finished set.
  EXPECT_FALSE(fs::exists(files.manifestFile(3)));
  // A descriptor written before the refusal stays, unreferenced.
  EXPECT_TRUE(fs::exists(files.descriptorFile("p2", 3)));
}

TEST_F(HostManifestStoreTest, OperationsRunOneAtATimeInCallOrder) {
  const std::vector first{testDescriptor("p1", 1, "p1")};
  const std::vector second{testDescriptor("p1", 2, "p1")};
  // None of these five calls is settled on its own. They are all queued before the loop is run, so
  // the results depend on the order the queue keeps.
  auto committing = store.commit(first, testManifest(1, first));
  auto loadingFirst = store.load();
  // Its number is refused only because the first commit has finished by then; run earlier or
  // alongside, it could have succeeded.
  auto refused = store.commit(second, testManifest(1, second));  // fails, blocks nothing
  auto committingSecond = store.commit(second, testManifest(2, second));
  auto loadingSecond = store.load();
  loop.runUntilIdle();
  committing.get();
  // Must see generation 1 although the commit of 2 was already waiting when the loop started.
  EXPECT_EQ(std::get<HostManifestLoaded>(loadingFirst.get()).manifest.generation(), 1);
  EXPECT_NE(refused.errorPtr(), nullptr);
  // get() would rethrow a failure, so this also shows that the refused commit did not spoil the
  // one after it.
  committingSecond.get();
  EXPECT_EQ(std::get<HostManifestLoaded>(loadingSecond.get()).manifest.generation(), 2);
}

TEST_F(HostManifestStoreTest, AGenerationNumberBeyondSixtyFourBitsFailsTheLoad) {
  commitGeneration(1);
  // Twenty digits, above the largest signed 64-bit value 9223372036854775807. The sound generation
  // 1 must not be returned, because a newer name could not be placed in the order.
  writeText(files.root() / "host-manifest.99999999999999999999.json", "x");
  const auto error = settleError(loop, store.load());
  try {
    std::rethrow_exception(error);
  } catch (const HostManifestStorageException& e) {
    EXPECT_EQ(e.operation(), "load");
  }
}

}  // namespace
}  // namespace yosk::playback_host
