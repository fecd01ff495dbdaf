#pragma once
// One stable stream over whichever deck is selected at the moment, so that
// the engine's listeners never resubscribe when the decks swap. Items of a
// deck the relay no longer follows are dropped; the deck stream's errors are
// not relayed. The first listener starts the subscription, the last one's
// cancel stops it. Loop thread only; held by shared_ptr.
#include <cstdint>
#include <functional>
#include <memory>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "features/player/data/audio/playback_audio_deck.h"

namespace yosk::player {

template <class T>
class SelectedDeckRelay : public std::enable_shared_from_this<SelectedDeckRelay<T>> {
 public:
  using Select = std::function<async::Stream<T>(const std::shared_ptr<PlaybackAudioDeck>&)>;

  static std::shared_ptr<SelectedDeckRelay> create(Select select);

  // Follows this deck from now on; ignored once closed.
  void bind(std::shared_ptr<PlaybackAudioDeck> deck);
  // The relayed items (broadcast).
  async::Stream<T> stream() const;
  // For good: cancels the subscription and closes the stream.
  async::Future<void> close();

  const std::shared_ptr<PlaybackAudioDeck>& deck() const;
};

}  // namespace yosk::player
