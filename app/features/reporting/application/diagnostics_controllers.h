#pragma once
// A diagnostics report (a health diagnostics run with the player's logs)
// asked for by the venue or by support: the upload controller that carries
// the request to the health diagnostics and follows a run stored for later
// until it is delivered, and the request controller that asks the venue
// before a remote request is honoured unless telemetry auto-ship is on.
// Loop thread only.
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/di/di.h"
#include "features/reporting/domain/diagnostics_upload_status.h"
#include "features/reporting/domain/diagnostics_uploader.h"

namespace yosk::reporting {

// What the health diagnostics answer a request for a run.
struct DiagnosticsRunOutcome {
  // Accepted or coalesced; anything else (busy, cooldown, daily cap,
  // superseded, denied) is not admitted.
  bool admitted = false;
  // Admitted but superseded before it completed.
  bool superseded = false;
  std::string runId;
  // The run was stored for a later upload.
  bool queuedForRetry = false;
};

// The health diagnostics as the upload controller uses them. The health
// feature provides it in a player runtime; without it every send fails.
class DiagnosticsRunPort {
 public:
  virtual ~DiagnosticsRunPort() = default;
  // Requests a run and waits for its completion.
  virtual async::Future<DiagnosticsRunOutcome> requestRun(DiagnosticsTrigger trigger,
                                                          std::optional<std::string> note) = 0;
  virtual bool wasDelivered(const std::string& runId) const = 0;
  // Ids of queued runs as the health queue delivers them.
  virtual async::Stream<std::string> deliveredRunIds() = 0;
};

inline const auto diagnosticsRunPortProvider = di::Provider<std::shared_ptr<DiagnosticsRunPort>>(
    "diagnosticsRunPortProvider", [](di::Ref) { return std::shared_ptr<DiagnosticsRunPort>(); });

class DiagnosticsUploadController : public di::Notifier<DiagnosticsUploadStatus> {
 public:
  static constexpr const char* kLogTag = "reporting.diagnostics";
  static constexpr std::size_t kRecentDeliveries = 16;

  DiagnosticsUploadStatus build() override;
  // None when a send is already running.
  async::Future<std::optional<DiagnosticsUploadStatus>> send(DiagnosticsTrigger trigger,
                                                             std::optional<std::string> note = std::nullopt);
  const std::optional<std::string>& awaitedRunId() const { return awaited_; }
  async::Stream<std::string> deliveredQueuedRunIds() const { return delivered_.stream(); }
  bool wasQueuedRunDelivered(const std::string& runId) const;

 private:
  async::Future<DiagnosticsUploadStatus> run(DiagnosticsTrigger trigger, std::optional<std::string> note);
  void watch(const std::string& runId);
  void handleDelivery(const std::string& runId);

  std::optional<std::string> awaited_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::map<std::string, async::Subscription> watching_;
  std::deque<std::string> recent_;
  async::StreamController<std::string> delivered_ = async::StreamController<std::string>::broadcast(true);
};

inline const auto diagnosticsUploadControllerProvider =
    di::NotifierProvider<DiagnosticsUploadController>("diagnosticsUploadControllerProvider");

enum class DiagnosticsRequestPrompt { none, awaitingConfirm };

class DiagnosticsRequestController : public di::Notifier<DiagnosticsRequestPrompt> {
 public:
  DiagnosticsRequestPrompt build() override { return DiagnosticsRequestPrompt::none; }
  // From the gateway's command dispatch.
  async::Future<void> handleRemoteRequest();
  async::Future<void> accept();
  void decline();
};

inline const auto diagnosticsRequestControllerProvider =
    di::NotifierProvider<DiagnosticsRequestController>("diagnosticsRequestControllerProvider");

}  // namespace yosk::reporting
