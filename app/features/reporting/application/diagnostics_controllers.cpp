/*
 * Takes a diagnostics request to a final status and follows a run stored for later until its id
 * comes back from the port. send() checks that no other send is out, run() awaits the outcome and
 * maps it to a status, and for a queued run watch() listens until handleDelivery() turns queued
 * into sent. The request controller stands in front: it sends at once or raises a prompt that
 * accept() or decline() clears. The notifier state doubles as the lock on sending.
 */
#include "features/reporting/application/diagnostics_controllers.h"

#include "core/async/attempt.h"
#include "core/logging/logging_providers.h"
#include "core/utils/errors.h"
#include "features/settings/application/telemetry_consent_providers.h"

namespace yosk::reporting {

DiagnosticsUploadStatus DiagnosticsUploadController::build() {
  // alive_ is a shared flag: a run() still waiting holds its own copy and can read it after this
  // object is gone. The watchers capture this, so they are let go here too.
  ref().onDispose([this] {
    *alive_ = false;
    watching_.clear();
    delivered_.close();
  });
  return DiagnosticsUploadStatus::idle;
}

async::Future<std::optional<DiagnosticsUploadStatus>> DiagnosticsUploadController::send(
    DiagnosticsTrigger trigger, std::optional<std::string> note) {
  // Only sending blocks. From queued a new send may start, while the older run is still watched.
  if (state() == DiagnosticsUploadStatus::sending) {
    return async::Future<std::optional<DiagnosticsUploadStatus>>::value(std::nullopt);
  }
  // Forgets the run of the previous send. If that one is delivered later it is still recorded and
  // announced, but it can't mark the new report as sent.
  awaited_.reset();
  setState(DiagnosticsUploadStatus::sending);
  return run(trigger, std::move(note)).then([](DiagnosticsUploadStatus s) { return std::optional(s); });
}

async::Future<DiagnosticsUploadStatus> DiagnosticsUploadController::run(DiagnosticsTrigger trigger,
                                                                        std::optional<std::string> note) {
  auto port = ref().read(diagnosticsRunPortProvider);
  // attempt() turns a throw into a failed outcome, so a missing port and a failing run take the
  // same path below.
  auto requesting = async::attempt([&]() -> async::Future<DiagnosticsRunOutcome> {
    if (!port) throw StateError("health diagnostics request was not admitted");
    return port->requestRun(trigger, note);
  });
  // The controller may be disposed, and freed, while the run is out.
  auto alive = alive_;
  auto outcome = co_await requesting;
  // Nothing before this check may touch a member. A run that outlives the controller answers
  // failed, with no log line and no state change.
  if (!*alive) co_return DiagnosticsUploadStatus::failed;
  DiagnosticsUploadStatus status = DiagnosticsUploadStatus::failed;
  std::exception_ptr failure = outcome.error();
  if (!failure) {
    const auto& run = outcome.value();
    // The order decides: {true, false, "run-1", true} passes two checks and becomes queued with
    // run-1 awaited, while a superseded run fails even if it was stored.
    if (!run.admitted) {
      failure = std::make_exception_ptr(StateError("health diagnostics request was not admitted"));
    } else if (run.superseded) {
      failure = std::make_exception_ptr(StateError("health diagnostics run was superseded"));
    } else if (run.queuedForRetry) {
      status = DiagnosticsUploadStatus::queued;
      awaited_ = run.runId;
    } else {
      status = DiagnosticsUploadStatus::sent;
    }
  }
  if (failure) {
    ref().read(logging::deviceRuntimeLoggerProvider)
        .warn(kLogTag,
              "diagnostics bundle upload failed (" + std::string(diagnosticsTriggerWireText(trigger)) + ")",
              logging::LoggedError(failure));
  }
  setState(status);
  // Comes after setState() because the run may already be delivered, and handleDelivery() moves to
  // sent only from queued.
  if (status == DiagnosticsUploadStatus::queued) watch(*awaited_);
  co_return status;
}

void DiagnosticsUploadController::watch(const std::string& runId) {
  auto port = ref().read(diagnosticsRunPortProvider);
  // The delivery may have happened before anyone listened for it, so the port is asked first.
  if (port->wasDelivered(runId)) {
    handleDelivery(runId);
    return;
  }
  if (watching_.contains(runId)) return;
  watching_[runId] = port->deliveredRunIds().listen([this, runId](const std::string& id) {
    if (id != runId) return;
    // Let go of the subscription once this call has returned.
    auto done = watching_.extract(runId);
    // Destroying the node here could free this very callback, with the runId the next line still
    // uses. The shared_ptr makes the task copyable, which a map node handle is not.
    async::EventLoop::current().post([held = std::make_shared<decltype(done)>(std::move(done))] {});
    handleDelivery(runId);
  });
}

void DiagnosticsUploadController::handleDelivery(const std::string& runId) {
  recent_.push_back(runId);
  while (recent_.size() > kRecentDeliveries) recent_.pop_front();
  // Recorded in recent_ first, so a listener that asks wasQueuedRunDelivered() about this id gets
  // true.
  delivered_.add(runId);
  if (awaited_ == runId && state() == DiagnosticsUploadStatus::queued) setState(DiagnosticsUploadStatus::sent);
}

bool DiagnosticsUploadController::wasQueuedRunDelivered(const std::string& runId) const {
  return std::find(recent_.begin(), recent_.end(), runId) != recent_.end();
}

async::Future<void> DiagnosticsRequestController::handleRemoteRequest() {
  if (!ref().read(settings::telemetryAutoShipProvider)) {
    setState(DiagnosticsRequestPrompt::awaitingConfirm);
    return async::Future<void>::value();
  }
  // The status is dropped: the caller learns only that the call ended. If a send is already
  // running, this request starts no run of its own.
  return ref().read(diagnosticsUploadControllerProvider.notifier())->send(DiagnosticsTrigger::remote).then(
      [](const std::optional<DiagnosticsUploadStatus>&) {});
}

async::Future<void> DiagnosticsRequestController::accept() {
  setState(DiagnosticsRequestPrompt::none);
  return ref().read(diagnosticsUploadControllerProvider.notifier())->send(DiagnosticsTrigger::remote).then(
      [](const std::optional<DiagnosticsUploadStatus>&) {});
}

void DiagnosticsRequestController::decline() { setState(DiagnosticsRequestPrompt::none); }

}  // namespace yosk::reporting
