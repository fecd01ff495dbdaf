#pragma once
// Reads the player's own log lines from the on-disk log, compresses them on
// a background worker to at most 8 MiB and sends them with
// UploadDiagnosticsBundle; a failed send is repeated once at once with the
// same bytes. Loop thread only (the compression runs on a worker).
#include <memory>
#include <optional>

#include "core/logging/app_logger.h"
#include "core/logging/log_file_sink.h"
#include "features/reporting/domain/diagnostics_uploader.h"
#include "gen/rpc/transport.h"

namespace yosk::reporting {

class DiagnosticsBundleUploader final : public DiagnosticsUploader,
                                        public std::enable_shared_from_this<DiagnosticsBundleUploader> {
 public:
  // ArgumentError("provenance", "Diagnostic bundles require Device provenance")
  // for a provenance of the host kind.
  DiagnosticsBundleUploader(logging::LogProvenance provenance, std::optional<logging::OwnedHostBinding> binding,
                            std::shared_ptr<rpc::Transport> transport, std::shared_ptr<logging::LogFileSink> logFiles);

  async::Future<std::string> uploadCorrelated(DiagnosticsTrigger trigger, std::function<bool()> fence,
                                              std::optional<std::string> diagnosticRunId,
                                              std::optional<std::string> note) override;

 private:
  logging::LogProvenance provenance_;
  std::optional<logging::OwnedHostBinding> binding_;
  std::shared_ptr<rpc::Transport> transport_;
  std::shared_ptr<logging::LogFileSink> logFiles_;
};

}  // namespace yosk::reporting
