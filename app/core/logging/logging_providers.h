#pragma once
// Providers of the logger and the log files.
#include <memory>
#include <string>

#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "core/logging/install_app_logging.h"
#include "core/logging/log_file_sink.h"

namespace yosk::logging {

// The installed logger; a StateError before installAppLogging has run.
inline const auto appLoggerProvider = di::Provider<std::shared_ptr<AppLogger>>(
    "appLoggerProvider", [](di::Ref) {
      auto logger = AppLogger::installed();
      if (!logger) throw StateError("AppLogger.install must run before AppLogger.instance");
      return logger;
    });

// The log file sink installAppLogging opened, or null when on-disk logging
// is not running.
inline const auto logFileSinkProvider = di::Provider<std::shared_ptr<LogFileSink>>(
    "logFileSinkProvider", [](di::Ref) { return installedLogFileSink(); });

// A player's logger with its device provenance, on the installed logger (or
// on a fresh one without sinks when none is installed). A player's runtime
// container overrides deviceRuntimeLoggerProvider with it.
ScopedAppLogger deviceRuntimeLogger(const std::string& hostId, const std::string& deviceId);

// The logger of code acting for one player: the default (outside any player
// runtime) is scoped to singleDeviceProcessProvenance.
inline const auto deviceRuntimeLoggerProvider = di::Provider<ScopedAppLogger>(
    "deviceRuntimeLoggerProvider", [](di::Ref) {
      auto logger = AppLogger::installed();
      if (!logger) logger = std::make_shared<AppLogger>(singleDeviceProcessProvenance());
      return logger->scoped(singleDeviceProcessProvenance());
    });

// The provenance telemetry attributes to the player it reports for: inside a
// player's runtime container that player's (kind device). No telemetry runs
// outside a player runtime in this build, so the default refuses.
inline const auto telemetryDeviceProvenanceProvider = di::Provider<LogProvenance>(
    "telemetryDeviceProvenanceProvider", [](di::Ref) -> LogProvenance {
      throw StateError("telemetryDeviceProvenanceProvider is only available inside a Device runtime");
    });

}  // namespace yosk::logging
