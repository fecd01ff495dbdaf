/*
 * Maps the consent choice to its name and stored text and back, and builds the per-player key and
 * the failure's message. The stored text comes from telemetryConsentName, so a word changed there
 * must change in telemetryConsentFromStorage too, or stored answers read back as unset.
 */
#include "features/settings/domain/telemetry_consent.h"

#include "core/utils/errors.h"
#include "features/settings/domain/failure_cause.h"

namespace yosk::settings {

std::string_view telemetryConsentName(TelemetryConsent consent) {
  switch (consent) {
    case TelemetryConsent::granted:
      return "granted";
    case TelemetryConsent::denied:
      return "denied";
    case TelemetryConsent::unset:
      break;
  }
  return "unset";
}

std::optional<std::string_view> telemetryConsentStorageText(TelemetryConsent consent) {
  if (consent == TelemetryConsent::unset) return std::nullopt;
  return telemetryConsentName(consent);
}

TelemetryConsent telemetryConsentFromStorage(std::optional<std::string_view> text) {
  // An empty optional compares unequal to any text, so a missing value falls through to unset
  // without a check of its own.
  if (text == "granted") return TelemetryConsent::granted;
  if (text == "denied") return TelemetryConsent::denied;
  return TelemetryConsent::unset;
}

std::string telemetryConsentStorageKey(std::string_view deviceId) {
  // Without this, every player with an empty id would share one key.
  if (deviceId.empty()) throw ArgumentError("deviceId", "must not be empty");
  return "telemetry_consent." + std::string(deviceId);
}

TelemetryConsentFailure::TelemetryConsentFailure(TelemetryConsent attempted, std::exception_ptr cause)
    : std::runtime_error("TelemetryConsentFailure(attempted: " + std::string(telemetryConsentName(attempted)) +
                         ", cause: " + failureCauseText(cause) + ")"),
      attempted_(attempted),
      cause_(std::move(cause)) {}

}  // namespace yosk::settings
