/*
 * Picks the log records of one device that may leave it and hands them, one at a time, to the
 * client log reporter. add filters a record into a bounded buffer and starts a drain unless one is
 * running; the drain asks for consent again before each record. The provider attaches the sink to
 * the installed logger, replays the earlier backlog through it and purges when consent is
 * withdrawn. A second provider empties the client log queue when auto-ship is turned off.
 */
#include "features/reporting/application/telemetry_log_sink.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/async/attempt.h"
#include "core/logging/logging_providers.h"
#include "core/utils/errors.h"
#include "features/reporting/application/reporting_providers.h"
#include "features/settings/application/telemetry_consent_providers.h"

namespace yosk::reporting {

namespace {

// Refused at every level: a record about reporting would otherwise become one more log to report.
constexpr std::array<std::string_view, 3> kNeverShipped = {"reporting.uploader", "reporting.telemetry",
                                                           "gateway.livelog"};
// Info ships only under these tags, while warnings and errors ship under any tag not refused
// above.
constexpr std::array<std::string_view, 6> kShippedInfo = {"app.lifecycle",        "app.crash",
                                                          "gateway.client",       "playback_host.output",
                                                          "player.session",       "schedule.evaluator"};

// Two absent bindings match, an absent and a present one do not, and two present ones are compared
// by host alone.
bool sameBinding(const std::optional<logging::OwnedHostBinding>& a, const std::optional<logging::OwnedHostBinding>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || a->host == b->host;
}

}  // namespace

TelemetryLogSink::TelemetryLogSink(std::function<bool()> consentGranted, std::optional<logging::OwnedHostBinding> binding,
                                   logging::LogProvenance provenance,
                                   std::shared_ptr<QueuedClientLogReporter> reporter)
    : consentGranted_(std::move(consentGranted)),
      binding_(std::move(binding)),
      provenance_(std::move(provenance)),
      reporter_(std::move(reporter)) {
  if (provenance_.kind != logging::LogProvenanceKind::device) {
    throw ArgumentError("provenance", "Device telemetry requires Device provenance");
  }
  // The checks use the members because the parameters have been moved from. The null test comes
  // first, as the other two dereference the reporter.
  if (!reporter_ || reporter_->provenance() != provenance_ || !sameBinding(reporter_->binding(), binding_)) {
    throw ArgumentError("reporter", "Reporter provenance must match the telemetry sink");
  }
}

// Consent is asked only for records this device owns and whose tag is not refused. With consent,
// an info record tagged "app.crash" ships and a debug one does not.
bool TelemetryLogSink::shipsRecord(const logging::LogRecord& record) const {
  if (closed_) return false;
  if (!logging::ownsLogProvenance(record.provenance, provenance_, binding_)) return false;
  if (std::find(kNeverShipped.begin(), kNeverShipped.end(), record.tag) != kNeverShipped.end()) return false;
  if (!consentGranted_()) return false;
  switch (record.level) {
    case logging::LogLevel::warn:
    case logging::LogLevel::error: return true;
    case logging::LogLevel::info:
      return std::find(kShippedInfo.begin(), kShippedInfo.end(), record.tag) != kShippedInfo.end();
    case logging::LogLevel::debug: return false;
  }
  return false;
}

void TelemetryLogSink::add(const logging::LogRecord& record) {
  if (!shipsRecord(record)) return;
  buffer_.push_back(record);
  while (buffer_.size() > kBufferLimit) buffer_.pop_front();
  if (draining_) return;
  // Set before the call: a drain that finished inside it would clear the flag, and setting it
  // afterwards would block all later drains.
  draining_ = true;
  currentDrain_ = drain();
}

async::Future<void> TelemetryLogSink::drain() {
  auto self = shared_from_this();
  try {
    while (!buffer_.empty()) {
      // Consent can be withdrawn while a report is awaited; the records still buffered are then
      // dropped.
      if (!consentGranted_()) {
        buffer_.clear();
        break;
      }
      // Taken out before the await, because add or a purge may remove the front element in the
      // meantime.
      auto record = std::move(buffer_.front());
      buffer_.pop_front();
      auto reporting = reporter_->report(std::move(record));
      co_await reporting;
    }
  } catch (...) {
    // Lets the next accepted record start a new drain, which also picks up what this one left in
    // the buffer.
    draining_ = false;
    throw;
  }
  draining_ = false;
}

// New records are refused from here on, but those already buffered are still reported while
// consent lasts. A failed drain does not fail close.
async::Future<void> TelemetryLogSink::close() {
  auto self = shared_from_this();
  closed_ = true;
  auto waiting = async::attempt(currentDrain_);
  co_await waiting;
}

// The order matters: emptying the buffer lets the drain end after its current record, and waiting
// for it means that record is already in the queue when discard runs. Discarding first could leave
// it behind.
async::Future<void> TelemetryLogSink::purgePendingExports() {
  auto self = shared_from_this();
  buffer_.clear();
  auto waiting = async::attempt(currentDrain_);
  co_await waiting;
  auto discarding = reporter_->discard();
  co_await discarding;
}

const di::FutureProvider<std::shared_ptr<TelemetryLogSink>> telemetryLogSinkProvider(
    "telemetryLogSinkProvider", [](di::Ref ref) -> async::Future<std::shared_ptr<TelemetryLogSink>> {
      const auto provenance = ref.watch(logging::telemetryDeviceProvenanceProvider);
      auto logger = logging::AppLogger::installed();
      if (!logger) co_return nullptr;
      auto reading = ref.watch(reportingServiceProvider.future());
      auto service = co_await reading;
      // One flag shared by the sink's consent check and the listener below, read only after the
      // service is ready so that it is current.
      auto granted = std::make_shared<bool>(ref.read(settings::telemetryConsentProvider) ==
                                            settings::TelemetryConsent::granted);
      auto sink = std::make_shared<TelemetryLogSink>([granted] { return *granted; }, std::nullopt, provenance,
                                                     service->clientLogReporter());
      // Claimed before the sink is attached and replayed at the end, where each record passes the
      // same filter as a live one.
      auto backlog = logger->claimBacklog(provenance);
      logger->addSink(sink);
      ref.listen(settings::telemetryConsentProvider,
                 [granted, sink](const std::optional<settings::TelemetryConsent>& previous,
                                 const settings::TelemetryConsent& next) {
                   *granted = next == settings::TelemetryConsent::granted;
                   // Only a step from granted to something else purges. The flag is already false
                   // by then, so a running drain stops as well.
                   if (previous == settings::TelemetryConsent::granted && !*granted) {
                     async::detach(sink->purgePendingExports().catchError([](std::exception_ptr) {}));
                   }
                 });
      ref.onDispose([logger, sink] {
        logger->removeSink(sink);
        async::detach(sink->close());
      });
      for (const auto& record : backlog) sink->add(record);
      co_return sink;
    });

// The value is always true; the work is in the listener, which acts only when auto-ship turns
// false and leaves plays and downloads queued.
const di::Provider<bool> telemetryRevocationProvider("telemetryRevocationProvider", [](di::Ref ref) {
  ref.listen(settings::telemetryAutoShipProvider, [ref](const std::optional<bool>&, const bool& next) mutable {
    if (next) return;
    auto discarding = ref.read(reportingServiceProvider.future()).then([](const std::shared_ptr<ReportingService>& s) {
      return s->discardClientLogs();
    });
    async::detach(discarding.catchError([](std::exception_ptr) {}));
  });
  return true;
});

}  // namespace yosk::reporting
