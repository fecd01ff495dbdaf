// The now-playing notifier over the real audio engine and crossfade
// coordinator with two fake decks, on the virtual clock: what reaches the
// selected deck when the player plays, skips, reaches a track's end and
// crossfades into its successor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "features/player/application/testing/now_playing_rig.h"
#include "features/player/data/audio/engine/audio_engine.h"
#include "features/player/data/audio/engine/testing/fake_deck_engine.h"
#include "features/player/data/audio/testing/fake_deck.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using namespace testing;

class NowPlayingOverEngineTest : public NowPlayingRig {
 protected:
  // The real engine, made before the player so that it reads the player's projections.
  void startOverEngine(bool crossfade) {
    crossfadeOn = crossfade;
    auto with = fakeDeckCollaborators(selected, standby, route, prep, session, registry, deviceLogger());
    with.crossfadeEnabled = [this] { return crossfadeOn; };
    real = AudioEngine::create(std::move(with));
    engineUnderTest = real;
    repository->add(channel("ch-1", {"a", "b", "c"}));
    start();
  }
  ~NowPlayingOverEngineTest() override {
    container.reset();
    if (real) real->dispose().ignore();
    loop.runUntilIdle();
  }
  // What the selected deck plays: the track of the lease whose source it holds.
  std::string onDeck(const FakeDeck& deck) const {
    for (const auto& lease : prep.made()) {
      if (lease->source() == deck.source()) return lease->trackId();
    }
    return "";
  }
  void at(Micros position) {
    selected->setPosition(position);
    loop.runUntilIdle();
  }

  std::shared_ptr<FakeDeck> selected = std::make_shared<FakeDeck>("selected");
  std::shared_ptr<FakeDeck> standby = std::make_shared<FakeDeck>("standby");
  std::shared_ptr<FakeOutputRoute> route = std::make_shared<FakeOutputRoute>();
  std::shared_ptr<RecordingDeviceMediaSession> session = std::make_shared<RecordingDeviceMediaSession>();
  ScriptedSourcePreparation prep;
  bool crossfadeOn = false;
  std::shared_ptr<AudioEngine> real;
};

TEST_F(NowPlayingOverEngineTest, PlayingSkippingAndATrackEndReachTheSelectedDeck) {
  startOverEngine(false);
  playing(repository->channels["ch-1"]);
  EXPECT_EQ(onDeck(*selected), "a");
  EXPECT_TRUE(selected->playing());
  EXPECT_TRUE(now().isAudible);

  notifier()->next();
  loop.runUntilIdle();
  EXPECT_EQ(currentId(), "b");
  EXPECT_EQ(onDeck(*selected), "b");
  EXPECT_TRUE(now().isAudible);

  at(20s);
  ASSERT_EQ(reporter->plays.size(), 1u);
  EXPECT_EQ(reporter->plays[0].trackId, "b");

  selected->endEarly();
  loop.runUntilIdle();
  EXPECT_EQ(currentId(), "c");
  EXPECT_EQ(onDeck(*selected), "c");
  EXPECT_TRUE(now().isAudible);
  ASSERT_EQ(transitions.size(), 2u);
  EXPECT_EQ(transitions[1].cause, PlayerTransitionCause::naturalCompletion);

  notifier()->pause();
  loop.runUntilIdle();
  EXPECT_FALSE(selected->playing());
  EXPECT_FALSE(now().isAudible);
}

TEST_F(NowPlayingOverEngineTest, AnAnnouncedSuccessorIsCommittedAndPlaysOnTheOtherDeck) {
  startOverEngine(true);
  playing(repository->channels["ch-1"]);
  selected->setDuration(180s);
  at(100s);
  at(150s);
  at(177s);
  loop.advance(5s);
  EXPECT_EQ(currentId(), "b");
  ASSERT_FALSE(transitions.empty());
  EXPECT_EQ(transitions.back().cause, PlayerTransitionCause::naturalCompletion);
  EXPECT_EQ(transitions.back().toTrackId, "b");
  // The outgoing track completed a play; the incoming one is audible on the standby deck.
  ASSERT_FALSE(reporter->plays.empty());
  EXPECT_EQ(reporter->plays.front().trackId, "a");
  EXPECT_EQ(onDeck(*standby), "b");
  EXPECT_TRUE(now().isAudible);
}

}  // namespace
}  // namespace yosk::player
