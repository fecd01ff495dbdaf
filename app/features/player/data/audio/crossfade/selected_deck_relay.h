#pragma once
// One stable stream over whichever deck is selected at the moment, so that
// the engine's listeners never resubscribe when the decks swap. Items of a
// deck the relay no longer follows are dropped; the deck stream's errors are
// not relayed. The first listener starts the subscription, the last one's
// cancel stops it. Loop thread only; held by shared_ptr.
#include <cstdint>
#include <functional>
#include <exception>
#include <memory>
#include <utility>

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

  const std::shared_ptr<PlaybackAudioDeck>& deck() const { return deck_; }

 private:
  explicit SelectedDeckRelay(Select select) : select_(std::move(select)) {}
  void attach();
  void detach() { subscription_.cancel(); }

  Select select_;
  async::StreamController<T> out_ = async::StreamController<T>::broadcast();
  std::shared_ptr<PlaybackAudioDeck> deck_;
  async::Subscription subscription_;
  // Raised by every bind and by close: a subscription of an earlier one
  // forwards nothing more, even though its cancel is not awaited.
  std::uint64_t generation_ = 0;
  bool closed_ = false;
};

template <class T>
std::shared_ptr<SelectedDeckRelay<T>> SelectedDeckRelay<T>::create(Select select) {
  std::shared_ptr<SelectedDeckRelay> relay(new SelectedDeckRelay(std::move(select)));
  std::weak_ptr<SelectedDeckRelay> weak = relay;
  relay->out_.setOnListen([weak] {
    if (auto self = weak.lock()) self->attach();
  });
  relay->out_.setOnCancel([weak] {
    if (auto self = weak.lock()) self->detach();
  });
  return relay;
}

template <class T>
void SelectedDeckRelay<T>::bind(std::shared_ptr<PlaybackAudioDeck> deck) {
  if (closed_) return;
  deck_ = std::move(deck);
  ++generation_;
  if (out_.hasListener()) attach();
}

template <class T>
async::Stream<T> SelectedDeckRelay<T>::stream() const {
  return out_.stream();
}

template <class T>
void SelectedDeckRelay<T>::attach() {
  subscription_.cancel();
  if (!deck_ || closed_) return;
  const auto captured = generation_;
  std::weak_ptr<SelectedDeckRelay> weak = this->weak_from_this();
  subscription_ = select_(deck_).listen(
      [weak, captured](const T& item) {
        auto self = weak.lock();
        if (!self || self->closed_ || self->generation_ != captured) return;
        self->out_.add(item);
      },
      // The deck's own errors are its failure stream's business.
      [](std::exception_ptr) {});
}

template <class T>
async::Future<void> SelectedDeckRelay<T>::close() {
  closed_ = true;
  ++generation_;
  subscription_.cancel();
  out_.close();
  return async::Future<void>::value();
}

}  // namespace yosk::player
