#pragma once
// Start-up of logging: installs the process's logger, routes uncaught errors
// to it under "app.crash", and opens the log files in the "logs" folder of
// the application-support folder. Called once, on the loop, after the secure
// storage is installed.
#include <filesystem>
#include <memory>
#include <optional>

#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "core/logging/log_file_sink.h"

namespace yosk::logging {

inline constexpr const char* kCrashLogTag = "app.crash";
inline constexpr const char* kUncaughtErrorMessage =
    "Uncaught error outside the UI framework";

// The opened file sink, or null when on-disk logging cannot start (the
// warning "on-disk logging is unavailable" is then the first record).
// `appSupportFolder` defaults to the XDG application-support folder.
async::Future<std::shared_ptr<LogFileSink>> installAppLogging(
    LogProvenance provenance, std::optional<std::filesystem::path> appSupportFolder = std::nullopt);

// The sink installAppLogging opened, or null.
std::shared_ptr<LogFileSink> installedLogFileSink();

}  // namespace yosk::logging
