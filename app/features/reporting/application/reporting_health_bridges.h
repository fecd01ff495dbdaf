#pragma once
// Reporting and health diagnostics where both run in a player: a diagnostics
// request from the venue or support runs a health run (and uploads it), the
// health runs' bundles are the player's diagnostics bundles, and every
// reporting flush (the 120-second one and the drain at shutdown) also
// uploads the pending health runs. Loop thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/reporting/application/diagnostics_controllers.h"
#include "features/reporting/application/reporting_service.h"
#include "features/reporting/health/application/health_diagnostics_providers.h"

namespace yosk::reporting {

// The health runs' bundle upload over the player's diagnostics uploader. A run
// queued under standing consent is refused ("standing consent withdrawn")
// once auto-ship is off, and a bundle goes out only while its run is still
// queued. A bundle failure with a cause fails with the cause, so that the
// health upload classifies it like a run upload.
class StandingConsentDiagnosticsBundleUploader final : public health::StandingConsentBundleUploader {
 public:
  StandingConsentDiagnosticsBundleUploader(async::Future<std::shared_ptr<health::HealthDiagnosticQueue>> queue,
                                           std::shared_ptr<DiagnosticsUploader> inner, std::function<bool()> autoShip);

  async::Future<std::string> uploadCorrelated(health::DiagnosticsTrigger trigger, std::function<bool()> fence,
                                              std::string diagnosticsRunId, std::optional<std::string> note) override;

 private:
  async::Future<std::shared_ptr<health::HealthDiagnosticQueue>> queue_;
  std::shared_ptr<DiagnosticsUploader> inner_;
  std::function<bool()> autoShip_;
};

// The upload controller's runs: a user request (with its note) or a remote
// request to the player's coordinator, awaited to its completion.
class HealthDiagnosticsRunPort final : public DiagnosticsRunPort {
 public:
  using CoordinatorSource = std::function<async::Future<std::shared_ptr<health::HealthDiagnosticsCoordinator>>()>;
  using QueueSource = std::function<async::Future<std::shared_ptr<health::HealthDiagnosticQueue>>()>;
  HealthDiagnosticsRunPort(CoordinatorSource coordinator, QueueSource queue)
      : coordinator_(std::move(coordinator)), queueSource_(std::move(queue)) {}

  async::Future<DiagnosticsRunOutcome> requestRun(DiagnosticsTrigger trigger, std::optional<std::string> note) override;
  bool wasDelivered(const std::string& runId) const override;
  async::Stream<std::string> deliveredRunIds() override;

 private:
  CoordinatorSource coordinator_;
  QueueSource queueSource_;
  // Known once a run completed; a queued run can only be delivered after that.
  std::shared_ptr<health::HealthDiagnosticQueue> queue_;
};

// The coordinator's flush as a flush hook of the player's reporting service.
class ReportingServiceHealthFlushHooks final : public health::HealthReportingFlushHooks {
 public:
  explicit ReportingServiceHealthFlushHooks(async::Future<std::shared_ptr<ReportingService>> service)
      : service_(std::move(service)) {}
  async::Future<void> add(health::HealthFlushHook hook) override;
  void remove(health::HealthFlushHook hook) override;

 private:
  async::Future<std::shared_ptr<ReportingService>> service_;
};

// What a player container overrides for the three bridges above.
std::vector<di::Override> reportingHealthBridgeOverrides();

}  // namespace yosk::reporting
