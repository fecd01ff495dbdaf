#pragma once
// Ships a player's own log records, with the venue's consent, as client
// logs: the sink picks the records worth shipping (warnings and errors, and
// the info records of a few tags) and hands them one at a time, in the order
// the logger emitted them, to the player's client-log reporter. At most 200
// records wait in memory. The reporting feature's own tags and the live log
// never ship, so that shipping does not feed itself. Loop thread only.
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "features/reporting/application/queued_client_log_reporter.h"

namespace yosk::reporting {

class TelemetryLogSink final : public logging::LogSink, public std::enable_shared_from_this<TelemetryLogSink> {
 public:
  static constexpr std::size_t kBufferLimit = 200;

  // ArgumentError("provenance", ...) for a host provenance, ("reporter", ...)
  // when the reporter belongs to another provenance or binding.
  TelemetryLogSink(std::function<bool()> consentGranted, std::optional<logging::OwnedHostBinding> binding,
                   logging::LogProvenance provenance, std::shared_ptr<QueuedClientLogReporter> reporter);

  bool shipsRecord(const logging::LogRecord& record) const;
  void add(const logging::LogRecord& record) override;
  async::Future<void> close();
  async::Future<void> purgePendingExports();

 private:
  async::Future<void> drain();

  std::function<bool()> consentGranted_;
  std::optional<logging::OwnedHostBinding> binding_;
  logging::LogProvenance provenance_;
  std::shared_ptr<QueuedClientLogReporter> reporter_;
  std::deque<logging::LogRecord> buffer_;
  async::Future<void> currentDrain_ = async::Future<void>::value();
  bool draining_ = false;
  bool closed_ = false;
};

// The player's sink, registered with the installed logger while the provider
// lives (none when logging is not installed).
extern const di::FutureProvider<std::shared_ptr<TelemetryLogSink>> telemetryLogSinkProvider;

// Empties the client-log queue whenever automatic shipping is switched off.
extern const di::Provider<bool> telemetryRevocationProvider;

}  // namespace yosk::reporting
