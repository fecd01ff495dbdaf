#pragma once
// Sending the player's compressed logs together with a health diagnostics
// run. The service ties the bundle to the run by the run id it carries.
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/async/future.h"

namespace yosk::reporting {

// Who asked for a diagnostics upload, in this order.
enum class DiagnosticsTrigger { user, remote };

// The request's `trigger` text: "user" or "remote".
std::string_view diagnosticsTriggerWireText(DiagnosticsTrigger trigger);

class DiagnosticsBundleFailure : public std::runtime_error {
 public:
  static constexpr const char* kLoggingNotRunning = "on-disk logging is not running";
  static constexpr const char* kNoLocalLogs = "no local logs to send";
  static constexpr const char* kUploadFailedTwice = "upload failed twice";
  static constexpr const char* kStandingConsentWithdrawn = "standing consent withdrawn";

  explicit DiagnosticsBundleFailure(std::string message, std::exception_ptr cause = nullptr);
  const std::string& message() const { return message_; }
  const std::exception_ptr& cause() const { return cause_; }

 private:
  std::string message_;
  std::exception_ptr cause_;
};

// The caller's fence closed (the pairing the upload belonged to has ended).
class DiagnosticsBundleFenced : public std::runtime_error {
 public:
  DiagnosticsBundleFenced() : std::runtime_error("DiagnosticsBundleFenced()") {}
};

class DiagnosticsUploader {
 public:
  virtual ~DiagnosticsUploader() = default;
  // The bundle id of the service's answer.
  virtual async::Future<std::string> uploadCorrelated(DiagnosticsTrigger trigger, std::function<bool()> fence,
                                                      std::optional<std::string> diagnosticRunId,
                                                      std::optional<std::string> note) = 0;
};

}  // namespace yosk::reporting
