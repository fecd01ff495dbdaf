#pragma once
// The launcher's share of the start-up: the report objects built before the
// host starts (so that they work when the host start itself fails), the log
// lines of an app-data wipe, and the wrapping of a failed step.
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "features/playback_host/lifecycle/windows_app_data_wipe.h"
#include "features/playback_host/lifecycle/windows_startup_report.h"

namespace yosk::storage {
class SecureStoragePlatform;
}

namespace yosk::playback_host {

struct WindowsStartupReporting {
  std::shared_ptr<WindowsStartupReportUpload> upload;
  std::shared_ptr<WindowsStartupReportExport> exporter;
};

// Candidates: the XDG Desktop, then Downloads, then the app folder; both
// transports over one HTTP client with a 15-second connection time-out.
WindowsStartupReporting buildWindowsStartupReporting(const std::filesystem::path& applicationSupport,
                                                     std::shared_ptr<storage::SecureStoragePlatform> secureStorage,
                                                     std::optional<std::string> hostId, std::string computerName,
                                                     std::shared_ptr<logging::LogFileSink> logSink);

// "PRETTY_NAME" of /etc/os-release, else the kernel's name and release.
std::string operatingSystemVersion();

// Written once logging runs.
void logAppDataWipeOutcome(const WindowsAppDataWipeOutcome& outcome);

// A failed step as the start-up recovery shows it: a WindowsStartupFailure
// stays as it is, any other error is wrapped for `step`.
std::exception_ptr asStartupFailure(std::exception_ptr error, WindowsStartupStep step);

}  // namespace yosk::playback_host
