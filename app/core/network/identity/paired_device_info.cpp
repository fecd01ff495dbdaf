/*
 * Converts a pairing between its struct and the JSON text fields it is stored as. Writing uses the
 * current key names in a fixed order; reading also takes the earlier zone key and fills absent
 * text fields with "", so an old record loads and is next written in the current layout.
 */
#include "core/network/identity/paired_device_info.h"

#include "core/utils/errors.h"

namespace yosk::network {
namespace {

// A missing key gives nothing, so the caller can pick a fallback; a key holding null or a number
// throws.
std::optional<std::string> optionalString(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (!it->is_string()) throw FormatError(std::string("Paired device field \"") + key + "\" is not a string");
  return it->get<std::string>();
}

}  // namespace

nlohmann::ordered_json PairedDeviceInfo::toJson() const {
  nlohmann::ordered_json out;
  out["deviceId"] = deviceId;
  out["zoneId"] = zoneId;
  out["zoneName"] = zoneName;
  out["name"] = name;
  out["platform"] = platform;
  out["status"] = status;
  // Left out when unset, which reads back as unset too.
  if (pairedAt) out["pairedAt"] = formatUtcIso(*pairedAt);
  return out;
}

PairedDeviceInfo PairedDeviceInfo::fromJson(const nlohmann::json& object) {
  if (!object.is_object()) throw FormatError("Paired device record is not an object");
  PairedDeviceInfo info;
  info.deviceId = optionalString(object, "deviceId").value_or("");
  // Records of the earlier layout name the zone "branchId".
  auto zone = optionalString(object, "zoneId");
  // A present zoneId wins even when it is empty: branchId is looked up, and its type checked, only
  // when zoneId is absent.
  info.zoneId = zone ? *zone : optionalString(object, "branchId").value_or("");
  info.zoneName = optionalString(object, "zoneName").value_or("");
  info.name = optionalString(object, "name").value_or("");
  info.platform = optionalString(object, "platform").value_or("");
  info.status = optionalString(object, "status").value_or("");
  // A time that is no string or does not parse leaves pairedAt unset; the rest of the pairing
  // still loads.
  if (auto it = object.find("pairedAt"); it != object.end() && it->is_string()) {
    info.pairedAt = parseIsoLenient(it->get<std::string>());
  }
  return info;
}

}  // namespace yosk::network
