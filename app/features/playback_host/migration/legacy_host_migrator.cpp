/*
 * Moves the earlier player into the host's stores in steps that can be repeated after a crash at
 * any point. A journal records the stage: journaled, unverifiedReady, verifiedReady,
 * hostCommitted. beginMigration stages the credential and a provisional descriptor, adopt has the
 * service confirm the player and writes the verified descriptor, and continueVerified commits the
 * manifest and hands over to the clean-up. Data is written and read back before the journal
 * advances, so a stage vouches for what lies before it. The manifest's authority outranks the
 * journal, and the earlier entries are deleted only after the manifest is committed.
 */
#include "features/playback_host/migration/legacy_host_migrator.h"

#include <optional>
#include <utility>
#include <variant>

#include "core/async/attempt.h"
#include "features/playback_host/domain/canonical_json.h"

namespace yosk::playback_host {

namespace {

using Ports = LegacyHostMigrator::Ports;
using Rec = LegacyMigrationRecoveryRequired;
using Reason = LegacyMigrationRecoveryReason;
using Boundary = LegacyMigrationBoundary;
using Stage = LegacyMigrationJournalStage;
using Result = LegacyMigrationResult;

// Either a step's value or the recovery that ends the migration. Callers test for Rec first,
// because std::get on the other alternative would raise.
template <class T>
using Step = std::variant<T, Rec>;

// A port call whose raise becomes `onError` (a call may raise before it
// hands its future over).
template <class F>
auto guard(F work, Rec onError) -> async::Future<Step<typename std::invoke_result_t<F&>::ValueType>> {
  // The attempt owns the callable and thereby its captures while the call runs. The error's own
  // details are dropped: what the caller reports is the reason and boundary chosen beforehand.
  auto running = async::attempt(std::move(work));
  auto outcome = co_await running;
  if (outcome.failed()) co_return onError;
  co_return std::move(outcome.value());
}

// The optional reads the other way round from a Step: nullopt is success and a value is the
// failure, hence the callers' pattern of returning the value when there is one.
template <class F>
async::Future<std::optional<Rec>> guardVoid(F work, Rec onError) {
  auto running = async::attempt(std::move(work));
  auto outcome = co_await running;
  if (outcome.failed()) co_return onError;
  co_return std::nullopt;
}

std::string checksumOf(const MigratedHostDescriptor& d) { return MigrationJournalStore::checksumOf(d.toJson()); }

// A journal is continued only by the plan it was made for. The generations are compared too, so a
// journal with other generation numbers is refused instead of being mixed with this layout.
bool matchesPlan(const LegacyMigrationJournal& j, const LegacyMigrationPlan& plan) {
  return j.hostId() == plan.hostId() && j.hostManifestGeneration() == kMigratedManifestGeneration &&
         j.unverifiedDescriptorGeneration() == kUnverifiedDescriptorGeneration &&
         j.verifiedDescriptorGeneration() == kVerifiedDescriptorGeneration &&
         j.verifiedCredentialGeneration() == kVerifiedCredentialGeneration;
}

// The order matters: identity is dereferenced only after the snapshot is known to be neither empty
// nor invalid. Callers likewise dereference the token only after this returned nullopt.
std::optional<Rec> matchesSource(const LegacyMigrationJournal& j, const LegacyIdentitySnapshot& snapshot) {
  if (snapshot.empty()) return Rec{Reason::sourceChangedDuringMigration, Boundary::inspect};
  if (const auto failure = snapshot.validationFailure()) return Rec{*failure, Boundary::inspect};
  if (snapshot.identity->deviceId != j.deviceId() || snapshot.identity->zoneId != j.zoneId())
    return Rec{Reason::sourceChangedDuringMigration, Boundary::inspect};
  return std::nullopt;
}

// Checks the identity, generation, credential key and status, but not the display names; the
// checksum comparison made beside it covers the descriptor's JSON as a whole.
bool isExpected(const MigratedHostDescriptor& d, const LegacyMigrationJournal& j, const LegacyMigrationPlan& plan,
                std::int64_t generation, DeviceRuntimeStatus status) {
  return d.hostId() == j.hostId() && d.deviceId() == j.deviceId() && d.zoneId() == j.zoneId() &&
         d.generation() == generation &&
         d.namespaceReferences().credentialKeyId() == plan.references().credentialKeyId() && d.status() == status;
}

bool isExpectedUnverified(const MigratedHostDescriptor& d, const LegacyMigrationJournal& j,
                          const LegacyMigrationPlan& plan) {
  return isExpected(d, j, plan, j.unverifiedDescriptorGeneration(), DeviceRuntimeStatus::legacyIdentityUnverified);
}

bool isExpectedVerified(const MigratedHostDescriptor& d, const LegacyMigrationJournal& j,
                        const LegacyMigrationPlan& plan) {
  return isExpected(d, j, plan, j.verifiedDescriptorGeneration(), DeviceRuntimeStatus::active) &&
         d.customerContext().has_value();
}

// A journal without a checksum matches nothing, so a descriptor is not accepted on its fields
// alone.
bool matchesChecksum(const MigratedHostDescriptor& d, const std::optional<std::string>& checksum) {
  return checksum && *checksum == checksumOf(d);
}

bool sameDescriptor(const MigratedHostDescriptor& a, const MigratedHostDescriptor& b) {
  return canonicalJson(a.toJson()) == canonicalJson(b.toJson());
}

// A verified descriptor written before a crash, rebuilt from a later
// adoption: only the time at which the service confirmed the customer moved.
bool differsOnlyInVerificationTime(const MigratedHostDescriptor& existing, const MigratedHostDescriptor& rebuilt) {
  // Puts the rebuilt verification time into a copy of the existing fields and compares everything.
  // With equal fields and times 1000 and 2000, the copy gets 2000 and the answer is true; if the
  // customer's name differs as well, it stays different and the answer is false.
  if (!existing.customerContext() || !rebuilt.customerContext()) return false;
  auto fields = existing.fields();
  const auto& c = *existing.customerContext();
  fields.customerContext.emplace(c.customerId(), c.customerName(),
                                 rebuilt.customerContext()->verifiedAtUnixMilliseconds());
  return fields == rebuilt.fields();
}

// Not a coroutine itself: the port is copied into the lambda before this returns, so p need not
// outlive the call. The coroutines here take Ports by value for the same reason.
async::Future<Step<LegacyIdentitySnapshot>> readSource(const Ports& p) {
  return guard([source = p.source] { return source->read(); }, Rec{Reason::operationFailed, Boundary::inspect});
}

async::Future<std::optional<Rec>> writeJournal(const Ports& p, LegacyMigrationJournal journal) {
  return guardVoid([port = p.journal, journal = std::move(journal)] { return port->write(journal); },
                   Rec{Reason::operationFailed, Boundary::journalWrite});
}

async::Future<std::optional<Rec>> writeDescriptor(const Ports& p, MigratedHostDescriptor d) {
  return guardVoid([port = p.descriptors, d = std::move(d)] { return port->write(d); },
                   Rec{Reason::operationFailed, Boundary::descriptorWrite});
}

// Meant for descriptors that must exist by now, so finding none is reported as a mismatch and not
// as an empty result.
async::Future<Step<MigratedHostDescriptor>> readDescriptor(Ports p, std::string deviceId, std::int64_t generation) {
  auto reading = guard([port = p.descriptors, deviceId, generation] { return port->read(deviceId, generation); },
                       Rec{Reason::operationFailed, Boundary::descriptorReadBack});
  auto read = co_await reading;
  if (auto* r = std::get_if<Rec>(&read)) co_return *r;
  auto& found = std::get<std::optional<MigratedHostDescriptor>>(read);
  if (!found) co_return Rec{Reason::descriptorReadBackMismatch, Boundary::descriptorReadBack};
  co_return std::move(*found);
}

// readFailure names the step to blame when the read itself raises. A credential that is absent or
// differs in token or generation is reported at credentialReadBack whatever the caller passed.
async::Future<std::optional<Rec>> verifyCredential(Ports p, std::string keyId, std::string deviceId,
                                                   std::int64_t generation, SecretString token,
                                                   Boundary readFailure = Boundary::credentialReadBack) {
  auto reading = guard([port = p.credentials, keyId, deviceId] { return port->read(keyId, deviceId); },
                       Rec{Reason::operationFailed, readFailure});
  auto read = co_await reading;
  if (auto* r = std::get_if<Rec>(&read)) co_return *r;
  const auto& found = std::get<std::optional<NamespacedLegacyCredential>>(read);
  if (!found || found->token.value() != token.value() || found->generation != generation)
    co_return Rec{Reason::credentialReadBackMismatch, Boundary::credentialReadBack};
  co_return std::nullopt;
}

async::Future<std::optional<Rec>> verifyStagedCredential(const Ports& p, const LegacyMigrationPlan& plan,
                                                         const LegacyMigrationJournal& j, const SecretString& token) {
  return verifyCredential(p, plan.references().credentialKeyId(), j.deviceId(), j.verifiedCredentialGeneration(),
                          token);
}

// The host owns the player by now, so a failure here is no recovery: it gives the answer with its
// flag set to true, and the clean-up can be run again. Every step can be repeated from the start.
async::Future<Result> cleanupCommitted(Ports p, LegacyMigrationJournal journal) {
  const Result pending = LegacyMigrationHostAuthoritative{true};
  // Catches up when a crash came between the manifest commit and the journal write, which leaves
  // the journal at verifiedReady although the host has committed.
  if (journal.stage() != Stage::hostCommitted) {
    auto writing = writeJournal(p, journal.advance(Stage::hostCommitted));
    if (co_await writing) co_return pending;
  }
  auto deletingToken = async::attempt([source = p.source] { return source->deleteToken(); });
  if ((co_await deletingToken).failed()) co_return pending;
  auto deletingIdentity = async::attempt([source = p.source] { return source->deletePairedIdentity(); });
  if ((co_await deletingIdentity).failed()) co_return pending;
  // Reads the source again instead of relying on the two deletions; anything still stored keeps
  // the journal in place.
  auto reading = readSource(p);
  const auto read = co_await reading;
  if (std::holds_alternative<Rec>(read) || !std::get<LegacyIdentitySnapshot>(read).empty()) co_return pending;
  // The journal goes last because it is the licence to delete. Were it removed first and a crash
  // followed, settleCommitted would find earlier entries without a journal and report a recovery.
  auto deleting = async::attempt([port = p.journal] { return port->deleteAll(); });
  if ((co_await deleting).failed()) co_return pending;
  co_return LegacyMigrationHostAuthoritative{false};
}

// Entered with the journal at the journaled stage, for a first run as well as after a crash. The
// stage moves only at the end, so an interrupted run repeats all the writes, and they carry the
// same values because the descriptor depends on nothing but plan and journal.
async::Future<Result> persistUnverified(Ports p, LegacyMigrationPlan plan, LegacyMigrationJournal journal,
                                        LegacyIdentitySnapshot snapshot) {
  const SecretString& token = *snapshot.token;
  // The captured references point into this coroutine's frame, which stays alive because the call
  // is awaited right below.
  auto staging = guardVoid(
      [port = p.credentials, &plan, &journal, &token] {
        return port->write(journal.verifiedCredentialGeneration(), plan.references().credentialKeyId(),
                           journal.deviceId(), token);
      },
      Rec{Reason::operationFailed, Boundary::credentialWrite});
  if (auto r = co_await staging) co_return *r;
  auto verifying = verifyStagedCredential(p, plan, journal, token);
  if (auto r = co_await verifying) co_return *r;
  const auto descriptor = LegacyHostMigrator::unverifiedDescriptor(plan, journal);
  auto writing = writeDescriptor(p, descriptor);
  if (auto r = co_await writing) co_return *r;
  auto reading = readDescriptor(p, journal.deviceId(), journal.unverifiedDescriptorGeneration());
  auto read = co_await reading;
  if (auto* r = std::get_if<Rec>(&read)) co_return *r;
  if (!sameDescriptor(std::get<MigratedHostDescriptor>(read), descriptor))
    co_return Rec{Reason::descriptorReadBackMismatch, Boundary::descriptorReadBack};
  // From here on a restart verifies the staged credential and descriptor instead of writing them
  // again.
  auto advancing = writeJournal(p, journal.advance(Stage::unverifiedReady, checksumOf(descriptor)));
  if (auto r = co_await advancing) co_return *r;
  co_return LegacyMigrationAdoptionRequired{};
}

// The restart counterpart of persistUnverified: it writes nothing and only confirms that the
// staged credential and descriptor still match the journal before adoption is asked for.
async::Future<Result> verifyUnverified(Ports p, LegacyMigrationPlan plan, LegacyMigrationJournal journal,
                                       LegacyIdentitySnapshot snapshot) {
  auto verifying = verifyStagedCredential(p, plan, journal, *snapshot.token);
  if (auto r = co_await verifying) co_return *r;
  auto reading = readDescriptor(p, journal.deviceId(), journal.unverifiedDescriptorGeneration());
  auto read = co_await reading;
  if (auto* r = std::get_if<Rec>(&read)) co_return *r;
  const auto& d = std::get<MigratedHostDescriptor>(read);
  if (!isExpectedUnverified(d, journal, plan) || !matchesChecksum(d, journal.unverifiedDescriptorChecksum()))
    co_return Rec{Reason::descriptorReadBackMismatch, Boundary::descriptorReadBack};
  co_return LegacyMigrationAdoptionRequired{};
}

// Reached straight after an adoption and also at a restart with a late journal, so it relies on
// nothing held in memory and reads authority, source, credential and descriptor again.
async::Future<Result> continueVerified(Ports p, LegacyMigrationPlan plan, LegacyMigrationJournal journal) {
  auto asking = guard([port = p.manifest] { return port->authority(); }, Rec{Reason::operationFailed, Boundary::inspect});
  const auto authority = co_await asking;
  if (auto* r = std::get_if<Rec>(&authority)) co_return *r;
  // A crash after the commit but before the journal write ends up here: the manifest is already in
  // force, so only the clean-up is left and no second commit is made.
  if (std::get<HostMigrationAuthority>(authority) == HostMigrationAuthority::committed) {
    auto cleaning = cleanupCommitted(p, journal);
    co_return co_await cleaning;
  }
  // The journal claims a commit that the manifest does not confirm. Committing again could hide a
  // lost manifest, so this is left to recovery.
  if (journal.stage() == Stage::hostCommitted) co_return Rec{Reason::unexpectedJournalState, Boundary::manifestCommit};
  auto sourcing = readSource(p);
  const auto source = co_await sourcing;
  if (auto* r = std::get_if<Rec>(&source)) co_return *r;
  const auto& snapshot = std::get<LegacyIdentitySnapshot>(source);
  // Checked once more right before the commit, because the commit opens the way to deleting these
  // entries; a source that now holds another player must not be deleted under this journal.
  if (auto r = matchesSource(journal, snapshot)) co_return *r;
  auto verifying = verifyStagedCredential(p, plan, journal, *snapshot.token);
  if (auto r = co_await verifying) co_return *r;
  auto reading = readDescriptor(p, journal.deviceId(), journal.verifiedDescriptorGeneration());
  auto read = co_await reading;
  if (auto* r = std::get_if<Rec>(&read)) co_return *r;
  const auto descriptor = std::get<MigratedHostDescriptor>(read);
  if (!isExpectedVerified(descriptor, journal, plan) || !matchesChecksum(descriptor, journal.verifiedDescriptorChecksum()))
    co_return Rec{Reason::descriptorReadBackMismatch, Boundary::descriptorReadBack};
  // The commit is the turning point: failures before it leave the earlier install in charge, and
  // failures after it are only about bookkeeping and clean-up.
  auto committing = guardVoid(
      [port = p.manifest, descriptor, g = journal.hostManifestGeneration()] { return port->commit(descriptor, g); },
      Rec{Reason::operationFailed, Boundary::manifestCommit});
  if (auto r = co_await committing) co_return *r;
  const auto committed = journal.advance(Stage::hostCommitted);
  auto advancing = writeJournal(p, committed);
  if (auto r = co_await advancing) co_return *r;
  // Passes the advanced journal, so the clean-up does not write the hostCommitted stage a second
  // time.
  auto cleaning = cleanupCommitted(p, committed);
  co_return co_await cleaning;
}

// The host already owns the migrated player: finish a journal's clean-up, or
// confirm that no earlier layout is left behind.
async::Future<Result> settleCommitted(Ports p, std::optional<LegacyMigrationJournal> journal) {
  if (journal) {
    auto cleaning = cleanupCommitted(p, *journal);
    co_return co_await cleaning;
  }
  auto sourcing = readSource(p);
  const auto source = co_await sourcing;
  if (auto* r = std::get_if<Rec>(&source)) co_return *r;
  // Without a journal nothing ties these entries to the finished migration, so they are reported
  // and not deleted.
  if (!std::get<LegacyIdentitySnapshot>(source).empty())
    co_return Rec{Reason::unexpectedJournalState, Boundary::inspect};
  co_return LegacyMigrationHostAuthoritative{false};
}

// Decides by authority first, then by journal, then by source. Nothing is written until all three
// have been read on a fresh start.
async::Future<Result> beginMigration(Ports p, LegacyMigrationPlan plan) {
  auto asking = guard([port = p.manifest] { return port->authority(); }, Rec{Reason::operationFailed, Boundary::inspect});
  const auto authorityStep = co_await asking;
  if (auto* r = std::get_if<Rec>(&authorityStep)) co_return *r;
  const auto authority = std::get<HostMigrationAuthority>(authorityStep);
  if (authority == HostMigrationAuthority::recoveryRequired)
    co_return Rec{Reason::manifestRecoveryRequired, Boundary::inspect};
  // Any raise while reading counts as a malformed journal. It must not pass for an absent one,
  // which would start the migration afresh over staged data.
  auto journalling = guard([port = p.journal] { return port->read(); }, Rec{Reason::malformedJournal, Boundary::inspect});
  const auto journalStep = co_await journalling;
  if (auto* r = std::get_if<Rec>(&journalStep)) co_return *r;
  const auto& journal = std::get<std::optional<LegacyMigrationJournal>>(journalStep);

  // Comes before the plan is compared: once the host owns the player, the journal serves only the
  // clean-up.
  if (authority == HostMigrationAuthority::committed) {
    auto settling = settleCommitted(p, journal);
    co_return co_await settling;
  }

  if (!journal) {
    auto sourcing = readSource(p);
    auto source = co_await sourcing;
    if (auto* r = std::get_if<Rec>(&source)) co_return *r;
    auto& snapshot = std::get<LegacyIdentitySnapshot>(source);
    if (snapshot.empty()) co_return LegacyMigrationNotRequired{};
    if (const auto failure = snapshot.validationFailure()) co_return Rec{*failure, Boundary::inspect};
    // Built in two steps because the checksum is taken from a descriptor that itself needs a
    // journal. The first journal stays in memory; the one written has the same stage plus the
    // checksum.
    const LegacyMigrationJournal first(LegacyMigrationJournal::Fields{
        .stage = Stage::journaled,
        .hostId = plan.hostId(),
        .deviceId = snapshot.identity->deviceId,
        .zoneId = snapshot.identity->zoneId,
    });
    const auto journaled =
        first.advance(Stage::journaled, checksumOf(LegacyHostMigrator::unverifiedDescriptor(plan, first)));
    // Written before the credential and the descriptor, so that data left by a crash has a journal
    // that explains it.
    auto writing = writeJournal(p, journaled);
    if (auto r = co_await writing) co_return *r;
    auto persisting = persistUnverified(p, plan, journaled, std::move(snapshot));
    co_return co_await persisting;
  }

  if (!matchesPlan(*journal, plan)) co_return Rec{Reason::sourceChangedDuringMigration, Boundary::inspect};
  // The late stages skip the source check below, because continueVerified first asks the
  // authority: after a commit the earlier entries may rightly be gone already.
  if (journal->stage() == Stage::verifiedReady || journal->stage() == Stage::hostCommitted) {
    auto continuing = continueVerified(p, plan, *journal);
    co_return co_await continuing;
  }
  auto sourcing = readSource(p);
  auto source = co_await sourcing;
  if (auto* r = std::get_if<Rec>(&source)) co_return *r;
  auto& snapshot = std::get<LegacyIdentitySnapshot>(source);
  if (auto r = matchesSource(*journal, snapshot)) co_return *r;
  // The two remaining stages differ in what can be relied on: unverifiedReady promises complete
  // staged data, which is only verified, while journaled promises nothing, so staging is repeated.
  if (journal->stage() == Stage::unverifiedReady) {
    auto verifying = verifyUnverified(p, plan, *journal, std::move(snapshot));
    co_return co_await verifying;
  }
  auto persisting = persistUnverified(p, plan, *journal, std::move(snapshot));
  co_return co_await persisting;
}

// Expects the staged state that beginMigration leaves and brings it through adoption to the
// commit. It reads the journal again instead of taking it from the caller, so it can also be
// called when a previous run got further.
async::Future<Result> adopt(Ports p, LegacyMigrationPlan plan) {
  auto journalling = guard([port = p.journal] { return port->read(); }, Rec{Reason::malformedJournal, Boundary::inspect});
  const auto journalStep = co_await journalling;
  if (auto* r = std::get_if<Rec>(&journalStep)) co_return *r;
  const auto& found = std::get<std::optional<LegacyMigrationJournal>>(journalStep);
  // The local steps are not finished, so they are run and their answer is returned. Even if that
  // answer asks for adoption, the service is not contacted in this call.
  if (!found || found->stage() == Stage::journaled) {
    if (found && !matchesPlan(*found, plan)) co_return Rec{Reason::sourceChangedDuringMigration, Boundary::attachHost};
    auto beginning = beginMigration(p, plan);
    co_return co_await beginning;
  }
  const LegacyMigrationJournal journal = *found;
  if (!matchesPlan(journal, plan)) co_return Rec{Reason::sourceChangedDuringMigration, Boundary::attachHost};
  if (journal.stage() == Stage::verifiedReady || journal.stage() == Stage::hostCommitted) {
    auto continuing = continueVerified(p, plan, journal);
    co_return co_await continuing;
  }

  // Source and staged descriptor are checked before the service is asked, so a changed or damaged
  // local state does not lead to an attachment on the service side.
  auto sourcing = readSource(p);
  const auto source = co_await sourcing;
  if (auto* r = std::get_if<Rec>(&source)) co_return *r;
  const auto& snapshot = std::get<LegacyIdentitySnapshot>(source);
  if (auto r = matchesSource(journal, snapshot)) co_return *r;
  auto readingUnverified = readDescriptor(p, journal.deviceId(), journal.unverifiedDescriptorGeneration());
  const auto unverified = co_await readingUnverified;
  if (auto* r = std::get_if<Rec>(&unverified)) co_return *r;
  const auto& staged = std::get<MigratedHostDescriptor>(unverified);
  if (!isExpectedUnverified(staged, journal, plan) || !matchesChecksum(staged, journal.unverifiedDescriptorChecksum()))
    co_return Rec{Reason::descriptorReadBackMismatch, Boundary::descriptorReadBack};

  // A failed adoption changed nothing here: the next start tries again.
  auto attaching = async::attempt([port = p.attachment, &journal, &snapshot, &plan] {
    return port->attach(journal.deviceId(), *snapshot.token, plan.attachment());
  });
  auto attached = co_await attaching;
  if (attached.failed()) co_return LegacyMigrationAdoptionRequired{};
  const LegacyHostAdoption& adoption = attached.value();
  // Unlike a failed call, an answer for another device or zone is a recovery: it is refused before
  // a descriptor is built or anything is written from it.
  if (adoption.deviceId != journal.deviceId() || adoption.zoneId != journal.zoneId())
    co_return Rec{Reason::adoptionIdentityMismatch, Boundary::attachHost};
  // The optional lets the descriptor be built inside the try block and still be used after it.
  std::optional<MigratedHostDescriptor> built;
  try {
    built.emplace(LegacyHostMigrator::verifiedDescriptor(plan, journal, adoption));
  } catch (const std::exception&) {
    // An answer the descriptor rules refuse is a failed adoption too.
    co_return LegacyMigrationAdoptionRequired{};
  }

  // A crash after the verified descriptor was written and before the
  // journal moved on leaves a generation 2 that a new adoption can only
  // match up to its verification time: keep the one on disk rather than be
  // refused at every later start.
  MigratedHostDescriptor descriptor = *built;
  // Calls the port directly and not through readDescriptor, because finding no descriptor is the
  // normal case here.
  auto probing = guard(
      [port = p.descriptors, &journal] { return port->read(journal.deviceId(), journal.verifiedDescriptorGeneration()); },
      Rec{Reason::operationFailed, Boundary::descriptorReadBack});
  const auto probe = co_await probing;
  if (auto* r = std::get_if<Rec>(&probe)) co_return *r;
  const auto& existing = std::get<std::optional<MigratedHostDescriptor>>(probe);
  // If the stored descriptor is kept, its own time is kept too, and the checksum journaled below
  // is that of the stored one and not of the rebuilt one.
  if (existing && differsOnlyInVerificationTime(*existing, *built)) {
    descriptor = *existing;
  } else {
    // Taken when nothing is stored and also when the stored descriptor differs in more than the
    // time; in the second case it is left to the port whether the write is accepted.
    auto writing = writeDescriptor(p, descriptor);
    if (auto r = co_await writing) co_return *r;
  }
  // Read back on both paths, so the checksum journaled later belongs to a descriptor that was read
  // from the store.
  auto readingVerified = readDescriptor(p, journal.deviceId(), journal.verifiedDescriptorGeneration());
  const auto verified = co_await readingVerified;
  if (auto* r = std::get_if<Rec>(&verified)) co_return *r;
  if (!sameDescriptor(std::get<MigratedHostDescriptor>(verified), descriptor))
    co_return Rec{Reason::descriptorReadBackMismatch, Boundary::descriptorReadBack};

  // Follows the verified descriptor and precedes the journal's advance. If this fails, the journal
  // still says unverifiedReady, and the next start attaches again and finds the descriptor through
  // the probe above.
  auto promoting = guardVoid(
      [port = p.credentials, adoption, g = journal.verifiedCredentialGeneration(), &plan] {
        return port->promote(adoption, g, plan.references().credentialKeyId());
      },
      Rec{Reason::operationFailed, Boundary::credentialWrite});
  if (auto r = co_await promoting) co_return *r;
  // A read that raises belongs to the promotion's step.
  auto checking = verifyCredential(p, plan.references().credentialKeyId(), adoption.deviceId,
                                   journal.verifiedCredentialGeneration(), *snapshot.token, Boundary::credentialWrite);
  if (auto r = co_await checking) co_return *r;

  // continueVerified compares the stored descriptor with this checksum before it commits, both
  // right below and after a restart.
  const auto ready = journal.advance(Stage::verifiedReady, std::nullopt, checksumOf(descriptor));
  auto advancing = writeJournal(p, ready);
  if (auto r = co_await advancing) co_return *r;
  auto continuing = continueVerified(p, plan, ready);
  co_return co_await continuing;
}

// Deletes nothing unless the manifest is committed, since until then the earlier entries may be
// the only valid copy of the player. It needs no plan, as the journal alone tells what is left to
// do.
async::Future<Result> retryCleanup(Ports p) {
  auto asking = guard([port = p.manifest] { return port->authority(); }, Rec{Reason::operationFailed, Boundary::inspect});
  const auto authority = co_await asking;
  if (auto* r = std::get_if<Rec>(&authority)) co_return *r;
  if (std::get<HostMigrationAuthority>(authority) != HostMigrationAuthority::committed)
    co_return Rec{Reason::manifestRecoveryRequired, Boundary::inspect};
  auto journalling = guard([port = p.journal] { return port->read(); }, Rec{Reason::malformedJournal, Boundary::inspect});
  const auto journalStep = co_await journalling;
  if (auto* r = std::get_if<Rec>(&journalStep)) co_return *r;
  auto settling = settleCommitted(p, std::get<std::optional<LegacyMigrationJournal>>(journalStep));
  co_return co_await settling;
}

}  // namespace

// Depends only on plan and journal, so every run yields the same descriptor and the checksum
// journaled in advance holds. The service has not been asked yet: the ids stand in for the names,
// the branch and platform are placeholders, and there is no customer.
MigratedHostDescriptor LegacyHostMigrator::unverifiedDescriptor(const LegacyMigrationPlan& plan,
                                                                const LegacyMigrationJournal& j) {
  return MigratedHostDescriptor(DeviceRuntimeDescriptor::Fields{
      .generation = j.unverifiedDescriptorGeneration(),
      .hostId = j.hostId(),
      .deviceId = j.deviceId(),
      .zoneId = j.zoneId(),
      .deviceName = j.deviceId(),
      .zoneName = j.zoneId(),
      .branchId = "legacy",
      .branchName = "Legacy",
      .platform = "legacy",
      .customerContext = std::nullopt,
      .namespaceReferences = plan.references(),
      .status = DeviceRuntimeStatus::legacyIdentityUnverified,
  });
}

// Takes the ids from the journal and only the descriptive values and the customer from the
// adoption; adopt has compared the ids before. Raises when the descriptor rules refuse a value,
// which adopt treats as a failed adoption.
MigratedHostDescriptor LegacyHostMigrator::verifiedDescriptor(const LegacyMigrationPlan& plan,
                                                              const LegacyMigrationJournal& j,
                                                              const LegacyHostAdoption& a) {
  return MigratedHostDescriptor(DeviceRuntimeDescriptor::Fields{
      .generation = j.verifiedDescriptorGeneration(),
      .hostId = j.hostId(),
      .deviceId = j.deviceId(),
      .zoneId = j.zoneId(),
      .deviceName = a.deviceName,
      .zoneName = a.zoneName,
      .branchId = a.branchId,
      .branchName = a.branchName,
      .platform = a.platform,
      .customerContext = a.customer,
      .namespaceReferences = plan.references(),
      .status = DeviceRuntimeStatus::active,
  });
}

// The coroutine receives its own copy of the ports, so a running migration keeps them alive
// without needing this object.
async::Future<LegacyMigrationResult> LegacyHostMigrator::begin(LegacyMigrationPlan plan) const {
  return beginMigration(ports_, std::move(plan));
}

async::Future<LegacyMigrationResult> LegacyHostMigrator::adoptAndCommit(LegacyMigrationPlan plan) const {
  return adopt(ports_, std::move(plan));
}

async::Future<LegacyMigrationResult> LegacyHostMigrator::retryCommittedCleanup() const { return retryCleanup(ports_); }

}  // namespace yosk::playback_host
