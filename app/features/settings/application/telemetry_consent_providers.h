#pragma once
// The player's telemetry consent: which player it belongs to, its state and
// how a choice is stored, and the automatic-shipping flag that the report
// queues, the diagnostics paths and the gateway's consent reporter read.
// Inside a host player every provider here is that player's own (its
// provenance and preferences come from its runtime container). Loop thread
// only.
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/generation.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "core/storage/shared_preferences.h"
#include "features/settings/data/settings_repository.h"
#include "features/settings/domain/telemetry_consent.h"

namespace yosk::settings {

inline constexpr const char* kTelemetryConsentLogTag = "settings.telemetry_consent";

// The device id whose consent applies: the device id of
// telemetryDeviceProvenanceProvider, none while it is "unpaired" (or empty).
// A host provenance is a StateError: "Telemetry consent requires Device
// provenance, not Host provenance."
extern const di::Provider<std::optional<std::string>> telemetryConsentDeviceIdProvider;

// Publishes a choice at once and stores it; a write that fails puts back
// what was stored, unless a newer choice has been made since.
class TelemetryConsentController : public di::Notifier<TelemetryConsent>,
                                   public std::enable_shared_from_this<TelemetryConsentController> {
 public:
  // The last published choice for the current device id; otherwise the
  // stored one, unset while the preferences are loading or there is no id.
  // A new device id forgets the published choice (and makes a rollback of
  // the old id's write stale).
  TelemetryConsent build() override;

  // Completes once stored. Fails with TelemetryConsentFailure at once
  // without a device id, and after a rollback when the store answers false
  // (no cause) or fails (the cause is its error).
  async::Future<void> setConsent(TelemetryConsent consent);

 private:
  // What one setConsent call needs after its awaits.
  struct Attempted {
    async::Generation::Token token;
    std::string deviceId;
    std::shared_ptr<const SettingsRepository> repository;
    logging::ScopedAppLogger logger;
    TelemetryConsent before = TelemetryConsent::unset;  // stored when the write began
  };

  void publish(TelemetryConsent consent, const std::string& deviceId);
  void rollBack(const Attempted& attempted, const std::shared_ptr<storage::SharedPreferences>& preferences);

  async::Generation generation_;
  std::optional<TelemetryConsent> published_;
  std::optional<std::string> publishedDeviceId_;
  std::shared_ptr<const SettingsRepository> repository_;
  std::optional<std::string> deviceId_;
};

inline const auto telemetryConsentProvider =
    di::NotifierProvider<TelemetryConsentController>("telemetryConsentProvider");

// True exactly while the consent is granted.
inline const auto telemetryAutoShipProvider = di::Provider<bool>(
    "telemetryAutoShipProvider",
    [](di::Ref ref) { return ref.watch(telemetryConsentProvider) == TelemetryConsent::granted; });

// True exactly when the preferences are loaded, the player has a device id
// and nobody has answered yet: the shell's gate then asks once.
extern const di::Provider<bool> telemetryConsentPromptProvider;

// Removes the stored consent of the device (sign-out). Never fails: a
// failure is a warning "telemetry consent of the signed-out device was not
// cleared" under "device.logout" on the player's runtime logger.
async::Future<void> clearTelemetryConsentOfDevice(di::Ref ref, std::string deviceId);

}  // namespace yosk::settings
