/*
 * Maps a pairing to the shown settings and keeps telemetry consent as one text per device. Reading
 * and writing build the same key from the device id, and unset is stored as no key at all, so a
 * removed key reads back as unset.
 */
#include "features/settings/data/settings_repository.h"

#include <exception>
#include <string_view>

namespace yosk::settings {

DeviceSettings SettingsRepositoryImpl::fromIdentity(const network::PairedDeviceInfo& identity) const {
  // The values are positional: a swap of two of the same type would still compile.
  return DeviceSettings{identity.name,     identity.platform, identity.zoneId, identity.zoneName,
                        identity.deviceId, kAppVersion,       identity.status};
}

TelemetryConsent SettingsRepositoryImpl::readTelemetryConsent(const storage::SharedPreferences& preferences,
                                                              const std::string& deviceId) const {
  try {
    const auto text = preferences.getString(telemetryConsentStorageKey(deviceId));
    if (!text) return TelemetryConsent::unset;
    return telemetryConsentFromStorage(std::string_view(*text));
  } catch (const std::exception&) {
    return TelemetryConsent::unset;
  }
}

async::Future<bool> SettingsRepositoryImpl::writeTelemetryConsent(storage::SharedPreferences& preferences,
                                                                  TelemetryConsent consent,
                                                                  const std::string& deviceId) const {
  return async::futureOf([&]() -> async::Future<bool> {
    // The key comes first, so an id it refuses stops the write before remove or setString runs.
    const auto key = telemetryConsentStorageKey(deviceId);
    const auto text = telemetryConsentStorageText(consent);
    if (!text) return preferences.remove(key);
    return preferences.setString(key, std::string(*text));
  });
}

}  // namespace yosk::settings
