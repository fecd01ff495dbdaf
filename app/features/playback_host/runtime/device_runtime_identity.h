#pragma once
// Who a player runtime serves: the player's identity as the factory read it
// from the player's descriptor and stored credential, and why the runtime was
// started. Immutable values; any thread may copy them.
#include <cstdint>
#include <string>

#include "features/playback_host/domain/device_runtime_descriptor.h"

namespace yosk::playback_host {

class DeviceRuntimeIdentity {
 public:
  // Checks every field, in this order: host_id, device_id, customer_id,
  // zone_id, device_name, zone_name, branch_id, branch_name, platform,
  // descriptorPath, generations; the first failure is thrown. Ids must be
  // safe opaque identifiers (FormatError "<key> must be a safe opaque
  // identifier"); display values non-empty and trimmed (ArgumentError named
  // by the key, "Must be a non-empty trimmed value"); the path not blank
  // (ArgumentError "descriptorPath", "Must not be empty"); both generations
  // positive (ArgumentError "generations"). customerId, branchId, branchName
  // and descriptorPath are checked, not kept.
  DeviceRuntimeIdentity(std::string hostId, std::string deviceId, std::string customerId, std::string zoneId,
                        std::string deviceName, std::string zoneName, std::string branchId, std::string branchName,
                        std::string platform, std::string descriptorPath, std::int64_t credentialGeneration,
                        std::int64_t runtimeGeneration);

  // The identity of a runtime built from a descriptor with the stored
  // credential's generation; a descriptor without a verified customer fails
  // the customer_id check.
  static DeviceRuntimeIdentity fromDescriptor(const DeviceRuntimeDescriptor& descriptor, std::int64_t credentialGeneration,
                                              std::string descriptorPath);

  const std::string& hostId() const { return hostId_; }
  const std::string& deviceId() const { return deviceId_; }
  const std::string& zoneId() const { return zoneId_; }
  const std::string& deviceName() const { return deviceName_; }
  const std::string& zoneName() const { return zoneName_; }
  const std::string& platform() const { return platform_; }
  std::int64_t credentialGeneration() const { return credentialGeneration_; }
  std::int64_t runtimeGeneration() const { return runtimeGeneration_; }

  bool operator==(const DeviceRuntimeIdentity&) const = default;

 private:
  std::string hostId_;
  std::string deviceId_;
  std::string zoneId_;
  std::string deviceName_;
  std::string zoneName_;
  std::string platform_;
  std::int64_t credentialGeneration_;
  std::int64_t runtimeGeneration_;
};

enum class DeviceRuntimeStartReason { coldStart, outputRecovery };

// "DeviceRuntimeStartReason.coldStart" / "DeviceRuntimeStartReason.outputRecovery".
std::string toString(DeviceRuntimeStartReason reason);

}  // namespace yosk::playback_host
