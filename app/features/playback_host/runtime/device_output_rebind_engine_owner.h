#pragma once
// The output rebind's view of a player's replaceable engine, and the
// rebind coordinator of one running player built from its runtime container
// (its engine, its admission) with the host's routing store and bindings
// persistence. Loop thread only.
#include <memory>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/playback_host/routing/device_output_rebind_coordinator.h"
#include "features/player/data/audio/engine/replaceable_audio_engine.h"

namespace yosk::playback_host {

class ReplaceableEngineOutputRebindOwner final : public DeviceOutputRebindEngineOwner {
 public:
  explicit ReplaceableEngineOutputRebindOwner(std::shared_ptr<player::ReplaceableAudioEngine> engine);

  async::Future<void> disposeCurrentAfterAdmissionClosed() override;
  async::Future<std::shared_ptr<DeviceOutputRebindEngine>> buildPausedEngine(
      std::shared_ptr<WindowsRouteAdapter> adapter) override;
  void promotePausedEngine(std::shared_ptr<DeviceOutputRebindEngine> engine) override;
  void faultOutputRebind(DeviceOutputRebindFault fault) override;

 private:
  std::shared_ptr<player::ReplaceableAudioEngine> engine_;
};

// StateError when the player's engine is not replaceable.
async::Future<std::shared_ptr<DeviceOutputRebindCoordinator>> deviceOutputRebindCoordinatorFor(
    std::shared_ptr<di::ProviderContainer> runtime, std::string audioSessionName,
    std::shared_ptr<OutputRoutingBindingPersistence> persistence, OutputRoutingStore& store);

}  // namespace yosk::playback_host
