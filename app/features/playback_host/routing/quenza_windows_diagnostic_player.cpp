/*
 * Plays the listen-test sound on one endpoint and holds playback errors back until disposal.
 * Activation registers a fresh key and gives the player the same key, endpoint and generation. The
 * load is awaited, but the playback is only stored, so activateAndPlay completes while the sound
 * may still be running. Disposal stops and releases the player, waits for that stored playback and
 * then rethrows the first error it met.
 */
#include "features/playback_host/routing/quenza_windows_diagnostic_player.h"

#include "core/utils/errors.h"
#include "features/playback_host/routing/windows_audio_session_name.h"

namespace yosk::playback_host {

QuenzaWindowsDiagnosticPlayer::QuenzaWindowsDiagnosticPlayer(quenza_mpvlink::WindowsRouteRegistry& registry)
    : registry_(registry), player_(quenza::AudioPlayer::create()) {}

QuenzaWindowsDiagnosticPlayer::QuenzaWindowsDiagnosticPlayer(quenza_mpvlink::WindowsRouteRegistry& registry,
                                                             std::nullptr_t)
    : registry_(registry) {}

async::Future<void> QuenzaWindowsDiagnosticPlayer::activateAndPlay(WindowsEndpointId endpointId,
                                                                   RoutingGeneration generation) {
  if (activated_ || disposed_) throw StateError("diagnostic player cannot be activated again");
  // Set before the first step that can fail, so a failed attempt uses up the object too.
  activated_ = true;
  const std::string key = newActivationKey();
  registry_.issue({kOwner, player_->playerId(), key, endpointId.value(), generation.value, kAudioSessionName});
  auto loaded = player_->setAudioSourceWithWindowsActivation(
      quenza::AudioSource::asset(kSound), quenza::WindowsAudioActivation{key, endpointId.value(), generation.value});
  co_await loaded;
  auto playing = player_->play();
  pendingPlayback_ = playing;
  playing.onComplete([this, alive = std::weak_ptr<quenza::AudioPlayer>(player_)](const async::Future<void>& f) {
    if (f.hasError() && alive.lock()) playbackError_ = f.errorPtr();
  });
}

async::Future<void> QuenzaWindowsDiagnosticPlayer::dispose() {
  // The future is kept, so later calls share the outcome of the first one.
  if (!disposal_) disposal_ = disposeOnce();
  return *disposal_;
}

async::Future<void> QuenzaWindowsDiagnosticPlayer::disposeOnce() {
  disposed_ = true;
  std::exception_ptr first;
  // The protected constructor leaves the player null, and then there is nothing to stop.
  if (player_) {
    try {
      auto stopped = player_->stop();
      co_await stopped;
    } catch (...) {
      // Kept instead of rethrown, so that a failed stop does not skip the player's disposal.
      first = std::current_exception();
    }
    try {
      auto disposed = player_->dispose();
      co_await disposed;
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (pendingPlayback_) {
    auto playback = *pendingPlayback_;
    try {
      co_await playback;
    } catch (...) {
      if (!first) first = std::current_exception();
    }
    if (!first) first = playbackError_;
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace yosk::playback_host
