/*
 * Refuses an incomplete customer context while the metadata is being built, and compares
 * credentials by value, token first and then metadata field by field.
 */
#include "features/playback_host/data/device_scoped_credential.h"

#include <tuple>

#include "core/utils/errors.h"
#include "features/playback_host/data/provisioning_identifiers.h"

namespace yosk::playback_host {

// The two canonicalCustomerId calls run in the order the members are declared, before the body: a
// bad branch id is reported ahead of a bad customer id, and both ahead of an empty name. The
// device and zone ids, name, platform and status are taken unchecked.
DeviceProvisioningMetadata::DeviceProvisioningMetadata(std::string deviceId, std::string zoneId, std::string zoneName,
                                                       std::string branchId, std::string branchName, std::string name,
                                                       std::string platform, std::string status, std::string customerId,
                                                       std::string customerName, std::int64_t maxDevices)
    : deviceId_(std::move(deviceId)),
      zoneId_(std::move(zoneId)),
      zoneName_(std::move(zoneName)),
      branchId_(canonicalCustomerId(branchId, "branchId")),
      branchName_(std::move(branchName)),
      name_(std::move(name)),
      platform_(std::move(platform)),
      status_(std::move(status)),
      customerId_(canonicalCustomerId(customerId)),
      customerName_(std::move(customerName)),
      maxDevices_(maxDevices) {
  // A limit of 1 passes, 0 does not.
  if (customerName_.empty() || zoneName_.empty() || branchName_.empty() || maxDevices_ < 1) {
    throw ArgumentError("customerContext", "invalid verified customer context");
  }
}

// std::tie compares references, so nothing is copied. A new field must be added to both lists at
// the same position.
bool DeviceProvisioningMetadata::sameAs(const DeviceProvisioningMetadata& o) const {
  return std::tie(deviceId_, zoneId_, zoneName_, branchId_, branchName_, name_, platform_, status_, customerId_,
                  customerName_, maxDevices_) == std::tie(o.deviceId_, o.zoneId_, o.zoneName_, o.branchId_,
                                                          o.branchName_, o.name_, o.platform_, o.status_, o.customerId_,
                                                          o.customerName_, o.maxDevices_);
}

// The same player with a different token is a different credential.
bool DeviceScopedCredential::sameAs(const DeviceScopedCredential& other) const {
  return deviceToken() == other.deviceToken() && metadata_.sameAs(other.metadata_);
}

}  // namespace yosk::playback_host
