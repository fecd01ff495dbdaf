#pragma once
// The constant refusals of the host's provisioning that callers classify by
// type: a provisioning operation that must be recovered before anything
// else, and a service or host that cannot provision this way.
#include <stdexcept>

namespace yosk::playback_host {

class ProvisioningRecoveryRequiredException : public std::runtime_error {
 public:
  ProvisioningRecoveryRequiredException() : std::runtime_error("Provisioning must be recovered before another setup attempt.") {}
};

class ModernProvisioningUnsupportedException : public std::runtime_error {
 public:
  ModernProvisioningUnsupportedException() : std::runtime_error("This server does not support modern device setup.") {}
};

// The stored device credential did not read back as it was written.
class ProvisioningCredentialPersistenceException : public std::runtime_error {
 public:
  ProvisioningCredentialPersistenceException()
      : std::runtime_error("The device credential could not be verified after storage.") {}
};

}  // namespace yosk::playback_host
