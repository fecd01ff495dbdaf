#include "features/reporting/data/diagnostics_bundle_uploader.h"

#include "core/async/attempt.h"
#include "core/async/worker.h"
#include "core/utils/errors.h"
#include "features/reporting/data/diagnostics_bundle_compression.h"
#include "gen/service_clients.h"

namespace yosk::reporting {

namespace {

std::string textOf(const std::exception_ptr& error) {
  if (!error) return "none";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

bool isFenced(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const DiagnosticsBundleFenced&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::string_view diagnosticsTriggerWireText(DiagnosticsTrigger trigger) {
  return trigger == DiagnosticsTrigger::user ? "user" : "remote";
}

DiagnosticsBundleFailure::DiagnosticsBundleFailure(std::string message, std::exception_ptr cause)
    : std::runtime_error("DiagnosticsBundleFailure(" + message + ", cause: " + textOf(cause) + ")"),
      message_(std::move(message)),
      cause_(std::move(cause)) {}

DiagnosticsBundleUploader::DiagnosticsBundleUploader(logging::LogProvenance provenance,
                                                     std::optional<logging::OwnedHostBinding> binding,
                                                     std::shared_ptr<rpc::Transport> transport,
                                                     std::shared_ptr<logging::LogFileSink> logFiles)
    : provenance_(std::move(provenance)),
      binding_(std::move(binding)),
      transport_(std::move(transport)),
      logFiles_(std::move(logFiles)) {
  if (provenance_.kind != logging::LogProvenanceKind::device) {
    throw ArgumentError("provenance", "Diagnostic bundles require Device provenance");
  }
}

async::Future<std::string> DiagnosticsBundleUploader::uploadCorrelated(DiagnosticsTrigger trigger,
                                                                       std::function<bool()> fence,
                                                                       std::optional<std::string> diagnosticRunId,
                                                                       std::optional<std::string> note) {
  auto self = shared_from_this();
  if (!logFiles_) throw DiagnosticsBundleFailure(DiagnosticsBundleFailure::kLoggingNotRunning);
  auto reading = logFiles_->bundleChunks(provenance_, binding_);
  auto chunks = co_await reading;
  if (chunks.empty()) throw DiagnosticsBundleFailure(DiagnosticsBundleFailure::kNoLocalLogs);
  auto compressing = async::Worker::run([chunks = std::move(chunks)]() mutable {
    return compressDiagnosticsBundle(std::move(chunks), kMaxDiagnosticsBundleBytes);
  });
  const BundleBytes gzip = co_await compressing;

  music::v1::UploadDiagnosticsBundleRequest request;
  request.set_gzip(std::string(gzip.begin(), gzip.end()));
  request.set_trigger(std::string(diagnosticsTriggerWireText(trigger)));
  request.set_note(note.value_or(""));
  if (diagnosticRunId) request.set_diagnostic_run_id(*diagnosticRunId);
  auto send = [this, fence, request]() -> async::Future<std::string> {
    if (!fence()) return async::Future<std::string>::error(DiagnosticsBundleFenced());
    return music::v1::ReportingServiceClient(transport_)
        .uploadDiagnosticsBundle(request)
        .then([](const music::v1::UploadDiagnosticsBundleResponse& r) { return r.bundle_id(); });
  };
  auto first = async::attempt(send);
  auto sent = co_await first;
  if (!sent.failed()) co_return sent.value();
  if (isFenced(sent.error())) std::rethrow_exception(sent.error());
  auto second = async::attempt(send);
  auto again = co_await second;
  if (!again.failed()) co_return again.value();
  if (isFenced(again.error())) std::rethrow_exception(again.error());
  throw DiagnosticsBundleFailure(DiagnosticsBundleFailure::kUploadFailedTwice, again.error());
}

}  // namespace yosk::reporting
