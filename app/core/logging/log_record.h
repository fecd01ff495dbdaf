#pragma once
// Log records: level, provenance, the record itself and its one-line text.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace yosk::logging {

enum class LogLevel { debug, info, warn, error };

// "D", "I", "W", "E".
std::string_view logLevelLabel(LogLevel level);

enum class LogProvenanceKind { host, device };

// "host", "device".
std::string_view logProvenanceKindName(LogProvenanceKind kind);

// Who a record belongs to: the host, or one player of the host.
struct LogProvenance {
  LogProvenanceKind kind = LogProvenanceKind::host;
  std::string hostId;
  std::optional<std::string> deviceId;  // only for device provenances

  static LogProvenance host(std::string hostId);
  static LogProvenance device(std::string hostId, std::string deviceId);

  // "LogProvenance.host(<host>)" or "LogProvenance.device(<host>, <device>)".
  std::string toString() const;

  friend bool operator==(const LogProvenance&, const LogProvenance&) = default;
  friend auto operator<=>(const LogProvenance&, const LogProvenance&) = default;
};

// The host provenance of code that runs outside any player runtime.
LogProvenance singleDeviceProcessProvenance();
// A device provenance on the "legacy-singleton" host; "unpaired" when the id
// is absent or empty.
LogProvenance singleDeviceLogProvenance(const std::optional<std::string>& deviceId);

using LogTime = std::chrono::sys_time<std::chrono::microseconds>;

// ISO-8601 in UTC: milliseconds always, microseconds only when not zero, "Z".
std::string formatLogTime(LogTime time);
// Reads an ISO-8601 date-time ("Z", an offset, or none meaning UTC); none
// when the text does not parse.
std::optional<LogTime> parseLogTime(std::string_view text);

struct LogRecord {
  LogTime time;
  LogLevel level = LogLevel::info;
  LogProvenance provenance;
  std::string tag;
  std::string message;                    // redacted
  std::optional<std::string> error;       // redacted text of the error
  std::optional<std::string> stackTrace;  // redacted text of the stack trace

  // Time, level label, tag and message; then the error and stack-trace lines.
  std::string toLine() const;
};

}  // namespace yosk::logging
