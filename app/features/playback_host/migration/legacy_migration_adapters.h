#pragma once
// The host's implementations of the migrator's ports, over the real stores:
// the earlier version's two secure-storage entries, the host's per-player
// credential sink, the descriptor generation files, the service's
// AttachPlaybackHost call and the host manifest store.
//
// Loop thread only. Each adapter raises what its store or the service
// raises, plus its own fixed errors; the migrator turns them into results.
// Nothing here logs or puts a token into an error text.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/network/identity/device_identity.h"
#include "core/network/rpc/device_runtime_transport.h"
#include "features/playback_host/data/secure_device_credential_sink.h"
#include "features/playback_host/migration/legacy_migration_ports.h"
#include "features/playback_host/migration/migration_journal_store.h"
#include "features/playback_host/storage/host_generation_files.h"
#include "features/playback_host/storage/host_manifest_store.h"

namespace yosk::playback_host {

// The earlier version's "yosk_device_token" and "yosk_paired_device"; of the
// record only the device and zone ids are read.
class LegacySingletonIdentitySource : public LegacyIdentitySource {
 public:
  LegacySingletonIdentitySource(std::shared_ptr<network::DeviceTokenStore> tokens,
                                std::shared_ptr<network::PairedDeviceStore> pairing);
  // ArgumentError "Legacy Device and Zone identifiers must be non-empty."
  // for a record with an empty device or zone id.
  async::Future<LegacyIdentitySnapshot> read() override;
  async::Future<void> deleteToken() override;
  async::Future<void> deletePairedIdentity() override;

 private:
  std::shared_ptr<network::DeviceTokenStore> tokens_;
  std::shared_ptr<network::PairedDeviceStore> pairing_;
};

// Every operation first checks the credential key id as an opaque id.
class SecureNamespacedLegacyCredentialPort : public NamespacedLegacyCredentialPort {
 public:
  explicit SecureNamespacedLegacyCredentialPort(std::shared_ptr<SecureDeviceCredentialSink> sink);
  async::Future<void> write(std::int64_t credentialGeneration, std::string credentialKeyId, std::string deviceId,
                            SecretString token) override;
  async::Future<std::optional<NamespacedLegacyCredential>> read(std::string credentialKeyId,
                                                                std::string deviceId) override;
  // A staging already promoted at that generation (a crash before the
  // journal recorded it) is left as it is; the read-back decides.
  async::Future<void> promote(LegacyHostAdoption adoption, std::int64_t credentialGeneration,
                              std::string credentialKeyId) override;

 private:
  std::shared_ptr<SecureDeviceCredentialSink> sink_;
};

class FileMigratedDescriptorPort : public MigratedDescriptorPort {
 public:
  explicit FileMigratedDescriptorPort(std::shared_ptr<HostGenerationFiles> files);
  // An existing generation must be identical (nothing is written), else
  // StateError "Migration descriptor generation already differs".
  async::Future<void> write(MigratedHostDescriptor descriptor) override;
  // FormatError "Migration descriptor identity mismatches" for a file of
  // another device or generation.
  async::Future<std::optional<MigratedHostDescriptor>> read(std::string deviceId, std::int64_t generation) override;

 private:
  std::shared_ptr<HostGenerationFiles> files_;
};

// AttachPlaybackHost as the earlier player. FormatError "Legacy Host
// attachment response is incomplete" or "Legacy Host attachment identity is
// invalid" for an answer that fails the checks; TimeoutError after
// kAttachTimeout, so that a service that never answers cannot hold the
// start-up step past its deadline at every start.
class DeviceServiceLegacyHostAttachmentPort : public HostAttachmentPort {
 public:
  static constexpr std::chrono::seconds kAttachTimeout{15};
  explicit DeviceServiceLegacyHostAttachmentPort(network::LegacyDeviceConnectTransportFactory transports);
  async::Future<LegacyHostAdoption> attach(std::string deviceId, SecretString token,
                                           const LegacyHostAttachment& attachment) override;

 private:
  network::LegacyDeviceConnectTransportFactory transports_;
};

class HostManifestMigrationAdapter : public HostManifestMigrationCommitPort {
 public:
  HostManifestMigrationAdapter(std::shared_ptr<HostManifestStore> manifests,
                               std::shared_ptr<LegacyMigrationJournalPort> journal);
  async::Future<HostMigrationAuthority> authority() override;
  // StateError "Migration descriptor is not ready for Host commit" without
  // a customer context.
  async::Future<void> commit(MigratedHostDescriptor descriptor, std::int64_t hostManifestGeneration) override;

 private:
  std::shared_ptr<HostManifestStore> manifests_;
  std::shared_ptr<LegacyMigrationJournalPort> journal_;
};

}  // namespace yosk::playback_host
