#pragma once
// What every player runtime of one host shares: the host's hold on track
// transfers, the overrides that put host-wide objects into each player
// container, and the reason the next runtime is started. Loop thread only.
#include <memory>
#include <vector>

#include "core/di/di.h"
#include "features/playback_host/runtime/device_runtime_identity.h"
#include "features/player/data/cache/track_transfer_coordinator.h"
#include "features/player/data/cache/transfer_participant.h"

namespace yosk::playback_host {

// The host's handle on the host-wide track transfer coordinator.
class HostTransferCoordinator {
 public:
  explicit HostTransferCoordinator(std::shared_ptr<player::cache::TrackTransferCoordinator> coordinator);
  // Withdraws everything the participant holds: its queued claims, its
  // joins and the transfers it owns.
  void cancelParticipant(const player::cache::TransferParticipant& participant) const;

 private:
  std::shared_ptr<player::cache::TrackTransferCoordinator> coordinator_;
};

class HostServices {
 public:
  HostServices(std::shared_ptr<HostTransferCoordinator> transferCoordinator, std::vector<di::Override> overrides,
               DeviceRuntimeStartReason startReason = DeviceRuntimeStartReason::coldStart);

  const std::shared_ptr<HostTransferCoordinator>& transferCoordinator() const { return transferCoordinator_; }
  // The host-wide objects shared into every player container, in order.
  const std::vector<di::Override>& overrides() const { return overrides_; }
  DeviceRuntimeStartReason startReason() const { return startReason_; }

  // The same coordinator and overrides with another start reason.
  HostServices forStart(DeviceRuntimeStartReason reason) const;

 private:
  std::shared_ptr<HostTransferCoordinator> transferCoordinator_;
  std::vector<di::Override> overrides_;
  DeviceRuntimeStartReason startReason_;
};

}  // namespace yosk::playback_host
