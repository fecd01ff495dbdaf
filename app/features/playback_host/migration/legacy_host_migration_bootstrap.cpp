/*
 * Turns the earlier player's stored identity and this computer's installation identity into a
 * migration plan, runs it through the migrator and translates the migrator's answer for start-up.
 * Control goes from resume to migrate, which calls begin and, if asked to, adoptAndCommit, and
 * then to loadMigrated once the host owns the player. Recoveries come back as text reasons, while
 * an adoption that did not go through comes back as pending and is tried at a later resume.
 */
#include "features/playback_host/migration/legacy_host_migration_bootstrap.h"

#include <optional>
#include <utility>

#include "core/async/attempt.h"
#include "core/utils/errors.h"
#include "core/utils/opaque_id.h"

namespace yosk::playback_host {

namespace {

// The namespace ids the host gives the earlier player, or none when its ids
// cannot name host stores.
std::optional<DeviceNamespaceReferences> referencesFor(const LegacyPairedIdentity& identity) {
  // Both checks and the building of the references can refuse an id by raising, and either error
  // type means the same to the caller: no plan can be made.
  try {
    utils::requireOpaqueId(identity.deviceId, "device_id");
    utils::requireOpaqueId(identity.zoneId, "zone_id");
    return DeviceNamespaceReferences::forNewDevice(identity.deviceId);
  } catch (const FormatError&) {
    return std::nullopt;
  } catch (const ArgumentError&) {
    return std::nullopt;
  }
}

// Runs only after the migrator reported the host as owner, so an absent manifest is a
// contradiction here and becomes a recovery instead of a first start.
async::Future<LegacyHostBootstrapResult> loadMigrated(std::shared_ptr<HostManifestStore> manifests) {
  auto loading = manifests->load();
  auto load = co_await loading;
  if (auto* loaded = std::get_if<HostManifestLoaded>(&load)) co_return LegacyHostBootstrapLoaded{std::move(*loaded)};
  if (std::holds_alternative<HostManifestAbsent>(load)) co_return LegacyHostBootstrapRecovery{"migrationManifestMissing"};
  co_return LegacyHostBootstrapRecovery{"migrationManifestRecoveryRequired"};
}

async::Future<LegacyHostBootstrapResult> migrate(std::shared_ptr<LegacyHostMigrator> migrator,
                                                 std::shared_ptr<HostManifestStore> manifests, LegacyMigrationPlan plan) {
  auto beginning = migrator->begin(plan);
  auto result = co_await beginning;
  // begin only stages local data. The same plan is passed on, since the migrator compares it with
  // the journal that begin wrote.
  if (std::holds_alternative<LegacyMigrationAdoptionRequired>(result)) {
    auto adopting = migrator->adoptAndCommit(plan);
    result = co_await adopting;
  }
  if (const auto* recovery = std::get_if<LegacyMigrationRecoveryRequired>(&result))
    co_return LegacyHostBootstrapRecovery{legacyMigrationRecoveryText(*recovery)};
  // Still asking for adoption after adoptAndCommit means that the service did not adopt the player
  // this time; the staged data stays for the next start.
  if (std::holds_alternative<LegacyMigrationAdoptionRequired>(result)) co_return LegacyHostBootstrapPending{};
  if (std::holds_alternative<LegacyMigrationNotRequired>(result)) co_return LegacyHostBootstrapNotRequired{};
  // What remains is the host-authoritative answer. Its flag for unfinished clean-up is not looked
  // at, because leftovers of the earlier layout do not stop the manifest from loading.
  auto loading = loadMigrated(manifests);
  co_return co_await loading;
}

}  // namespace

std::string legacyMigrationRecoveryText(const LegacyMigrationRecoveryRequired& recovery) {
  return std::string(legacyMigrationRecoveryReasonName(recovery.reason)) + ":" +
         std::string(legacyMigrationBoundaryName(recovery.boundary));
}

LegacyHostMigrationBootstrap::LegacyHostMigrationBootstrap(std::shared_ptr<LegacyIdentitySource> source,
                                                           std::shared_ptr<LegacyHostMigrator> migrator,
                                                           std::shared_ptr<SecureHostInstallationIdentityStore> installation,
                                                           std::shared_ptr<HostManifestStore> manifests,
                                                           std::string hostName)
    : source_(std::move(source)),
      migrator_(std::move(migrator)),
      installation_(std::move(installation)),
      manifests_(std::move(manifests)),
      hostName_(std::move(hostName)) {}

async::Future<LegacyHostBootstrapResult> LegacyHostMigrationBootstrap::resume() {
  // Copied before the first suspension, so that the steps after it use this coroutine's own frame
  // and not the object.
  auto source = source_;
  auto migrator = migrator_;
  auto installation = installation_;
  auto manifests = manifests_;
  const std::string hostName = hostName_;

  auto reading = source->read();
  const auto snapshot = co_await reading;
  // Answered before the installation identity is touched, so a computer without an earlier player
  // does not get one created by this path.
  if (snapshot.empty()) co_return LegacyHostBootstrapNotRequired{};
  // This reason carries no boundary suffix, unlike those from the migrator, because no migration
  // step has begun.
  if (const auto failure = snapshot.validationFailure())
    co_return LegacyHostBootstrapRecovery{std::string(legacyMigrationRecoveryReasonName(*failure))};
  auto references = referencesFor(*snapshot.identity);
  if (!references) co_return LegacyHostBootstrapRecovery{kLegacyIdentityUnusableReason};

  auto identifying = installation->readOrCreate(hostName);
  auto identity = co_await identifying;
  std::shared_ptr<LegacyHostAttachment> attachment;
  // The attachment is declared outside the lambda so that it can still be reached for wiping when
  // building the plan or migrating raises. The captures by reference hold because this frame waits
  // for the attempt to end.
  auto running = async::attempt([&]() -> async::Future<LegacyHostBootstrapResult> {
    attachment = std::make_shared<LegacyHostAttachment>(identity.id(), identity.name(), identity.installationSecret());
    return migrate(migrator, manifests, LegacyMigrationPlan(identity.id(), attachment, std::move(*references)));
  });
  auto outcome = co_await running;
  // Both holders of the secret are wiped before the outcome is unpacked, as unpacking comes last
  // for a result and an error alike. The attachment is null if its creation raised.
  if (attachment) attachment->wipe();
  identity.wipe();
  co_return std::move(outcome.value());
}

// Asks only whether anything is stored: an identity that would fail validation still counts as
// present.
async::Future<bool> LegacyHostMigrationBootstrap::hasEarlierVersionIdentity() {
  return source_->read().then([](const LegacyIdentitySnapshot& snapshot) { return !snapshot.empty(); });
}

async::Future<LegacyMigrationResult> LegacyHostMigrationBootstrap::retryCommittedCleanup() {
  return migrator_->retryCommittedCleanup();
}

}  // namespace yosk::playback_host
