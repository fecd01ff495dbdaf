// The relay over fake decks on the virtual clock: its listeners keep one
// subscription while the decks swap under it, hear only the deck it follows
// now, and the deck is listened to only while the relay itself is.
#include "features/player/data/audio/crossfade/selected_deck_relay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/async/testing/settle.h"
#include "features/player/data/audio/testing/fake_deck.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using async::testing::settle;
using async::testing::UncaughtTrap;
using testing::FakeDeck;

using PositionRelay = SelectedDeckRelay<Micros>;

// The selector runs again on every attach, so each bind with a listener present asks the new deck
// for its own stream.
std::shared_ptr<PositionRelay> positionRelay() {
  return PositionRelay::create([](const std::shared_ptr<PlaybackAudioDeck>& deck) { return deck->positionStream(); });
}

// What one listener heard, in order.
struct Heard {
  std::vector<Micros> items;
  int errors = 0;
  bool done = false;
  async::Subscription listen(const async::Stream<Micros>& stream) {
    return stream.listen([this](const Micros& m) { items.push_back(m); }, [this](std::exception_ptr) { ++errors; },
                         [this] { done = true; });
  }
};

class SelectedDeckRelayTest : public ::testing::Test {
 public:
  // Runs after the test body's relay and subscriptions are gone. Draining the loop first lets
  // errors from work still queued reach the trap before it is checked.
  ~SelectedDeckRelayTest() override {
    loop.runUntilIdle();
    EXPECT_EQ(uncaught.errors, std::vector<std::string>{});
  }

  async::ManualEventLoop loop;
  UncaughtTrap uncaught;
  std::shared_ptr<FakeDeck> a = std::make_shared<FakeDeck>("a");
  std::shared_ptr<FakeDeck> b = std::make_shared<FakeDeck>("b");
};

TEST_F(SelectedDeckRelayTest, ListenersFollowTheBoundDeckAcrossRebindsAndNeverHearTheOldOne) {
  auto relay = positionRelay();
  Heard heard;
  auto subscription = heard.listen(relay->stream());
  // With a listener but no deck, attach() returned early. The 1 s is not heard later either, since
  // the position stream does not replay it to a new subscription.
  a->setPosition(1s);  // not bound yet
  relay->bind(a);
  EXPECT_TRUE(a->isWatched("position"));
  a->setPosition(2s);
  loop.runUntilIdle();

  relay->bind(b);
  EXPECT_EQ(relay->deck(), b);
  EXPECT_FALSE(a->isWatched("position"));
  a->setPosition(3s);  // late: the relay follows b now
  // The relay goes back to `a` without the loop running in between, yet 4 s is expected. It must
  // pass the relay's generation check during this call, because the next bind raises the
  // generation.
  b->setPosition(4s);
  relay->bind(a);  // and back
  b->setPosition(5s);
  a->setPosition(6s);
  loop.runUntilIdle();
  EXPECT_EQ(heard.items, (std::vector<Micros>{2s, 4s, 6s}));
  EXPECT_TRUE(subscription.isActive());
  EXPECT_FALSE(heard.done);
}

TEST_F(SelectedDeckRelayTest, AStateRelayStartsEachDeckWithItsLatestState) {
  auto relay = SelectedDeckRelay<DeckState>::create(
      [](const std::shared_ptr<PlaybackAudioDeck>& deck) { return deck->stateStream(); });
  // Both states are set before any bind and never again, so what the listener hears can only be
  // the latest state replayed on subscribing.
  a->setState({DeckProcessingPhase::ready, true});
  b->setState({DeckProcessingPhase::buffering, false});
  relay->bind(a);
  std::vector<DeckState> heard;
  auto subscription = relay->stream().listen([&](const DeckState& s) { heard.push_back(s); });
  // Lets the first deck's state through before the rebind; an item that reaches the relay after
  // the generation has changed is dropped.
  loop.runUntilIdle();
  relay->bind(b);
  loop.runUntilIdle();
  EXPECT_EQ(heard, (std::vector<DeckState>{{DeckProcessingPhase::ready, true}, {DeckProcessingPhase::buffering, false}}));
}

TEST_F(SelectedDeckRelayTest, TheDeckIsListenedToOnlyWhileTheRelayHasListeners) {
  auto relay = positionRelay();
  relay->bind(a);
  EXPECT_FALSE(a->isWatched("position"));  // nobody listens yet

  Heard first, second;
  auto one = first.listen(relay->stream());
  auto two = second.listen(relay->stream());
  EXPECT_TRUE(a->isWatched("position"));
  // The output stream is a broadcast, so only the last listener's cancel detaches from the deck.
  one.cancel();
  EXPECT_TRUE(a->isWatched("position"));
  a->setPosition(1s);
  loop.runUntilIdle();
  two.cancel();
  EXPECT_FALSE(a->isWatched("position"));

  // The bind still stores the deck, and the next first listener attaches to `b`.
  relay->bind(b);  // while unlistened: nothing attaches
  EXPECT_FALSE(b->isWatched("position"));
  Heard third;
  auto three = third.listen(relay->stream());
  EXPECT_TRUE(b->isWatched("position"));
  EXPECT_FALSE(a->isWatched("position"));
  a->setPosition(2s);
  b->setPosition(3s);
  loop.runUntilIdle();
  EXPECT_EQ(first.items, std::vector<Micros>{});
  EXPECT_EQ(second.items, std::vector<Micros>{1s});
  EXPECT_EQ(third.items, std::vector<Micros>{3s});
}

TEST_F(SelectedDeckRelayTest, TheDecksStreamErrorsAreNotRelayed) {
  std::map<PlaybackAudioDeck*, async::StreamController<Micros>> streams;
  // A controller of the test's own stands in for the deck's stream, so that an error can be put on
  // it.
  streams.emplace(a.get(), async::StreamController<Micros>::broadcast(true));
  auto relay = PositionRelay::create(
      [&](const std::shared_ptr<PlaybackAudioDeck>& deck) { return streams.at(deck.get()).stream(); });
  relay->bind(a);
  Heard heard;
  auto subscription = heard.listen(relay->stream());
  streams.at(a.get()).addError(StateError("decoder gone"));
  // The item after the error shows that the subscription outlives it: the error is swallowed, and
  // the relay goes on following the deck.
  streams.at(a.get()).add(7s);
  loop.runUntilIdle();
  EXPECT_EQ(heard.errors, 0);
  EXPECT_EQ(heard.items, std::vector<Micros>{7s});
}

TEST_F(SelectedDeckRelayTest, CloseEndsTheStreamForGoodAndLaterBindsAreIgnored) {
  auto relay = positionRelay();
  relay->bind(a);
  Heard heard;
  auto subscription = heard.listen(relay->stream());
  settle(loop, relay->close());
  EXPECT_TRUE(heard.done);
  EXPECT_FALSE(a->isWatched("position"));

  relay->bind(b);
  // bind() returns before storing anything once closed, so the relay keeps naming the deck it had.
  EXPECT_EQ(relay->deck(), a);
  EXPECT_FALSE(b->isWatched("position"));
  Heard late;
  // A listener that comes after the close is told at once that the stream is done. attach() also
  // checks `closed_`, so no deck is subscribed to on its behalf.
  auto lateSubscription = late.listen(relay->stream());
  a->setPosition(1s);
  b->setPosition(2s);
  loop.runUntilIdle();
  EXPECT_TRUE(late.done);
  EXPECT_FALSE(a->isWatched("position") || b->isWatched("position"));
  EXPECT_EQ(heard.items, std::vector<Micros>{});
  EXPECT_EQ(late.items, std::vector<Micros>{});
  settle(loop, relay->close());  // a second close does no harm
}

}  // namespace
}  // namespace yosk::player
