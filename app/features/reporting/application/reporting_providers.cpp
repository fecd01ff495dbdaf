/*
 * Builds the reporting service and the diagnostics uploader from the container and offers them to
 * the rest of the player through the ports that other features define. The service is started when
 * its provider is first built and disposed with it. Play reporting, download reporting and the
 * shutdown steps all lead to that same object. The shutdown port looks whether the service exists
 * before reading it, whereas the reporter overrides create it on demand.
 */
#include "features/reporting/application/reporting_providers.h"

#include "core/logging/logging_providers.h"
#include "core/network/rpc/service_providers.h"
#include "core/storage/device_runtime_storage.h"
#include "core/storage/storage_providers.h"
#include "features/gateway/application/remote_control_ports.h"
#include "features/reporting/data/diagnostics_bundle_uploader.h"
#include "features/reporting/application/diagnostics_controllers.h"
#include "features/settings/application/telemetry_consent_providers.h"

namespace yosk::reporting {

// The reporting service and the diagnostics uploader both take their transport from here, so
// overriding this provider redirects both.
const di::Provider<std::shared_ptr<rpc::Transport>> reportingServiceClientProvider(
    "reportingServiceClientProvider",
    [](di::Ref ref) -> std::shared_ptr<rpc::Transport> { return ref.watch(network::deviceGatewayTransportProvider); });

const di::FutureProvider<std::shared_ptr<ReportingService>> reportingServiceProvider(
    "reportingServiceProvider", [](di::Ref ref) -> async::Future<std::shared_ptr<ReportingService>> {
      const auto folder = storage::deviceRuntimeStorageDirectoryForNamespace(
          ref.watch(storage::deviceRuntimeStorageNamespaceProvider), "reporting");
      auto transport = ref.watch(reportingServiceClientProvider);
      const auto provenance = ref.watch(logging::telemetryDeviceProvenanceProvider);
      // shared_from_this needs the logger to be owned by a shared_ptr already, otherwise it
      // throws. The scope uses the same device provenance that the diagnostics uploader is given.
      auto logger = ref.read(logging::deviceRuntimeLoggerProvider).logger().shared_from_this()->scoped(provenance);
      // Reads the setting at each call, so a change of consent takes effect without rebuilding the
      // service. If the setting cannot be read the answer is no, so that missing consent
      // information does not lead to an upload.
      auto gate = [ref]() mutable {
        try {
          return ref.read(settings::telemetryAutoShipProvider);
        } catch (const std::exception&) {
          return false;
        }
      };
      auto service = buildReportingService(std::move(gate), std::move(transport), folder, std::move(logger),
                                           std::nullopt);
      service->start();
      // The callback holds its own reference, so the service still exists when it is disposed,
      // even if other owners have let go.
      ref.onDispose([service] { service->dispose(); });
      // Building is synchronous, so the future is complete from the start. Readers still await it
      // like any other future provider.
      return async::Future<std::shared_ptr<ReportingService>>::value(service);
    });

const di::Provider<std::shared_ptr<DiagnosticsUploader>> diagnosticsUploaderProvider(
    "diagnosticsUploaderProvider", [](di::Ref ref) -> std::shared_ptr<DiagnosticsUploader> {
      return std::make_shared<DiagnosticsBundleUploader>(ref.watch(logging::telemetryDeviceProvenanceProvider),
                                                         std::nullopt, ref.watch(reportingServiceClientProvider),
                                                         ref.watch(logging::logFileSinkProvider));
    });

namespace {

// The shutdown's steps on the service once it was created; a player whose
// service never started has nothing to persist or drain.
class ReportingServicePort final : public playback_host::DeviceRuntimeReportingPort {
 public:
  explicit ReportingServicePort(di::Ref ref) : ref_(ref) {}

  async::Future<void> persistRetryIntent() override {
    // Copied into the coroutine frame, so the port object is not needed any more once the
    // coroutine waits.
    const di::Ref ref = ref_;
    // Must be asked before the read below, since reading the provider would build and start a
    // service in the middle of a shutdown.
    if (!ref.exists(reportingServiceProvider)) co_return;
    auto reading = ref.read(reportingServiceProvider.future());
    auto service = co_await reading;
    auto persisting = service->persistRetryIntent();
    co_await persisting;
  }

  // The same guard as in persistRetryIntent. The future completes when the service's drain does,
  // so a shutdown that awaits it also waits for the flush hooks run by the drain.
  async::Future<void> drainForShutdown() override {
    const di::Ref ref = ref_;
    if (!ref.exists(reportingServiceProvider)) co_return;
    auto reading = ref.read(reportingServiceProvider.future());
    auto service = co_await reading;
    auto draining = service->drainForShutdown();
    co_await draining;
  }

 private:
  di::Ref ref_;
};

// Support's request for a diagnostics report, as the gateway dispatches it.
class RemoteDiagnosticsRequests final : public gateway::RemoteDiagnosticsPort {
 public:
  explicit RemoteDiagnosticsRequests(di::Ref ref) : ref_(ref) {}
  async::Future<void> handleRemoteRequest() override {
    // The controller is looked up when a request arrives, not when this port is built, and its
    // future is returned as it is, so the caller sees its completion or failure.
    return ref_.read(diagnosticsRequestControllerProvider.notifier())->handleRemoteRequest();
  }

 private:
  di::Ref ref_;
};

}  // namespace

async::Future<std::shared_ptr<PlayReporter>> reportingServicePlayReporter(di::Ref ref) {
  auto reading = ref.watch(reportingServiceProvider.future());
  auto service = co_await reading;
  // A cast to the base type that shares ownership: the reporter is the service itself, and holding
  // it keeps the service alive.
  co_return std::static_pointer_cast<PlayReporter>(service);
}

std::vector<di::Override> reportingRuntimeOverrides() {
  return {
      // The station-attributing wrapper goes around this reporter where
      // stations run in the player.
      playReporterProvider.overrideWith(reportingServicePlayReporter),
      downloadEventReporterProvider.overrideWith(
          [](di::Ref ref) -> async::Future<std::shared_ptr<DownloadEventReporter>> {
            // Waits for the same provider as the play reporter, so both interfaces end up on one
            // service and not on two that write to the same folder.
            auto reading = ref.watch(reportingServiceProvider.future());
            auto service = co_await reading;
            co_return std::static_pointer_cast<DownloadEventReporter>(service);
          }),
      playback_host::deviceRuntimeReportingPortProvider.overrideWith(
          [](di::Ref ref) -> std::shared_ptr<playback_host::DeviceRuntimeReportingPort> {
            // Only the ref is stored here, so creating this port does not start the reporting
            // service.
            return std::make_shared<ReportingServicePort>(ref);
          }),
      gateway::remoteDiagnosticsPortProvider.overrideWith(
          [](di::Ref ref) -> std::shared_ptr<gateway::RemoteDiagnosticsPort> {
            return std::make_shared<RemoteDiagnosticsRequests>(ref);
          }),
  };
}

}  // namespace yosk::reporting
