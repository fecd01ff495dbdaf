#pragma once
// The one narrow way the host screens read and command the host: the
// snapshot every screen shows and the operations the screens call. On the
// host the port is PlaybackHostPresentationPort over the process's one
// coordinator; the providers below turn it into watchable state.
//
// Loop thread only. Operations fail with HostPresentationFailure (callers
// test the kind only) apart from the coordinator's precondition errors.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/di/di.h"
#include "features/playback_host/application/host_presentation_snapshot.h"
#include "features/playback_host/application/host_setup_requests.h"
#include "features/playback_host/application/windows_host_coordinator.h"

namespace yosk::playback_host {

class HostPresentationPort {
 public:
  virtual ~HostPresentationPort() = default;
  // The most recently published snapshot.
  virtual HostPresentationSnapshot snapshot() const = 0;
  // Every snapshot published from now on.
  virtual async::Stream<HostPresentationSnapshot> changes() const = 0;
  // The setup account's current authorisation; none while none is signed in.
  virtual std::optional<HostAuthorization> authorization() const = 0;
  virtual async::Future<HostAuthorization> authenticate(std::string email, std::string password) = 0;
  // Opens a pairing session for this computer.
  virtual async::Future<HostPairingChallenge> beginPairing() = 0;
  virtual async::Future<HostPairingPollResult> pollPairing(std::string pairingSessionId) = 0;
  // Registers or finalises a new player and binds its output.
  virtual async::Future<HostSetupCompletion> commitSetup(HostSetupCommitRequest request) = 0;
  // Runs the host's pending recovery.
  virtual async::Future<HostSetupCompletion> recoverProvisioning() = 0;
  virtual async::Future<void> changeUsageMode(std::string authorizationId, UsageMode usageMode) = 0;
  // Re-reads the zones' registered and maximum player counts.
  virtual async::Future<void> refreshZoneQuotas() = 0;
  // Wipes every open pairing session's secrets and forgets the sessions.
  virtual async::Future<void> cancelSetupSession() = 0;
  // Re-reads the system's outputs; earlier selection ids stop being valid.
  virtual async::Future<std::vector<HostAudioEndpoint>> listEndpoints() = 0;
  // The two-second test chime on one listed output.
  virtual async::Future<void> playListenTest(std::string selectionId) = 0;
  // Moves a player to a listed output.
  virtual async::Future<void> rebindOutput(std::string deviceId, std::string selectionId) = 0;
  // Looks for a player's bound output again after a failure.
  virtual async::Future<void> retryBoundOutput(std::string deviceId) = 0;
  // Play or pause one running player.
  virtual async::Future<void> togglePlayback(std::string deviceId) = 0;
  // Makes a player the selected one.
  virtual async::Future<void> selectDeviceView(std::string deviceId) = 0;
  // Removes a player from this computer and the service.
  virtual async::Future<HostDeviceRemovalResult> removeDevice(std::string authorizationId, std::string deviceId) = 0;
  // Starts the host's exit with the names of the playing players.
  virtual async::Future<void> requestExit() = 0;
};

// Forwards every member unchanged; owns nothing.
class PlaybackHostPresentationPort final : public HostPresentationPort {
 public:
  explicit PlaybackHostPresentationPort(WindowsHostCoordinator& coordinator) : coordinator_(coordinator) {}
  HostPresentationSnapshot snapshot() const override { return coordinator_.snapshot(); }
  async::Stream<HostPresentationSnapshot> changes() const override { return coordinator_.changes(); }
  std::optional<HostAuthorization> authorization() const override { return coordinator_.authorization(); }
  async::Future<HostAuthorization> authenticate(std::string email, std::string password) override {
    return coordinator_.authenticate(std::move(email), std::move(password));
  }
  async::Future<HostPairingChallenge> beginPairing() override { return coordinator_.beginPairing(); }
  async::Future<HostPairingPollResult> pollPairing(std::string pairingSessionId) override {
    return coordinator_.pollPairing(std::move(pairingSessionId));
  }
  async::Future<HostSetupCompletion> commitSetup(HostSetupCommitRequest request) override {
    return coordinator_.commit(std::move(request));
  }
  async::Future<HostSetupCompletion> recoverProvisioning() override { return coordinator_.recover(); }
  async::Future<void> changeUsageMode(std::string authorizationId, UsageMode usageMode) override {
    return coordinator_.changeUsageMode(std::move(authorizationId), usageMode);
  }
  async::Future<void> refreshZoneQuotas() override { return coordinator_.refreshZoneQuotas(); }
  async::Future<void> cancelSetupSession() override {
    coordinator_.clearTransientSetup();
    return async::Future<void>::value();
  }
  async::Future<std::vector<HostAudioEndpoint>> listEndpoints() override { return coordinator_.list(); }
  async::Future<void> playListenTest(std::string selectionId) override {
    return coordinator_.play(std::chrono::seconds(2), std::move(selectionId));
  }
  async::Future<void> rebindOutput(std::string deviceId, std::string selectionId) override {
    return coordinator_.rebind(std::move(deviceId), std::move(selectionId));
  }
  async::Future<void> retryBoundOutput(std::string deviceId) override {
    return coordinator_.retryBoundOutput(std::move(deviceId));
  }
  async::Future<void> togglePlayback(std::string deviceId) override {
    return coordinator_.togglePlayback(std::move(deviceId));
  }
  async::Future<void> selectDeviceView(std::string deviceId) override {
    return coordinator_.selectDeviceView(std::move(deviceId));
  }
  async::Future<HostDeviceRemovalResult> removeDevice(std::string authorizationId, std::string deviceId) override {
    return coordinator_.remove(std::move(authorizationId), std::move(deviceId));
  }
  async::Future<void> requestExit() override { return coordinator_.requestExit(); }

 private:
  WindowsHostCoordinator& coordinator_;
};

// Must be overridden: reading it otherwise fails with the state error
// "hostPresentationPortProvider must be overridden on Windows".
extern const di::Provider<std::shared_ptr<HostPresentationPort>> hostPresentationPortProvider;
// The port's current snapshot first, then every change.
extern const di::StreamProvider<HostPresentationSnapshot> hostSnapshotProvider;
// The snapshot's output inventory revision; 0 while it loads or failed.
extern const di::Provider<std::int64_t> hostOutputInventoryRevisionProvider;
// The listed outputs, listed again on every change of the revision; the
// key (a player id or none) only keeps callers' caches apart.
extern const di::ProviderFamily<di::FutureProvider<std::vector<HostAudioEndpoint>>, std::optional<std::string>>
    hostOutputEndpointsProvider;
extern const di::Provider<bool> windowsHostPlatformProvider;

}  // namespace yosk::playback_host
