#pragma once
// The identity the settings screen shows, taken from the player's pairing.
#include <string>

namespace yosk::settings {

inline constexpr const char* kAppVersion = "0.17.1";

struct DeviceSettings {
  std::string playerName;
  std::string platform;
  std::string zoneId;
  std::string zoneName;  // may be empty
  std::string deviceId;
  std::string appVersion = kAppVersion;
  std::string status;  // as the service gave it at pairing

  bool isActive() const { return status == "active"; }
  bool operator==(const DeviceSettings&) const = default;
};

}  // namespace yosk::settings
