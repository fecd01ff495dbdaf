#pragma once
// Lets the host's output rebind close a running player's audio admission,
// wait until its playback sources are drained, and reopen admission
// afterwards, while the rest of the player keeps running. One per player
// container, bound to it once by the factory. Loop thread only.
#include <memory>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/utils/errors.h"
#include "features/playback_host/routing/device_output_rebind_coordinator.h"

namespace yosk::playback_host {

class DeviceRuntimeOutputRebindAdmission : public DeviceOutputRebindAdmission {
 public:
  // Once; StateError "Output rebind admission already bound" after that.
  void bind(const std::shared_ptr<di::ProviderContainer>& container);
  // Completes when the player's playback is closed and verified drained;
  // StateError "Device playback did not drain for output rebind" otherwise
  // (admission stays closed).
  async::Future<void> closeAndDrainForOutputRebind() override;
  void reopenAfterOutputRebind() override;

 private:
  std::shared_ptr<di::ProviderContainer> bound() const;
  std::weak_ptr<di::ProviderContainer> container_;
  bool bound_ = false;
};

inline const auto deviceRuntimeOutputRebindAdmissionProvider =
    di::Provider<std::shared_ptr<DeviceRuntimeOutputRebindAdmission>>(
        "deviceRuntimeOutputRebindAdmissionProvider", [](di::Ref) -> std::shared_ptr<DeviceRuntimeOutputRebindAdmission> {
          throw StateError("Output rebind admission is only available inside a Device runtime");
        });

}  // namespace yosk::playback_host
