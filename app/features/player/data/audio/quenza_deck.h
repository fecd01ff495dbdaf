#pragma once
// The deck over one AudioPlayer, routed through the player's route adapter
// when the engine's output is routed. The deck owns its player and disposes
// it with itself. Loop thread only.
#include <cstdint>
#include <memory>
#include <optional>

#include "core/logging/app_logger.h"
#include "features/playback_host/routing/windows_route_adapter.h"
#include "features/player/data/audio/playback_audio_deck.h"
#include "quenza/audio_player.h"
#include "quenza/latest_value.h"

namespace yosk::player {

// Asks the platform's shared audio session to become active; true when granted.
async::Future<bool> activateSharedSession();

class QuenzaDeck : public PlaybackAudioDeck, public std::enable_shared_from_this<QuenzaDeck> {
 public:
  using WindowsRouteRole = playback_host::WindowsRouteRole;

  static std::shared_ptr<QuenzaDeck> create(std::shared_ptr<quenza::AudioPlayer> player,
                                            logging::ScopedAppLogger logger,
                                            std::shared_ptr<playback_host::WindowsRouteAdapter> routeAdapter,
                                            WindowsRouteRole windowsRouteRole = WindowsRouteRole::selected);
  ~QuenzaDeck() override;

  // Through the route adapter when there is one (the first load issues the
  // route activation), else straight to the player. Errors pass unchanged.
  async::Future<void> setSource(std::shared_ptr<quenza::AudioSource> source) override;
  async::Future<void> play() override;
  async::Future<void> pause() override;
  async::Future<void> stop() override;
  async::Future<void> seek(Micros position) override;
  // Writes cubeRootVolumeCurve(volume x gain) when the clamped volume changed,
  // and remembers the volume only once the write landed.
  async::Future<void> setVolume(double volume) override;
  // Always writes, changed or not; the gain itself is not clamped here.
  async::Future<void> setTrackGain(double gainDb) override;

  Micros position() const override { return player_->position(); }
  std::optional<Micros> duration() const override { return player_->playbackEvent().duration; }
  Micros bufferedPosition() const override { return player_->bufferedPosition(); }

  async::Stream<DeckState> stateStream() const override { return state_.stream(); }
  async::Stream<Micros> positionStream() override { return player_->positionStream(); }
  async::Stream<std::optional<Micros>> durationStream() const override { return player_->durationStream(); }
  async::Stream<DeckFailure> failureStream() const override { return failures_.stream(); }

  async::Future<void> dispose() override;

  const std::shared_ptr<quenza::AudioPlayer>& player() const { return player_; }
  WindowsRouteRole windowsRouteRole() const { return windowsRouteRole_; }
  double volume() const { return volume_; }
  double trackGain() const { return trackGain_; }

 private:
  struct Start;

  QuenzaDeck(std::shared_ptr<quenza::AudioPlayer> player, logging::ScopedAppLogger logger,
             std::shared_ptr<playback_host::WindowsRouteAdapter> routeAdapter, WindowsRouteRole role);
  void followState();
  void cancelPendingStart();
  async::Future<void> runStart(std::shared_ptr<Start> start);
  void clearPendingStart(const std::shared_ptr<Start>& start);
  void publishSourceFailure(std::exception_ptr error);

  std::shared_ptr<quenza::AudioPlayer> player_;
  logging::ScopedAppLogger logger_;
  std::shared_ptr<playback_host::WindowsRouteAdapter> routeAdapter_;
  WindowsRouteRole windowsRouteRole_;
  double trackGain_ = 1.0;
  double volume_ = 1.0;
  std::shared_ptr<Start> pendingStart_;
  async::StreamController<DeckFailure> failures_ = async::StreamController<DeckFailure>::broadcast();
  quenza::LatestValue<DeckState> state_;
  async::Subscription stateSubscription_;
  async::Subscription sourceErrorSubscription_;
  bool heardSource_ = false;   // a start of the current source produced audio
  bool sourceFailed_ = false;  // the current source reported a read failure
  std::exception_ptr unheardSourceFailure_;
  std::uint64_t stops_ = 0;  // stop() calls, so a play it ended is not a failure
  std::optional<async::Future<void>> disposeFuture_;
};

}  // namespace yosk::player
