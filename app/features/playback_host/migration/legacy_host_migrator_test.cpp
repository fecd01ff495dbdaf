/*
 * Runs the migrator against in-memory fakes that share one World, so a test can fail or crash a
 * single step and then inspect the durable state it leaves. The fakes pass their bodies through
 * run, which raises before the body for a name in failing and after it for a name in crashAfter;
 * the journal alone goes to real files in a temp directory. Tests edit World, drive the migrator
 * on a manual loop and compare its result with World and the journal stage. Calling start() twice
 * on one World plays two launches of the same computer.
 */
#include "features/playback_host/migration/legacy_host_migrator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/storage/testing/temp_dir.h"
#include "core/utils/errors.h"

namespace yosk::playback_host {
namespace {

using async::Future;
using async::testing::settle;
using Reason = LegacyMigrationRecoveryReason;
using Boundary = LegacyMigrationBoundary;
using Stage = LegacyMigrationJournalStage;

constexpr const char* kHostId = "4f1c2b8e-9a3d-4c5e-8f7a-1b2c3d4e5f60";
// FakeAttachment answers unauthenticated to any other value, so adoption succeeds only if the
// token reaches the service unchanged.
constexpr const char* kToken = "ydt_AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";

// The durable state of one computer, shared by the fake ports; a "crash"
// after an operation lets its effect stand and raises, so the run stops
// there as if the process had died.
struct World {
  // Token and identity are both present by default, which is an install ready to migrate;
  // resetting one of them gives a half identity.
  std::optional<std::string> token = std::string(kToken);
  std::optional<std::pair<std::string, std::string>> identity = std::pair<std::string, std::string>("dev-1", "zone-1");
  // Both maps are keyed by device id. Promotion moves an entry from staged to current, so a
  // finished migration leaves staged empty.
  std::map<std::string, NamespacedLegacyCredential> staged, current;
  // The key is device id and generation, so the unverified descriptor (1) and the verified one (2)
  // stay side by side.
  std::map<std::pair<std::string, std::int64_t>, MigratedHostDescriptor> descriptors;
  HostMigrationAuthority authority = HostMigrationAuthority::absent;
  std::optional<MigratedHostDescriptor> committed;
  std::optional<std::int64_t> committedGeneration;
  // Adoption: the service's answer; reachable or not.
  bool online = true;
  std::string adoptedZone = "zone-1";
  // attach adds 1000 before it answers, so two adoptions carry different times, 1'700'000'001'000
  // and then 1'700'000'002'000. A rerun that adopts again therefore gets an answer that is not
  // identical to the first.
  std::int64_t clockMs = 1'700'000'000'000;
  int attachCalls = 0;
  std::set<std::string> failing;
  std::set<std::string> crashAfter;

  // Raises before the body runs, so World stays untouched. The name remains in the set and fails
  // every later call until the test clears it.
  void step(const std::string& op) {
    if (failing.contains(op)) throw StateError("failed " + op);
  }
  // erase returns the number of names removed, so a crash fires once and the next start gets past
  // the same point. The crash test also reads the emptied set as proof that the point was reached.
  void done(const std::string& op) {
    if (crashAfter.erase(op)) throw StateError("crashed after " + op);
  }
};

template <class T>
Future<T> run(World& w, const std::string& op, std::function<T()> body) {
  return async::futureOf([&w, op, body] {
    w.step(op);
    // A void body has no value to hold while done runs, hence the two branches.
    if constexpr (std::is_void_v<T>) {
      body();
      w.done(op);
    } else {
      // The value is computed before done, so on a crash the effect stands in World while the
      // caller never receives the answer.
      T value = body();
      w.done(op);
      return value;
    }
  });
}

struct FakeSource : LegacyIdentitySource {
  World& w;
  explicit FakeSource(World& world) : w(world) {}
  Future<LegacyIdentitySnapshot> read() override {
    return run<LegacyIdentitySnapshot>(w, "source.read", [this] {
      LegacyIdentitySnapshot s;
      // An empty string still counts as a present token here;
      // AHalfEarlierIdentityIsRefusedAtInspect uses that to reach missingLegacyToken.
      if (w.token) s.token.emplace(*w.token);
      if (w.identity) s.identity.emplace(w.identity->first, w.identity->second);
      return s;
    });
  }
  Future<void> deleteToken() override { return run<void>(w, "source.deleteToken", [this] { w.token.reset(); }); }
  Future<void> deletePairedIdentity() override {
    return run<void>(w, "source.deleteIdentity", [this] { w.identity.reset(); });
  }
};

struct FakeCredentials : NamespacedLegacyCredentialPort {
  World& w;
  explicit FakeCredentials(World& world) : w(world) {}
  // A repeated write replaces the staged entry, so a rerun may stage again. The key id is ignored;
  // the device id alone selects the entry.
  Future<void> write(std::int64_t g, std::string, std::string deviceId, SecretString token) override {
    return run<void>(w, "credentials.write", [=, this] { w.staged[deviceId] = {token, g}; });
  }
  // The promoted entry wins over the staged one, so the same read-back works before and after
  // promotion.
  Future<std::optional<NamespacedLegacyCredential>> read(std::string, std::string deviceId) override {
    return run<std::optional<NamespacedLegacyCredential>>(
        w, "credentials.read", [=, this]() -> std::optional<NamespacedLegacyCredential> {
          if (w.current.contains(deviceId)) return w.current.at(deviceId);
          if (w.staged.contains(deviceId)) return w.staged.at(deviceId);
          return std::nullopt;
        });
  }
  Future<void> promote(LegacyHostAdoption a, std::int64_t g, std::string) override {
    return run<void>(w, "credentials.promote", [=, this] {
      const auto staged = w.staged.find(a.deviceId);
      if (staged == w.staged.end()) {
        // Already promoted by a run that did not get to its journal.
        if (w.current.contains(a.deviceId) && w.current.at(a.deviceId).generation == g) return;
        throw StateError("nothing staged");
      }
      // The entry is copied before the erase, which invalidates the iterator. Its generation comes
      // along, which is why expectMigrated finds 2 in current.
      w.current[a.deviceId] = staged->second;
      w.staged.erase(staged);
    });
  }
};

struct FakeDescriptors : MigratedDescriptorPort {
  World& w;
  explicit FakeDescriptors(World& world) : w(world) {}
  Future<void> write(MigratedHostDescriptor d) override {
    // The generation is part of the name, so a test can stop descriptors.write.1 and
    // descriptors.write.2 separately.
    return run<void>(w, "descriptors.write." + std::to_string(d.generation()), [=, this] {
      const auto key = std::make_pair(d.deviceId(), d.generation());
      if (const auto found = w.descriptors.find(key); found != w.descriptors.end()) {
        // Writing an equal descriptor again succeeds, as a rerun after a crash needs; a different
        // one under a taken generation raises, as writeDescriptorFile does with real files.
        if (!(found->second == d)) throw StateError("Migration descriptor generation already differs");
        return;
      }
      w.descriptors.emplace(key, d);
    });
  }
  Future<std::optional<MigratedHostDescriptor>> read(std::string deviceId, std::int64_t g) override {
    return run<std::optional<MigratedHostDescriptor>>(
        w, "descriptors.read", [=, this]() -> std::optional<MigratedHostDescriptor> {
          const auto found = w.descriptors.find({deviceId, g});
          if (found == w.descriptors.end()) return std::nullopt;
          return found->second;
        });
  }
};

struct FakeAttachment : HostAttachmentPort {
  World& w;
  explicit FakeAttachment(World& world) : w(world) {}
  Future<LegacyHostAdoption> attach(std::string deviceId, SecretString token, const LegacyHostAttachment&) override {
    return run<LegacyHostAdoption>(w, "attach", [=, this] {
      // Counted before the checks below, so refused and offline attempts count too; zero means the
      // service was never asked.
      ++w.attachCalls;
      // The offline test expects this error to end in LegacyMigrationAdoptionRequired, not in a
      // recovery result.
      if (!w.online) throw ConnectError(ConnectCode::unavailable, "offline");
      if (token.value() != kToken) throw ConnectError(ConnectCode::unauthenticated, "token");
      // Every adoption is confirmed at the service's time of that call.
      w.clockMs += 1000;
      // The device name differs from the plan's "Front PC", so expectMigrated can tell that the
      // committed descriptor took the service's name.
      return LegacyHostAdoption{deviceId,      w.adoptedZone, "Bar speakers", "Front bar", "branch-1", "Old Town",
                                "windows",     5,             VerifiedCustomerContext("cust-1", "Cafe Lumen", w.clockMs)};
    });
  }
};

struct FakeManifest : HostManifestMigrationCommitPort {
  World& w;
  explicit FakeManifest(World& world) : w(world) {}
  Future<HostMigrationAuthority> authority() override {
    return run<HostMigrationAuthority>(w, "manifest.authority", [this] { return w.authority; });
  }
  Future<void> commit(MigratedHostDescriptor d, std::int64_t g) override {
    return run<void>(w, "manifest.commit", [=, this] {
      // A second commit raises, so a run resumed after the manifest.commit crash point succeeds
      // only if it does not commit again.
      if (w.authority == HostMigrationAuthority::committed) throw StateError("generation exists");
      w.committed = d;
      w.committedGeneration = g;
      w.authority = HostMigrationAuthority::committed;
    });
  }
};

// The real journal files, with a crash or failure on a chosen write.
struct CrashingJournal : LegacyMigrationJournalPort {
  World& w;
  FileLegacyMigrationJournalPort files;
  int writes = 0;
  CrashingJournal(World& world, std::shared_ptr<MigrationJournalStore> store) : w(world), files(std::move(store)) {}
  Future<std::optional<LegacyMigrationJournal>> read() override { return files.read(); }
  Future<void> write(LegacyMigrationJournal j) override {
    // The stage is part of the name, as in journal.write.unverified_ready, so a test can pick one
    // journal write out of several.
    const std::string op = "journal.write." + std::string(legacyMigrationJournalStageJson(j.stage()));
    if (w.failing.contains(op)) return Future<void>::error(StateError("failed " + op));
    // The crash check is chained behind the file write, so at a crash the new journal file is
    // already on disk.
    return files.write(j).then([this, op] { w.done(op); });
  }
  Future<void> deleteAll() override {
    if (w.failing.contains("journal.delete")) return Future<void>::error(StateError("failed"));
    return files.deleteAll();
  }
};

// Member order matters: w and store come before migrator, whose initializer builds the fakes from
// them. The fakes hold references to w, so a test resets the computer by assigning World{} to it
// and the same migrator goes on working.
class LegacyHostMigratorTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  World w;
  std::shared_ptr<MigrationJournalStore> store = std::make_shared<MigrationJournalStore>(dir.path());
  LegacyHostMigrator migrator{LegacyHostMigrator::Ports{
      std::make_shared<FakeSource>(w), std::make_shared<FakeCredentials>(w), std::make_shared<FakeDescriptors>(w),
      std::make_shared<FakeAttachment>(w), std::make_shared<FakeManifest>(w),
      std::make_shared<CrashingJournal>(w, store)}};

  // The device stays dev-1 whatever host id is passed, so a test can change just the host between
  // two calls.
  LegacyMigrationPlan plan(const std::string& hostId = kHostId) {
    return LegacyMigrationPlan(hostId, std::make_shared<LegacyHostAttachment>(hostId, "Front PC", std::string(32, 's')),
                               DeviceNamespaceReferences::forNewDevice("dev-1"));
  }
  LegacyMigrationResult begin() { return settle(loop, migrator.begin(plan())); }
  LegacyMigrationResult adopt() { return settle(loop, migrator.adoptAndCommit(plan())); }
  // One start as the bootstrap runs it.
  LegacyMigrationResult start() {
    auto result = begin();
    // Other outcomes end the start here. adopt may itself answer LegacyMigrationAdoptionRequired,
    // which is what an offline start returns.
    if (std::holds_alternative<LegacyMigrationAdoptionRequired>(result)) result = adopt();
    return result;
  }
  // Reads through the store and not through CrashingJournal, so names in failing or crashAfter
  // cannot disturb the check.
  std::optional<Stage> journalStage() {
    const auto journal = settle(loop, store->read());
    return journal ? std::optional(journal->stage()) : std::nullopt;
  }
  // The end state of a finished migration: manifest generation 1 refers to descriptor generation
  // 2, the credential is promoted with generation 2, and the earlier entries and the journal are
  // gone. A failed ASSERT leaves only this helper; the calling test goes on.
  void expectMigrated() {
    ASSERT_TRUE(w.committed);
    EXPECT_EQ(*w.committedGeneration, 1);
    EXPECT_EQ(w.committed->generation(), 2);
    EXPECT_EQ(w.committed->status(), DeviceRuntimeStatus::active);
    EXPECT_EQ(w.committed->deviceName(), "Bar speakers");
    EXPECT_FALSE(w.token || w.identity);
    EXPECT_TRUE(store->listJournalFiles().empty());
    EXPECT_TRUE(w.staged.empty());
    ASSERT_TRUE(w.current.contains("dev-1"));
    EXPECT_EQ(w.current.at("dev-1").generation, 2);
  }
};

// Returns the variant type, so EXPECT_EQ compares two LegacyMigrationResult values.
LegacyMigrationResult recovery(Reason r, Boundary b) { return LegacyMigrationRecoveryRequired{r, b}; }

TEST_F(LegacyHostMigratorTest, NothingEarlierNeedsNothingAndWritesNothing) {
  w.token.reset();
  w.identity.reset();
  EXPECT_EQ(begin(), LegacyMigrationResult(LegacyMigrationNotRequired{}));
  // Checks the folder itself, which is stricter than an empty file list: a start with nothing to
  // migrate must not even create it.
  EXPECT_FALSE(std::filesystem::exists(store->folder()));
}

TEST_F(LegacyHostMigratorTest, AHalfEarlierIdentityIsRefusedAtInspect) {
  w.identity.reset();
  EXPECT_EQ(begin(), recovery(Reason::missingLegacyIdentity, Boundary::inspect));
  // Identity is back and the token is present but empty, which must be refused like a missing one.
  w.identity.emplace("dev-1", "zone-1");
  w.token = "";
  EXPECT_EQ(begin(), recovery(Reason::missingLegacyToken, Boundary::inspect));
  EXPECT_TRUE(store->listJournalFiles().empty());
  EXPECT_TRUE(w.staged.empty());
}

TEST_F(LegacyHostMigratorTest, BeginStagesEverythingLocalAndAwaitsTheService) {
  EXPECT_EQ(begin(), LegacyMigrationResult(LegacyMigrationAdoptionRequired{}));
  // One file for each stage reached, journaled and then unverifiedReady; a journal write adds a
  // file and does not replace the last one.
  ASSERT_EQ(store->listJournalFiles().size(), 2u);
  EXPECT_EQ(journalStage(), Stage::unverifiedReady);
  // The credential is staged under 2 while only descriptor 1 exists, so after promotion it matches
  // the generation of the verified descriptor.
  EXPECT_EQ(w.staged.at("dev-1").generation, 2);
  const auto& d = w.descriptors.at({"dev-1", 1});
  EXPECT_EQ(d.status(), DeviceRuntimeStatus::legacyIdentityUnverified);
  // The earlier install knows its device and zone but no branch, so this text stands in until the
  // adoption names one.
  EXPECT_EQ(d.branchId(), "legacy");
  // A second start re-verifies and writes no new journal file.
  EXPECT_EQ(begin(), LegacyMigrationResult(LegacyMigrationAdoptionRequired{}));
  EXPECT_EQ(store->listJournalFiles().size(), 2u);
}

TEST_F(LegacyHostMigratorTest, AFullStartMigratesAndCleansUp) {
  EXPECT_EQ(start(), LegacyMigrationResult(LegacyMigrationHostAuthoritative{false}));
  expectMigrated();
  // A finished host must give the same answer to another start and to a cleanup retry; both find
  // nothing left to do.
  EXPECT_EQ(start(), LegacyMigrationResult(LegacyMigrationHostAuthoritative{false}));
  EXPECT_EQ(settle(loop, migrator.retryCommittedCleanup()), LegacyMigrationResult(LegacyMigrationHostAuthoritative{false}));
}

TEST_F(LegacyHostMigratorTest, OfflineAdoptionWaitsAtUnverifiedReady) {
  w.online = false;
  EXPECT_EQ(start(), LegacyMigrationResult(LegacyMigrationAdoptionRequired{}));
  EXPECT_EQ(journalStage(), Stage::unverifiedReady);
  EXPECT_FALSE(w.descriptors.contains({"dev-1", 2}));
  w.online = true;
  EXPECT_EQ(start(), LegacyMigrationResult(LegacyMigrationHostAuthoritative{false}));
  expectMigrated();
}

TEST_F(LegacyHostMigratorTest, AdoptionIntoAnotherZoneStopsBeforeTheVerifiedDescriptor) {
  // The earlier identity says zone-1. The mismatch must be caught before generation 2 is written,
  // since a written generation cannot be replaced.
  w.adoptedZone = "zone-2";
  EXPECT_EQ(start(), recovery(Reason::adoptionIdentityMismatch, Boundary::attachHost));
  EXPECT_FALSE(w.descriptors.contains({"dev-1", 2}));
}

TEST_F(LegacyHostMigratorTest, ChangedSourceOrPlanBetweenStartsIsRefused) {
  EXPECT_EQ(begin(), LegacyMigrationResult(LegacyMigrationAdoptionRequired{}));
  const std::string otherHost = "5a2d3c9f-0b4e-4d6f-9a8b-2c3d4e5f6071";
  EXPECT_EQ(settle(loop, migrator.begin(plan(otherHost))), recovery(Reason::sourceChangedDuringMigration, Boundary::inspect));
  // The same refusal carries the attachHost boundary here, because adoptAndCommit does its own
  // check of the plan against the journal.
  EXPECT_EQ(settle(loop, migrator.adoptAndCommit(plan(otherHost))),
            recovery(Reason::sourceChangedDuringMigration, Boundary::attachHost));
  // emplace replaces the stored pair, so the source now names dev-9 while the plan and the journal
  // still say dev-1.
  w.identity.emplace("dev-9", "zone-1");
  EXPECT_EQ(begin(), recovery(Reason::sourceChangedDuringMigration, Boundary::inspect));
  EXPECT_EQ(w.attachCalls, 0);
}

TEST_F(LegacyHostMigratorTest, AStagedCredentialThatReadsBackWrongIsRefused) {
  EXPECT_EQ(begin(), LegacyMigrationResult(LegacyMigrationAdoptionRequired{}));
  // Changes the stored token behind the migrator's back. The journal already stands at
  // unverifiedReady, so the refusal shows that begin compares the credential again on a resumed
  // start.
  w.staged.at("dev-1").token = SecretString("ydt_other");
  EXPECT_EQ(begin(), recovery(Reason::credentialReadBackMismatch, Boundary::credentialReadBack));
}

// A crash after any single step, then ordinary starts: the migration
// finishes with the same result as one that never crashed.
TEST_F(LegacyHostMigratorTest, ACrashAfterAnyStepResumesToTheSameEnd) {
  const std::vector<std::string> crashPoints{
      "journal.write.journaled",  "credentials.write",      "descriptors.write.1", "journal.write.unverified_ready",
      "attach",                   "descriptors.write.2",    "credentials.promote", "journal.write.verified_ready",
      "manifest.commit",          "journal.write.host_committed", "source.deleteToken", "source.deleteIdentity",
  };
  for (const auto& point : crashPoints) {
    SCOPED_TRACE(point);
    // World and the journal files are reset separately, because the files live in dir and would
    // otherwise carry one crash point's stage into the next.
    w = World{};
    w.crashAfter = {point};
    store->deleteAll().ignore();
    loop.runUntilIdle();
    const auto first = start();
    EXPECT_TRUE(w.crashAfter.empty()) << "the crash point was never reached";
    // The exact first result depends on the crash point, so the test only rules out a finished
    // migration without pending cleanup.
    EXPECT_FALSE(first == LegacyMigrationResult(LegacyMigrationHostAuthoritative{false}));
    // One further start must be enough, wherever the first one stopped.
    EXPECT_EQ(start(), LegacyMigrationResult(LegacyMigrationHostAuthoritative{false}));
    expectMigrated();
  }
}

TEST_F(LegacyHostMigratorTest, ACleanupThatFailsStaysPendingUntilARetry) {
  w.failing = {"source.deleteIdentity"};
  // The flag is true while cleanup is pending. The host is already authoritative, so a failed
  // deletion does not undo the migration.
  EXPECT_EQ(start(), LegacyMigrationResult(LegacyMigrationHostAuthoritative{true}));
  // The journal must outlive the failed cleanup: a retry that finds earlier entries but no journal
  // is refused, as the next test shows.
  EXPECT_EQ(journalStage(), Stage::hostCommitted);
  w.failing.clear();
  EXPECT_EQ(settle(loop, migrator.retryCommittedCleanup()), LegacyMigrationResult(LegacyMigrationHostAuthoritative{false}));
  expectMigrated();
}

TEST_F(LegacyHostMigratorTest, CleanupRetryOnlyActsForACommittedManifest) {
  EXPECT_EQ(settle(loop, migrator.retryCommittedCleanup()), recovery(Reason::manifestRecoveryRequired, Boundary::inspect));
  // Sets the authority without running a migration, so the earlier entries are still there and no
  // journal explains them.
  w.authority = HostMigrationAuthority::committed;
  // Earlier entries and no journal: no migration leaves that, so nothing goes.
  EXPECT_EQ(settle(loop, migrator.retryCommittedCleanup()), recovery(Reason::unexpectedJournalState, Boundary::inspect));
  EXPECT_EQ(begin(), recovery(Reason::unexpectedJournalState, Boundary::inspect));
  EXPECT_TRUE(w.token && w.identity);
  // With the earlier entries gone, a committed manifest without a journal is simply a finished
  // host.
  w.token.reset();
  w.identity.reset();
  EXPECT_EQ(begin(), LegacyMigrationResult(LegacyMigrationHostAuthoritative{false}));
  w.authority = HostMigrationAuthority::recoveryRequired;
  EXPECT_EQ(begin(), recovery(Reason::manifestRecoveryRequired, Boundary::inspect));
}

TEST_F(LegacyHostMigratorTest, ADamagedJournalIsMalformedForEveryReader) {
  EXPECT_EQ(begin(), LegacyMigrationResult(LegacyMigrationAdoptionRequired{}));
  // begin left two valid files. The damaged third makes the whole journal malformed; readers must
  // not fall back to the second.
  std::ofstream(store->folder() / "legacy-migration.v1.3.json") << "{}";
  EXPECT_EQ(begin(), recovery(Reason::malformedJournal, Boundary::inspect));
  EXPECT_EQ(adopt(), recovery(Reason::malformedJournal, Boundary::inspect));
  // Without a committed manifest the cleanup retry would stop at manifestRecoveryRequired and
  // never reach the journal.
  w.authority = HostMigrationAuthority::committed;
  EXPECT_EQ(settle(loop, migrator.retryCommittedCleanup()), recovery(Reason::malformedJournal, Boundary::inspect));
}

TEST_F(LegacyHostMigratorTest, FailingPortsBecomeRecoveryAtTheirBoundary) {
  // Promotion has no boundary of its own and reports credentialWrite, like the staging write. The
  // last two cases fail after the adoption, so the loop runs start() and not just begin().
  const std::vector<std::tuple<std::string, Reason, Boundary>> cases{
      {"manifest.authority", Reason::operationFailed, Boundary::inspect},
      {"source.read", Reason::operationFailed, Boundary::inspect},
      {"journal.write.journaled", Reason::operationFailed, Boundary::journalWrite},
      {"credentials.write", Reason::operationFailed, Boundary::credentialWrite},
      {"credentials.read", Reason::operationFailed, Boundary::credentialReadBack},
      {"descriptors.write.1", Reason::operationFailed, Boundary::descriptorWrite},
      {"descriptors.read", Reason::operationFailed, Boundary::descriptorReadBack},
      {"credentials.promote", Reason::operationFailed, Boundary::credentialWrite},
      {"manifest.commit", Reason::operationFailed, Boundary::manifestCommit},
  };
  for (const auto& [op, reason, boundary] : cases) {
    SCOPED_TRACE(op);
    w = World{};
    w.failing = {op};
    store->deleteAll().ignore();
    loop.runUntilIdle();
    EXPECT_EQ(start(), recovery(reason, boundary));
  }
}

}  // namespace
}  // namespace yosk::playback_host
