#pragma once
// Tells the service the player's telemetry consent, since it decides what
// the dashboard may ask of this player (live logs, log uploads). Each new
// decision gets the next revision (from 1, in memory only: a new reporter
// starts again at 1); only a decision the service has not accepted is sent,
// one report at a time, and only while the player has a device token. A
// decision other than granted stops a running live log at once.
//
// Loop thread only. A failed report is not retried on a timer: the next
// trigger (a consent change, a token saved, a gateway connection) sends the
// pending decision again with the same revision.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/gateway/application/gateway_client.h"
#include "features/settings/domain/telemetry_consent.h"

namespace yosk::gateway {

class TelemetryConsentReporter : public std::enable_shared_from_this<TelemetryConsentReporter> {
 public:
  static constexpr const char* kLogTag = "gateway.telemetry_consent";

  using ReadConsent = std::function<settings::TelemetryConsent()>;
  using CanReport = std::function<bool()>;  // a non-empty device token is there
  using StopLiveLogs = std::function<void()>;

  TelemetryConsentReporter(std::shared_ptr<GatewayClient> client, ReadConsent readConsent, CanReport canReport,
                           StopLiveLogs stopLiveLogs);

  // Takes the current consent as the decision to report (a new revision
  // when it changed), then starts the flush or joins the running one; the
  // future completes when that flush has ended. A failing live-log stop
  // still starts the flush and then fails this future.
  async::Future<void> reportCurrent();

  // Stops at the next step; later calls do nothing.
  void dispose() { disposed_ = true; }

 private:
  async::Future<void> startFlush();
  async::Future<void> flushLoop();

  std::shared_ptr<GatewayClient> client_;
  ReadConsent readConsent_;
  CanReport canReport_;
  StopLiveLogs stopLiveLogs_;
  std::int64_t nextRevision_ = 1;
  std::optional<settings::TelemetryConsent> desired_;
  std::int64_t desiredRevision_ = 0;
  std::optional<settings::TelemetryConsent> reported_;
  std::optional<async::Future<void>> running_;
  bool flushing_ = false;
  bool disposed_ = false;
};

// The player's reporter, rebuilt (and the old one disposed) when the device
// id whose consent applies changes; it stops the player's live log session
// (liveLogSessionProvider), a temporary support one included. It reports on every consent change and
// whenever a device token becomes present; the player's gateway connection
// calls reportCurrent after the first frame of each connection.
extern const di::Provider<std::shared_ptr<TelemetryConsentReporter>> telemetryConsentReporterProvider;

}  // namespace yosk::gateway
