#pragma once
// The decoder check of the health diagnostics: an audio player of its own
// loads the app's decoder-smoke sound at volume 0 on the player's output, so
// that decoding is proven without anything being heard. With a route adapter
// the sound goes through it under the role "decoderSmoke" (the load issues the
// route activation); without one it is set on the audio player directly,
// which fails on an audio player that has no native player yet.
//
// Loop thread only. Single use: after dispose every load fails with
// "the decoder smoke adapter was disposed" (StateError). Load errors pass on
// unchanged; a decoderSmoke route failure raises no route fault.
#include <memory>
#include <optional>

#include "core/async/future.h"
#include "features/playback_host/routing/windows_route_adapter.h"
#include "quenza/audio_player.h"

namespace yosk::player {

inline constexpr const char* kDecoderSmokeAsset = "assets/diagnostics/decoder-smoke.wav";

// The decoder check's audio player, routed by the player's route adapter when
// there is one.
class QuenzaDecoderSmokePlayer {
 public:
  explicit QuenzaDecoderSmokePlayer(std::shared_ptr<playback_host::WindowsRouteAdapter> routeAdapter);

  async::Future<void> setVolume(double volume);
  // The decoder-smoke sound: through the route adapter, else straight to the
  // audio player.
  async::Future<std::optional<quenza::Micros>> loadAsset();
  // Makes the route adapter forget the audio player, then disposes of it.
  async::Future<void> dispose();

  const std::shared_ptr<quenza::AudioPlayer>& audioPlayer() const { return player_; }

 private:
  std::shared_ptr<playback_host::WindowsRouteAdapter> routeAdapter_;
  std::shared_ptr<quenza::AudioPlayer> player_;
};

class QuenzaDecoderSmokeAdapter : public std::enable_shared_from_this<QuenzaDecoderSmokeAdapter> {
 public:
  // routeAdapter: the player's current one, or none.
  static std::shared_ptr<QuenzaDecoderSmokeAdapter> create(
      std::shared_ptr<playback_host::WindowsRouteAdapter> routeAdapter);

  // Mutes the audio player, then loads the sound; completes once it is loaded.
  async::Future<void> loadMutedAsset();
  async::Future<void> dispose();

  const QuenzaDecoderSmokePlayer& player() const { return player_; }
  bool disposed() const { return disposed_; }

 private:
  explicit QuenzaDecoderSmokeAdapter(std::shared_ptr<playback_host::WindowsRouteAdapter> routeAdapter);
  async::Future<void> runLoad();

  QuenzaDecoderSmokePlayer player_;
  bool disposed_ = false;
};

}  // namespace yosk::player
