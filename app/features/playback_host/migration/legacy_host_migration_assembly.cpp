/*
 * Wires the objects that move an earlier single-player install into the host's stores, and does no
 * reading, network work or migration itself. The migrator gets one port for each place it touches,
 * and the bootstrap drives the migrator. Source, journal and manifests are shared between several
 * of these objects, so all of them work on the same instances.
 */
#include "features/playback_host/migration/legacy_host_migration_assembly.h"

#include <utility>

namespace yosk::playback_host {

LegacyHostMigration buildLegacyHostMigration(const std::filesystem::path& appSupport,
                                             std::shared_ptr<SecureDeviceCredentialSink> credentials,
                                             std::shared_ptr<network::HttpClient> http, std::string baseUrl,
                                             std::shared_ptr<SecureHostInstallationIdentityStore> installation,
                                             std::shared_ptr<HostManifestStore> manifests, std::string hostName) {
  auto source = std::make_shared<LegacySingletonIdentitySource>(std::make_shared<network::SecureDeviceTokenStore>(),
                                                                std::make_shared<network::SecurePairedDeviceStore>());
  auto journalStore = std::make_shared<MigrationJournalStore>(appSupport);
  auto journal = std::make_shared<FileLegacyMigrationJournalPort>(journalStore);
  auto credentialPort = std::make_shared<SecureNamespacedLegacyCredentialPort>(std::move(credentials));
  auto descriptors = std::make_shared<FileMigratedDescriptorPort>(std::make_shared<HostGenerationFiles>(appSupport));
  auto attachment = std::make_shared<DeviceServiceLegacyHostAttachmentPort>(
      network::LegacyDeviceConnectTransportFactory(std::move(http), std::move(baseUrl)));
  // Takes copies of manifests and journal because both are used again below: the journal goes into
  // the migrator's ports, and the manifests are moved into the bootstrap.
  auto manifestAdapter = std::make_shared<HostManifestMigrationAdapter>(manifests, journal);
  auto migrator = std::make_shared<LegacyHostMigrator>(
      LegacyHostMigrator::Ports{source, credentialPort, descriptors, attachment, manifestAdapter, journal});
  // The source is copied here, as the returned struct takes the last reference by move.
  auto bootstrap = std::make_shared<LegacyHostMigrationBootstrap>(source, std::move(migrator), std::move(installation),
                                                                  std::move(manifests), std::move(hostName));
  return {std::move(source), std::move(journalStore), std::move(bootstrap)};
}

}  // namespace yosk::playback_host
