/*
 * Mutes an audio player and only then loads a sound into it, as a coroutine that can be cut short
 * by disposal. The adapter keeps the order of the steps and the disposed flag; the player wrapper
 * decides whether a load goes through the route adapter.
 */
#include "features/player/data/audio/preview/quenza_decoder_smoke_adapter.h"

#include "core/utils/errors.h"

namespace yosk::player {

namespace {
const char* kDisposed = "the decoder smoke adapter was disposed";
}  // namespace

QuenzaDecoderSmokePlayer::QuenzaDecoderSmokePlayer(std::shared_ptr<playback_host::WindowsRouteAdapter> routeAdapter)
    : routeAdapter_(std::move(routeAdapter)), player_(quenza::AudioPlayer::create()) {}

async::Future<void> QuenzaDecoderSmokePlayer::setVolume(double volume) { return player_->setVolume(volume); }

async::Future<std::optional<quenza::Micros>> QuenzaDecoderSmokePlayer::loadAsset() {
  if (!routeAdapter_) return player_->setAsset();
  return routeAdapter_->setSource(player_, quenza::AudioSource::asset(kDecoderSmokeAsset),
                                  playback_host::WindowsRouteRole::decoderSmoke);
}

async::Future<void> QuenzaDecoderSmokePlayer::dispose() {
  if (routeAdapter_) routeAdapter_->forgetPlayer(*player_);
  return player_->dispose();
}

QuenzaDecoderSmokeAdapter::QuenzaDecoderSmokeAdapter(std::shared_ptr<playback_host::WindowsRouteAdapter> routeAdapter)
    : player_(std::move(routeAdapter)) {}

std::shared_ptr<QuenzaDecoderSmokeAdapter> QuenzaDecoderSmokeAdapter::create(
    std::shared_ptr<playback_host::WindowsRouteAdapter> routeAdapter) {
  return std::shared_ptr<QuenzaDecoderSmokeAdapter>(new QuenzaDecoderSmokeAdapter(std::move(routeAdapter)));
}

async::Future<void> QuenzaDecoderSmokeAdapter::loadMutedAsset() {
  if (disposed_) return async::Future<void>::error(StateError(kDisposed));
  return runLoad();
}

async::Future<void> QuenzaDecoderSmokeAdapter::runLoad() {
  // Keeps the adapter alive across the awaits, even if the caller drops its last reference
  // meanwhile.
  auto self = shared_from_this();
  auto muting = player_.setVolume(0);
  co_await muting;
  // Dispose may have run during the await, so the flag is read again before anything is loaded.
  if (disposed_) throw StateError(kDisposed);
  auto loading = player_.loadAsset();
  co_await loading;
}

async::Future<void> QuenzaDecoderSmokeAdapter::dispose() {
  // Set before the player is disposed of, so a load that resumes later sees it.
  disposed_ = true;
  return player_.dispose();
}

}  // namespace yosk::player
