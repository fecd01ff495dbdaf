/*
 * Provisions a device credential for a playback host, by direct registration or by pairing, as
 * coroutine flows that record their phase in a stored operation so that an interrupted run can
 * resume. Each public method passes a shared pointer to the collaborators into a free function.
 * Both routes create a record and key material, write a phase before sending their request, and
 * end in one shared path that stores the credential before acknowledging it to the service. On a
 * retry, the stored phase decides whether to create keys again, acknowledge from the stored
 * credential or ask the service. completeHostCommit accepts only an acknowledged operation and
 * then clears its record.
 */
#include "features/playback_host/data/device_provisioning_coordinator.h"

#include <cstdint>
#include <exception>

#include "core/utils/errors.h"

namespace yosk::playback_host {
namespace {

using pairing::ModernPairingSession;
using pairing::ModernProvisioningInput;
using pairing::ProvisioningOperationState;
using pairing::ProvisioningReceipt;
using pairing::ProvisioningStatus;
using Parts = std::shared_ptr<const DeviceProvisioningCoordinator::Collaborators>;
using Phase = LocalProvisioningPhase;
using Kind = LocalProvisioningKind;

// Every byte pair is compared; the loop does not stop at a difference.
bool sameBytes(const std::string& a, const std::string& b) {
  // Equal lengths are also what keeps b[i] in range in the loop below.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // A bit once set in diff stays set, so later equal pairs cannot hide a difference: 0x61 against
  // 0x63 gives 0x02, and the result remains false.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The flows that call this do so first, so a service without version 1 makes them fail before any
// record or key is touched.
async::Future<void> requireCapability(Parts parts) {
  auto asking = parts->remote->getSetupCapabilities();
  const auto versions = co_await asking;
  if (!versions.contains(1)) throw ModernProvisioningUnsupportedException();
}

// A: the record of that operation (and kind).
async::Future<LocalProvisioningOperation> requireActive(Parts parts, RecoveryOperationId id,
                                                        std::optional<Kind> kind) {
  auto reading = parts->operations->read();
  auto record = co_await reading;
  // An empty kind accepts both kinds, which the path shared by registration and pairing needs.
  // finalizeWith passes Kind::pairing, so a registration record is refused there even if its id
  // matches.
  if (!record || !(record->operationId() == id) || (kind && record->kind() != *kind)) {
    throw ProvisioningRecoveryRequiredException();
  }
  co_return *record;
}

// B
void requireStatusOf(const ProvisioningStatus& status, const RecoveryOperationId& id) {
  // Without this check, an answer about another operation could move this record's phase or store
  // the wrong credential.
  if (!(status.operationId == id)) throw ProvisioningRecoveryRequiredException();
}

// C
async::Future<RecoveryKeyMaterial> requireMaterial(Parts parts, RecoveryOperationId id) {
  auto reading = parts->keys->read(id);
  auto material = co_await reading;
  // While registerWith is recovering, this exception makes it start over; elsewhere it reaches the
  // caller.
  if (!material) throw ProvisioningRecoveryRequiredException();
  co_return std::move(*material);
}

// D: the material exists and reads back as it was made.
async::Future<void> createAndVerify(Parts parts, RecoveryOperationId id) {
  auto creating = parts->keys->create(id);
  RecoveryKeyMaterial made = co_await creating;
  auto reading = parts->keys->read(id);
  std::optional<RecoveryKeyMaterial> back = co_await reading;
  // The comparison has to finish before the wipes below. If nothing was read back, the && chain
  // stops early and same is false.
  const bool same = back && sameBytes(back->recoverySecret(), made.recoverySecret()) &&
                    sameBytes(back->publicKey(), made.publicKey());
  // Both copies are wiped ahead of the throw, so the failing path clears them too. Callers that
  // need the material read it again with requireMaterial.
  made.wipe();
  if (back) back->wipe();
  if (!same) throw RecoveryKeyStateException();
}

async::Future<void> discardPending(Parts parts) {
  std::optional<LocalProvisioningOperation> record;
  bool unreadable = false;
  try {
    auto reading = parts->operations->read();
    record = co_await reading;
  } catch (const ProvisioningOperationStoreException&) {
    // A flag is set because co_await is not allowed inside a catch handler; the discard therefore
    // runs after it.
    unreadable = true;
  }
  if (unreadable) {
    // An unreadable record yields no operation id, so neither deleteMaterial nor clear can be
    // called, and the store is discarded as a whole.
    auto discarding = parts->operations->discard();
    co_await discarding;
    co_return;
  }
  if (!record) co_return;
  // The key goes first because the record holds the id needed to find it. If this deletion throws,
  // the record remains and a later call can try again.
  auto deleting = parts->keys->deleteMaterial(record->operationId());
  co_await deleting;
  auto clearing = parts->operations->clear(record->operationId());
  co_await clearing;
}

// E
async::Future<LocalProvisioningOperation> createOperation(Parts parts, Kind kind, std::optional<std::string> zoneId,
                                                          std::optional<std::string> deviceName) {
  // An empty string counts as missing. The check precedes every write, so a rejected request
  // leaves no state behind. Pairing passes neither value.
  if (kind == Kind::registration && (!zoneId || zoneId->empty() || !deviceName || deviceName->empty())) {
    throw ArgumentError("request", "invalid provisioning request");
  }
  const auto id = RecoveryOperationId::generate();
  LocalProvisioningOperation record(id, kind, Phase::prepared, DeviceProvisioningCoordinator::kPlatform,
                                    DeviceProvisioningCoordinator::kAppVersion, zoneId, deviceName);
  // The record is written before the key exists. An interruption between the two leaves a prepared
  // record, for which recoverExisting creates the material again.
  auto writing = parts->operations->write(record);
  co_await writing;
  std::exception_ptr failure;
  try {
    auto verifying = createAndVerify(parts, id);
    co_await verifying;
  } catch (...) {
    // The exception is kept so that the cleanup, which has to await, can run outside the handler.
    failure = std::current_exception();
  }
  if (failure) {
    // Best effort: what the failed creation left is removed, its error raised.
    bool deleted = false;
    try {
      auto deleting = parts->keys->deleteMaterial(id);
      co_await deleting;
      deleted = true;
    } catch (...) {
    }
    // The record is cleared only once its key is gone; otherwise it stays, so that discardPending
    // can still find the key by its id.
    if (deleted) {
      try {
        auto clearing = parts->operations->clear(id);
        co_await clearing;
      } catch (...) {
      }
    }
    std::rethrow_exception(failure);
  }
  co_return record;
}

// F
async::Future<void> finishAcknowledgement(Parts parts, LocalProvisioningOperation record) {
  // If the write below fails after this deletion, a record still in the committed phase can be
  // finished from the stored credential, which needs no key material.
  auto deleting = parts->keys->deleteMaterial(record.operationId());
  co_await deleting;
  auto writing = parts->operations->write(record.copyWith(Phase::acknowledged));
  co_await writing;
}

// The stored credential of the record's player, or nothing.
async::Future<std::optional<DeviceScopedCredential>> storedCredentialOf(Parts parts,
                                                                        const LocalProvisioningOperation& record) {
  // A record without a device id gives an empty result, not an error. The record is taken by
  // reference, so the caller must keep it alive until the await ends.
  if (!record.deviceId()) co_return std::nullopt;
  auto reading = parts->credentials->read(*record.deviceId());
  auto credential = co_await reading;
  if (credential && credential->metadata().deviceId() != *record.deviceId()) {
    throw ProvisioningRecoveryRequiredException();
  }
  co_return credential;
}

// G
async::Future<ProvisioningCompletion> persistAndAcknowledge(Parts parts, ProvisioningReceipt receipt,
                                                            RecoveryKeyMaterial material) {
  // The id is taken out before the wipe, since every later step is keyed by it.
  const RecoveryOperationId id = material.operationId();
  // The recovery secret has no further use here: decryption goes through the key store by
  // operation id.
  material.wipe();
  requireStatusOf(receipt.status, id);
  if (receipt.status.state != ProvisioningOperationState::committedUnacknowledged) {
    throw ProvisioningRecoveryRequiredException();
  }
  auto decrypting = parts->keys->decrypt(id, receipt.encryptedDeviceToken);
  SecretString token(co_await decrypting);
  const DeviceScopedCredential credential(receipt.metadata, token.value());
  token.wipe();
  // The record is read again, not passed in, because callers hold a copy from before their last
  // phase write. This also confirms that the operation is still the current one.
  auto active = requireActive(parts, id, std::nullopt);
  const auto record = co_await active;
  // The device id is stored before the credential. If the run stops between the two writes,
  // recovery sees a committed record with no credential and asks the service; if it stops after
  // both, it acknowledges from the stored credential.
  auto committing = parts->operations->write(record.copyWith(Phase::committed, receipt.metadata.deviceId()));
  co_await committing;
  auto storing = parts->credentials->write(credential);
  co_await storing;
  auto rereading = parts->credentials->read(receipt.metadata.deviceId());
  const auto back = co_await rereading;
  // The service is told only after the stored credential reads back equal. On a mismatch the key
  // material has not yet been deleted, so the receipt can still be requested through recovery.
  if (!back || !back->sameAs(credential)) throw ProvisioningCredentialPersistenceException();
  auto acknowledging = parts->remote->acknowledge(*back, id);
  co_await acknowledging;
  auto again = requireActive(parts, id, std::nullopt);
  const auto acknowledged = co_await again;
  auto finishing = finishAcknowledgement(parts, acknowledged);
  co_await finishing;
  co_return ProvisioningCompletion{id, *back};
}

// Acknowledges again from the stored credential and finishes.
async::Future<ProvisioningCompletion> acknowledgeStored(Parts parts, LocalProvisioningOperation record,
                                                        DeviceScopedCredential credential) {
  auto acknowledging = parts->remote->acknowledge(credential, record.operationId());
  co_await acknowledging;
  auto finishing = finishAcknowledgement(parts, record);
  co_await finishing;
  co_return ProvisioningCompletion{record.operationId(), credential};
}

// Asks the service how far the operation got. A receipt leads to a completion, an uncommitted
// operation gives an empty result so that the caller sends its request, and an acknowledged one is
// finished locally.
async::Future<std::optional<ProvisioningCompletion>> recoverThroughService(Parts parts,
                                                                           LocalProvisioningOperation record) {
  const RecoveryOperationId id = record.operationId();
  auto reading = requireMaterial(parts, id);
  RecoveryKeyMaterial material = co_await reading;
  auto recovering = parts->remote->recover(id, material.recoverySecret());
  auto result = co_await recovering;
  requireStatusOf(result.status, id);
  if (result.receipt) {
    // The material moves along with the receipt and is wiped by the callee; the wipe below serves
    // the paths without a receipt.
    auto persisting = persistAndAcknowledge(parts, std::move(*result.receipt), std::move(material));
    co_return co_await persisting;
  }
  material.wipe();
  switch (result.status.state) {
    case ProvisioningOperationState::pendingAuthorization:
    case ProvisioningOperationState::grantAuthorized: {
      // The operation id and key material are kept, so the caller's next request continues the
      // same operation.
      auto writing = parts->operations->write(record.copyWith(Phase::uncommitted));
      co_await writing;
      co_return std::nullopt;
    }
    case ProvisioningOperationState::acknowledged: {
      // The service already has the acknowledgement, so none is sent again. The credential must
      // already be stored here, as this answer brought no receipt to build one from.
      auto finding = storedCredentialOf(parts, record);
      auto credential = co_await finding;
      if (!credential) throw ProvisioningRecoveryRequiredException();
      auto finishing = finishAcknowledgement(parts, record);
      co_await finishing;
      co_return ProvisioningCompletion{id, *credential};
    }
    default:
      throw ProvisioningRecoveryRequiredException();
  }
}

// H: a completion, or nothing when the caller goes on dispatching.
async::Future<std::optional<ProvisioningCompletion>> recoverExisting(Parts parts, LocalProvisioningOperation record) {
  switch (record.phase()) {
    case Phase::prepared: {
      // Prepared means that no request was sent, because a later phase is written before each
      // send. Only the key material may be missing, so the service is not asked.
      auto verifying = createAndVerify(parts, record.operationId());
      co_await verifying;
      co_return std::nullopt;
    }
    case Phase::acknowledged: {
      auto finding = storedCredentialOf(parts, record);
      auto credential = co_await finding;
      if (!credential) throw ProvisioningRecoveryRequiredException();
      // Going back to committed first means that, if the repeated acknowledgement fails, the next
      // attempt takes the committed branch and uses the same stored credential.
      auto writing = parts->operations->write(record.copyWith(Phase::committed));
      co_await writing;
      auto acknowledging = acknowledgeStored(parts, record, *credential);
      co_return co_await acknowledging;
    }
    case Phase::committed: {
      auto finding = storedCredentialOf(parts, record);
      auto credential = co_await finding;
      if (credential) {
        auto acknowledging = acknowledgeStored(parts, record, *credential);
        co_return co_await acknowledging;
      }
      // Committed without a credential means the run stopped between those two writes, so the
      // service is asked for the receipt.
      break;
    }
    default:
      break;
  }
  // The remaining phases, such as dispatching, do not show locally whether the request took
  // effect; only the service can tell.
  auto recovering = recoverThroughService(parts, record);
  co_return co_await recovering;
}

// Reads secrets from both arguments, so it must be called before either is wiped.
ModernProvisioningInput inputOf(const LocalProvisioningOperation& record, const RecoveryKeyMaterial& material,
                                const HostInstallationIdentity& identity) {
  return ModernProvisioningInput(record.operationId(), material.publicKey(), material.recoverySecret(),
                                 identity.wireId(), identity.name(), identity.installationSecret());
}

// One difference is enough to refuse: a record for zone "a" is not resumed for zone "b", nor one
// written under another app version. A record lacking a zone or device name never matches.
bool resumable(const LocalProvisioningOperation& record, const std::string& zoneId, const std::string& deviceName) {
  return record.kind() == Kind::registration && record.platform() == DeviceProvisioningCoordinator::kPlatform &&
         record.appVersion() == DeviceProvisioningCoordinator::kAppVersion && record.zoneId() == zoneId &&
         record.deviceName() == deviceName;
}

// Continues a matching stored registration under its existing id, or discards what is stored and
// creates a new operation. Both routes meet at the dispatch below, unless recovery already
// produced a completion.
async::Future<ProvisioningCompletion> registerWith(Parts parts, std::string zoneId, std::string deviceName,
                                                   std::string hostName) {
  auto checking = requireCapability(parts);
  co_await checking;
  std::optional<LocalProvisioningOperation> record;
  bool unreadable = false;
  try {
    auto reading = parts->operations->read();
    record = co_await reading;
  } catch (const ProvisioningOperationStoreException&) {
    unreadable = true;
  }
  if (unreadable || (record && !resumable(*record, zoneId, deviceName))) {
    auto discarding = discardPending(parts);
    co_await discarding;
    record.reset();
  }
  if (record) {
    bool startOver = false;
    try {
      auto resuming = recoverExisting(parts, *record);
      auto completion = co_await resuming;
      if (completion) co_return std::move(*completion);
    } catch (const ProvisioningRecoveryRequiredException&) {
      startOver = true;
    } catch (const RecoveryKeyStateException&) {
      startOver = true;
    }
    if (startOver) {
      auto discarding = discardPending(parts);
      co_await discarding;
      record.reset();
    }
  }
  if (!record) {
    auto creating = createOperation(parts, Kind::registration, zoneId, deviceName);
    record = co_await creating;
  }
  auto reading = requireMaterial(parts, record->operationId());
  RecoveryKeyMaterial material = co_await reading;
  auto identifying = parts->identity->readOrCreate(hostName);
  HostInstallationIdentity identity = co_await identifying;
  // Written before sending, so that an interrupted request is later looked up at the service and
  // not taken for one that was never sent.
  auto dispatching = parts->operations->write(record->copyWith(Phase::dispatching));
  co_await dispatching;
  auto input = inputOf(*record, material, identity);
  identity.wipe();
  // Both optionals hold values here: createOperation rejects a registration without them, and
  // resumable has matched them against the request.
  auto sending = parts->remote->registerDevice(pairing::ModernRegistrationRequest{
      *record->zoneId(), *record->deviceName(), record->platform(), record->appVersion(), std::move(input)});
  auto receipt = co_await sending;
  auto persisting = persistAndAcknowledge(parts, std::move(receipt), std::move(material));
  co_return co_await persisting;
}

// Pairing never resumes: whatever operation is pending, of either kind, is discarded before a new
// one is created.
async::Future<ModernPairingSession> startPairingWith(Parts parts, std::string hostName) {
  auto checking = requireCapability(parts);
  co_await checking;
  auto discarding = discardPending(parts);
  co_await discarding;
  auto creating = createOperation(parts, Kind::pairing, std::nullopt, std::nullopt);
  const auto record = co_await creating;
  auto reading = requireMaterial(parts, record.operationId());
  RecoveryKeyMaterial material = co_await reading;
  auto identifying = parts->identity->readOrCreate(hostName);
  HostInstallationIdentity identity = co_await identifying;
  auto starting = parts->operations->write(record.copyWith(Phase::pairingStarting));
  co_await starting;
  auto input = inputOf(record, material, identity);
  // No receipt arrives in this step, so the material is not kept in memory; finalizeWith reads it
  // again by operation id.
  material.wipe();
  identity.wipe();
  auto sending = parts->remote->startPairing(pairing::ModernPairingStartRequest{
      DeviceProvisioningCoordinator::kPlatform, DeviceProvisioningCoordinator::kAppVersion, std::move(input)});
  auto session = co_await sending;
  requireStatusOf(session.status(), record.operationId());
  // With this phase stored, finalizeWith begins by asking the service for the operation's state.
  auto writing = parts->operations->write(record.copyWith(Phase::uncommitted));
  co_await writing;
  co_return session;
}

// Polling writes no local state, so it can be repeated; the wipe applies to this function's own
// session parameter.
async::Future<ProvisioningStatus> pollWith(Parts parts, ModernPairingSession session) {
  auto polling = parts->remote->pollPairing(session.pairingSessionId(), session.sessionSecret());
  auto status = co_await polling;
  session.wipe();
  requireStatusOf(status, session.status().operationId);
  co_return status;
}

async::Future<ProvisioningCompletion> finalizeWith(Parts parts, std::string hostName, ModernPairingSession session) {
  auto checking = requireCapability(parts);
  co_await checking;
  const RecoveryOperationId id = session.status().operationId;
  auto active = requireActive(parts, id, Kind::pairing);
  const auto record = co_await active;
  // An earlier finalize may have committed without its answer arriving. Recovery then returns that
  // completion and no second finalize is sent; an empty result means the request still has to go
  // out.
  auto resuming = recoverExisting(parts, record);
  auto completion = co_await resuming;
  if (completion) {
    session.wipe();
    co_return std::move(*completion);
  }
  auto reading = requireMaterial(parts, id);
  RecoveryKeyMaterial material = co_await reading;
  auto identifying = parts->identity->readOrCreate(hostName);
  HostInstallationIdentity identity = co_await identifying;
  auto dispatching = parts->operations->write(record.copyWith(Phase::dispatching));
  co_await dispatching;
  auto sending = parts->remote->finalizePairing(identity.wireId(), hostName, identity.installationSecret(), id,
                                                material.recoverySecret(), session.sessionSecret());
  identity.wipe();
  session.wipe();
  auto receipt = co_await sending;
  auto persisting = persistAndAcknowledge(parts, std::move(receipt), std::move(material));
  co_return co_await persisting;
}

// Ends an operation that has reached the acknowledged phase. The stored credential must still be
// present, and it stays in place; only the key material and the record are removed.
async::Future<void> completeWith(Parts parts, RecoveryOperationId id) {
  auto active = requireActive(parts, id, std::nullopt);
  const auto record = co_await active;
  if (record.phase() != Phase::acknowledged || !record.deviceId()) throw ProvisioningRecoveryRequiredException();
  auto finding = storedCredentialOf(parts, record);
  const auto credential = co_await finding;
  if (!credential) throw ProvisioningRecoveryRequiredException();
  // The record is cleared last, so a failure here leaves it acknowledged and the call can be
  // repeated with the same id.
  auto deleting = parts->keys->deleteMaterial(id);
  co_await deleting;
  auto clearing = parts->operations->clear(id);
  co_await clearing;
}

}  // namespace

// The collaborators move into one shared constant object. Each coroutine holds its own reference,
// so a running flow keeps them alive even if the coordinator is destroyed.
DeviceProvisioningCoordinator::DeviceProvisioningCoordinator(Collaborators collaborators)
    : parts_(std::make_shared<const Collaborators>(std::move(collaborators))) {}

async::Future<void> DeviceProvisioningCoordinator::requireModernCapability() { return requireCapability(parts_); }

async::Future<ProvisioningCompletion> DeviceProvisioningCoordinator::registerDevice(std::string zoneId,
                                                                                    std::string deviceName,
                                                                                    std::string hostName) {
  return registerWith(parts_, std::move(zoneId), std::move(deviceName), std::move(hostName));
}

async::Future<ModernPairingSession> DeviceProvisioningCoordinator::startPairing(std::string hostName) {
  return startPairingWith(parts_, std::move(hostName));
}

async::Future<ProvisioningStatus> DeviceProvisioningCoordinator::pollPairing(ModernPairingSession session) {
  return pollWith(parts_, std::move(session));
}

async::Future<ProvisioningCompletion> DeviceProvisioningCoordinator::finalizePairing(std::string hostName,
                                                                                     ModernPairingSession session) {
  return finalizeWith(parts_, std::move(hostName), std::move(session));
}

async::Future<void> DeviceProvisioningCoordinator::completeHostCommit(RecoveryOperationId operationId) {
  return completeWith(parts_, std::move(operationId));
}

// Drops the pending operation whatever its phase, and does nothing when no record is stored.
async::Future<void> DeviceProvisioningCoordinator::discardPendingOperation() { return discardPending(parts_); }

}  // namespace yosk::playback_host
