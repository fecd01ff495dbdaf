#pragma once
// A deck: one audio player of a player's engine as the crossfade machinery
// sees it. It loads a source, starts playback and reports success only once
// audio is really being produced, and turns a deck volume and a per-track
// gain into the one volume its player receives. Loop thread only.
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/utils/errors.h"
#include "quenza/audio_source.h"

namespace yosk::player {

using Micros = std::chrono::microseconds;

// The audio player's processing state of the same name.
enum class DeckProcessingPhase { idle, loading, buffering, ready, completed };

// "ready"
std::string_view deckProcessingPhaseName(DeckProcessingPhase phase);
// "DeckProcessingPhase.ready"
std::string toString(DeckProcessingPhase phase);

struct DeckState {
  DeckProcessingPhase phase = DeckProcessingPhase::idle;
  bool playing = false;
  bool operator==(const DeckState&) const = default;
};

// The source ended (or the player went idle) before its position moved.
class PlaybackEndedBeforeAudio : public StateError {
 public:
  PlaybackEndedBeforeAudio() : StateError("playback ended before producing audio") {}
};

// An error the player reported after the deck had produced audio.
struct DeckFailure {
  std::exception_ptr error;
};

// 0 for v <= 0, else the cube root of v; no upper clamp (1 gives exactly 1).
double cubeRootVolumeCurve(double v);

class PlaybackAudioDeck {
 public:
  virtual ~PlaybackAudioDeck() = default;

  virtual async::Future<void> setSource(std::shared_ptr<quenza::AudioSource> source) = 0;
  // Succeeds once the position has moved past where it started; cancelled by
  // pause, stop and dispose. Callers bound it with their own time-out.
  virtual async::Future<void> play() = 0;
  virtual async::Future<void> pause() = 0;
  virtual async::Future<void> stop() = 0;
  virtual async::Future<void> seek(Micros position) = 0;
  // The deck volume, clamped to 0..1.
  virtual async::Future<void> setVolume(double volume) = 0;
  // The current track's loudness gain in dB.
  virtual async::Future<void> setTrackGain(double gainDb) = 0;

  virtual Micros position() const = 0;
  virtual std::optional<Micros> duration() const = 0;
  virtual Micros bufferedPosition() const = 0;

  // A new listener receives the latest state first.
  virtual async::Stream<DeckState> stateStream() const = 0;
  virtual async::Stream<Micros> positionStream() = 0;
  virtual async::Stream<std::optional<Micros>> durationStream() const = 0;
  // Errors the player reported after this deck had produced audio.
  virtual async::Stream<DeckFailure> failureStream() const = 0;

  virtual async::Future<void> dispose() = 0;
};

}  // namespace yosk::player
