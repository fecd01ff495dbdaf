#pragma once
// Runs the host's setup wizard over the presentation port: which page shows,
// the checks before moving on, the one issue a failure leaves on the page,
// the pairing poll, and the timed resumption of an earlier version's upgrade.
//
// Loop thread only. Remote operations run one at a time through guard(); a
// second one while busy is dropped. Nothing changes the state after
// dispose(); late answers are dropped. The operations of the review and
// output pages ("transactions") are members like the others.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/di/di.h"
#include "features/playback_host/presentation/setup/host_setup_state.h"

namespace yosk::playback_host {

class HostSetupController : public di::Notifier<HostSetupState>,
                            public std::enable_shared_from_this<HostSetupController> {
 public:
  static constexpr std::chrono::seconds kPairingPollInterval{2};
  static constexpr int kLegacyUpgradeAttempts = 8;
  static constexpr const char* kStartupTag = "playback_host.startup";
  static constexpr const char* kProvisioningTag = "playback_host.provisioning";

  explicit HostSetupController(HostSetupPurpose purpose) : purpose_(purpose) {}
  ~HostSetupController() override;

  HostSetupState build() override;

  static HostSetupState initialState(const HostPresentationSnapshot& snapshot, HostSetupPurpose purpose,
                                     const std::optional<HostAuthorization>& authorization);
  static std::optional<std::string> preferredLocationId(const HostAuthorization& authorization);
  // 15 s doubled per attempt made, at most 240 s.
  static std::chrono::seconds legacyUpgradeResumeDelay(int attemptsMade);
  std::string singleDeviceName() const;

  void beginAccountAuthentication();
  void beginMultiDeviceAuthentication();
  async::Future<void> beginPairing();
  async::Future<void> authenticate(std::string email, std::string password);
  void confirmPairingOnsite(bool confirmed);
  void continuePairing();
  void selectLocation(const std::string& locationId);
  async::Future<void> continueLocation(std::string typedName);
  void selectUsageMode(UsageMode mode);
  void back();
  async::Future<HostSetupCancelExit> cancel();
  async::Future<void> finishSetupSession();
  async::Future<void> resumeLegacyUpgrade();

  void selectEndpoint(const std::string& selectionId);
  async::Future<void> runListenTest();
  void acknowledgeListenTest(bool heard);
  void reviewSetup();
  void reviewModeChange();
  async::Future<void> commitSetup();
  async::Future<void> commitModeChange();
  async::Future<void> recover();

  void dispose();
  bool disposed() const { return disposed_; }
  HostSetupPurpose purpose() const { return purpose_; }
  HostSetupState current() const { return state(); }

 private:
  void update(const HostSetupState::Change& change);
  async::Future<void> guard(std::function<async::Future<void>()> operation);
  async::Future<void> pollPairing();
  async::Future<void> beginPairingNow();
  async::Future<void> authenticateNow(std::string email, std::string password);
  async::Future<void> continueLocationNow(std::string name);
  async::Future<void> commitNewSetup(HostAudioEndpoint endpoint);
  async::Future<void> rebindCompletion(std::string deviceId, std::string selectionId);
  async::Future<void> changeModeNow(std::string authorizationId, UsageMode mode);
  async::Future<void> recoverNow();
  void scheduleLegacyUpgradeResume();
  void resetToInitial(bool keepStalled);

  HostSetupPurpose purpose_;
  std::shared_ptr<HostPresentationPort> port_;
  async::Timer pollTimer_;
  async::Timer resumeTimer_;
  int upgradeAttempts_ = 0;
  async::Subscription changes_;
  bool disposed_ = false;
  bool built_ = false;
};

// One controller per purpose, alive while the wizard screen watches it.
extern const di::ProviderFamily<di::NotifierProvider<HostSetupController>, HostSetupPurpose>
    hostSetupControllerProvider;

}  // namespace yosk::playback_host
