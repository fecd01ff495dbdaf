/*
 * Connects the migrator's ports to the real credential stores, the generation files, the manifest
 * store and the device service. The coroutines in the unnamed namespace take their stores and
 * arguments by value, so after a suspension they depend neither on the port object nor on the
 * caller's variables. Descriptor writes and credential promotion accept being run again after an
 * interrupted start, while a conflicting descriptor raises. The manifest adapter also reads the
 * journal, because descriptor files alone cannot tell an unfinished migration from a damaged host.
 */
#include "features/playback_host/migration/legacy_migration_adapters.h"

#include <utility>

#include "core/async/attempt.h"
#include "core/async/event_loop.h"
#include "core/storage/file_io.h"
#include "core/utils/errors.h"
#include "core/utils/opaque_id.h"
#include "core/utils/utf16.h"
#include "features/playback_host/data/provisioning_identifiers.h"
#include "gen/service_clients.h"

namespace yosk::playback_host {

namespace {

// No PairedDeviceInfo, or one whose JSON was no object, reads as none.
async::Future<LegacyIdentitySnapshot> readSnapshot(std::shared_ptr<network::DeviceTokenStore> tokens,
                                                   std::shared_ptr<network::PairedDeviceStore> pairing) {
  auto readingToken = tokens->read();
  auto token = co_await readingToken;
  auto readingRecord = pairing->read();
  const auto record = co_await readingRecord;
  LegacyIdentitySnapshot snapshot;
  if (token) {
    // A moved-from string has unspecified contents and may still hold the characters, so the local
    // is wiped as well.
    snapshot.token.emplace(std::move(*token));
    wipeString(*token);
  }
  if (record) snapshot.identity.emplace(record->deviceId, record->zoneId);
  co_return snapshot;
}

// Looks for the active credential first and falls back to migration staging, so the migrator can
// read back the same way before and after promotion. Neither present gives nullopt.
async::Future<std::optional<NamespacedLegacyCredential>> readCredential(std::shared_ptr<SecureDeviceCredentialSink> sink,
                                                                        std::string deviceId) {
  auto reading = sink->read(deviceId);
  auto current = co_await reading;
  if (!current) {
    auto readingStaging = sink->readMigrationStaging(deviceId);
    auto staged = co_await readingStaging;
    if (!staged) co_return std::nullopt;
    // The result is built before the wipe, which would otherwise destroy the token it is made
    // from.
    NamespacedLegacyCredential found{SecretString(staged->token), staged->generation};
    wipeString(staged->token);
    co_return found;
  }
  auto readingGeneration = sink->readCredentialGeneration(deviceId);
  const auto generation = co_await readingGeneration;
  // An active credential without a generation cannot be matched to a descriptor. Raising keeps it
  // apart from nullopt, which would read as nothing stored.
  if (!generation) throw DeviceCredentialStoreException();
  co_return NamespacedLegacyCredential{SecretString(current->deviceToken()), *generation};
}

// Makes the staged credential the active one, and accepts that an earlier run already did so
// without reaching its next journal write.
async::Future<void> promoteStaged(std::shared_ptr<SecureDeviceCredentialSink> sink, LegacyHostAdoption a,
                                  std::int64_t generation) {
  auto readingStaging = sink->readMigrationStaging(a.deviceId);
  auto staged = co_await readingStaging;
  if (!staged) {
    auto readingGeneration = sink->readCredentialGeneration(a.deviceId);
    // Example: a run promotes generation 2 and stops. The next one finds no staging, reads 2 and
    // returns. With another generation, or none, the comparison is false and the call goes on to
    // the sink.
    if (co_await readingGeneration == generation) co_return;
  } else {
    // The staged entry was read only to learn that it exists, so this copy of the token is wiped
    // at once.
    wipeString(staged->token);
  }
  // The metadata comes wholly from the service's adoption, not from the earlier pairing record.
  DeviceProvisioningMetadata metadata(a.deviceId, a.zoneId, a.zoneName, a.branchId, a.branchName, a.deviceName,
                                      a.platform, "active", a.customer.customerId(), a.customer.customerName(),
                                      a.maxDevices);
  auto promoting = sink->promoteMigrationStaging(std::move(metadata), generation);
  co_await promoting;
}

// Writes a generation at most once: an existing file is compared and never overwritten.
async::Future<void> writeDescriptorFile(std::shared_ptr<HostGenerationFiles> files, MigratedHostDescriptor d) {
  const auto file = files->descriptorFile(d.deviceId(), d.generation());
  const auto payload = d.toJson();
  if (storage::fileio::exists(file)) {
    auto reading = files->readEnvelope(file);
    const auto existing = co_await reading;
    // A rerun that produces the same payload finds an equal digest and returns without writing.
    // Different content raises, because a manifest refers to a descriptor by generation and
    // digest, and replacing the file would break such a reference.
    if (existing.sha256 != HostGenerationFiles::sha256(payload))
      throw StateError("Migration descriptor generation already differs");
    co_return;
  }
  auto writing = files->writeEnvelope(file, payload);
  co_await writing;
}

async::Future<std::optional<MigratedHostDescriptor>> readDescriptorFile(std::shared_ptr<HostGenerationFiles> files,
                                                                        std::string deviceId, std::int64_t generation) {
  const auto file = files->descriptorFile(deviceId, generation);
  // A missing file is an ordinary answer, nullopt; a file whose content does not fit raises
  // further down.
  if (!storage::fileio::exists(file)) co_return std::nullopt;
  auto reading = files->readEnvelope(file);
  const auto envelope = co_await reading;
  auto descriptor = DeviceRuntimeDescriptor::fromJson(envelope.payload);
  // The path was built from the requested id and generation, but the content states its own. A
  // generation 1 descriptor lying under the path of generation 2 is refused here instead of
  // passing the read-back.
  if (descriptor.deviceId() != deviceId || descriptor.generation() != generation)
    throw FormatError("Migration descriptor identity mismatches");
  co_return descriptor;
}

// Makes the call that adopts the existing device for this host. The attachment is taken by value,
// so it stays alive across the wait and the wipe below acts on this coroutine's own object.
async::Future<LegacyHostAdoption> attachHost(network::LegacyDeviceConnectTransportFactory transports,
                                             std::string deviceId, SecretString token,
                                             LegacyHostAttachment attachment) {
  music::v1::DeviceServiceClient client(transports.create(token.value()));
  // The transport has been created with the token by now, so the wipe must not move above that
  // line.
  token.wipe();
  music::v1::AttachPlaybackHostRequest request;
  auto* host = request.mutable_host_attachment();
  host->set_host_id(uuidV4Bytes(attachment.hostId()));
  host->set_host_name(attachment.hostName());
  host->set_installation_secret(attachment.installationSecret());
  attachment.wipe();
  rpc::CallOptions options;
  // The same limit is set on the call and on the future being awaited, so the wait is bounded from
  // both sides.
  options.timeout = DeviceServiceLegacyHostAttachmentPort::kAttachTimeout;
  auto calling = async::attempt(client.attachPlaybackHost(request, std::move(options))
                                    .timeout(DeviceServiceLegacyHostAttachmentPort::kAttachTimeout));
  // Comes before the co_await, so the request does not hold the installation secret while the
  // answer is pending.
  wipeString(*host->mutable_installation_secret());
  auto answered = co_await calling;
  const auto& response = answered.value();
  if (!response.has_device() || !response.has_customer_context())
    throw FormatError("Legacy Host attachment response is incomplete");
  const auto& device = response.device();
  const auto& context = response.customer_context();
  // The context's ids have to go through uuidText first, because the device message carries its
  // ids as text and the two zone ids are compared below.
  const std::string customerId = uuidText(context.customer_id());
  const std::string zoneId = uuidText(context.zone_id());
  const std::string branchId = uuidText(context.branch_id());
  // The answer must be about the requested device, and its two halves must agree on the zone.
  // Blank names or a max_devices of 0 are refused because these values become the credential's
  // metadata at promotion. Whether the zone is the one of the earlier install is not checked here;
  // the migrator compares that.
  if (device.id() != deviceId || device.zone_id() != zoneId || utils::isBlank(device.name()) || utils::isBlank(device.platform()) ||
      utils::isBlank(context.customer_name()) || utils::isBlank(context.zone_name()) || utils::isBlank(context.branch_name()) ||
      context.max_devices() <= 0) {
    throw FormatError("Legacy Host attachment identity is invalid");
  }
  // Read after the answer has arrived, as milliseconds since the epoch on the event loop's wall
  // clock; it becomes the time at which the customer context was confirmed.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       async::EventLoop::current().wallNow().time_since_epoch())
                       .count();
  co_return LegacyHostAdoption{
      .deviceId = device.id(),
      .zoneId = zoneId,
      .deviceName = device.name(),
      .zoneName = context.zone_name(),
      .branchId = branchId,
      .branchName = context.branch_name(),
      .platform = device.platform(),
      .maxDevices = context.max_devices(),
      .customer = VerifiedCustomerContext(customerId, context.customer_name(), now),
  };
}

bool isManifestGenerationPath(const HostArtifact& artifact) {
  return HostGenerationFiles::manifestGenerationOf(artifact.relativePath).has_value();
}

// Tells the migrator whether a manifest already rules this host. An unfinished migration has to
// read as absent, or the next start could not resume it.
async::Future<HostMigrationAuthority> authorityOf(std::shared_ptr<HostManifestStore> manifests,
                                                  std::shared_ptr<LegacyMigrationJournalPort> journal) {
  auto loading = manifests->load();
  const auto load = co_await loading;
  if (std::holds_alternative<HostManifestLoaded>(load)) co_return HostMigrationAuthority::committed;
  if (std::holds_alternative<HostManifestAbsent>(load)) co_return HostMigrationAuthority::absent;
  const auto& recovery = std::get<HostManifestRecovery>(load);
  // One manifest generation file among the artifacts settles it: the host had got as far as a
  // manifest, so the journal is not consulted.
  for (const auto& artifact : recovery.artifacts) {
    if (isManifestGenerationPath(artifact)) co_return HostMigrationAuthority::recoveryRequired;
  }
  // Descriptors without any manifest: an unfinished migration's, when it
  // has a journal.
  auto reading = journal->read();
  const auto found = co_await reading;
  // Example: a run stopped after the first descriptor write leaves a descriptor and a journal,
  // which gives absent, and the migration goes on. The same descriptor without a journal has no
  // known origin and needs recovery.
  co_return found ? HostMigrationAuthority::absent : HostMigrationAuthority::recoveryRequired;
}

}  // namespace

LegacySingletonIdentitySource::LegacySingletonIdentitySource(std::shared_ptr<network::DeviceTokenStore> tokens,
                                                             std::shared_ptr<network::PairedDeviceStore> pairing)
    : tokens_(std::move(tokens)), pairing_(std::move(pairing)) {}

async::Future<LegacyIdentitySnapshot> LegacySingletonIdentitySource::read() { return readSnapshot(tokens_, pairing_); }
// Token and identity are cleared by separate calls, so a cleanup may stop with one of them left.
// The next start then has to go by the committed manifest and not by the half identity.
async::Future<void> LegacySingletonIdentitySource::deleteToken() { return tokens_->clear(); }
async::Future<void> LegacySingletonIdentitySource::deletePairedIdentity() { return pairing_->clear(); }

SecureNamespacedLegacyCredentialPort::SecureNamespacedLegacyCredentialPort(std::shared_ptr<SecureDeviceCredentialSink> sink)
    : sink_(std::move(sink)) {}

async::Future<void> SecureNamespacedLegacyCredentialPort::write(std::int64_t generation, std::string keyId,
                                                                std::string deviceId, SecretString token) {
  // The lambda captures the parameters by reference, so it may only run before write returns;
  // whatever is needed later must be passed on by value.
  return async::futureOf([&] {
    // The key id is only checked for its form; the sink files the entry under the device id.
    utils::requireOpaqueId(keyId, "credential_key_id");
    return sink_->writeMigrationStaging(generation, deviceId, token.value());
  });
}

async::Future<std::optional<NamespacedLegacyCredential>> SecureNamespacedLegacyCredentialPort::read(
    std::string keyId, std::string deviceId) {
  return async::futureOf([&] {
    utils::requireOpaqueId(keyId, "credential_key_id");
    return readCredential(sink_, deviceId);
  });
}

async::Future<void> SecureNamespacedLegacyCredentialPort::promote(LegacyHostAdoption adoption, std::int64_t generation,
                                                                  std::string keyId) {
  return async::futureOf([&] {
    utils::requireOpaqueId(keyId, "credential_key_id");
    return promoteStaged(sink_, std::move(adoption), generation);
  });
}

FileMigratedDescriptorPort::FileMigratedDescriptorPort(std::shared_ptr<HostGenerationFiles> files)
    : files_(std::move(files)) {}

async::Future<void> FileMigratedDescriptorPort::write(MigratedHostDescriptor descriptor) {
  // The descriptor is moved into the coroutine's own parameter, so it outlives this call.
  return async::futureOf([&] { return writeDescriptorFile(files_, std::move(descriptor)); });
}

async::Future<std::optional<MigratedHostDescriptor>> FileMigratedDescriptorPort::read(std::string deviceId,
                                                                                      std::int64_t generation) {
  return async::futureOf([&] { return readDescriptorFile(files_, std::move(deviceId), generation); });
}

DeviceServiceLegacyHostAttachmentPort::DeviceServiceLegacyHostAttachmentPort(
    network::LegacyDeviceConnectTransportFactory transports)
    : transports_(std::move(transports)) {}

async::Future<LegacyHostAdoption> DeviceServiceLegacyHostAttachmentPort::attach(std::string deviceId, SecretString token,
                                                                               const LegacyHostAttachment& attachment) {
  return async::futureOf(
      [&] { return attachHost(transports_, std::move(deviceId), std::move(token), attachment); });
}

HostManifestMigrationAdapter::HostManifestMigrationAdapter(std::shared_ptr<HostManifestStore> manifests,
                                                           std::shared_ptr<LegacyMigrationJournalPort> journal)
    : manifests_(std::move(manifests)), journal_(std::move(journal)) {}

async::Future<HostMigrationAuthority> HostManifestMigrationAdapter::authority() {
  return authorityOf(manifests_, journal_);
}

async::Future<void> HostManifestMigrationAdapter::commit(MigratedHostDescriptor d, std::int64_t generation) {
  return async::futureOf([&] {
    // The context is dereferenced for the manifest below, so a descriptor without one must stop
    // here, before anything is committed.
    if (!d.customerContext()) throw StateError("Migration descriptor is not ready for Host commit");
    // The manifest counts its own generations: a migration commits manifest generation 1, whose
    // only reference is to descriptor generation 2. The selected device and that reference name
    // the same player, as single usage mode needs.
    HostManifest manifest(HostManifest::Fields{
        .generation = generation,
        .hostId = d.hostId(),
        .customerContext = *d.customerContext(),
        .usageMode = UsageMode::single,
        .selectedDeviceId = d.deviceId(),
        .descriptorReferences = {DeviceDescriptorReference(d.deviceId(), d.generation(),
                                                           HostManifestStore::descriptorDigest(d))},
    });
    // The descriptor goes along with the manifest, and it is the same object the digest in the
    // reference was computed from.
    return manifests_->commit({d}, std::move(manifest));
  });
}

}  // namespace yosk::playback_host
