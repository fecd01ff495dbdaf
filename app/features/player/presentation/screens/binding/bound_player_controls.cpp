/*
 * Forwards the screens' controls to one player's providers, looked up through the held Ref at the
 * time of each call. Playback calls go through onNotifier, volume calls make the same
 * controllable() check themselves, and the two output calls ask only whether the Ref is still
 * mounted. A call that is not let through completes at once and without an error.
 */
#include "features/player/presentation/screens/binding/bound_player_controls.h"

#include "core/platform/audio_output_platform.h"
#include "features/player/application/audio_output_monitor.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/application/volume_controller.h"

namespace yosk::player {

bool BoundPlayerControls::controllable() const {
  // The order matters: mounted() comes first so that nothing is read through a Ref whose build has
  // ended. During a reload settled() is null, so the controls pause although the last track may
  // still be shown.
  return ref_.mounted() && ref_.read(nowPlayingNotifierProvider).settled() != nullptr;
}

// The notifier's operations start their work and log its failures
// themselves; what one throws at once fails the returned future.
template <class F>
async::Future<void> BoundPlayerControls::onNotifier(F operation) {
  if (!controllable()) return async::Future<void>::value();
  auto notifier = ref_.read(nowPlayingNotifierProvider.notifier());
  // The lambda captures locals by reference, so it has to run before this method returns. A
  // completed future means the operation was started, not that playback has already changed.
  return async::futureOf([&] { operation(*notifier); });
}

async::Future<void> BoundPlayerControls::togglePlay() {
  return onNotifier([](NowPlayingNotifier& n) { n.togglePlay(); });
}
async::Future<void> BoundPlayerControls::next() {
  return onNotifier([](NowPlayingNotifier& n) { n.next(); });
}
async::Future<void> BoundPlayerControls::previous() {
  return onNotifier([](NowPlayingNotifier& n) { n.previous(); });
}
async::Future<void> BoundPlayerControls::seek(std::chrono::microseconds position) {
  return onNotifier([position](NowPlayingNotifier& n) { n.seek(position); });
}
async::Future<void> BoundPlayerControls::selectQueueIndex(std::size_t index) {
  // The index is handed on unchecked.
  return onNotifier([index](NowPlayingNotifier& n) { n.selectQueueIndex(index); });
}
async::Future<void> BoundPlayerControls::cycleLoopMode() {
  return onNotifier([](NowPlayingNotifier& n) { n.cycleLoopMode(); });
}
async::Future<void> BoundPlayerControls::toggleShuffle() {
  return onNotifier([](NowPlayingNotifier& n) { n.toggleShuffle(); });
}

async::Future<void> BoundPlayerControls::setVolume(int percent) {
  if (!controllable()) return async::Future<void>::value();
  // Unlike the playback calls, this returns the controller's own future, so the caller also learns
  // of a later failure.
  return ref_.read(volumeControllerProvider.notifier())->setLevel(percent);
}
async::Future<void> BoundPlayerControls::commitVolume(int percent) {
  if (!controllable()) return async::Future<void>::value();
  return ref_.read(volumeControllerProvider.notifier())->setLevel(percent);
}
async::Future<void> BoundPlayerControls::toggleMute() {
  if (!controllable()) return async::Future<void>::value();
  return ref_.read(volumeControllerProvider.notifier())->toggleMute();
}

async::Future<bool> BoundPlayerControls::showOutputPicker() {
  // The caller can't tell this false from a picker that did not open.
  if (!ref_.mounted()) return async::Future<bool>::value(false);
  return ref_.read(platform::audioOutputPlatformProvider)->showPicker();
}
async::Future<void> BoundPlayerControls::checkOutput() {
  if (!ref_.mounted()) return async::Future<void>::value();
  // The empty continuation drops the status to give a Future<void>. Screens get the new status
  // from the monitor's provider, which BoundPlayerScreenSource listens to.
  return ref_.read(audioOutputMonitorProvider.notifier())->check().then([](platform::AudioOutputStatus) {});
}

}  // namespace yosk::player
