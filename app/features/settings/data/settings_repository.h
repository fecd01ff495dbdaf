#pragma once
// The player's telemetry consent in the preferences store. The repository
// keeps no state: the consent controller holds it. Loop thread only.
#include <memory>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/storage/shared_preferences.h"
#include "features/settings/domain/telemetry_consent.h"

namespace yosk::settings {

class SettingsRepository {
 public:
  virtual ~SettingsRepository() = default;

  // The consent stored for the device; unset for an absent key, any other
  // text and any failure (an empty id too). Never throws.
  virtual TelemetryConsent readTelemetryConsent(const storage::SharedPreferences& preferences,
                                                const std::string& deviceId) const = 0;
  // Writes the consent's text, or removes the key for unset; answers the
  // store's own result. An empty id fails before anything is written.
  virtual async::Future<bool> writeTelemetryConsent(storage::SharedPreferences& preferences,
                                                    TelemetryConsent consent,
                                                    const std::string& deviceId) const = 0;
};

class SettingsRepositoryImpl final : public SettingsRepository {
 public:
  TelemetryConsent readTelemetryConsent(const storage::SharedPreferences& preferences,
                                        const std::string& deviceId) const override;
  async::Future<bool> writeTelemetryConsent(storage::SharedPreferences& preferences, TelemetryConsent consent,
                                            const std::string& deviceId) const override;
};

inline const auto settingsRepositoryProvider = di::Provider<std::shared_ptr<const SettingsRepository>>(
    "settingsRepositoryProvider",
    [](di::Ref) -> std::shared_ptr<const SettingsRepository> { return std::make_shared<SettingsRepositoryImpl>(); });

}  // namespace yosk::settings
