#pragma once
// The player's identity as the settings show it, and its telemetry consent
// in the preferences store. The repository keeps no state: the consent
// controller holds it. Loop thread only.
#include <memory>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/network/identity/paired_device_info.h"
#include "core/storage/shared_preferences.h"
#include "features/settings/domain/device_settings.h"
#include "features/settings/domain/telemetry_consent.h"

namespace yosk::settings {

class SettingsRepository {
 public:
  virtual ~SettingsRepository() = default;

  // The pairing's name, platform, zone, device id and status, with this
  // app's version.
  virtual DeviceSettings fromIdentity(const network::PairedDeviceInfo& identity) const = 0;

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
  DeviceSettings fromIdentity(const network::PairedDeviceInfo& identity) const override;
  TelemetryConsent readTelemetryConsent(const storage::SharedPreferences& preferences,
                                        const std::string& deviceId) const override;
  async::Future<bool> writeTelemetryConsent(storage::SharedPreferences& preferences, TelemetryConsent consent,
                                            const std::string& deviceId) const override;
};

inline const auto settingsRepositoryProvider = di::Provider<std::shared_ptr<const SettingsRepository>>(
    "settingsRepositoryProvider",
    [](di::Ref) -> std::shared_ptr<const SettingsRepository> { return std::make_shared<SettingsRepositoryImpl>(); });

}  // namespace yosk::settings
