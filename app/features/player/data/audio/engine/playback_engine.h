#pragma once
// A player's audio engine as every feature sees it: the nine streams of the
// selected deck and the playing operations (PlaybackEngine), and the
// maintenance operations the now-playing notifier uses only after checking
// that its engine offers them (AudioEngineMaintenancePort). Loop thread only.
// Calls on a disposed, rebinding or rebind-faulted replaceable engine throw a
// StateError synchronously; everything else fails through its future.
#include <cstdint>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "features/playback_host/routing/windows_route_adapter.h"
#include "features/player/data/audio/crossfade/crossfade_contracts.h"
#include "features/player/data/audio/playback_failure.h"
#include "features/player/domain/playback_processing_state.h"
#include "features/player/domain/player_media_action.h"
#include "features/player/domain/player_track.h"

namespace yosk::player {

struct EnginePlaybackSnapshot {
  std::string trackId;
  std::int64_t selectionEpoch = 0;
  PlaybackProcessingState processingState = PlaybackProcessingState::idle;
  bool playing = false;
  std::optional<std::int64_t> sourceGeneration;
  bool operator==(const EnginePlaybackSnapshot&) const = default;
};

struct EngineTrackCompletion {
  std::string trackId;
  std::int64_t selectionEpoch = 0;
  std::optional<std::int64_t> sourceGeneration;
  bool operator==(const EngineTrackCompletion&) const = default;
};

// A player is drained only when both are true.
struct AudioEngineReleaseSnapshot {
  bool loadsIdle = false;
  bool sourcesReleased = false;
  bool operator==(const AudioEngineReleaseSnapshot&) const = default;
};

class PlaybackEngine {
 public:
  virtual ~PlaybackEngine() = default;

  virtual async::Stream<Micros> positionStream() = 0;
  virtual async::Stream<std::optional<Micros>> durationStream() = 0;
  // Each listener first hears the current selected-deck report, if any.
  virtual async::Stream<EnginePlaybackSnapshot> snapshotStream() = 0;
  virtual async::Stream<EngineTrackCompletion> completionStream() = 0;
  virtual async::Stream<EngineTrackFailure> failureStream() = 0;
  virtual async::Stream<PlayerMediaAction> mediaActionStream() = 0;
  virtual async::Stream<CrossfadeTransitionDue> transitionDueStream() = 0;
  virtual async::Stream<PlaybackIncidentOutcome> incidentOutcomeStream() = 0;
  // Delivered synchronously.
  virtual async::Stream<playback_host::WindowsRouteFault> outputRouteFaultStream() = 0;

  // Prepares and installs the track on the selected deck; never starts it.
  virtual async::Future<void> load(const PlayerTrack& track, std::int64_t selectionEpoch) = 0;
  // Waits until the selected deck produces audio (30 s).
  virtual async::Future<void> play() = 0;
  virtual async::Future<void> pause() = 0;
  virtual async::Future<void> seek(Micros position) = 0;
  // Clamped to 0..1.
  virtual async::Future<void> setVolume(double volume) = 0;
  virtual double volume() = 0;
  virtual async::Future<void> applyCrossfadeEnabled(bool enabled) = 0;
  virtual async::Future<void> dispose() = 0;
};

class AudioEngineMaintenancePort {
 public:
  virtual ~AudioEngineMaintenancePort() = default;

  // Never starts or pauses a deck by itself.
  virtual void applyIntent(PlaybackIntent intent) = 0;
  // False when the selection cannot be crossfaded; load it instead.
  virtual async::Future<bool> crossfadeToSelection(const PlayerTrack& track, std::int64_t queueGeneration,
                                                   std::int64_t selectionEpoch) = 0;
  virtual async::Future<bool> commitCrossfadeTransition(const CrossfadeTransitionDue& announcement,
                                                        std::int64_t selectionEpoch,
                                                        const PlayerTrack& successor) = 0;
  // At most one recovery per source generation; none when the failure is
  // not the current source's. Never fails.
  virtual async::Future<std::optional<PlaybackIncidentOutcome>> recover(const EngineTrackFailure& failure) = 0;
  // Closes admission and releases every source; concurrent calls share one run.
  virtual async::Future<AudioEngineReleaseSnapshot> stopAndReleaseAudio() = 0;
  virtual void reopenAudioAdmission() = 0;
};

}  // namespace yosk::player
