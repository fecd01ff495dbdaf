/*
 * Connects the reporting feature to the health diagnostics feature in both directions. Bundle
 * uploads for health runs pass a consent check and a queue fence before they reach the player's
 * uploader, while diagnostics requests go to the health coordinator and are followed to their
 * completion. Flush hooks are registered on the reporting service as soon as it exists. The
 * overrides at the end wire these adapters into the container, and the health queue is what the
 * upload fence and the delivery lookups both depend on.
 */
#include "features/reporting/application/reporting_health_bridges.h"

#include "core/async/attempt.h"
#include "features/reporting/application/reporting_providers.h"
#include "features/settings/application/telemetry_consent_providers.h"

namespace yosk::reporting {

namespace {

// The two features have separate enums. Whatever is not remote becomes user.
DiagnosticsTrigger triggerOf(health::DiagnosticsTrigger trigger) {
  return trigger == health::DiagnosticsTrigger::remote ? DiagnosticsTrigger::remote : DiagnosticsTrigger::user;
}

// The cause of a bundle failure that has one, else the failure itself.
std::exception_ptr unwrapBundleFailure(std::exception_ptr error) {
  // An exception_ptr can only be inspected by rethrowing it. Other exception types, and bundle
  // failures without a cause, fall through to the last return unchanged. The error must not be
  // null, which holds because the caller checks failed() first.
  try {
    std::rethrow_exception(error);
  } catch (const DiagnosticsBundleFailure& failure) {
    if (failure.cause()) return failure.cause();
  } catch (...) {
  }
  return error;
}

}  // namespace

StandingConsentDiagnosticsBundleUploader::StandingConsentDiagnosticsBundleUploader(
    async::Future<std::shared_ptr<health::HealthDiagnosticQueue>> queue, std::shared_ptr<DiagnosticsUploader> inner,
    std::function<bool()> autoShip)
    : queue_(std::move(queue)), inner_(std::move(inner)), autoShip_(std::move(autoShip)) {}

async::Future<std::string> StandingConsentDiagnosticsBundleUploader::uploadCorrelated(
    health::DiagnosticsTrigger trigger, std::function<bool()> fence, std::string diagnosticsRunId,
    std::optional<std::string> note) {
  // Awaits a copy, so queue_ stays in place for later uploads.
  auto loading = queue_;
  auto queue = co_await loading;
  const auto entry = queue->entryFor(diagnosticsRunId);
  // Consent is asked for here, once per upload, and just for runs stored under standing consent. A
  // run with no entry skips this check, but the fence below is then closed for it.
  if (entry && entry->run().consentBasis == health::HealthConsentBasis::standingTelemetry && !autoShip_()) {
    throw DiagnosticsBundleFailure(DiagnosticsBundleFailure::kStandingConsentWithdrawn);
  }
  // A run taken out of the queue meanwhile (purged, unpaired) is not sent.
  std::function<bool()> open = [fence = std::move(fence), queue, diagnosticsRunId] {
    // The caller's fence is asked first, and the queue only if that is open. Queue and run id are
    // captured by value because the uploader may keep this function and call it after the upload
    // call has returned.
    return fence() && queue->entryFor(diagnosticsRunId).has_value();
  };
  // From here on the coroutine works with locals, so it no longer needs this object while the
  // upload is under way. The lambda below may capture by reference because those locals live in
  // the coroutine frame until the await ends.
  auto inner = inner_;
  auto sending = async::attempt(
      [&] { return inner->uploadCorrelated(triggerOf(trigger), std::move(open), diagnosticsRunId, std::move(note)); });
  auto sent = co_await sending;
  // For example, "upload failed twice" caused by an unavailable ConnectError leaves here as that
  // ConnectError and counts as transient, while "no local logs" has no cause and leaves as it is.
  if (sent.failed()) std::rethrow_exception(unwrapBundleFailure(sent.error()));
  co_return sent.value();
}

// Passes through two waits: first for the admission, then for the completion of the admitted run.
// An early return leaves runId unset, so callers must look at admitted and superseded before using
// it.
async::Future<DiagnosticsRunOutcome> HealthDiagnosticsRunPort::requestRun(DiagnosticsTrigger trigger,
                                                                          std::optional<std::string> note) {
  auto building = coordinator_();
  auto coordinator = co_await building;
  // A remote request carries no note, so one passed with it is dropped here.
  auto requesting = trigger == DiagnosticsTrigger::remote ? coordinator->requestRemote()
                                                          : coordinator->requestUser(std::move(note));
  const auto admission = co_await requesting;
  DiagnosticsRunOutcome outcome;
  // A coalesced request counts as admitted too, and is then followed through the admission's
  // completion like an accepted one.
  outcome.admitted = admission.status == health::HealthRunAdmissionStatus::accepted ||
                     admission.status == health::HealthRunAdmissionStatus::coalesced;
  if (!outcome.admitted) co_return outcome;
  if (!admission.completion) {
    outcome.superseded = true;
    co_return outcome;
  }
  auto completing = *admission.completion;
  const auto done = co_await completing;
  // A completion without a result is reported just like a missing completion: admitted, but
  // superseded.
  if (!done) {
    outcome.superseded = true;
    co_return outcome;
  }
  outcome.runId = done->run.runId;
  outcome.queuedForRetry = done->delivery == health::HealthRunDelivery::queuedForRetry;
  // The queue is fetched the first time a run is left for retry, and then kept. It must be set
  // before this returns, because the caller may ask for the run's delivery right afterwards.
  if (outcome.queuedForRetry && !queue_) {
    auto loading = queueSource_();
    queue_ = co_await loading;
  }
  co_return outcome;
}

// Answers false until a run has been left for retry, since no queue is held before that.
bool HealthDiagnosticsRunPort::wasDelivered(const std::string& runId) const {
  return queue_ && queue_->wasDelivered(runId);
}

// Without a queue this hands out a stream from a fresh controller that nothing here adds to. Such
// a stream is not switched over later, so listen after requestRun has reported queuedForRetry.
async::Stream<std::string> HealthDiagnosticsRunPort::deliveredRunIds() {
  if (queue_) return queue_->deliveredRunIds();
  return async::StreamController<std::string>::broadcast(true).stream();
}

// The returned future completes once the service exists and the hook is registered, so it stays
// pending for as long as the service is being built.
async::Future<void> ReportingServiceHealthFlushHooks::add(health::HealthFlushHook hook) {
  return service_.then([hook = std::move(hook)](const std::shared_ptr<ReportingService>& service) {
    service->addFlushHook(hook);
  });
}

// Returns at once; the hook stays registered until the callback has run on the loop. Errors are
// swallowed because nobody awaits the result, and a service that failed to build has no hooks to
// remove.
void ReportingServiceHealthFlushHooks::remove(health::HealthFlushHook hook) {
  // Behind any registration still on its way, which waits for the same service.
  async::detach(service_
                    .then([hook = std::move(hook)](const std::shared_ptr<ReportingService>& service) {
                      service->removeFlushHook(hook);
                    })
                    .catchError([](std::exception_ptr) {}));
}

std::vector<di::Override> reportingHealthBridgeOverrides() {
  return {
      health::healthBundleUploaderProvider.overrideWith(
          [](di::Ref ref) -> std::shared_ptr<health::StandingConsentBundleUploader> {
            // Kept current by a listener: the check runs long after this build.
            auto autoShip = std::make_shared<bool>(false);
            // fireImmediately sets the flag during this build. Without it the flag would stay
            // false until the setting next changed, and standing-consent bundles would be refused
            // although auto-ship is on. The flag is shared, so it lives as long as either lambda.
            ref.listen(
                settings::telemetryAutoShipProvider,
                [autoShip](const std::optional<bool>&, const bool& next) { *autoShip = next; },
                {.fireImmediately = true});
            return std::make_shared<StandingConsentDiagnosticsBundleUploader>(
                ref.watch(health::healthDiagnosticsQueueProvider.future()), ref.watch(diagnosticsUploaderProvider),
                [autoShip] { return *autoShip; });
          }),
      diagnosticsRunPortProvider.overrideWith([](di::Ref ref) -> std::shared_ptr<DiagnosticsRunPort> {
        // Both sources are functions, so this port asks for the coordinator at the first run
        // request and for the queue at the first run left for retry.
        return std::make_shared<HealthDiagnosticsRunPort>(
            [ref] { return ref.read(health::healthDiagnosticsCoordinatorProvider.future()); },
            [ref] { return ref.read(health::healthDiagnosticsQueueProvider.future()); });
      }),
      health::healthReportingFlushHooksProvider.overrideWith(
          [](di::Ref ref) -> std::shared_ptr<health::HealthReportingFlushHooks> {
            return std::make_shared<ReportingServiceHealthFlushHooks>(ref.watch(reportingServiceProvider.future()));
          }),
  };
}

}  // namespace yosk::reporting
