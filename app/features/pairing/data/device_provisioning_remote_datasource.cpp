/*
 * Turns calls on the pairing service into checked values for the app. Where a request carries
 * secrets, a method starts the call, wipes the copies left in the message and only then waits for
 * the answer. Answers pass through require(), then checkedStatus() or convertStatus(), and
 * metadataOf() where a device comes back; a result is built only once these hold. A breach of the
 * protocol surfaces as DeviceProvisioningProtocolException, apart from the format errors
 * convertStatus() lets through. acknowledge() stands apart: its transport comes from the
 * credential factory.
 */
#include "features/pairing/data/device_provisioning_remote_datasource.h"

#include <optional>
#include <utility>

#include "core/utils/errors.h"
#include "gen/service_clients.h"
#include "yosk/music/v1/device.pb.h"

namespace yosk::pairing {

namespace v1 = music::v1;
using playback_host::DeviceProvisioningMetadata;
using playback_host::RecoveryOperationId;

namespace {

// The exception does not say which check failed. [[noreturn]] lets stateOf() and contextId() end a
// branch here without returning a value.
[[noreturn]] void refuse() { throw DeviceProvisioningProtocolException(); }

void require(bool holds) {
  if (!holds) refuse();
}

// The secret copies a request message holds go once the call has been made.
void wipeField(std::string* field) { playback_host::wipeString(*field); }

// Needs no size checks, as the constructor of ModernProvisioningInput rejects wrong-sized secrets
// and host ids. The message now holds second copies of two secrets, so a call to this must be
// paired with wipeInput().
void fillInput(v1::ModernProvisioningInput& out, const ModernProvisioningInput& input) {
  out.set_operation_id(input.operationId().wireBytes());
  out.set_recovery_public_key(input.recoveryPublicKey());
  out.set_recovery_secret(input.recoverySecret());
  auto* host = out.mutable_host_attachment();
  host->set_host_id(input.hostId());
  host->set_host_name(input.hostName());
  host->set_installation_secret(input.installationSecret());
}

// Must run after the request has been handed to the client; an earlier wipe would send blanked
// secrets.
void wipeInput(v1::ModernProvisioningInput& input) {
  wipeField(input.mutable_recovery_secret());
  wipeField(input.mutable_host_attachment()->mutable_installation_secret());
}

// A state number without a case, say 42, is refused together with the unspecified one, so a new
// service state needs its own case before the app accepts it.
ProvisioningOperationState stateOf(v1::ProvisioningOperationState state) {
  switch (state) {
    case v1::PROVISIONING_OPERATION_STATE_PENDING_AUTHORIZATION:
      return ProvisioningOperationState::pendingAuthorization;
    case v1::PROVISIONING_OPERATION_STATE_GRANT_AUTHORIZED:
      return ProvisioningOperationState::grantAuthorized;
    case v1::PROVISIONING_OPERATION_STATE_COMMITTED_UNACKNOWLEDGED:
      return ProvisioningOperationState::committedUnacknowledged;
    case v1::PROVISIONING_OPERATION_STATE_ACKNOWLEDGED:
      return ProvisioningOperationState::acknowledged;
    case v1::PROVISIONING_OPERATION_STATE_EXPIRED:
      return ProvisioningOperationState::expired;
    case v1::PROVISIONING_OPERATION_STATE_CANCELLED:
      return ProvisioningOperationState::cancelled;
    case v1::PROVISIONING_OPERATION_STATE_RECEIPT_EXPIRED:
      return ProvisioningOperationState::receiptExpired;
    case v1::PROVISIONING_OPERATION_STATE_REVOKED:
      return ProvisioningOperationState::revoked;
    default:
      refuse();
  }
}

// The operation id's and the authorised ids' format errors pass unwrapped.
ProvisioningStatus convertStatus(const v1::ProvisioningOperationStatus& status) {
  // Parsed before the state, so a malformed id gives FormatError even when the state is bad too.
  auto operationId = RecoveryOperationId::fromWire(status.operation_id());
  const auto state = stateOf(status.state());
  std::optional<ProvisioningAuthorizationMetadata> authorization;
  if (status.has_authorized_customer_context()) {
    const auto& context = status.authorized_customer_context();
    // The ids are converted before the names are looked at: a 15-byte customer id beside an empty
    // customer name gives FormatError, not the protocol exception.
    ProvisioningAuthorizationMetadata metadata{
        .customerId = playback_host::uuidText(context.customer_id()),
        .customerName = context.customer_name(),
        .zoneId = playback_host::uuidText(context.zone_id()),
        .zoneName = context.zone_name(),
        .branchId = playback_host::uuidText(context.branch_id()),
        .branchName = context.branch_name(),
        .authorizedDeviceName = status.authorized_device_name(),
        .maxDevices = context.max_devices(),
    };
    // A context that is present must be complete. An unset max_devices reads as 0 and is refused
    // like an empty name.
    require(!metadata.customerName.empty() && !metadata.zoneName.empty() && !metadata.branchName.empty() &&
            !metadata.authorizedDeviceName.empty() && metadata.maxDevices > 0);
    authorization = std::move(metadata);
  } else {
    // Device name and context come together or not at all.
    require(status.authorized_device_name().empty());
  }
  return ProvisioningStatus{std::move(operationId), state, std::move(authorization)};
}

ProvisioningStatus checkedStatus(const v1::ProvisioningOperationStatus& status, const RecoveryOperationId& expected) {
  // Must come before convertStatus(), which would turn an empty id into FormatError instead of the
  // protocol exception.
  require(!status.operation_id().empty());
  auto converted = convertStatus(status);
  require(converted.operationId == expected);
  return converted;
}

// Both error types become the protocol exception here. A 15-byte id in an answer's customer
// context is therefore refused, while the same bytes in a status's authorised context surface as
// FormatError.
std::string contextId(const std::string& bytes) {
  try {
    return playback_host::canonicalCustomerId(playback_host::uuidText(bytes));
  } catch (const FormatError&) {
    refuse();
  } catch (const ArgumentError&) {
    refuse();
  }
}

// Unlike stateOf(), tolerates values it does not know: they become "unspecified" and the answer
// stays valid.
const char* deviceStatusText(v1::DeviceStatus status) {
  switch (status) {
    case v1::DEVICE_STATUS_ACTIVE:
      return "active";
    case v1::DEVICE_STATUS_REVOKED:
      return "revoked";
    default:
      return "unspecified";
  }
}

// Cross-checks the device against the customer context and merges them. An empty expectedZoneName
// skips the name comparison; only registerDevice() passes one.
DeviceProvisioningMetadata metadataOf(const v1::Device& device, const v1::CustomerContext& context,
                                      const std::string& expectedZoneName = {}) {
  require(!device.id().empty() && !device.zone_id().empty() && !device.name().empty());
  const std::string customerId = contextId(context.customer_id());
  const std::string zoneId = contextId(context.zone_id());
  const std::string branchId = contextId(context.branch_id());
  require(!context.customer_name().empty() && !context.zone_name().empty() && !context.branch_name().empty() &&
          context.max_devices() > 0);
  // The context carries the zone id as bytes, the device as text. The comparison is exact, so a
  // device id written in upper case is refused even though it names the same zone.
  require(zoneId == device.zone_id());
  require(expectedZoneName.empty() || expectedZoneName == context.zone_name());
  // The arguments come from the service and not from a caller, so an ArgumentError of the
  // constructor counts as a bad answer.
  try {
    return DeviceProvisioningMetadata(device.id(), device.zone_id(), context.zone_name(), branchId,
                                      context.branch_name(), device.name(), device.platform(),
                                      deviceStatusText(device.status()), customerId, context.customer_name(),
                                      context.max_devices());
  } catch (const ArgumentError&) {
    refuse();
  }
}

}  // namespace

DeviceProvisioningRemoteDatasource::DeviceProvisioningRemoteDatasource(std::shared_ptr<rpc::Transport> setupTransport,
                                                                       CredentialTransportFactory credentialTransport)
    : setupTransport_(std::move(setupTransport)), credentialTransport_(std::move(credentialTransport)) {}

// The set drops order and repeats: an answer of 2, 1, 2 gives {1, 2}.
async::Future<std::set<std::uint32_t>> DeviceProvisioningRemoteDatasource::getSetupCapabilities() const {
  v1::DeviceServiceClient client(setupTransport_);
  auto asking = client.getDeviceSetupCapabilities(v1::GetDeviceSetupCapabilitiesRequest());
  auto answer = co_await asking;
  co_return std::set<std::uint32_t>(answer.supported_protocol_versions().begin(),
                                    answer.supported_protocol_versions().end());
}

// Taken by value because a coroutine keeps such parameters in its own frame across co_await, where
// a reference could be left dangling.
async::Future<ModernPairingSession> DeviceProvisioningRemoteDatasource::startPairing(
    ModernPairingStartRequest request) const {
  v1::DeviceServiceClient client(setupTransport_);
  const RecoveryOperationId expected = request.input.operationId();
  v1::StartPairingRequest message;
  message.set_platform(kPlatform);
  message.set_app_version(kAppVersion);
  fillInput(*message.mutable_modern_provisioning(), request.input);
  auto starting = client.startPairing(message);
  // Sits between the call and co_await, so the message's secrets do not stay in memory while the
  // answer is on its way.
  wipeInput(*message.mutable_modern_provisioning());
  auto answer = co_await starting;
  // Set up before the first check, so a refused answer has its secret wiped too. Declared after
  // the answer, it is destroyed first, while the string still exists.
  playback_host::WipeOnExit wipeAnswer(*answer.mutable_session_secret());
  require(!answer.pairing_session_id().empty() && !answer.code().empty() && answer.session_secret().size() == 32);
  require(answer.has_provisioning_status());
  auto status = checkedStatus(answer.provisioning_status(), expected);
  co_return ModernPairingSession(answer.code(), answer.expires_in_seconds(), answer.pairing_session_id(),
                                 answer.session_secret(), std::move(status));
}

async::Future<ProvisioningStatus> DeviceProvisioningRemoteDatasource::pollPairing(std::string pairingSessionId,
                                                                                  std::string sessionSecret) const {
  // Stands ahead of the size check so that a refused secret is wiped as well.
  playback_host::WipeOnExit wipeSecret(sessionSecret);
  require(sessionSecret.size() == 32);
  v1::DeviceServiceClient client(setupTransport_);
  v1::PollPairingRequest message;
  message.set_pairing_session_id(pairingSessionId);
  message.set_session_secret(sessionSecret);
  auto polling = client.pollPairing(message);
  wipeField(message.mutable_session_secret());
  auto answer = co_await polling;
  // An answer with a clear token is refused on the next line, yet the token still has to be wiped.
  playback_host::WipeOnExit wipeToken(*answer.mutable_device_token());
  require(answer.has_provisioning_status() && answer.device_token().empty());
  // Uses convertStatus() because there is no operation id to compare with; an empty id therefore
  // gives FormatError here.
  co_return convertStatus(answer.provisioning_status());
}

// Sends the platform and app version of the request, unlike startPairing(). The requested zone id
// is not compared with the answer's.
async::Future<ProvisioningReceipt> DeviceProvisioningRemoteDatasource::registerDevice(
    ModernRegistrationRequest request) const {
  v1::DeviceServiceClient client(setupTransport_);
  const RecoveryOperationId expected = request.input.operationId();
  v1::RegisterDeviceRequest message;
  message.set_zone_id(request.zoneId);
  message.set_device_name(request.playerName);
  message.set_platform(request.platform);
  message.set_app_version(request.appVersion);
  fillInput(*message.mutable_modern_provisioning(), request.input);
  auto registering = client.registerDevice(message);
  wipeInput(*message.mutable_modern_provisioning());
  auto answer = co_await registering;
  playback_host::WipeOnExit wipeToken(*answer.mutable_device_token());
  require(answer.has_device() && !answer.encrypted_device_token().empty() && answer.device_token().empty() &&
          answer.has_customer_context());
  require(answer.has_provisioning_status());
  auto status = checkedStatus(answer.provisioning_status(), expected);
  auto metadata = metadataOf(answer.device(), answer.customer_context(), answer.zone_name());
  co_return ProvisioningReceipt{std::move(status), std::move(metadata), answer.encrypted_device_token()};
}

async::Future<ProvisioningReceipt> DeviceProvisioningRemoteDatasource::finalizePairing(
    std::string hostId, std::string hostName, std::string installationSecret, RecoveryOperationId operationId,
    std::string recoverySecret, std::string sessionSecret) const {
  playback_host::WipeOnExit wipeInstallation(installationSecret);
  playback_host::WipeOnExit wipeRecovery(recoverySecret);
  playback_host::WipeOnExit wipeSession(sessionSecret);
  // These values arrive as plain strings and not inside a ModernProvisioningInput, so their sizes
  // are checked here, after the guards above are in place.
  require(sessionSecret.size() == 32 && recoverySecret.size() == 32 && hostId.size() == 16 &&
          installationSecret.size() == 32);
  v1::DeviceServiceClient client(setupTransport_);
  v1::FinalizeDevicePairingRequest message;
  message.set_operation_id(operationId.wireBytes());
  message.set_session_secret(sessionSecret);
  message.set_recovery_secret(recoverySecret);
  // Points into the message, which owns the attachment; the pointer is used again below to wipe
  // the installation secret.
  auto* host = message.mutable_host_attachment();
  host->set_host_id(hostId);
  host->set_host_name(hostName);
  host->set_installation_secret(installationSecret);
  auto finalizing = client.finalizeDevicePairing(message);
  wipeField(message.mutable_session_secret());
  wipeField(message.mutable_recovery_secret());
  wipeField(host->mutable_installation_secret());
  auto answer = co_await finalizing;
  require(answer.has_device() && !answer.encrypted_device_token().empty() && answer.has_customer_context());
  require(answer.has_provisioning_status());
  auto status = checkedStatus(answer.provisioning_status(), operationId);
  auto metadata = metadataOf(answer.device(), answer.customer_context());
  co_return ProvisioningReceipt{std::move(status), std::move(metadata), answer.encrypted_device_token()};
}

async::Future<RecoveryResult> DeviceProvisioningRemoteDatasource::recover(RecoveryOperationId operationId,
                                                                          std::string recoverySecret) const {
  playback_host::WipeOnExit wipeRecovery(recoverySecret);
  require(recoverySecret.size() == 32);
  v1::DeviceServiceClient client(setupTransport_);
  v1::RecoverDeviceProvisioningRequest message;
  message.set_operation_id(operationId.wireBytes());
  message.set_recovery_secret(recoverySecret);
  auto recovering = client.recoverDeviceProvisioning(message);
  wipeField(message.mutable_recovery_secret());
  auto answer = co_await recovering;
  // A missing status is not an error here: the result is unavailable under the id that was asked
  // for, and anything else in the answer is ignored.
  if (!answer.has_provisioning_status()) {
    co_return RecoveryResult{ProvisioningStatus{operationId, ProvisioningOperationState::unavailable, std::nullopt},
                             std::nullopt};
  }
  auto status = checkedStatus(answer.provisioning_status(), operationId);
  const bool hasToken = !answer.encrypted_device_token().empty();
  // Device and sealed token come as a pair. With neither, the status alone is the result, even
  // beside a customer context; with just one, the check below refuses.
  if (!answer.has_device() && !hasToken) co_return RecoveryResult{std::move(status), std::nullopt};
  require(answer.has_device() && hasToken && answer.has_customer_context());
  auto metadata = metadataOf(answer.device(), answer.customer_context());
  // The status is copied here and moved only in the next statement, since both the receipt and the
  // result carry it.
  ProvisioningReceipt receipt{status, std::move(metadata), answer.encrypted_device_token()};
  co_return RecoveryResult{std::move(status), std::move(receipt)};
}

async::Future<void> DeviceProvisioningRemoteDatasource::acknowledge(playback_host::DeviceScopedCredential credential,
                                                                    RecoveryOperationId operationId) const {
  // The local shared_ptr keeps the transport alive until the call has ended.
  auto transport = credentialTransport_(credential);
  v1::AcknowledgeDeviceProvisioningRequest message;
  message.set_operation_id(operationId.wireBytes());
  // Sent through the transport itself: the answer is not even decoded.
  auto acknowledging =
      transport->unary(v1::DeviceService::AcknowledgeDeviceProvisioning.info, message.SerializeAsString(), {});
  co_await acknowledging;
}

}  // namespace yosk::pairing
