#pragma once
// The health diagnostics of one player runtime: its durable queue and its
// started coordinator, with the probes, the upload chain and the purges on
// consent withdrawal and unpairing. Both live in the player's container.
#include <functional>
#include <memory>
#include <optional>

#include "core/di/di.h"
#include "features/gateway/application/remote_control_ports.h"
#include "features/reporting/health/application/health_diagnostics_coordinator.h"

namespace yosk::health {

// What health diagnostics need of a support session: the service's time when
// the estimate is valid, and whether the active lease of `sessionId` permits
// diagnostics for this process at that time. The support feature overrides
// healthSupportSessionViewProvider; without it the health clock is the local
// UTC time and no temporary-support upload is permitted.
class HealthSupportSessionView {
 public:
  virtual ~HealthSupportSessionView() = default;
  virtual std::optional<HealthTime> serverNow() const = 0;
  virtual bool permitsDiagnostics(const std::string& sessionId, HealthTime serverTime) const = 0;
};
inline const auto healthSupportSessionViewProvider = di::Provider<std::shared_ptr<HealthSupportSessionView>>(
    "healthSupportSessionViewProvider", [](di::Ref) { return std::shared_ptr<HealthSupportSessionView>(); });

// The diagnostics bundle upload that health runs correlate with; the reporting
// feature overrides it. Without one, bundles are given up.
inline const auto healthBundleUploaderProvider = di::Provider<std::shared_ptr<StandingConsentBundleUploader>>(
    "healthBundleUploaderProvider", [](di::Ref) { return std::shared_ptr<StandingConsentBundleUploader>(); });

// Where the coordinator's flush of pending uploads joins the reporting
// service's flushes (every 120 seconds and the drain at shutdown). The
// reporting feature overrides it; without it pending runs go out on start and
// on every gateway (re)connection only.
using HealthFlushHook = std::shared_ptr<const std::function<async::Future<void>()>>;
class HealthReportingFlushHooks {
 public:
  virtual ~HealthReportingFlushHooks() = default;
  // Completes once the hook is registered (after the reporting service is built).
  virtual async::Future<void> add(HealthFlushHook hook) = 0;
  // Also when `add` has not completed yet.
  virtual void remove(HealthFlushHook hook) = 0;
};
inline const auto healthReportingFlushHooksProvider = di::Provider<std::shared_ptr<HealthReportingFlushHooks>>(
    "healthReportingFlushHooksProvider", [](di::Ref) { return std::shared_ptr<HealthReportingFlushHooks>(); });

// The support server time when valid, else the local time in UTC.
class SupportAwareHealthClock {
 public:
  explicit SupportAwareHealthClock(std::shared_ptr<HealthSupportSessionView> support) : support_(std::move(support)) {}
  HealthTime now() const;

 private:
  std::shared_ptr<HealthSupportSessionView> support_;
};

// Whether a queued temporary-support entry may still be uploaded.
bool healthTemporarySessionPermits(const HealthSupportSessionView* support, const HealthDiagnosticQueueEntry& entry);

extern const di::FutureProvider<std::shared_ptr<HealthDiagnosticQueue>> healthDiagnosticsQueueProvider;
extern const di::FutureProvider<std::shared_ptr<HealthDiagnosticsCoordinator>> healthDiagnosticsCoordinatorProvider;

// remoteHealthPortProvider for the player runtime: purges a support session's
// queued runs through the player's health queue.
di::Override remoteHealthPortOverride();

}  // namespace yosk::health
