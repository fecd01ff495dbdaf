// Pairing sessions, the setup commit and the change of usage mode.
#include "features/playback_host/application/windows_host_coordinator.h"

namespace yosk::playback_host {

// Refused without a throw: the error sits in a future that is already complete, so callers meet it
// where they await.
async::Future<HostPairingChallenge> WindowsHostCoordinator::beginPairing() {
  return async::Future<HostPairingChallenge>::error(
      std::make_exception_ptr(HostPresentationFailure(HostPresentationFailureKind::unsupported)));
}

async::Future<HostPairingPollResult> WindowsHostCoordinator::pollPairing(std::string) {
  return async::Future<HostPairingPollResult>::error(
      std::make_exception_ptr(HostPresentationFailure(HostPresentationFailureKind::unsupported)));
}

void WindowsHostCoordinator::clearTransientSetup() {
  // Each session is wiped before the map is cleared, because removing the entries alone does not
  // promise to overwrite what they hold.
  for (auto& [id, open] : pairingSessions_) open.session.wipe();
  pairingSessions_.clear();
}

async::Future<HostSetupCompletion> WindowsHostCoordinator::commit(HostSetupCommitRequest) {
  return async::Future<HostSetupCompletion>::error(
      std::make_exception_ptr(HostPresentationFailure(HostPresentationFailureKind::unsupported)));
}

// Neither argument is looked at, and the controller and the stored manifest stay as they are.
async::Future<void> WindowsHostCoordinator::changeUsageMode(std::string, UsageMode) {
  return async::Future<void>::error(
      std::make_exception_ptr(HostPresentationFailure(HostPresentationFailureKind::unsupported)));
}

}  // namespace yosk::playback_host
