#pragma once
// Runs the migration of the earlier single-player install at start-up:
// builds the plan from this computer's installation identity and the earlier
// player's id, runs the migrator's local steps and, when they are done, the
// adoption; answers what the start-up decision needs to know.
//
// Loop thread only; one call at a time (the start-up decision runs once per
// start). The installation secret's copies are zero-filled before any result
// or error leaves resume.
#include <memory>
#include <string>
#include <variant>

#include "core/async/future.h"
#include "features/playback_host/data/host_installation_identity.h"
#include "features/playback_host/migration/legacy_host_migrator.h"
#include "features/playback_host/storage/host_manifest_store.h"

namespace yosk::playback_host {

struct LegacyHostBootstrapNotRequired {};
struct LegacyHostBootstrapLoaded {
  HostManifestLoaded loaded;
};
struct LegacyHostBootstrapPending {};
struct LegacyHostBootstrapRecovery {
  std::string reason;
};
using LegacyHostBootstrapResult = std::variant<LegacyHostBootstrapNotRequired, LegacyHostBootstrapLoaded,
                                               LegacyHostBootstrapPending, LegacyHostBootstrapRecovery>;

// The recovery reason for an earlier device or zone id that no host store can
// be named after (not an opaque id, or too long for the namespace suffixes):
// no later start could migrate it either.
inline constexpr const char* kLegacyIdentityUnusableReason = "legacyIdentityUnusable";

class LegacyHostMigrationBootstrap {
 public:
  LegacyHostMigrationBootstrap(std::shared_ptr<LegacyIdentitySource> source,
                               std::shared_ptr<LegacyHostMigrator> migrator,
                               std::shared_ptr<SecureHostInstallationIdentityStore> installation,
                               std::shared_ptr<HostManifestStore> manifests, std::string hostName);

  // Raises what the identity source and the installation identity store raise.
  async::Future<LegacyHostBootstrapResult> resume();
  async::Future<bool> hasEarlierVersionIdentity();
  async::Future<LegacyMigrationResult> retryCommittedCleanup();

 private:
  std::shared_ptr<LegacyIdentitySource> source_;
  std::shared_ptr<LegacyHostMigrator> migrator_;
  std::shared_ptr<SecureHostInstallationIdentityStore> installation_;
  std::shared_ptr<HostManifestStore> manifests_;
  std::string hostName_;
};

// "<reason>:<boundary>", as the bootstrap reports a migrator's recovery.
std::string legacyMigrationRecoveryText(const LegacyMigrationRecoveryRequired& recovery);

}  // namespace yosk::playback_host
