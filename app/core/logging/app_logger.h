#pragma once
// The process's one logger. Every call becomes a redacted LogRecord (each text
// cut to kMaxLoggedTextUnits first) that goes into a ring of the newest 500
// records and to every registered sink.
// Loop thread only: emitting is synchronous, takes no lock and does no I/O.
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/logging/log_record.h"

namespace yosk::logging {

// A destination of log records. add() runs inside the logger's emit, on the
// loop thread; it must not block. An exception it throws loses that record
// for this sink only.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void add(const LogRecord& record) = 0;
};

// The text form of an error object handed to a log call.
class LoggedError {
 public:
  LoggedError(std::exception_ptr error);  // NOLINT: implicit on purpose
  LoggedError(const std::exception& error);
  LoggedError(std::string text);
  LoggedError(const char* text);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

using OptionalError = std::optional<LoggedError>;
using OptionalStackTrace = std::optional<std::string>;

struct BufferedRecord {
  std::uint64_t sequence = 0;
  LogRecord record;
};

// An optional binding of a host provenance to the records it owns. This
// system never creates one; readers select by provenance equality.
struct OwnedHostBinding {
  LogProvenance host;
};

bool ownsLogProvenance(const LogProvenance& recordProvenance,
                       const LogProvenance& readerProvenance,
                       const std::optional<OwnedHostBinding>& binding = std::nullopt);

class ScopedAppLogger;

class AppLogger : public std::enable_shared_from_this<AppLogger> {
 public:
  using Clock = std::function<LogTime()>;
  static constexpr std::size_t kRingCapacity = 500;

  explicit AppLogger(LogProvenance provenance,
                     std::vector<std::shared_ptr<LogSink>> sinks = {}, Clock clock = {});

  // The installed logger; a StateError before installAppLogging has run.
  static AppLogger& instance();
  static std::shared_ptr<AppLogger> installed();
  // The program installs one logger at start-up; tests install their own.
  static void install(std::shared_ptr<AppLogger> logger);
  static void uninstall();

  const LogProvenance& provenance() const { return provenance_; }

  void info(const std::string& tag, const std::string& message);
  void warn(const std::string& tag, const std::string& message, OptionalError error = {},
            OptionalStackTrace stackTrace = {});
  void error(const std::string& tag, const std::string& message, OptionalError error,
             OptionalStackTrace stackTrace);

  ScopedAppLogger scoped(LogProvenance provenance);

  void addSink(std::shared_ptr<LogSink> sink);
  void removeSink(const std::shared_ptr<LogSink>& sink);

  std::vector<LogRecord> recent(const LogProvenance& provenance,
                                const std::optional<OwnedHostBinding>& binding = std::nullopt) const;
  std::vector<LogRecord> claimBacklog(const LogProvenance& provenance,
                                      const std::optional<OwnedHostBinding>& binding = std::nullopt);

  // Every logging method ends here.
  void emit(LogLevel level, const LogProvenance& provenance, const std::string& tag,
            const std::string& message, const OptionalError& error,
            const OptionalStackTrace& stackTrace);

 private:
  LogProvenance provenance_;
  LogLevel minimumLevel_ = LogLevel::debug;
  std::vector<std::shared_ptr<LogSink>> sinks_;
  Clock clock_;
  std::deque<BufferedRecord> ring_;
  std::uint64_t lastSequence_ = 0;
  std::map<LogProvenance, std::uint64_t> readMarks_;
};

// A logger bound to one provenance (a player's, inside its runtime).
class ScopedAppLogger {
 public:
  ScopedAppLogger(std::shared_ptr<AppLogger> logger, LogProvenance provenance);

  const LogProvenance& provenance() const { return provenance_; }
  AppLogger& logger() const { return *logger_; }

  void debug(const std::string& tag, const std::string& message) const;
  void info(const std::string& tag, const std::string& message) const;
  void warn(const std::string& tag, const std::string& message, OptionalError error = {},
            OptionalStackTrace stackTrace = {}) const;
  void error(const std::string& tag, const std::string& message, OptionalError error,
             OptionalStackTrace stackTrace = {}) const;

 private:
  std::shared_ptr<AppLogger> logger_;
  LogProvenance provenance_;
};

// The global facade: forwards to the installed logger, does nothing before.
struct Log {
  static void info(const std::string& tag, const std::string& message);
  static void warn(const std::string& tag, const std::string& message, OptionalError error = {},
                   OptionalStackTrace stackTrace = {});
  static void error(const std::string& tag, const std::string& message, OptionalError error = {},
                    OptionalStackTrace stackTrace = {});
};

}  // namespace yosk::logging
