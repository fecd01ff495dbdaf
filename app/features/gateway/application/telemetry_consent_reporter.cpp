/*
 * Numbers consent decisions and pushes the newest one to the service through a single flush loop.
 * reportCurrent compares the consent it reads with the last decision, gives a change the next
 * revision, runs the live-log stop and then enters startFlush, which starts flushLoop or hands out
 * the running future. The loop and its callers share the desired and reported decisions, so a
 * change made during a call is picked up on the next pass. The provider at the end wires these
 * steps to the player's consent, token and live-log providers.
 */
#include "features/gateway/application/telemetry_consent_reporter.h"

#include <exception>
#include <string>
#include <utility>

#include "core/logging/logging_providers.h"
#include "core/network/identity/device_identity.h"
#include "features/gateway/application/gateway_providers.h"
#include "features/gateway/application/live_log_providers.h"
#include "features/settings/application/telemetry_consent_providers.h"

namespace yosk::gateway {

namespace v1 = music::v1;
using settings::TelemetryConsent;

namespace {
// An undecided player reports DENIED, the same as a refusal. The two still count as different
// decisions, so going from unset to denied sends DENIED again under a new revision.
v1::DeviceTelemetryConsentState stateOf(TelemetryConsent consent) {
  return consent == TelemetryConsent::granted ? v1::DEVICE_TELEMETRY_CONSENT_STATE_GRANTED
                                              : v1::DEVICE_TELEMETRY_CONSENT_STATE_DENIED;
}
}  // namespace

TelemetryConsentReporter::TelemetryConsentReporter(std::shared_ptr<GatewayClient> client, ReadConsent readConsent,
                                                   CanReport canReport, StopLiveLogs stopLiveLogs)
    : client_(std::move(client)),
      readConsent_(std::move(readConsent)),
      canReport_(std::move(canReport)),
      stopLiveLogs_(std::move(stopLiveLogs)) {}

async::Future<void> TelemetryConsentReporter::reportCurrent() {
  if (disposed_) return async::Future<void>::value();
  const TelemetryConsent consent = readConsent_();
  // An empty desired_ differs from every consent, so the first call counts as a change even when
  // the consent is unset.
  const bool changed = desired_ != consent;
  if (changed) {
    desired_ = consent;
    desiredRevision_ = nextRevision_++;
  }
  std::exception_ptr stopFailure;
  if (changed && consent != TelemetryConsent::granted) {
    try {
      stopLiveLogs_();
    } catch (...) {
      // Kept rather than thrown here, so that the service still learns of the decision.
      stopFailure = std::current_exception();
    }
  }
  auto flush = startFlush();
  if (!stopFailure) return flush;
  return flush.then([stopFailure] { std::rethrow_exception(stopFailure); });
}

async::Future<void> TelemetryConsentReporter::startFlush() {
  if (!canReport_()) return async::Future<void>::value();
  if (flushing_) return *running_;
  if (desired_ == reported_) return async::Future<void>::value();
  // Marked before the loop starts, so that a loop ending without a wait
  // leaves it unmarked.
  flushing_ = true;
  auto flush = flushLoop();
  // A loop that ended without suspending has already cleared its state; storing its future then
  // would leave a stale running_.
  if (flushing_) running_ = flush;
  return flush;
}

async::Future<void> TelemetryConsentReporter::flushLoop() {
  // Keeps the reporter alive across the wait, even if its owner lets go of it meanwhile.
  const auto self = shared_from_this();
  try {
    // disposed_ comes first because the provider's canReport_ reads through a ref that is gone
    // after disposal.
    while (!disposed_ && canReport_() && desired_ != reported_) {
      const TelemetryConsent consent = *desired_;
      const std::int64_t revision = desiredRevision_;
      auto reporting = client_->reportTelemetryConsent(revision, stateOf(consent));
      const bool accepted = co_await reporting;
      if (accepted) {
        reported_ = consent;  // a change made during the call goes next
      } else if (desiredRevision_ == revision) {
        // Reached only when no newer decision arrived. If revision 2 is refused while 3 was
        // assigned, the loop goes round and sends 3 instead.
        break;  // the next trigger sends it again
      }
    }
  } catch (...) {
    flushing_ = false;
    running_.reset();
    throw;
  }
  flushing_ = false;
  running_.reset();
}

const di::Provider<std::shared_ptr<TelemetryConsentReporter>> telemetryConsentReporterProvider(
    "telemetryConsentReporterProvider", [](di::Ref ref) {
      ref.watch(settings::telemetryConsentDeviceIdProvider);
      auto client = ref.watch(gatewayClientProvider);
      auto logger = ref.read(logging::deviceRuntimeLoggerProvider);
      auto reporter = std::make_shared<TelemetryConsentReporter>(
          client, [ref] { return ref.read(settings::telemetryConsentProvider); },
          [ref] {
            const auto token = ref.read(network::deviceTokenControllerProvider.notifier())->currentToken();
            return token && !token->empty();
          },
          [ref] {
            // A session not created yet runs nothing to stop.
            if (ref.mounted() && ref.exists(liveLogSessionProvider)) ref.read(liveLogSessionProvider)->stop();
          });
      ref.onDispose([reporter] { reporter->dispose(); });

      auto report = [reporter, logger] {
        reporter->reportCurrent().onComplete([logger](const async::Future<void>& done) {
          if (done.hasError()) logger.warn(TelemetryConsentReporter::kLogTag, "telemetry consent report did not run",
                                           done.errorPtr());
        });
      };
      ref.listen(settings::telemetryConsentProvider,
                 [report](const std::optional<TelemetryConsent>&, const TelemetryConsent&) { report(); });
      // Selecting a bool means that replacing one non-empty token with another does not notify.
      const auto hasToken = network::deviceTokenControllerProvider.select(
          [](const di::AsyncValue<std::optional<std::string>>& token) {
            return token.hasValue() && token.value()->has_value() && !(*token.value())->empty();
          });
      ref.listen(hasToken, [report](const std::optional<bool>&, const bool& present) {
        if (present) report();
      });
      return reporter;
    });

}  // namespace yosk::gateway
