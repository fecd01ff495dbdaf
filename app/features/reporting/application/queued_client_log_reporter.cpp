/*
 * Turns log records into payloads for the client-log queue and starts an upload when an error
 * comes in. report() checks who owns the record, appends it, warns about dropped entries and, for
 * an error, calls the uploader without waiting for it. Failures to append or to clear are
 * swallowed, so logging can't break its caller.
 */
#include "features/reporting/application/queued_client_log_reporter.h"

#include <cctype>

#include "core/async/attempt.h"
#include "core/utils/errors.h"
#include "core/utils/utf16.h"

namespace yosk::reporting {

namespace {

std::string_view levelName(logging::LogLevel level) {
  switch (level) {
    case logging::LogLevel::debug: return "debug";
    case logging::LogLevel::info: return "info";
    case logging::LogLevel::warn: return "warn";
    case logging::LogLevel::error: return "error";
  }
  // Reached only by a value outside the four enumerators; the switch has no default.
  return "info";
}

}  // namespace

std::string clientLogMessage(const logging::LogRecord& record) {
  std::string out = record.message;
  if (record.error) out += "\n  error: " + *record.error;
  if (record.stackTrace) {
    // Works on a copy, as the record is const. The cast to unsigned char matters because
    // std::isspace is undefined for negative values.
    std::string trace = *record.stackTrace;
    while (!trace.empty() && std::isspace(static_cast<unsigned char>(trace.back()))) trace.pop_back();
    out += "\n" + trace;
  }
  return out;
}

LogPayload clientLogPayload(const logging::LogRecord& record) {
  LogPayload payload = LogPayload::object();
  payload["level"] = std::string(levelName(record.level));
  payload["tag"] = record.tag;
  // The limit applies to the joined text, so a very long message can push the error and the stack
  // trace out.
  payload["message"] = utils::truncateUtf16(clientLogMessage(record), kClientLogMessageUnits);
  payload["atIso"] = logging::formatLogTime(record.time);
  return payload;
}

QueuedClientLogReporter::QueuedClientLogReporter(std::shared_ptr<LogQueue> queue, std::shared_ptr<LogUploader> uploader,
                                                 logging::ScopedAppLogger logger,
                                                 std::optional<logging::OwnedHostBinding> binding,
                                                 logging::LogProvenance provenance)
    : queue_(std::move(queue)),
      uploader_(std::move(uploader)),
      logger_(std::move(logger)),
      binding_(std::move(binding)),
      provenance_(std::move(provenance)) {
  if (provenance_.kind != logging::LogProvenanceKind::device) {
    throw ArgumentError("provenance", "Client telemetry requires Device provenance");
  }
  // The reporter's own warnings go out through this logger, so both must name the same device.
  if (logger_.provenance() != provenance_) {
    throw ArgumentError("provenance", "Reporter provenance must match its runtime-scoped logger");
  }
}

async::Future<void> QueuedClientLogReporter::report(logging::LogRecord record) {
  auto self = shared_from_this();
  if (!logging::ownsLogProvenance(record.provenance, provenance_, binding_)) co_return;
  auto appending = async::attempt([&] { return queue_->append(clientLogPayload(record)); });
  auto appended = co_await appending;
  // Without the entry in the queue there is nothing to upload, so an error record asks for no
  // flush either.
  if (appended.failed()) co_return;
  try {
    reportDrops();
    if (record.level == logging::LogLevel::error) uploader_->tryFlush();
  } catch (...) {
    // A record that cannot be reported is lost without a log line.
  }
}

void QueuedClientLogReporter::reportDrops() {
  const auto dropped = queue_->droppedCount();
  if (dropped == lastReportedDrops_) return;
  const auto now = async::EventLoop::current().now();
  // Returns before the count is stored, so drops held back here are reported later. With a warning
  // at 5 drops and 9 drops 30 seconds later, nothing is logged; a call after 60 seconds still sees
  // 9 against 5 and warns.
  if (lastDropWarning_ && now - *lastDropWarning_ < std::chrono::seconds(60)) return;
  // Both fields are set before the warning: should that line come back through report(), the time
  // limit already holds.
  lastDropWarning_ = now;
  lastReportedDrops_ = dropped;
  logger_.warn(kLogTag, "client log queue full at " + std::to_string(kClientLogCapacity) + " entries; dropped " +
                            std::to_string(dropped) + " oldest entries so far");
}

async::Future<void> QueuedClientLogReporter::persistRetryIntent() { return queue_->persist(); }

async::Future<void> QueuedClientLogReporter::discard() {
  auto self = shared_from_this();
  // The outcome is ignored on purpose: attempt() keeps a failed clear from reaching the caller.
  auto clearing = async::attempt([&] { return queue_->clear(); });
  co_await clearing;
}

}  // namespace yosk::reporting
