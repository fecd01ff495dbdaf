#pragma once
// The pairing of this player, as kept in secure storage.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/network/identity/iso_time.h"

namespace yosk::network {

struct PairedDeviceInfo {
  std::string deviceId;
  std::string zoneId;
  std::string zoneName;
  std::string name;
  std::string platform;
  std::string status;
  std::optional<UtcTime> pairedAt;

  bool operator==(const PairedDeviceInfo&) const = default;

  nlohmann::ordered_json toJson() const;
  // Throws FormatError when a field has a type other than string.
  static PairedDeviceInfo fromJson(const nlohmann::json& object);
};

}  // namespace yosk::network
