#pragma once
// The start-up's use of the earlier-version migration: resume the upgrade
// when no manifest exists, and settle the earlier version's leftovers when
// one loaded. Every branch writes a "playback_host.startup" line, so that a
// start-up report explains what happened.
#include <memory>

#include "core/async/future.h"
#include "features/playback_host/application/host_startup_outcome.h"
#include "features/playback_host/migration/legacy_host_migration_bootstrap.h"

namespace yosk::playback_host {

// Never raises: a failed resume is an upgrade that retries by itself.
async::Future<HostStartupOutcome> resumeLegacyUpgrade(std::shared_ptr<LegacyHostMigrationBootstrap> bootstrap);
// Never raises; only logs.
async::Future<void> settleLegacyLeftovers(std::shared_ptr<LegacyHostMigrationBootstrap> bootstrap);
// The coordinator's legacy recovery: the migrated manifest, or
// HostPresentationFailure(recoveryRequired).
async::Future<HostManifestLoaded> recoverLegacyUpgrade(std::shared_ptr<LegacyHostMigrationBootstrap> bootstrap);

}  // namespace yosk::playback_host
