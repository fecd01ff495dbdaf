/*
 * Checks the values that pass between the migrator and its ports, and gives names to its failure
 * reasons and steps. Attachment, identity and plan refuse bad input in their constructors, so code
 * holding one need not test it again. A snapshot is different: it may be incomplete, and
 * validationFailure reports that as a reason instead of throwing.
 */
#include "features/playback_host/migration/legacy_migration_ports.h"

#include <utility>

#include "core/utils/errors.h"

namespace yosk::playback_host {

LegacyHostAttachment::LegacyHostAttachment(std::string hostId, std::string hostName, std::string installationSecret)
    : hostId_(std::move(hostId)), hostName_(std::move(hostName)), secret_(std::move(installationSecret)) {
  // The secret must be exactly 32 bytes. It is wiped by hand because the destructor of an object
  // does not run when its constructor throws.
  if (hostId_.empty() || hostName_.empty() || secret_.size() != 32) {
    secret_.wipe();
    throw ArgumentError("attachment", "Legacy Host attachment is invalid.");
  }
}

LegacyPairedIdentity::LegacyPairedIdentity(std::string device, std::string zone)
    : deviceId(std::move(device)), zoneId(std::move(zone)) {
  // Tests the members, since the parameters have already been moved from.
  if (deviceId.empty() || zoneId.empty())
    throw ArgumentError("identity", "Legacy Device and Zone identifiers must be non-empty.");
}

// An empty snapshot is no failure, as there is nothing to migrate. A token that is present but has
// no text counts as missing, and the token is tested before the identity, so its reason wins when
// both are at fault.
std::optional<LegacyMigrationRecoveryReason> LegacyIdentitySnapshot::validationFailure() const {
  if (empty()) return std::nullopt;
  if (!token || token->empty()) return LegacyMigrationRecoveryReason::missingLegacyToken;
  if (!identity) return LegacyMigrationRecoveryReason::missingLegacyIdentity;
  return std::nullopt;
}

LegacyMigrationPlan::LegacyMigrationPlan(std::string hostId, std::shared_ptr<LegacyHostAttachment> attachment,
                                         DeviceNamespaceReferences references)
    : hostId_(std::move(hostId)), attachment_(std::move(attachment)), references_(std::move(references)) {
  // The null test comes before the host id comparison, which dereferences the attachment.
  if (hostId_.empty() || !attachment_ || attachment_->hostId() != hostId_)
    throw ArgumentError("plan", "Legacy migration generations are invalid.");
}

// The switch has no default, so a compiler can warn about a reason added without a name. The
// return after it serves only values outside the enum.
std::string_view legacyMigrationRecoveryReasonName(LegacyMigrationRecoveryReason reason) {
  switch (reason) {
    case LegacyMigrationRecoveryReason::adoptionIdentityMismatch: return "adoptionIdentityMismatch";
    case LegacyMigrationRecoveryReason::credentialReadBackMismatch: return "credentialReadBackMismatch";
    case LegacyMigrationRecoveryReason::descriptorReadBackMismatch: return "descriptorReadBackMismatch";
    case LegacyMigrationRecoveryReason::malformedJournal: return "malformedJournal";
    case LegacyMigrationRecoveryReason::manifestRecoveryRequired: return "manifestRecoveryRequired";
    case LegacyMigrationRecoveryReason::missingLegacyIdentity: return "missingLegacyIdentity";
    case LegacyMigrationRecoveryReason::missingLegacyToken: return "missingLegacyToken";
    case LegacyMigrationRecoveryReason::operationFailed: return "operationFailed";
    case LegacyMigrationRecoveryReason::sourceChangedDuringMigration: return "sourceChangedDuringMigration";
    case LegacyMigrationRecoveryReason::unexpectedJournalState: return "unexpectedJournalState";
  }
  return "operationFailed";
}

// Built like the reason names, with inspect, the first step listed, as the fallback.
std::string_view legacyMigrationBoundaryName(LegacyMigrationBoundary boundary) {
  switch (boundary) {
    case LegacyMigrationBoundary::inspect: return "inspect";
    case LegacyMigrationBoundary::journalWrite: return "journalWrite";
    case LegacyMigrationBoundary::descriptorWrite: return "descriptorWrite";
    case LegacyMigrationBoundary::descriptorReadBack: return "descriptorReadBack";
    case LegacyMigrationBoundary::attachHost: return "attachHost";
    case LegacyMigrationBoundary::credentialWrite: return "credentialWrite";
    case LegacyMigrationBoundary::credentialReadBack: return "credentialReadBack";
    case LegacyMigrationBoundary::manifestCommit: return "manifestCommit";
  }
  return "inspect";
}

}  // namespace yosk::playback_host
