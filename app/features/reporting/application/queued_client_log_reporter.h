#pragma once
// Turns the player's own log records into entries of its client-log queue
// and asks for an upload at once for an error. A record of any other
// provenance is never queued: one player's queue carries only its own lines.
// Loop thread only.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "features/reporting/application/log_uploader.h"
#include "features/reporting/data/log_queue.h"

namespace yosk::reporting {

inline constexpr std::size_t kClientLogCapacity = 2000;
inline constexpr std::size_t kClientLogMessageUnits = 8192;

// The record's message, then "\n  error: " and the error, then "\n" and the
// stack trace without trailing white space.
std::string clientLogMessage(const logging::LogRecord& record);
LogPayload clientLogPayload(const logging::LogRecord& record);

class QueuedClientLogReporter : public std::enable_shared_from_this<QueuedClientLogReporter> {
 public:
  static constexpr const char* kLogTag = "reporting.telemetry";

  // ArgumentError("provenance", ...) when the provenance is not a device's
  // or differs from the logger's.
  QueuedClientLogReporter(std::shared_ptr<LogQueue> queue, std::shared_ptr<LogUploader> uploader,
                          logging::ScopedAppLogger logger, std::optional<logging::OwnedHostBinding> binding,
                          logging::LogProvenance provenance);

  const logging::LogProvenance& provenance() const { return provenance_; }
  const std::optional<logging::OwnedHostBinding>& binding() const { return binding_; }
  const std::shared_ptr<LogQueue>& queue() const { return queue_; }

  // Never fails: a record that cannot be queued is lost.
  async::Future<void> report(logging::LogRecord record);
  async::Future<void> persistRetryIntent();
  // Never fails.
  async::Future<void> discard();

 private:
  void reportDrops();

  std::shared_ptr<LogQueue> queue_;
  std::shared_ptr<LogUploader> uploader_;
  logging::ScopedAppLogger logger_;
  std::optional<logging::OwnedHostBinding> binding_;
  logging::LogProvenance provenance_;
  std::int64_t lastReportedDrops_ = 0;
  std::optional<async::MonoTime> lastDropWarning_;
};

}  // namespace yosk::reporting
