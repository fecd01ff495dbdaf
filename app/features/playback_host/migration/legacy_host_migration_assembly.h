#pragma once
// The migration objects as the composition root builds them, in their
// order: the identity source, the journal store and port, the credential
// port, the descriptor port, the attachment port, the manifest adapter, the
// migrator and the bootstrap.
#include <filesystem>
#include <memory>
#include <string>

#include "core/network/http/http_client.h"
#include "features/playback_host/data/secure_device_credential_sink.h"
#include "features/playback_host/migration/legacy_host_migration_bootstrap.h"
#include "features/playback_host/migration/legacy_migration_adapters.h"

namespace yosk::playback_host {

struct LegacyHostMigration {
  std::shared_ptr<LegacySingletonIdentitySource> identitySource;
  std::shared_ptr<MigrationJournalStore> journalStore;
  std::shared_ptr<LegacyHostMigrationBootstrap> bootstrap;
};

// The earlier version's entries are read through the process's secure storage.
LegacyHostMigration buildLegacyHostMigration(const std::filesystem::path& applicationSupport,
                                             std::shared_ptr<SecureDeviceCredentialSink> credentials,
                                             std::shared_ptr<network::HttpClient> http, std::string baseUrl,
                                             std::shared_ptr<SecureHostInstallationIdentityStore> installation,
                                             std::shared_ptr<HostManifestStore> manifests, std::string hostName);

}  // namespace yosk::playback_host
