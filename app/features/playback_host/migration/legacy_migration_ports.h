#pragma once
// What the legacy host migrator works with: the earlier install's identity,
// the plan of one migration, the service's adoption, the result family, and
// the five ports through which it reaches storage and the service (the sixth,
// the journal port, is in migration_journal_store.h). All port operations run
// on the loop and raise for a failure; the migrator turns every raise into a
// recovery result.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/async/future.h"
#include "features/playback_host/data/secret_string.h"
#include "features/playback_host/domain/device_runtime_descriptor.h"
#include "features/playback_host/domain/verified_customer_context.h"

namespace yosk::playback_host {

// What this computer tells the service about itself when it adopts the
// earlier player. ArgumentError "Legacy Host attachment is invalid." for an
// empty id or name or a secret other than 32 bytes.
class LegacyHostAttachment {
 public:
  LegacyHostAttachment(std::string hostId, std::string hostName, std::string installationSecret);
  const std::string& hostId() const { return hostId_; }
  const std::string& hostName() const { return hostName_; }
  const std::string& installationSecret() const { return secret_.value(); }
  // Overwrites this copy of the secret with zeros; the owner calls it once
  // the migration call is over.
  void wipe() { secret_.wipe(); }

 private:
  std::string hostId_;
  std::string hostName_;
  SecretString secret_;
};

// ArgumentError "Legacy Device and Zone identifiers must be non-empty.".
struct LegacyPairedIdentity {
  LegacyPairedIdentity(std::string deviceId, std::string zoneId);
  std::string deviceId;
  std::string zoneId;
};

enum class LegacyMigrationRecoveryReason {
  adoptionIdentityMismatch,
  credentialReadBackMismatch,
  descriptorReadBackMismatch,
  malformedJournal,
  manifestRecoveryRequired,
  missingLegacyIdentity,
  missingLegacyToken,
  operationFailed,
  sourceChangedDuringMigration,
  unexpectedJournalState,
};

enum class LegacyMigrationBoundary {
  inspect,
  journalWrite,
  descriptorWrite,
  descriptorReadBack,
  attachHost,
  credentialWrite,
  credentialReadBack,
  manifestCommit,
};

std::string_view legacyMigrationRecoveryReasonName(LegacyMigrationRecoveryReason reason);
std::string_view legacyMigrationBoundaryName(LegacyMigrationBoundary boundary);

// What the earlier version left in secure storage.
struct LegacyIdentitySnapshot {
  std::optional<SecretString> token;
  std::optional<LegacyPairedIdentity> identity;

  bool empty() const { return !token && !identity; }
  std::optional<LegacyMigrationRecoveryReason> validationFailure() const;
};

// The plan's fixed generations.
inline constexpr std::int64_t kMigratedManifestGeneration = 1;
inline constexpr std::int64_t kUnverifiedDescriptorGeneration = 1;
inline constexpr std::int64_t kVerifiedDescriptorGeneration = 2;
inline constexpr std::int64_t kVerifiedCredentialGeneration = 2;

// The input of one migration. ArgumentError "Legacy migration generations
// are invalid." unless the host id is non-empty and the attachment's.
class LegacyMigrationPlan {
 public:
  LegacyMigrationPlan(std::string hostId, std::shared_ptr<LegacyHostAttachment> attachment,
                      DeviceNamespaceReferences references);
  const std::string& hostId() const { return hostId_; }
  const LegacyHostAttachment& attachment() const { return *attachment_; }
  const DeviceNamespaceReferences& references() const { return references_; }

 private:
  std::string hostId_;
  // Shared with the bootstrap, which wipes it when the migration is over.
  std::shared_ptr<LegacyHostAttachment> attachment_;
  DeviceNamespaceReferences references_;
};

struct NamespacedLegacyCredential {
  SecretString token;
  std::int64_t generation;
};

using MigratedHostDescriptor = DeviceRuntimeDescriptor;

struct LegacyHostAdoption {
  std::string deviceId;
  std::string zoneId;
  std::string deviceName;
  std::string zoneName;
  std::string branchId;
  std::string branchName;
  std::string platform;
  std::int64_t maxDevices;
  VerifiedCustomerContext customer;
};

enum class HostMigrationAuthority { absent, committed, recoveryRequired };

struct LegacyMigrationNotRequired {
  bool operator==(const LegacyMigrationNotRequired&) const = default;
};
struct LegacyMigrationAdoptionRequired {
  bool operator==(const LegacyMigrationAdoptionRequired&) const = default;
};
struct LegacyMigrationHostAuthoritative {
  bool cleanupPending;
  bool operator==(const LegacyMigrationHostAuthoritative&) const = default;
};
struct LegacyMigrationRecoveryRequired {
  LegacyMigrationRecoveryReason reason;
  LegacyMigrationBoundary boundary;
  bool operator==(const LegacyMigrationRecoveryRequired&) const = default;
};
using LegacyMigrationResult = std::variant<LegacyMigrationNotRequired, LegacyMigrationAdoptionRequired,
                                           LegacyMigrationHostAuthoritative, LegacyMigrationRecoveryRequired>;

class LegacyIdentitySource {
 public:
  virtual ~LegacyIdentitySource() = default;
  virtual async::Future<LegacyIdentitySnapshot> read() = 0;
  virtual async::Future<void> deleteToken() = 0;
  virtual async::Future<void> deletePairedIdentity() = 0;
};

class NamespacedLegacyCredentialPort {
 public:
  virtual ~NamespacedLegacyCredentialPort() = default;
  virtual async::Future<void> write(std::int64_t credentialGeneration, std::string credentialKeyId,
                                    std::string deviceId, SecretString token) = 0;
  virtual async::Future<std::optional<NamespacedLegacyCredential>> read(std::string credentialKeyId,
                                                                        std::string deviceId) = 0;
  virtual async::Future<void> promote(LegacyHostAdoption adoption, std::int64_t credentialGeneration,
                                      std::string credentialKeyId) = 0;
};

class MigratedDescriptorPort {
 public:
  virtual ~MigratedDescriptorPort() = default;
  virtual async::Future<void> write(MigratedHostDescriptor descriptor) = 0;
  virtual async::Future<std::optional<MigratedHostDescriptor>> read(std::string deviceId,
                                                                    std::int64_t generation) = 0;
};

class HostAttachmentPort {
 public:
  virtual ~HostAttachmentPort() = default;
  virtual async::Future<LegacyHostAdoption> attach(std::string deviceId, SecretString token,
                                                   const LegacyHostAttachment& attachment) = 0;
};

class HostManifestMigrationCommitPort {
 public:
  virtual ~HostManifestMigrationCommitPort() = default;
  virtual async::Future<HostMigrationAuthority> authority() = 0;
  virtual async::Future<void> commit(MigratedHostDescriptor descriptor, std::int64_t hostManifestGeneration) = 0;
};

}  // namespace yosk::playback_host
