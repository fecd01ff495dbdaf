#pragma once
// A player's two decks: the selected deck (heard, reported) and a second deck
// that is idle, preparing the next track in silence, or fading out the
// previous one. Holds the master volume and both fade gains, and writes deck
// volumes strictly in call order. Loop thread only; held by shared_ptr, queued
// work keeps it alive.
#include <cstdint>
#include <functional>
#include <memory>

#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "features/player/data/audio/playback_audio_deck.h"

namespace yosk::player {

enum class SecondDeckRole { free, standby, retiring };

class DualDeckSession : public std::enable_shared_from_this<DualDeckSession> {
 public:
  static constexpr const char* kLogTag = "player.crossfade";
  // Builds the second deck (routed under the standby role) on first use.
  using DeckFactory = std::function<std::shared_ptr<PlaybackAudioDeck>()>;

  static std::shared_ptr<DualDeckSession> create(std::shared_ptr<PlaybackAudioDeck> selected,
                                                 DeckFactory standbyDeckFactory, logging::ScopedAppLogger logger);

  // Null unless the role is free; creates the second deck on first use
  // (kept afterwards), sets the role standby and returns that deck.
  std::shared_ptr<PlaybackAudioDeck> claimForStandby();
  // standby -> free; any other role unchanged.
  void releaseStandby();
  // Swaps the decks and sets the role retiring; returns the outgoing deck
  // (the former selected one, now second). StateError without a second deck.
  std::shared_ptr<PlaybackAudioDeck> beginOverlap();
  // retiring -> free, returning the outgoing deck; otherwise null, no change.
  std::shared_ptr<PlaybackAudioDeck> endOverlap();

  // Stores both gains; writes nothing.
  void setGains(double outgoing, double selected);
  // Queues one write of both deck volumes (master x gain); the outgoing deck
  // only while retiring. `isCurrent`, when given, is asked when the write runs.
  async::Future<void> writeVolumes(std::function<bool()> isCurrent = {});
  // Queues a write of volume 0 to that deck.
  async::Future<void> writeVolumeFor(std::shared_ptr<PlaybackAudioDeck> deck);
  // Clamps to 0..1, then queues writeVolumes without a check.
  async::Future<void> setMasterVolume(double volume);
  // Drops every queued write, mutes and stops both decks now, and once more
  // after the write under way.
  async::Future<void> silenceAndStopAll();
  // Disposes the second deck, then the selected one; the role ends free.
  async::Future<void> disposeAll();
  // The tail of the write queue: completes once every queued write has ended.
  async::Future<void> pendingWrites() const;

  const std::shared_ptr<PlaybackAudioDeck>& selected() const { return selected_; }
  // Null until first claimed.
  const std::shared_ptr<PlaybackAudioDeck>& second() const { return second_; }
  SecondDeckRole role() const { return role_; }
  double masterVolume() const { return masterVolume_; }
  double selectedGain() const { return selectedGain_; }
  double outgoingGain() const { return outgoingGain_; }

 private:
  DualDeckSession(std::shared_ptr<PlaybackAudioDeck> selected, DeckFactory factory, logging::ScopedAppLogger logger);
  // Appends a write to the chain; it runs only if no silenceAndStopAll came
  // in between. The chain swallows its error, the returned future keeps it.
  async::Future<void> enqueue(std::function<async::Future<void>()> write);
  async::Future<void> writeBothVolumes();

  DeckFactory standbyDeckFactory_;
  std::shared_ptr<PlaybackAudioDeck> selected_;
  logging::ScopedAppLogger logger_;
  std::shared_ptr<PlaybackAudioDeck> second_;
  SecondDeckRole role_ = SecondDeckRole::free;
  double masterVolume_ = 1.0;
  double selectedGain_ = 1.0;
  double outgoingGain_ = 0.0;
  async::Future<void> volumeChain_ = async::Future<void>::value();
  std::uint64_t volumeGeneration_ = 0;
};

}  // namespace yosk::player
