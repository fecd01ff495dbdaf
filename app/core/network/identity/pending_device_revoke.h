#pragma once
// A device revoke that has still to reach the service. It holds the device
// token it authenticates with: it lives in secure storage only, and its text
// form never shows the token.
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "core/network/identity/iso_time.h"

namespace yosk::network {

class PendingDeviceRevoke {
 public:
  PendingDeviceRevoke(std::string deviceId, std::string token, UtcTime signedOutAt, int attempts = 0);

  const std::string& deviceId() const { return deviceId_; }
  const std::string& token() const { return token_; }
  UtcTime signedOutAt() const { return signedOutAt_; }
  int attempts() const { return attempts_; }

  PendingDeviceRevoke withAttempt() const;
  // "PendingDeviceRevoke(deviceId: <id>, attempts: <n>)".
  std::string toString() const;
  nlohmann::ordered_json toJson() const;
  // Throws FormatError("Malformed pending device revoke record").
  static PendingDeviceRevoke fromJson(const nlohmann::json& object);

  bool operator==(const PendingDeviceRevoke&) const = default;

 private:
  std::string deviceId_;
  std::string token_;
  UtcTime signedOutAt_;
  int attempts_;
};

// Logs and test messages print the text form, never the token.
inline std::ostream& operator<<(std::ostream& out, const PendingDeviceRevoke& revoke) {
  return out << revoke.toString();
}

}  // namespace yosk::network
