/*
 * Builds, copies and serializes one queued revoke, holding to the rule that device id and token
 * are never empty. The constructor enforces that rule, and fromJson checks each field's presence,
 * type and range before it calls the constructor. All of these failures end in the same
 * FormatError, which the store catches to skip a single record.
 */
#include "core/network/identity/pending_device_revoke.h"

#include <limits>

#include "core/utils/errors.h"

namespace yosk::network {
namespace {

// One fixed message for every fault, so no field value, the token included, gets into an error
// text.
[[noreturn]] void malformed() { throw FormatError("Malformed pending device revoke record"); }

}  // namespace

PendingDeviceRevoke::PendingDeviceRevoke(std::string deviceId, std::string token, UtcTime signedOutAt, int attempts)
    : deviceId_(std::move(deviceId)), token_(std::move(token)), signedOutAt_(signedOutAt), attempts_(attempts) {
  // Tests the members, because the parameters have already been moved from.
  if (deviceId_.empty() || token_.empty()) malformed();
}

// Leaves this record as it is. The copy keeps the device id, so putting it in the store replaces
// the old record.
PendingDeviceRevoke PendingDeviceRevoke::withAttempt() const {
  return PendingDeviceRevoke(deviceId_, token_, signedOutAt_, attempts_ + 1);
}

std::string PendingDeviceRevoke::toString() const {
  return "PendingDeviceRevoke(deviceId: " + deviceId_ + ", attempts: " + std::to_string(attempts_) + ")";
}

nlohmann::ordered_json PendingDeviceRevoke::toJson() const {
  nlohmann::ordered_json out;
  out["deviceId"] = deviceId_;
  out["token"] = token_;
  out["signedOutAt"] = formatUtcIso(signedOutAt_);
  out["attempts"] = attempts_;
  return out;
}

PendingDeviceRevoke PendingDeviceRevoke::fromJson(const nlohmann::json& object) {
  if (!object.is_object()) malformed();
  // The explicit return type hands out references into `object` instead of copies.
  auto field = [&](const char* key) -> const nlohmann::json& {
    auto it = object.find(key);
    if (it == object.end()) malformed();
    return *it;
  };
  const auto& deviceId = field("deviceId");
  const auto& token = field("token");
  const auto& signedOutAt = field("signedOutAt");
  const auto& attempts = field("attempts");
  // The type test must come first: get_ref on a non-string throws the JSON library's own error,
  // not FormatError.
  if (!deviceId.is_string() || deviceId.get_ref<const std::string&>().empty()) malformed();
  if (!token.is_string() || token.get_ref<const std::string&>().empty()) malformed();
  if (!signedOutAt.is_string() || !attempts.is_number_integer()) malformed();
  auto time = parseIsoLenient(signedOutAt.get_ref<const std::string&>());
  if (!time) malformed();
  // Read as 64 bits first, so that 2147483648 is refused rather than narrowed to a negative int.
  const auto count = attempts.get<std::int64_t>();
  if (count < std::numeric_limits<int>::min() || count > std::numeric_limits<int>::max()) malformed();
  return PendingDeviceRevoke(deviceId.get<std::string>(), token.get<std::string>(), *time, static_cast<int>(count));
}

}  // namespace yosk::network
