// Pairing sessions, the commit of a new player (registered by the setup
// account or finalised from an approved pairing) and the change of usage mode.
#include <chrono>
#include <utility>

#include "core/logging/app_logger.h"
#include "core/utils/errors.h"
#include "features/playback_host/application/windows_host_coordinator.h"

namespace yosk::playback_host {

namespace {

using Kind = HostPresentationFailureKind;
using pairing::ProvisioningOperationState;

constexpr const char* kProvisioningTag = "playback_host.provisioning";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool trimmedNonEmpty(const std::string& text) {
  return !text.empty() && !isBlank(text.front()) && !isBlank(text.back());
}

std::int64_t unixMillisecondsNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             async::EventLoop::current().wallNow().time_since_epoch())
      .count();
}

}  // namespace

// --- Pairing sessions -------------------------------------------------------------------------------------------

async::Future<HostPairingChallenge> WindowsHostCoordinator::beginPairing() {
  return guardHostPresentation<HostPairingChallenge>([this] { return runBeginPairing(); });
}

async::Future<HostPairingChallenge> WindowsHostCoordinator::runBeginPairing() {
  auto provisioner = provisioning(std::nullopt);
  auto starting = provisioner->startPairing(hostName_);
  auto started = co_await starting;
  auto session = std::make_shared<pairing::ModernPairingSession>(std::move(started));
  const auto expiresAt = async::EventLoop::current().now() + std::chrono::seconds(session->expiresInSeconds());
  HostPairingChallenge challenge{session->pairingSessionId(), session->code()};
  if (auto it = pairingSessions_.find(challenge.pairingSessionId); it != pairingSessions_.end())
    it->second.session->wipe();
  pairingSessions_.insert_or_assign(challenge.pairingSessionId,
                                    PairingSession{std::move(provisioner), std::move(session), expiresAt});
  co_return challenge;
}

async::Future<HostPairingPollResult> WindowsHostCoordinator::pollPairing(std::string pairingSessionId) {
  return guardHostPresentation<HostPairingPollResult>(
      [this, id = std::move(pairingSessionId)] { return runPollPairing(id); });
}

async::Future<HostPairingPollResult> WindowsHostCoordinator::runPollPairing(std::string id) {
  const HostPairingPollResult expired{HostPairingPollState::expired, std::nullopt};
  auto it = pairingSessions_.find(id);
  if (it == pairingSessions_.end()) co_return expired;
  if (!(it->second.expiresAt > async::EventLoop::current().now())) {
    it->second.session->wipe();
    pairingSessions_.erase(it);
    co_return expired;
  }
  const auto provisioner = it->second.provisioning;
  const auto session = it->second.session;
  auto polling = provisioner->pollPairing(*session);
  const auto status = co_await polling;
  // Forgotten while the poll ran (the setup ended).
  it = pairingSessions_.find(id);
  if (it == pairingSessions_.end() || it->second.session != session) co_return expired;

  switch (status.state) {
    case ProvisioningOperationState::pendingAuthorization:
      co_return HostPairingPollResult{HostPairingPollState::waiting, std::nullopt};
    case ProvisioningOperationState::grantAuthorized: {
      if (!status.authorization) throw HostPresentationFailure(Kind::unknown);
      const auto& granted = *status.authorization;
      account_.requireCustomerContext(granted.customerId);
      auto account = AccountSession::pairingAuthorization(granted.customerId, granted.customerName, granted.zoneId,
                                                          granted.authorizedDeviceName);
      it->second.account = account;
      const HostLocationOption location{
          .id = granted.zoneId,
          .branchId = granted.branchId,
          .branchName = granted.branchName,
          .zoneId = granted.zoneId,
          .zoneName = granted.zoneName,
          .registeredPlayers = 0,
          .maximumPlayers = static_cast<int>(granted.maxDevices),
          .suggestedPlayerName = granted.authorizedDeviceName,
      };
      HostAuthorization authorization{account->authorizationId(), granted.customerName, {location}, granted.zoneId,
                                      granted.authorizedDeviceName};
      co_return HostPairingPollResult{
          HostPairingPollState::approved,
          HostPairingApproval{std::move(authorization), granted.zoneId, granted.authorizedDeviceName}};
    }
    case ProvisioningOperationState::committedUnacknowledged:
    case ProvisioningOperationState::acknowledged:
      throw HostPresentationFailure(Kind::recoveryRequired);
    default:
      // Kept until it expires here or the setup ends.
      co_return expired;
  }
}

void WindowsHostCoordinator::clearTransientSetup() {
  for (auto& [id, open] : pairingSessions_) open.session->wipe();
  pairingSessions_.clear();
}

// --- Commit -----------------------------------------------------------------------------------------------------

std::shared_ptr<AccountSession> WindowsHostCoordinator::setupAccountFor(
    const std::string& authorizationId, const std::optional<std::string>& pairingSessionId) const {
  if (!pairingSessionId) return account_.accountFor(authorizationId);
  const auto it = pairingSessions_.find(*pairingSessionId);
  if (it != pairingSessions_.end() && it->second.account && it->second.account->authorizationId() == authorizationId)
    return it->second.account;
  throw HostPresentationFailure(Kind::authenticationDenied);
}

void WindowsHostCoordinator::validateRequestLocation(const HostSetupCommitRequest& request,
                                                     const AccountSession& session) const {
  const auto& location = request.location;
  if (!request.pairingSessionId && location.registeredPlayers >= location.maximumPlayers)
    throw HostPresentationFailure(Kind::quotaExceeded);
  if (location.branchId.empty() || location.zoneId.empty() || !trimmedNonEmpty(request.deviceName))
    throw HostPresentationFailure(Kind::unknown);
  if (request.pairingSessionId &&
      (location.zoneId != session.fixedLocationId() || request.deviceName != session.fixedDeviceName()))
    throw HostPresentationFailure(Kind::customerMismatch);
}

async::Future<HostSetupCompletion> WindowsHostCoordinator::commit(HostSetupCommitRequest request) {
  requireInitialized();
  auto option = selection(request.endpointId);
  requireCurrentSelection(option);
  auto session = setupAccountFor(request.authorizationId, request.pairingSessionId);
  account_.requireCustomerContext(session->customerId());
  validateRequestLocation(request, *session);

  std::exception_ptr failure;
  try {
    auto committing = provisionAndCommit(std::move(request), std::move(option), std::move(session));
    co_return co_await committing;
  } catch (const HostPresentationFailure& f) {
    logging::Log::warn(kProvisioningTag,
                       "Could not complete Host setup: " + std::string(hostPresentationFailureKindName(f.kind())),
                       f.cause());
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  logging::Log::error(kProvisioningTag, "Could not complete Host setup", failure);
  std::rethrow_exception(asHostPresentationFailure(failure));
}

async::Future<HostSetupCompletion> WindowsHostCoordinator::provisionAndCommit(HostSetupCommitRequest request,
                                                                              WindowsEndpointOption option,
                                                                              std::shared_ptr<AccountSession> session) {
  std::optional<ProvisioningCompletion> provisioned;
  if (request.pairingSessionId) {
    auto finalizing = finalizePairing(*request.pairingSessionId);
    provisioned = co_await finalizing;
  } else {
    auto registering = account_.withAccountRefresh<ProvisioningCompletion>(
        session, [this, session, zoneId = request.location.zoneId, name = request.deviceName] {
          return provisioning(session->accessToken())->registerDevice(zoneId, name, hostName_);
        });
    provisioned = co_await registering;
  }
  auto committing = commitProvisioned(std::move(*provisioned), std::move(option), request.usageMode);
  auto completion = co_await committing;
  if (!request.pairingSessionId) {
    account_.adjustRetainedLocationCount(request.location.zoneId, 1);
    publish();
  }
  account_.refreshZoneQuotas().ignore();
  co_return completion;
}

async::Future<ProvisioningCompletion> WindowsHostCoordinator::finalizePairing(std::string pairingSessionId) {
  const auto it = pairingSessions_.find(pairingSessionId);
  if (it == pairingSessions_.end() || !it->second.account) throw HostPresentationFailure(Kind::recoveryRequired);
  const auto provisioner = it->second.provisioning;
  const auto session = it->second.session;
  auto finalizing = provisioner->finalizePairing(hostName_, *session);
  co_return co_await finalizing;
}

async::Future<HostSetupCompletion> WindowsHostCoordinator::commitProvisioned(ProvisioningCompletion completion,
                                                                             WindowsEndpointOption option,
                                                                             UsageMode usageMode) {
  const auto metadata = completion.credential.metadata();
  account_.requireCustomerContext(metadata.customerId());
  auto refreshing = inventory_->refresh();
  co_await refreshing;
  const auto endpoint = inventory_->endpointIdFor(option);
  const auto deviceId = metadata.deviceId();
  const auto player = PlaybackHostDeviceId::parse(deviceId);

  if (const auto route = routing_->stateFor(player)) {
    if (route->binding.endpointId != endpoint) throw HostPresentationFailure(Kind::recoveryRequired);
  } else {
    auto releasing = releaseOrphanRoutesOn(endpoint, deviceId);
    co_await releasing;
    routing_->reserve({player, endpoint}, {endpoint, WindowsEndpointPresence::present});
  }
  if (!routing_->stateFor(player)->activationRequest) routing_->verifyAndContinue(player, EndpointVerification{endpoint});
  auto saving = saveRoutes();
  co_await saving;

  if (!descriptor(deviceId)) {
    auto making = newDescriptor(metadata, generationBase() + 1);
    auto made = co_await making;
    std::vector<DeviceRuntimeDescriptor> descriptors;
    std::optional<std::string> pending;
    if (controller_) {
      for (const auto& e : controller_->roster()) descriptors.push_back(e->descriptor());
      pending = controller_->manifest().pendingRemovalDeviceId();
    }
    descriptors.push_back(std::move(made));
    auto committing =
        commitManifest(std::move(descriptors), std::move(pending), usageMode, std::nullopt, completion.operationId.text());
    co_await committing;
  }

  if (!controller_) throw HostPresentationFailure(Kind::recoveryRequired);
  auto starting = controller_->startDevice(deviceId);
  auto started = co_await starting;
  watchRuntime(requireStartedRuntime(started));

  if (!controller_) throw HostPresentationFailure(Kind::recoveryRequired);
  if (const auto& selected = controller_->manifest().selectedDeviceId(); selected && mediaSelector_)
    mediaSelector_(*selected);
  auto completing = provisioning(std::nullopt)->completeHostCommit(completion.operationId);
  co_await completing;

  clearTransientSetup();

  if (!controller_) throw HostPresentationFailure(Kind::recoveryRequired);
  std::vector<DeviceRuntimeDescriptor> roster;
  for (const auto& e : controller_->roster()) roster.push_back(e->descriptor());
  outcome_ = HostStartupReady{HostManifestLoaded{controller_->manifest(), std::move(roster)}};
  publish();
  co_return HostSetupCompletion{deviceId, metadata.name(), metadata.zoneName()};
}

async::Future<DeviceRuntimeDescriptor> WindowsHostCoordinator::newDescriptor(DeviceProvisioningMetadata metadata,
                                                                            std::int64_t generation) {
  auto reading = readInstallationId_ ? readInstallationId_()
                                     : async::Future<std::optional<std::string>>::value(std::nullopt);
  const auto hostId = co_await reading;
  if (!hostId) throw HostPresentationFailure(Kind::recoveryRequired);
  std::optional<VerifiedCustomerContext> customer;
  if (controller_) customer = controller_->manifest().customerContext();
  if (customer) {
    if (customer->customerId() != metadata.customerId()) throw HostPresentationFailure(Kind::customerMismatch);
  } else {
    customer = VerifiedCustomerContext(metadata.customerId(), metadata.customerName(), unixMillisecondsNow());
  }
  co_return DeviceRuntimeDescriptor(DeviceRuntimeDescriptor::Fields{
      .schemaVersion = 1,
      .generation = generation,
      .hostId = *hostId,
      .deviceId = metadata.deviceId(),
      .zoneId = metadata.zoneId(),
      .deviceName = metadata.name(),
      .zoneName = metadata.zoneName(),
      .branchId = metadata.branchId(),
      .branchName = metadata.branchName(),
      .platform = metadata.platform(),
      .customerContext = customer,
      .namespaceReferences = DeviceNamespaceReferences::forNewDevice(metadata.deviceId()),
      .outputBindingReference = metadata.deviceId(),
      .status = DeviceRuntimeStatus::active,
  });
}

// --- Usage mode -------------------------------------------------------------------------------------------------

async::Future<void> WindowsHostCoordinator::changeUsageMode(std::string authorizationId, UsageMode usageMode) {
  return guardHostPresentation<void>(
      [this, id = std::move(authorizationId), usageMode] { return runChangeUsageMode(id, usageMode); });
}

async::Future<void> WindowsHostCoordinator::runChangeUsageMode(std::string authorizationId, UsageMode usageMode) {
  const auto session = account_.accountFor(authorizationId);
  account_.requireCustomerContext(session->customerId());
  if (!controller_) throw HostPresentationFailure(Kind::recoveryRequired);
  const auto roster = controller_->roster();
  if (controller_->usageMode() == UsageMode::multi && usageMode == UsageMode::single && roster.size() != 1)
    throw HostPresentationFailure(Kind::unsupported);
  std::vector<DeviceRuntimeDescriptor> descriptors;
  for (const auto& e : roster) descriptors.push_back(e->descriptor());
  auto committing = commitManifest(std::move(descriptors), controller_->manifest().pendingRemovalDeviceId(), usageMode);
  co_await committing;
  publish();
}

}  // namespace yosk::playback_host
