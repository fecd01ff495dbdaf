/*
 * Forwards an output rebind's close and reopen to the now-playing notifier in the container that
 * bind stored. The container is held weakly, so each call locks it anew and throws StateError once
 * it has been destroyed.
 */
#include "features/playback_host/runtime/device_runtime_output_rebind_admission.h"

#include "features/player/application/now_playing_notifier.h"

namespace yosk::playback_host {

void DeviceRuntimeOutputRebindAdmission::bind(const std::shared_ptr<di::ProviderContainer>& container) {
  if (bound_) throw StateError("Output rebind admission already bound");
  if (!container) throw ArgumentError("container", "Must not be null");
  container_ = container;
  bound_ = true;
}

std::shared_ptr<di::ProviderContainer> DeviceRuntimeOutputRebindAdmission::bound() const {
  if (!bound_) throw StateError("Output rebind admission is not bound");
  auto container = container_.lock();
  if (!container) throw StateError("Device runtime container is gone");
  return container;
}

// Awaiting the drain is not enough: it can complete normally with an unverified snapshot, which is
// turned into a failure here. Nothing reopens admission on that path.
async::Future<void> DeviceRuntimeOutputRebindAdmission::closeAndDrainForOutputRebind() {
  auto notifier = bound()->read(player::nowPlayingNotifierProvider.notifier());
  auto draining = notifier->closeAndDrainForAudioClear();
  const player::PlayerAudioMaintenanceSnapshot snapshot = co_await draining;
  if (!snapshot.isVerified()) throw StateError("Device playback did not drain for output rebind");
}

void DeviceRuntimeOutputRebindAdmission::reopenAfterOutputRebind() {
  bound()->read(player::nowPlayingNotifierProvider.notifier())->reopenAdmissionAfterAudioClear();
}

}  // namespace yosk::playback_host
