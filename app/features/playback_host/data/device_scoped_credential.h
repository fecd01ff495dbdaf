#pragma once
// A provisioned player of the host: its provisioning metadata (device, zone,
// branch, customer and the zone's player limit; no operation data) and the
// credential that pairs it with the player's device token. Immutable values.
#include <cstdint>
#include <string>

#include "features/playback_host/data/secret_string.h"

namespace yosk::playback_host {

class DeviceProvisioningMetadata {
 public:
  // ArgumentError "must be a canonical UUID" for a customer or branch id
  // that is not canonical UUID text; then ArgumentError "invalid verified
  // customer context" for an empty customer, zone or branch name or a limit
  // below 1.
  DeviceProvisioningMetadata(std::string deviceId, std::string zoneId, std::string zoneName, std::string branchId,
                             std::string branchName, std::string name, std::string platform, std::string status,
                             std::string customerId, std::string customerName, std::int64_t maxDevices);

  const std::string& deviceId() const { return deviceId_; }
  const std::string& zoneId() const { return zoneId_; }
  const std::string& zoneName() const { return zoneName_; }
  const std::string& branchId() const { return branchId_; }
  const std::string& branchName() const { return branchName_; }
  const std::string& name() const { return name_; }
  const std::string& platform() const { return platform_; }
  const std::string& status() const { return status_; }
  const std::string& customerId() const { return customerId_; }
  const std::string& customerName() const { return customerName_; }
  std::int64_t maxDevices() const { return maxDevices_; }

  // All eleven fields equal.
  bool sameAs(const DeviceProvisioningMetadata& other) const;

 private:
  std::string deviceId_;
  std::string zoneId_;
  std::string zoneName_;
  std::string branchId_;
  std::string branchName_;
  std::string name_;
  std::string platform_;
  std::string status_;
  std::string customerId_;
  std::string customerName_;
  std::int64_t maxDevices_;
};

// A player's device token with its metadata. The token's buffer is wiped
// when the credential goes away.
class DeviceScopedCredential {
 public:
  DeviceScopedCredential(DeviceProvisioningMetadata metadata, std::string deviceToken)
      : metadata_(std::move(metadata)), deviceToken_(std::move(deviceToken)) {}

  const DeviceProvisioningMetadata& metadata() const { return metadata_; }
  const std::string& deviceToken() const { return deviceToken_.value(); }

  // Equal tokens and metadata that are sameAs.
  bool sameAs(const DeviceScopedCredential& other) const;

 private:
  DeviceProvisioningMetadata metadata_;
  SecretString deviceToken_;
};

}  // namespace yosk::playback_host
