#pragma once
// What the start-up recovery offers after a failed start: send a report to
// the service (as the selected player when it has a sign-in, else
// anonymously), or, when it was not sent, save it as a ZIP archive in the
// first folder that takes it.
//
// Loop thread only; compression and the ZIP are built on background workers
// with copies of the bytes. Log lines carry "playback_host.startup_report".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/async/future.h"
#include "core/network/http/http_client.h"
#include "features/playback_host/lifecycle/windows_startup_failure.h"
#include "gen/rpc/transport.h"

namespace yosk::logging {
class LogFileSink;
}

namespace yosk::playback_host {

class HostManifestStore;

using ReportBytes = std::vector<std::uint8_t>;

struct UploadedStartupReport {
  std::string bundleId;
};
struct StartupReportNotSent {};
using WindowsStartupReportUploadResult = std::variant<UploadedStartupReport, StartupReportNotSent>;

class WindowsStartupReportUpload {
 public:
  virtual ~WindowsStartupReportUpload() = default;
  // Never raises.
  virtual async::Future<WindowsStartupReportUploadResult> upload(const WindowsStartupFailure& failure) = 0;
};

class DirectWindowsStartupReportUpload : public WindowsStartupReportUpload {
 public:
  static constexpr std::size_t kDeviceLimit = 8'388'608;
  static constexpr std::size_t kAnonymousLimit = 2'097'152;
  static constexpr std::chrono::seconds kUploadTimeout{20};
  static constexpr std::chrono::seconds kReadTimeout{5};

  struct Collaborators {
    std::function<async::Future<std::optional<std::string>>()> readSelectedDevice;
    // The player's device token, or none.
    std::function<async::Future<std::optional<std::string>>(const std::string&)> readSignIn;
    std::function<std::shared_ptr<rpc::Transport>(const std::string&)> deviceTransport;
    std::shared_ptr<rpc::Transport> anonymousTransport;
    std::optional<std::string> hostId;
    std::string appVersion;
    std::string osVersion;
    std::string computerName;
    std::shared_ptr<logging::LogFileSink> logSink;  // may be null
    WindowsStartupFailureSummary summary;
  };

  explicit DirectWindowsStartupReportUpload(Collaborators c) : c_(std::move(c)) {}
  async::Future<WindowsStartupReportUploadResult> upload(const WindowsStartupFailure& failure) override;

 private:
  Collaborators c_;
};

class WindowsStartupReportException : public std::runtime_error {
 public:
  WindowsStartupReportException() : std::runtime_error("The startup report could not be saved.") {}
};

class WindowsStartupReportExport {
 public:
  virtual ~WindowsStartupReportExport() = default;
  // The saved file; WindowsStartupReportException when no folder took it.
  virtual async::Future<std::filesystem::path> exportReport(const WindowsStartupFailure& failure) = 0;
};

class LocalWindowsStartupReportExport : public WindowsStartupReportExport {
 public:
  using FolderCandidate = std::function<std::optional<std::filesystem::path>()>;
  LocalWindowsStartupReportExport(std::filesystem::path logsFolder, std::shared_ptr<logging::LogFileSink> logSink,
                                  std::vector<FolderCandidate> candidates, WindowsStartupFailureSummary summary);
  async::Future<std::filesystem::path> exportReport(const WindowsStartupFailure& failure) override;

  // "YOSK-ZUV-startup-report-YYYYMMDD-HHMMSS.zip" for a local time.
  static std::string fileNameFor(WallTime localNow);

 private:
  std::filesystem::path logsFolder_;
  std::shared_ptr<logging::LogFileSink> logSink_;
  std::vector<FolderCandidate> candidates_;
  WindowsStartupFailureSummary summary_;
};

// One deflated entry per item, in order, mode 0644, the current time.
ReportBytes encodeWindowsStartupReport(const std::vector<std::pair<ReportBytes, std::string>>& entries);

// The selected player of the manifest, of the last valid one when damaged.
async::Future<std::optional<std::string>> readSelectedDeviceId(std::shared_ptr<HostManifestStore> manifests);

// Transports to the service's base address: without any credential, and per
// device token with "authorization: Device <token>" (a rejection clears
// nothing).
std::shared_ptr<rpc::Transport> anonymousStartupReportingClient(std::shared_ptr<network::HttpClient> http,
                                                                std::string baseUrl);
std::function<std::shared_ptr<rpc::Transport>(const std::string&)> deviceScopedStartupReportingClients(
    std::shared_ptr<network::HttpClient> http, std::string baseUrl);

}  // namespace yosk::playback_host
