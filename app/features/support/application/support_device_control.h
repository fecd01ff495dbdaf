#pragma once
// Where a player's support machinery meets its remote-control link: support
// commands wait for the reconcile of the current connection, the executor
// gets the player's ports and acts only under the controller's lease, the
// session state opens and closes command admission, and a local override
// takes the player back from support before a person on site acts.
//
// Loop thread only. Built once per player runtime by its provider; the
// device control reaches it as its RemoteSupportPort.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/stream.h"
#include "core/logging/app_logger.h"
#include "features/gateway/application/live_log_session.h"
#include "features/gateway/application/remote_control_ports.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/support/application/support_command_executor.h"
#include "features/support/application/support_playback_lifecycle.h"
#include "features/support/application/support_session_controller.h"

namespace yosk::support {

// What a local-override drain achieved.
struct SupportAudioMaintenanceSnapshot {
  bool commandAdmissionClosed = false;
  bool sessionAdmissionClosed = false;
  bool playbackDrained = false;
  bool operator==(const SupportAudioMaintenanceSnapshot&) const = default;
};

// Closes and drains support before audio data is cleared, and reopens it.
class SupportAudioMaintenancePort {
 public:
  virtual ~SupportAudioMaintenancePort() = default;
  virtual async::Future<SupportAudioMaintenanceSnapshot> closeAndDrainForLocalOverride() = 0;
  virtual void reopenForFutureSessions() = 0;
};

// The temporary support run of the health diagnostics. The health feature
// provides it in the player runtime; without one, support diagnostics are
// unavailable.
enum class TemporarySupportAdmissionStatus { accepted, coalesced, busy, superseded, denied, cooldown, dailyCap };
struct TemporarySupportAdmission {
  TemporarySupportAdmissionStatus status = TemporarySupportAdmissionStatus::denied;
  // For accepted or coalesced: true when the run completed, false for no run.
  std::optional<async::Future<bool>> run;
};
class HealthDiagnosticsCoordinator {
 public:
  virtual ~HealthDiagnosticsCoordinator() = default;
  virtual async::Future<TemporarySupportAdmission> requestTemporarySupport(Instant expiresAt,
                                                                          const std::string& supportSessionId) = 0;
};

class SupportDeviceControl final : public gateway::RemoteSupportPort,
                                   public SupportAudioMaintenancePort,
                                   public std::enable_shared_from_this<SupportDeviceControl> {
 public:
  static constexpr std::chrono::seconds kReconcileTimeLimit{5};

  struct Parts {
    std::shared_ptr<SupportSessionController> controller;
    std::shared_ptr<SupportSessionGateway> gateway;
    std::shared_ptr<SupportServerClock> clock;
    std::shared_ptr<SupportPlaybackLifecycle> lifecycle;
    std::shared_ptr<player::NowPlayingNotifier> player;
    std::function<std::shared_ptr<gateway::RemoteStationPort>()> stations;
    std::function<std::shared_ptr<gateway::LiveLogSession>()> liveLog;
    std::function<std::shared_ptr<gateway::RemoteHealthPort>()> health;
    std::function<std::shared_ptr<HealthDiagnosticsCoordinator>()> diagnostics;
    logging::ScopedAppLogger logger;
  };

  static std::shared_ptr<SupportDeviceControl> create(Parts parts);
  ~SupportDeviceControl() override;

  // RemoteSupportPort
  async::Future<bool> reconcile() override;
  void closeAdmission() override { executor_->closeAdmission(); }
  async::Future<void> drain() override { return executor_->drain(); }
  async::Future<void> execute(const music::v1::DeviceCommand& command) override;
  async::Future<void> handleGatewayCommand(const music::v1::DeviceCommand& command) override;
  gateway::SupportStateView state() const override;
  async::Stream<gateway::SupportStateView> changes() override { return changes_.stream(); }
  async::Future<void> endImmediatelyForUnpair(const std::string& sessionId) override;
  async::Future<void> discardForLocalOverride(const std::string& sessionId) override;

  // SupportAudioMaintenancePort; single flight.
  async::Future<SupportAudioMaintenanceSnapshot> closeAndDrainForLocalOverride() override;
  void reopenForFutureSessions() override;
  // What a person's local action awaits while support holds the player.
  async::Future<void> prepareLocalOverride();

  const std::shared_ptr<SupportCommandExecutor>& executor() const { return executor_; }
  bool reconciled() const { return reconciled_; }

  static constexpr const char* kLogTag = "support.session";

 private:
  explicit SupportDeviceControl(Parts parts);
  void start();
  void onState(const std::optional<SupportSessionState>& previous, const SupportSessionState& next);
  async::Future<bool> runReconcile(std::uint64_t mine);
  async::Future<SupportAudioMaintenanceSnapshot> runLocalOverrideDrain();
  SupportCommandExecutor::Ports ports();

  Parts parts_;
  std::shared_ptr<SupportCommandExecutor> executor_;
  async::StreamController<gateway::SupportStateView> changes_ =
      async::StreamController<gateway::SupportStateView>::broadcast(true);
  async::Subscription states_;
  std::optional<SupportSessionState> lastState_;
  std::uint64_t reconcileGeneration_ = 0;
  bool reconciled_ = false;
  bool supportAdmissionAllowed_ = true;
  std::optional<async::Future<SupportAudioMaintenanceSnapshot>> localOverrideDrain_;
};

gateway::SupportStateView supportStateViewOf(const SupportSessionState& state);

}  // namespace yosk::support
