/*
 * Rejects a null coordinator at construction, so later calls can use the pointer without checking
 * it.
 */
#include "features/playback_host/runtime/host_services.h"

#include "core/utils/errors.h"

namespace yosk::playback_host {

HostTransferCoordinator::HostTransferCoordinator(std::shared_ptr<player::cache::TrackTransferCoordinator> coordinator)
    : coordinator_(std::move(coordinator)) {
  // Tests the member, because the parameter has already been moved from and is empty.
  if (!coordinator_) throw ArgumentError("coordinator", "Must not be null");
}

void HostTransferCoordinator::cancelParticipant(const player::cache::TransferParticipant& participant) const {
  coordinator_->cancelParticipant(participant);
}

HostServices::HostServices(std::shared_ptr<HostTransferCoordinator> transferCoordinator,
                           std::vector<di::Override> overrides, DeviceRuntimeStartReason startReason)
    : transferCoordinator_(std::move(transferCoordinator)), overrides_(std::move(overrides)), startReason_(startReason) {
  if (!transferCoordinator_) throw ArgumentError("transferCoordinator", "Must not be null");
}

// Leaves this object unchanged; the result shares the same coordinator but has its own copy of the
// override list.
HostServices HostServices::forStart(DeviceRuntimeStartReason reason) const {
  return HostServices(transferCoordinator_, overrides_, reason);
}

}  // namespace yosk::playback_host
