/*
 * Lets the output rebind work on a player's replaceable engine without knowing the engine's type.
 * A rebind disposes the current engine, builds a paused one on the new route, and then either
 * promotes it or faults the output; each call is forwarded to the one ReplaceableAudioEngine held
 * here. The last function gathers a running player's engine and admission into a coordinator.
 */
#include "features/playback_host/runtime/device_output_rebind_engine_owner.h"

#include "core/utils/errors.h"
#include "features/playback_host/runtime/device_runtime_output_rebind_admission.h"
#include "features/player/data/audio/engine/audio_engine_provider.h"
#include "features/player/data/audio/engine/engine_seams.h"

namespace yosk::playback_host {

namespace {

// Shows the coordinator only qualification and disposal, while engine() lets promotePausedEngine
// get the real engine back out of the wrapper.
class BuiltEngine final : public DeviceOutputRebindEngine {
 public:
  explicit BuiltEngine(std::shared_ptr<player::AudioEngine> engine) : engine_(std::move(engine)) {}
  async::Future<void> qualifyRoutedOutput() override { return engine_->qualifyRoutedOutput(); }
  async::Future<void> dispose() override { return engine_->dispose(); }
  const std::shared_ptr<player::AudioEngine>& engine() const { return engine_; }

 private:
  std::shared_ptr<player::AudioEngine> engine_;
};

}  // namespace

ReplaceableEngineOutputRebindOwner::ReplaceableEngineOutputRebindOwner(
    std::shared_ptr<player::ReplaceableAudioEngine> engine)
    : engine_(std::move(engine)) {}

async::Future<void> ReplaceableEngineOutputRebindOwner::disposeCurrentAfterAdmissionClosed() {
  return engine_->disposeCurrentAfterAdmissionClosed();
}

async::Future<std::shared_ptr<DeviceOutputRebindEngine>> ReplaceableEngineOutputRebindOwner::buildPausedEngine(
    std::shared_ptr<WindowsRouteAdapter> adapter) {
  return engine_->buildPausedEngine(std::make_shared<player::WindowsEngineOutputRoute>(std::move(adapter)))
      .then([](const std::shared_ptr<player::AudioEngine>& built) -> std::shared_ptr<DeviceOutputRebindEngine> {
        return std::make_shared<BuiltEngine>(built);
      });
}

void ReplaceableEngineOutputRebindOwner::promotePausedEngine(std::shared_ptr<DeviceOutputRebindEngine> engine) {
  // The cast gives null both for a null engine and for another implementation of the interface, so
  // either one throws before the replaceable engine is touched.
  auto* built = dynamic_cast<BuiltEngine*>(engine.get());
  if (!built) throw StateError("Only an engine built for this rebind can be promoted");
  engine_->promotePausedEngine(built->engine());
}

void ReplaceableEngineOutputRebindOwner::faultOutputRebind(DeviceOutputRebindFault fault) {
  engine_->faultOutputRebind(std::move(fault));
}

async::Future<std::shared_ptr<DeviceOutputRebindCoordinator>> deviceOutputRebindCoordinatorFor(
    std::shared_ptr<di::ProviderContainer> runtime, std::string audioSessionName,
    std::shared_ptr<OutputRoutingBindingPersistence> persistence, OutputRoutingStore& store) {
  auto admission = runtime->read(deviceRuntimeOutputRebindAdmissionProvider);
  auto loading = runtime->read(player::audioEngineProvider.future());
  // store is a reference held across this await, so the caller must keep it alive at least until
  // the returned future completes. The other arguments are owned by the coroutine frame.
  const std::shared_ptr<player::PlaybackEngine> engine = co_await loading;
  auto replaceable = std::dynamic_pointer_cast<player::ReplaceableAudioEngine>(engine);
  if (!replaceable) throw StateError("The Device's audio engine cannot be rebound");
  co_return std::make_shared<DeviceOutputRebindCoordinator>(
      admission, std::move(audioSessionName), std::make_shared<ReplaceableEngineOutputRebindOwner>(replaceable),
      std::move(persistence), store);
}

}  // namespace yosk::playback_host
