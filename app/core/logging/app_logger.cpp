/*
 * Collects log records in a bounded ring and passes each one on to the registered sinks. Log and
 * ScopedAppLogger are thin fronts: whatever the entry point, a message ends in AppLogger::emit(),
 * which filters by level, shortens and redacts the text, stores the record and then delivers it.
 * Each record carries a provenance, and recent() and claimBacklog() use it to decide which records
 * a reader gets. One process-wide slot holds the installed logger; it must be filled before
 * instance() is called, while Log works without it.
 */
#include "core/logging/app_logger.h"

#include <algorithm>

#include "core/logging/log_redaction.h"
#include "core/logging/log_clock.h"
#include "core/utils/errors.h"

namespace yosk::logging {
namespace {

// Returns the slot itself by reference, so install() and uninstall() change it through this
// function.
std::shared_ptr<AppLogger>& installedSlot() {
  // Never destroyed: what it holds owns loop timers, and the loop is gone
  // by the time static objects are destroyed at exit.
  static auto* logger = new std::shared_ptr<AppLogger>();
  return *logger;
}

}  // namespace

// Takes the text out at once and keeps no hold on the exception. A null pointer gives the text
// "null".
LoggedError::LoggedError(std::exception_ptr error) {
  if (!error) {
    text_ = "null";
    return;
  }
  try {
    // Rethrowing is the way to look inside an exception_ptr; anything not derived from
    // std::exception has no message to ask for and gets a fixed text.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text_ = e.what();
  } catch (...) {
    text_ = "unknown error";
  }
}

LoggedError::LoggedError(const std::exception& error) : text_(error.what()) {}
LoggedError::LoggedError(std::string text) : text_(std::move(text)) {}
LoggedError::LoggedError(const char* text) : text_(text) {}

// Decides whether a reader may see a record. Equal provenances always match. Otherwise a binding
// is needed whose host is the reader itself and whose host id the record shares; without a binding
// the answer is no.
bool ownsLogProvenance(const LogProvenance& recordProvenance,
                       const LogProvenance& readerProvenance,
                       const std::optional<OwnedHostBinding>& binding) {
  if (recordProvenance == readerProvenance) return true;
  // A binding would let a host read its players' records; none is ever made.
  return binding.has_value() && binding->host == readerProvenance &&
         recordProvenance.hostId == binding->host.hostId;
}

AppLogger::AppLogger(LogProvenance provenance, std::vector<std::shared_ptr<LogSink>> sinks,
                     Clock clock)
    : provenance_(std::move(provenance)), clock_(std::move(clock)) {
  // Goes through addSink() so that null and repeated sinks are dropped here as well.
  for (auto& sink : sinks) addSink(std::move(sink));
  // An empty clock is replaced here because emit() calls it without a check.
  if (!clock_) clock_ = currentLogTime;
}

AppLogger& AppLogger::instance() {
  auto& logger = installedSlot();
  if (!logger) throw StateError("AppLogger.install must run before AppLogger.instance");
  // The reference does not keep the logger alive: it is valid only while the slot or another
  // shared_ptr owns it. installed() gives a shared_ptr for longer use.
  return *logger;
}

std::shared_ptr<AppLogger> AppLogger::installed() { return installedSlot(); }

// Replaces an earlier logger, which lives on as long as a scoped logger or another owner holds it.
// Passing null has the effect of uninstall().
void AppLogger::install(std::shared_ptr<AppLogger> logger) { installedSlot() = std::move(logger); }

void AppLogger::uninstall() { installedSlot().reset(); }

void AppLogger::info(const std::string& tag, const std::string& message) {
  emit(LogLevel::info, provenance_, tag, message, std::nullopt, std::nullopt);
}

void AppLogger::warn(const std::string& tag, const std::string& message, OptionalError error,
                     OptionalStackTrace stackTrace) {
  emit(LogLevel::warn, provenance_, tag, message, error, stackTrace);
}

void AppLogger::error(const std::string& tag, const std::string& message, OptionalError error,
                      OptionalStackTrace stackTrace) {
  emit(LogLevel::error, provenance_, tag, message, error, stackTrace);
}

ScopedAppLogger AppLogger::scoped(LogProvenance provenance) {
  // shared_from_this() needs the logger to be owned by a shared_ptr already and throws
  // std::bad_weak_ptr otherwise. The scoped logger shares ownership and so outlasts an
  // uninstall().
  return ScopedAppLogger(shared_from_this(), std::move(provenance));
}

void AppLogger::addSink(std::shared_ptr<LogSink> sink) {
  // Compares pointers, so adding the same sink twice still delivers each record to it once.
  if (!sink || std::find(sinks_.begin(), sinks_.end(), sink) != sinks_.end()) return;
  sinks_.push_back(std::move(sink));
}

void AppLogger::removeSink(const std::shared_ptr<LogSink>& sink) {
  sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

// Copies the matching records, oldest first, and leaves the read marks alone, so repeated calls
// can return the same records.
std::vector<LogRecord> AppLogger::recent(const LogProvenance& provenance,
                                         const std::optional<OwnedHostBinding>& binding) const {
  std::vector<LogRecord> out;
  for (const auto& entry : ring_) {
    if (ownsLogProvenance(entry.record.provenance, provenance, binding)) {
      out.push_back(entry.record);
    }
  }
  return out;
}

// Gives each provenance its records once. With a mark of 5 and sequences 4 to 8 in the ring, it
// returns those of 6 to 8 that have exactly this provenance and moves the mark to 8. Records
// already pushed out of the ring are not returned.
std::vector<LogRecord> AppLogger::claimBacklog(const LogProvenance& provenance,
                                               const std::optional<OwnedHostBinding>&) {
  const auto mark = readMarks_.find(provenance);
  // A provenance without a mark starts from 0 and gets all of its records still in the ring.
  const std::uint64_t after = mark == readMarks_.end() ? 0 : mark->second;
  std::vector<LogRecord> out;
  for (const auto& entry : ring_) {
    if (entry.sequence > after && entry.record.provenance == provenance) {
      out.push_back(entry.record);
    }
  }
  // Set to the newest sequence of all, not the last one returned; those passed over belong to
  // other provenances, which have marks of their own.
  readMarks_[provenance] = lastSequence_;
  return out;
}

void AppLogger::emit(LogLevel level, const LogProvenance& provenance, const std::string& tag,
                     const std::string& message, const OptionalError& error,
                     const OptionalStackTrace& stackTrace) {
  // Comes before all other work: a record below the minimum level costs no redaction, takes no
  // sequence number and reaches neither the ring nor a sink.
  if (level < minimumLevel_) return;
  // Cut first: outside text (server errors among it) can be of any length.
  const auto redact = [](std::string_view text) { return redactLogText(capLogText(text)); };
  // Built once with the shortened and redacted texts, so the ring and the sinks hold the same
  // content and the raw message goes no further.
  LogRecord record{clock_(),
                   level,
                   provenance,
                   tag,
                   redact(message),
                   error ? std::optional<std::string>(redact(error->text())) : std::nullopt,
                   stackTrace ? std::optional<std::string>(redact(*stackTrace)) : std::nullopt};
  // Stored before delivery, so a sink that calls recent() from add() already finds this record.
  // The number rises with each stored record, and claimBacklog() relies on that order.
  ring_.push_back(BufferedRecord{++lastSequence_, record});
  while (ring_.size() > kRingCapacity) ring_.pop_front();
  // A copy: sinks may add or remove sinks while a record is delivered.
  const auto sinks = sinks_;
  for (const auto& sink : sinks) {
    // Guarded one by one, so a sink that throws neither stops the ones after it nor reaches the
    // code that logged.
    try {
      sink->add(record);
    } catch (...) {
      // A failing sink loses this record only.
    }
  }
}

ScopedAppLogger::ScopedAppLogger(std::shared_ptr<AppLogger> logger, LogProvenance provenance)
    : logger_(std::move(logger)), provenance_(std::move(provenance)) {}

// Like the other methods here, it goes straight to emit() with the provenance of the scope instead
// of the logger's own.
void ScopedAppLogger::debug(const std::string& tag, const std::string& message) const {
  logger_->emit(LogLevel::debug, provenance_, tag, message, std::nullopt, std::nullopt);
}

void ScopedAppLogger::info(const std::string& tag, const std::string& message) const {
  logger_->emit(LogLevel::info, provenance_, tag, message, std::nullopt, std::nullopt);
}

void ScopedAppLogger::warn(const std::string& tag, const std::string& message,
                           OptionalError error, OptionalStackTrace stackTrace) const {
  logger_->emit(LogLevel::warn, provenance_, tag, message, error, stackTrace);
}

void ScopedAppLogger::error(const std::string& tag, const std::string& message,
                            OptionalError error, OptionalStackTrace stackTrace) const {
  logger_->emit(LogLevel::error, provenance_, tag, message, error, stackTrace);
}

void Log::info(const std::string& tag, const std::string& message) {
  // Without an installed logger the message is dropped silently, where instance() would throw. The
  // local shared_ptr keeps the logger alive for the whole call, even if a sink uninstalls it
  // meanwhile.
  if (auto logger = AppLogger::installed()) logger->info(tag, message);
}

void Log::warn(const std::string& tag, const std::string& message, OptionalError error,
               OptionalStackTrace stackTrace) {
  if (auto logger = AppLogger::installed()) logger->warn(tag, message, error, stackTrace);
}

void Log::error(const std::string& tag, const std::string& message, OptionalError error,
                OptionalStackTrace stackTrace) {
  if (auto logger = AppLogger::installed()) logger->error(tag, message, error, stackTrace);
}

}  // namespace yosk::logging
