#pragma once
// The constant refusals of the host's provisioning that callers classify by
// type: a provisioning operation that must be recovered before anything
// else, and a service or host that cannot provision this way.
#include <stdexcept>

namespace yosk::playback_host {

class ProvisioningRecoveryRequiredException : public std::runtime_error {
 public:
  ProvisioningRecoveryRequiredException() : std::runtime_error("Provisioning operation requires recovery.") {}
};

class ModernProvisioningUnsupportedException : public std::runtime_error {
 public:
  ModernProvisioningUnsupportedException() : std::runtime_error("Provisioning is not supported.") {}
};

}  // namespace yosk::playback_host
