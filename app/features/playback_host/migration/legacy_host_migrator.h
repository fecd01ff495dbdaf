#pragma once
// Turns the earlier single-player install into the only player of a host in
// single usage mode, without registering a new device: stage the token under
// the host's per-player keys, write the unverified descriptor, let the
// service adopt the player, write the verified descriptor, promote the
// credential, commit a one-player manifest, delete the earlier entries.
// Every step is journalled before and read back after; a start resumes at the
// journal's stage.
//
// Never raises for an expected failure: every operation ends in one
// LegacyMigrationResult. Values that break the descriptor or journal rules
// (ids that are no opaque identifiers) raise out of begin.
//
// Keeps no state between calls and takes no lock; loop thread only, one
// operation at a time (the bootstrap awaits begin before adoptAndCommit).
#include <memory>

#include "core/async/future.h"
#include "features/playback_host/migration/legacy_migration_ports.h"
#include "features/playback_host/migration/migration_journal_store.h"

namespace yosk::playback_host {

class LegacyHostMigrator {
 public:
  struct Ports {
    std::shared_ptr<LegacyIdentitySource> source;
    std::shared_ptr<NamespacedLegacyCredentialPort> credentials;
    std::shared_ptr<MigratedDescriptorPort> descriptors;
    std::shared_ptr<HostAttachmentPort> attachment;
    std::shared_ptr<HostManifestMigrationCommitPort> manifest;
    std::shared_ptr<LegacyMigrationJournalPort> journal;
  };

  explicit LegacyHostMigrator(Ports ports) : ports_(std::move(ports)) {}

  // Inspects the install and does every local step that needs no service.
  async::Future<LegacyMigrationResult> begin(LegacyMigrationPlan plan) const;
  // The adoption with the service and the rest of the migration.
  async::Future<LegacyMigrationResult> adoptAndCommit(LegacyMigrationPlan plan) const;
  // With a committed manifest: removes what an earlier migration left.
  async::Future<LegacyMigrationResult> retryCommittedCleanup() const;

  // The two descriptors the migration writes.
  static MigratedHostDescriptor unverifiedDescriptor(const LegacyMigrationPlan& plan,
                                                     const LegacyMigrationJournal& journal);
  static MigratedHostDescriptor verifiedDescriptor(const LegacyMigrationPlan& plan,
                                                   const LegacyMigrationJournal& journal,
                                                   const LegacyHostAdoption& adoption);

 private:
  Ports ports_;
};

}  // namespace yosk::playback_host
