#pragma once
// Whether the venue lets this player send its technical logs to support:
// unset until someone answers, then granted or denied. Stored per player in
// the preferences under "telemetry_consent." + device id as "granted" or
// "denied"; unset has no stored form (the key is absent).
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace yosk::settings {

enum class TelemetryConsent { unset, granted, denied };

// "unset", "granted", "denied".
std::string_view telemetryConsentName(TelemetryConsent consent);

// The stored text; none for unset.
std::optional<std::string_view> telemetryConsentStorageText(TelemetryConsent consent);
// Exactly "granted" or "denied"; anything else (no text, "GRANTED") is unset.
TelemetryConsent telemetryConsentFromStorage(std::optional<std::string_view> text);

// "telemetry_consent." + the device id; an empty id is refused with an
// ArgumentError on "deviceId" ("must not be empty").
std::string telemetryConsentStorageKey(std::string_view deviceId);

// A choice that could not be stored: what was attempted and, when there was
// one, the error behind it. what() is the text form
// "TelemetryConsentFailure(attempted: granted, cause: <cause or none>)".
class TelemetryConsentFailure : public std::runtime_error {
 public:
  explicit TelemetryConsentFailure(TelemetryConsent attempted, std::exception_ptr cause = nullptr);
  TelemetryConsent attempted() const noexcept { return attempted_; }
  const std::exception_ptr& cause() const noexcept { return cause_; }

 private:
  TelemetryConsent attempted_;
  std::exception_ptr cause_;
};

}  // namespace yosk::settings
