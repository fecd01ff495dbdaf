/*
 * Builds the identity value in one constructor that checks each part before the object exists, so
 * a caller holds either a fully checked identity or an exception. Building from a descriptor goes
 * through that same constructor, so both routes apply the same rules. The start reason is separate
 * and is only turned into text here.
 */
#include "features/playback_host/runtime/device_runtime_identity.h"

#include "core/utils/errors.h"
#include "core/utils/opaque_id.h"
#include "core/utils/utf16.h"

#include <utility>

namespace yosk::playback_host {

namespace {

// Hands the text back unchanged: surrounding blanks are refused, not cut off, so " Front bar"
// throws instead of becoming "Front bar".
std::string requireDisplayValue(std::string value, const char* key) {
  if (!utils::isTrimmedNonEmpty(value)) throw ArgumentError(key, "Must be a non-empty trimmed value");
  return value;
}

}  // namespace

DeviceRuntimeIdentity::DeviceRuntimeIdentity(std::string hostId, std::string deviceId, std::string customerId,
                                             std::string zoneId, std::string deviceName, std::string zoneName,
                                             std::string branchId, std::string branchName, std::string platform,
                                             std::string descriptorPath, std::int64_t credentialGeneration,
                                             std::int64_t runtimeGeneration)
    : credentialGeneration_(credentialGeneration), runtimeGeneration_(runtimeGeneration) {
  // Assigning in the body makes statement order the check order; an initializer list would run in
  // member order and leave the unkept values no place between the others.
  hostId_ = utils::requireOpaqueId(hostId, "host_id");
  deviceId_ = utils::requireOpaqueId(deviceId, "device_id");
  utils::requireOpaqueId(customerId, "customer_id");
  zoneId_ = utils::requireOpaqueId(zoneId, "zone_id");
  deviceName_ = requireDisplayValue(std::move(deviceName), "device_name");
  zoneName_ = requireDisplayValue(std::move(zoneName), "zone_name");
  utils::requireOpaqueId(branchId, "branch_id");
  requireDisplayValue(std::move(branchName), "branch_name");
  platform_ = requireDisplayValue(std::move(platform), "platform");
  if (utils::isBlank(descriptorPath)) throw ArgumentError("descriptorPath", "Must not be empty");
  // One error covers both numbers, so its detail text carries both; 0 and 2 gives
  // "credentialGeneration=0, runtimeGeneration=2".
  if (credentialGeneration <= 0 || runtimeGeneration <= 0) {
    throw ArgumentError("generations", "Credential and runtime generations must be positive",
                        "credentialGeneration=" + std::to_string(credentialGeneration) +
                            ", runtimeGeneration=" + std::to_string(runtimeGeneration));
  }
}

std::string toString(DeviceRuntimeStartReason reason) {
  switch (reason) {
    case DeviceRuntimeStartReason::coldStart:
      return "DeviceRuntimeStartReason.coldStart";
    case DeviceRuntimeStartReason::outputRecovery:
      return "DeviceRuntimeStartReason.outputRecovery";
  }
  // Reached only by a value outside the named enumerators, such as a cast integer.
  return "DeviceRuntimeStartReason.coldStart";
}

DeviceRuntimeIdentity DeviceRuntimeIdentity::fromDescriptor(const DeviceRuntimeDescriptor& d,
                                                            std::int64_t credentialGeneration,
                                                            std::string descriptorPath) {
  const auto& customer = d.customerContext();
  // The two generations are both std::int64_t, so the compiler won't catch a swap: the
  // credential's goes first, the descriptor's own last.
  return DeviceRuntimeIdentity(d.hostId(), d.deviceId(), customer ? customer->customerId() : std::string(), d.zoneId(),
                               d.deviceName(), d.zoneName(), d.branchId(), d.branchName(), d.platform(),
                               std::move(descriptorPath), credentialGeneration, d.generation());
}

}  // namespace yosk::playback_host
