#pragma once
// The host's start-up decision, made once per process before any player
// runs: ready with a verified manifest, signed out and waiting for setup,
// damaged and in need of recovery, or in the middle of the upgrade from the
// earlier single-player version. It signs a single-mode host out whose
// player lost its credential, rebuilds a damaged manifest from the players
// still on this computer, resumes the upgrade and settles the earlier
// version's leftovers. Every branch writes a "playback_host.startup" line, so
// that a start-up report explains what happened.
//
// Loop thread only. Nothing is removed while a fact the decision needs is
// unknown.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "features/playback_host/application/host_manifest_rebuild.h"
#include "features/playback_host/application/host_startup_outcome.h"
#include "features/playback_host/migration/legacy_host_migration_bootstrap.h"
#include "features/playback_host/storage/host_manifest_store.h"

namespace yosk::playback_host {

// What the decision asks of the earlier-version migration.
struct HostStartupMigration {
  std::function<async::Future<LegacyHostBootstrapResult>()> resume;
  std::function<async::Future<bool>()> hasEarlierVersionIdentity;
  std::function<async::Future<LegacyMigrationResult>()> retryCommittedCleanup;

  static HostStartupMigration of(std::shared_ptr<LegacyHostMigrationBootstrap> bootstrap);
};

// Rebuilds the manifest from the players on this computer.
using HostStartupRebuild = std::function<async::Future<HostManifestRebuildOutcome>()>;
// Removes everything that would let the host resume as signed in, for the
// given players and every player on disk.
using HostStateRemoval = std::function<async::Future<void>(std::vector<std::string> deviceIds)>;

async::Future<HostStartupOutcome> resolveHostStartup(std::shared_ptr<SecureHostStartupCredentials> credentials,
                                                     HostStartupMigration migration, HostManifestLoadResult load,
                                                     HostStartupRebuild rebuild, HostStateRemoval removeHostState);

// The rebuild of a manifest that has no verified generation; the earlier
// version's leftovers are settled after a rebuild when `migration` is given.
async::Future<HostStartupOutcome> rebuildDamagedManifest(HostStartupRebuild rebuild, HostStateRemoval removeHostState,
                                                         std::optional<HostStartupMigration> migration = std::nullopt);

// The coordinator's legacy recovery: the migrated manifest, or
// HostPresentationFailure(recoveryRequired).
async::Future<HostManifestLoaded> recoverLegacyUpgrade(std::shared_ptr<LegacyHostMigrationBootstrap> bootstrap);

}  // namespace yosk::playback_host
