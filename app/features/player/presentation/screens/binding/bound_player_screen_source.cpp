/*
 * Folds four providers into one screen state. Each listener stores the newest value in its own
 * field and calls follow(), which derives the whole state again from all four fields and sends it
 * only if it differs from the last one. The order in which the providers change therefore doesn't
 * affect the final state.
 */
#include "features/player/presentation/screens/binding/bound_player_screen_source.h"

#include "features/player/application/audio_output_monitor.h"
#include "features/player/application/playback_options_controller.h"
#include "features/player/application/volume_controller.h"

namespace yosk::player {

PlayerScreenState derivePlayerScreenState(const NowPlayingAsyncValue& nowPlaying, const PlayerVolume& volume,
                                          const PlayerPlaybackOptions& options,
                                          platform::AudioOutputStatus outputStatus) {
  PlayerScreenState s;
  // Without a value the track, position and queue fields keep their defaults, while the options,
  // volume and output status below are still filled in.
  if (const auto* now = nowPlaying.value()) {
    s.track = now->track;
    s.position = now->position;
    s.duration = now->duration;
    s.intent = now->intent;
    s.processing = now->processing;
    s.audible = now->isAudible;
    s.queue = now->queue.tracks;
    s.currentIndex = now->queue.currentIndex;
  }
  s.settled = nowPlaying.settled() != nullptr;
  s.loopMode = options.loopMode;
  s.shuffle = options.shuffleEnabled;
  s.volume = volume;
  s.outputStatus = outputStatus;
  return s;
}

std::shared_ptr<BoundPlayerScreenSource> BoundPlayerScreenSource::listenThrough(const di::Ref& ref) {
  auto source = std::make_shared<BoundPlayerScreenSource>();
  // The listeners hold the source weakly, so the caller must keep the returned pointer or updates
  // stop.
  std::weak_ptr<BoundPlayerScreenSource> weak = source;
  // Firing immediately fills all four fields before this function returns. The states in between
  // mix real values with defaults, but nobody outside has the source yet to hear them.
  ref.listen(
      nowPlayingNotifierProvider,
      [weak](const std::optional<NowPlayingAsyncValue>&, const NowPlayingAsyncValue& next) {
        if (auto self = weak.lock()) {
          self->nowPlaying_ = next;
          self->follow();
        }
      },
      {.fireImmediately = true});
  ref.listen(
      volumeControllerProvider,
      [weak](const std::optional<PlayerVolume>&, const PlayerVolume& next) {
        if (auto self = weak.lock()) {
          self->volume_ = next;
          self->follow();
        }
      },
      {.fireImmediately = true});
  ref.listen(
      playerPlaybackOptionsProvider,
      [weak](const std::optional<PlayerPlaybackOptions>&, const PlayerPlaybackOptions& next) {
        if (auto self = weak.lock()) {
          self->options_ = next;
          self->follow();
        }
      },
      {.fireImmediately = true});
  ref.listen(
      audioOutputMonitorProvider,
      [weak](const std::optional<platform::AudioOutputStatus>&, const platform::AudioOutputStatus& next) {
        if (auto self = weak.lock()) {
          self->outputStatus_ = next;
          self->follow();
        }
      },
      {.fireImmediately = true});
  // Captures the controller instead of the source, so the stream is closed even if the source is
  // already gone, and the callback doesn't keep the source alive.
  ref.onDispose([controller = source->changes_] { controller.close(); });
  return source;
}

void BoundPlayerScreenSource::follow() {
  // Returning before state_ is touched is what keeps the last state for current() once the stream
  // has ended.
  if (changes_.isClosed()) return;
  auto next = derivePlayerScreenState(nowPlaying_, volume_, options_, outputStatus_);
  if (next == state_) return;
  // Stored before it is sent: the controller delivers synchronously, so a listener that calls
  // current() during the event must already find the new state.
  state_ = std::move(next);
  changes_.add(state_);
}

}  // namespace yosk::player
