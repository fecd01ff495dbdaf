#pragma once
// The values the crossfade coordinator, its standby controller and the engine
// exchange. Loop thread only.
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/async/future.h"
#include "features/player/data/audio/audio_source_binding.h"
#include "features/player/data/audio/playback_audio_deck.h"
#include "features/player/data/audio/prepared_source_lease.h"
#include "features/player/domain/player_track.h"

namespace yosk::player {

// Announced once the selected track is within 3 s of its end.
struct CrossfadeTransitionDue {
  std::string selectedId;
  std::int64_t selectionEpoch = 0;
  std::string successorId;
  std::int64_t queueGeneration = 0;
  bool operator==(const CrossfadeTransitionDue&) const = default;
};

// What the selected deck plays, and for which selection.
struct SelectedDeckIdentity {
  std::string id;
  std::int64_t selectionEpoch = 0;
  std::shared_ptr<AudioSourceBinding> binding;
  bool operator==(const SelectedDeckIdentity&) const = default;
};

struct SelectedDeckReport {
  SelectedDeckIdentity identity;
  DeckState state;
  bool operator==(const SelectedDeckReport&) const = default;
};

struct SelectedDeckFailure {
  SelectedDeckIdentity identity;
  std::exception_ptr error;
  DeckState state;
  Micros position{0};
  bool operator==(const SelectedDeckFailure&) const = default;
};

// The prepared successor on the second deck: owns the deck's standby role
// and the lease until it is released or taken. Shared so that "still the
// same reservation" is a pointer comparison; only queueGeneration changes.
struct StandbyReservation {
  std::shared_ptr<PlaybackAudioDeck> deck;
  PlayerTrack track;
  std::int64_t queueGeneration = 0;
  std::shared_ptr<PreparedSourceLease> lease;
};

// What a promotion hands to the engine: the incoming track's lease, and a
// completion that finishes once the fade has been finalised.
struct PromotedStandby {
  std::shared_ptr<PreparedSourceLease> lease;
  async::Future<void> fadeDone;
};

struct PendingPreparation {
  PlayerTrack track;
  std::int64_t queueGeneration = 0;
};

// The cancellation token of one source preparation.
class PreparationCancellation {
 public:
  // A second call does nothing.
  void cancel() {
    if (!signal_.isCompleted()) signal_.complete();
  }
  bool isRequested() const { return signal_.isCompleted(); }
  // Completes when cancellation is requested.
  async::Future<void> signal() const { return signal_.future(); }

 private:
  async::Promise<void> signal_;
};

class PreparationCancelledException : public std::runtime_error {
 public:
  explicit PreparationCancelledException(const std::string& trackId)
      : std::runtime_error("PreparationCancelledException: " + trackId), trackId_(trackId) {}
  const std::string& trackId() const { return trackId_; }

 private:
  std::string trackId_;
};

}  // namespace yosk::player
