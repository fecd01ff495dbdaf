// The deck pair on fake decks and the virtual clock: roles move only along
// their allowed steps, volumes reach the decks strictly in call order as the
// master volume times a gain, output loss drops every queued write and mutes
// once more after the write under way, and deck failures end as warnings.
#include "features/player/data/audio/crossfade/dual_deck_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/async/testing/settle.h"
#include "core/logging/testing/recording_log_sink.h"
#include "features/player/data/audio/testing/fake_deck.h"

namespace yosk::player {
namespace {

using async::Future;
using async::testing::settle;
using async::testing::settleError;
using async::testing::UncaughtTrap;
using testing::FakeDeck;
using Answer = FakeDeck::Answer;

const logging::LogProvenance kPlayer = logging::LogProvenance::device("host-1", "dev-1");

std::vector<double> writes(const FakeDeck& deck) {
  std::vector<double> out;
  for (const auto& w : deck.volumeWrites()) out.push_back(w.volume);
  return out;
}

class DualDeckSessionTest : public ::testing::Test {
 public:
  DualDeckSessionTest() { logger->addSink(sink); }
  ~DualDeckSessionTest() override {
    loop.runUntilIdle();
    EXPECT_EQ(uncaught.errors, std::vector<std::string>{});
  }

  // "<tag> <message>: <error>" of every warning.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& r : sink->records) {
      EXPECT_EQ(r.level, logging::LogLevel::warn);
      out.push_back(r.tag + " " + r.message + ": " + r.error.value_or("-"));
    }
    return out;
  }

  // A session of fresh decks: `a` selected, `b` built as the second deck.
  struct Rig {
    std::shared_ptr<FakeDeck> a = std::make_shared<FakeDeck>("a");
    std::shared_ptr<FakeDeck> b = std::make_shared<FakeDeck>("b");
    std::shared_ptr<DualDeckSession> session;
  };
  Rig rig() {
    Rig r;
    auto b = r.b;
    auto* built = &builtCount;
    r.session = DualDeckSession::create(
        r.a,
        [b, built] {
          ++*built;
          return b;
        },
        logger->scoped(kPlayer));
    return r;
  }

  async::ManualEventLoop loop;
  UncaughtTrap uncaught;
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger =
      std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  int builtCount = 0;
};

TEST_F(DualDeckSessionTest, TheSecondDeckRoleMovesOnlyAlongItsSteps) {
  auto r = rig();
  auto& s = *r.session;
  EXPECT_EQ(s.role(), SecondDeckRole::free);
  EXPECT_EQ(s.second(), nullptr);
  EXPECT_EQ(builtCount, 0);  // not built before it is needed

  EXPECT_EQ(s.claimForStandby(), r.b);
  EXPECT_EQ(s.role(), SecondDeckRole::standby);
  EXPECT_EQ(s.claimForStandby(), nullptr);  // already claimed
  s.releaseStandby();
  EXPECT_EQ(s.role(), SecondDeckRole::free);
  EXPECT_EQ(s.claimForStandby(), r.b);
  EXPECT_EQ(builtCount, 1);  // kept after the first claim

  EXPECT_EQ(s.beginOverlap(), r.a);  // the outgoing deck
  EXPECT_EQ(s.selected(), r.b);
  EXPECT_EQ(s.second(), r.a);
  EXPECT_EQ(s.role(), SecondDeckRole::retiring);
  s.releaseStandby();
  EXPECT_EQ(s.role(), SecondDeckRole::retiring);
  EXPECT_EQ(s.claimForStandby(), nullptr);

  EXPECT_EQ(s.endOverlap(), r.a);
  EXPECT_EQ(s.role(), SecondDeckRole::free);
  EXPECT_EQ(s.selected(), r.b);
  EXPECT_EQ(s.second(), r.a);
  EXPECT_EQ(s.endOverlap(), nullptr);
  EXPECT_EQ(s.role(), SecondDeckRole::free);
  EXPECT_EQ(s.claimForStandby(), r.a);  // the former selected deck now stands by
  EXPECT_EQ(builtCount, 1);
}

TEST_F(DualDeckSessionTest, OverlapWithoutASecondDeckIsTheCallersError) {
  auto r = rig();
  EXPECT_THROW(r.session->beginOverlap(), StateError);
  EXPECT_EQ(r.session->selected(), r.a);
  EXPECT_EQ(r.session->role(), SecondDeckRole::free);
}

TEST_F(DualDeckSessionTest, MasterVolumeIsClampedAndWrittenTimesTheSelectedGain) {
  struct Case {
    double volume;
    double master;
    double written;  // with a selected gain of 0.5
  };
  const std::vector<Case> cases = {{1.7, 1.0, 0.5}, {-0.2, 0.0, 0.0}, {0.6, 0.6, 0.3}, {1.0, 1.0, 0.5}, {0.0, 0.0, 0.0},
                                   // not a number: the initial 1.0 stays
                                   {std::nan(""), 1.0, 0.5}};
  for (const auto& c : cases) {
    auto r = rig();
    r.session->setGains(0.0, 0.5);
    EXPECT_TRUE(r.a->volumeWrites().empty()) << "setGains writes nothing";
    settle(loop, r.session->setMasterVolume(c.volume));
    EXPECT_DOUBLE_EQ(r.session->masterVolume(), c.master) << c.volume;
    ASSERT_EQ(writes(*r.a).size(), 1u) << c.volume;
    EXPECT_DOUBLE_EQ(writes(*r.a)[0], c.written) << c.volume;
  }
}

TEST_F(DualDeckSessionTest, TheOutgoingDeckIsWrittenOnlyWhileRetiring) {
  struct Case {
    const char* name;
    std::function<void(DualDeckSession&)> arrange;
    std::vector<double> selected;  // writes on the selected deck
    std::vector<double> second;    // writes on the second deck
  };
  // master 0.8, gains outgoing 0.25, selected 0.75
  const std::vector<Case> cases = {
      {"no second deck", [](DualDeckSession&) {}, {0.6}, {}},
      {"standby", [](DualDeckSession& s) { s.claimForStandby(); }, {0.6}, {}},
      {"free after a release",
       [](DualDeckSession& s) {
         s.claimForStandby();
         s.releaseStandby();
       },
       {0.6},
       {}},
      {"retiring",
       [](DualDeckSession& s) {
         s.claimForStandby();
         s.beginOverlap();
       },
       {0.6},
       {0.2}},
      {"free after the overlap",
       [](DualDeckSession& s) {
         s.claimForStandby();
         s.beginOverlap();
         s.endOverlap();
       },
       {0.6},
       {}},
  };
  for (const auto& c : cases) {
    auto r = rig();
    c.arrange(*r.session);
    r.session->setGains(0.25, 0.75);
    settle(loop, r.session->setMasterVolume(0.8));
    auto selected = std::static_pointer_cast<FakeDeck>(r.session->selected());
    auto other = selected == r.a ? r.b : r.a;
    const auto near = [](std::vector<double> v) {
      for (auto& x : v) x = std::round(x * 1e9) / 1e9;
      return v;
    };
    EXPECT_EQ(near(writes(*selected)), c.selected) << c.name;
    EXPECT_EQ(near(writes(*other)), c.second) << c.name;
  }
}

TEST_F(DualDeckSessionTest, WritesTakeTurnsInCallOrderAndAskIsCurrentWhenTheyRun) {
  auto r = rig();
  r.a->answer("setVolume", Answer::stall);
  auto first = r.session->writeVolumes();
  loop.runUntilIdle();
  r.a->answer("setVolume", Answer::complete);
  bool current = true;
  r.session->setGains(0, 0.5);
  auto second = r.session->writeVolumes([&] { return current; });
  r.session->setGains(0, 0.25);
  auto third = r.session->writeVolumes();
  loop.runUntilIdle();
  EXPECT_EQ(r.a->count("setVolume"), 1u);  // the others wait for the stalled one
  current = false;                         // the fade moved on while the second waited
  r.a->releaseStalled("setVolume");
  settle(loop, r.session->pendingWrites());
  EXPECT_TRUE(first.isCompleted() && second.isCompleted() && third.isCompleted());
  // The stalled write lands with the volume it was asked for; the second is
  // skipped; the third reads the gains as they are when it runs.
  EXPECT_EQ(writes(*r.a), (std::vector<double>{1.0, 0.25}));
}

TEST_F(DualDeckSessionTest, AFailedWriteFailsItsCallerAndNotTheNext) {
  auto r = rig();
  auto standby = r.session->claimForStandby();
  r.b->answer("setVolume", Answer::fail, "volume refused");
  auto failing = r.session->writeVolumeFor(standby);
  auto next = r.session->setMasterVolume(0.5);
  auto error = settleError(loop, failing);
  ASSERT_TRUE(error);
  EXPECT_EQ(UncaughtTrap::message(error), "volume refused");
  settle(loop, next);
  EXPECT_EQ(writes(*r.a), std::vector<double>{0.5});
  EXPECT_TRUE(sink->records.empty()) << "a plain deck write is not guarded";

  r.b->answer("setVolume", Answer::complete);
  settle(loop, r.session->writeVolumeFor(standby));
  EXPECT_EQ(writes(*r.b), std::vector<double>{0.0});  // master 0.5 times 0
  // A failure nobody waits for is still no crash: the chain took it.
  r.b->answer("setVolume", Answer::fail);
  r.session->writeVolumeFor(standby);
  settle(loop, r.session->pendingWrites());
}

TEST_F(DualDeckSessionTest, OutputLossDropsQueuedWritesAndMutesAgainAfterTheWriteUnderWay) {
  auto r = rig();
  r.session->claimForStandby();
  r.a->answer("setVolume", Answer::stall);
  r.session->setGains(0, 0.7);
  auto underWay = r.session->writeVolumes();  // stalls on the selected deck
  loop.runUntilIdle();
  r.a->answer("setVolume", Answer::complete);
  r.session->setGains(0, 0.4);
  auto queued = r.session->writeVolumes();
  auto queuedFor = r.session->writeVolumeFor(r.b);
  loop.runUntilIdle();

  auto silenced = r.session->silenceAndStopAll();
  settle(loop, silenced);  // at once, while the write under way still hangs
  EXPECT_EQ(r.a->calls(), (std::vector<std::string>{"setVolume", "setVolume", "stop"}));
  EXPECT_EQ(r.b->calls(), (std::vector<std::string>{"setVolume", "stop"}));
  EXPECT_FALSE(underWay.isCompleted());

  // A write asked for after the loss runs, after the second mute-and-stop.
  r.session->setGains(0, 0.1);
  auto after = r.session->writeVolumes();
  r.a->releaseStalled("setVolume");  // lands 0.7 on a muted deck
  settle(loop, r.session->pendingWrites());
  EXPECT_TRUE(underWay.isCompleted() && queued.isCompleted() && queuedFor.isCompleted() && after.isCompleted());
  // 0.4 and the standby's zero were dropped; 0.7 was undone by the second mute.
  EXPECT_EQ(writes(*r.a), (std::vector<double>{0.0, 0.7, 0.0, 0.1}));
  EXPECT_EQ(writes(*r.b), (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(r.a->count("stop"), 2u);
  EXPECT_EQ(r.b->count("stop"), 2u);
}

TEST_F(DualDeckSessionTest, DisposeAllDisposesTheSecondDeckFirstAndEndsFree) {
  auto r = rig();
  r.session->claimForStandby();
  r.b->answer("dispose", Answer::stall);
  auto disposed = r.session->disposeAll();
  EXPECT_EQ(r.session->second(), nullptr);
  EXPECT_EQ(r.session->role(), SecondDeckRole::free);
  loop.runUntilIdle();
  EXPECT_EQ(r.a->count("dispose"), 0u);  // waits for the second deck
  r.b->releaseStalled("dispose");
  settle(loop, disposed);
  EXPECT_TRUE(r.b->disposed());
  EXPECT_TRUE(r.a->disposed());

  auto alone = rig();  // never had a second deck
  settle(loop, alone.session->disposeAll());
  EXPECT_TRUE(alone.a->disposed());
  EXPECT_EQ(alone.b->count("dispose"), 0u);
}

TEST_F(DualDeckSessionTest, DeckFailuresInGuardedStepsAreWarningsAndNeverFailTheCaller) {
  struct Case {
    const char* failing;  // "selected" or "second": the deck that fails
    const char* command;
    std::function<void(DualDeckSession&)> arrange;
    std::function<Future<void>(DualDeckSession&)> act;
    std::vector<std::string> messages;
    std::vector<std::string> ran;  // commands each deck still received
  };
  const auto claim = [](DualDeckSession& s) { s.claimForStandby(); };
  const auto overlap = [](DualDeckSession& s) {
    s.claimForStandby();
    s.beginOverlap();
  };
  const auto write = [](DualDeckSession& s) { return s.writeVolumes(); };
  const auto silence = [](DualDeckSession& s) { return s.silenceAndStopAll(); };
  const auto dispose = [](DualDeckSession& s) { return s.disposeAll(); };
  // The mute-and-stop runs twice (now and after the write under way), so it
  // warns twice.
  const std::vector<Case> cases = {
      {"selected", "setVolume", overlap, write, {"setting the selected deck volume failed"}, {"setVolume"}},
      {"second", "setVolume", overlap, write, {"setting the outgoing deck volume failed"}, {"setVolume"}},
      {"selected", "setVolume", claim, silence, {"muting the selected deck failed", "muting the selected deck failed"},
       {"setVolume", "stop"}},
      {"selected", "stop", claim, silence, {"stopping the selected deck failed", "stopping the selected deck failed"},
       {"setVolume", "stop"}},
      {"second", "setVolume", claim, silence, {"muting the second deck failed", "muting the second deck failed"},
       {"setVolume", "stop"}},
      {"second", "stop", claim, silence, {"stopping the second deck failed", "stopping the second deck failed"},
       {"setVolume", "stop"}},
      {"second", "dispose", claim, dispose, {"disposing the second deck failed"}, {"dispose"}},
      {"selected", "dispose", claim, dispose, {"disposing the selected deck failed"}, {"dispose"}},
  };
  for (const auto& c : cases) {
    sink->records.clear();
    auto r = rig();
    c.arrange(*r.session);
    auto deck = std::string(c.failing) == "selected" ? r.session->selected() : r.session->second();
    auto selected = r.session->selected();
    auto second = r.session->second();
    std::static_pointer_cast<FakeDeck>(deck)->answer(c.command, Answer::fail, "device lost");
    settle(loop, c.act(*r.session));  // succeeds
    settle(loop, r.session->pendingWrites());
    std::vector<std::string> want;
    for (const auto& m : c.messages) want.push_back("player.crossfade " + m + ": device lost");
    EXPECT_EQ(warnings(), want) << c.failing << " " << c.command;
    // The other steps still ran.
    for (const auto& d : {selected, second}) {
      auto fake = std::static_pointer_cast<FakeDeck>(d);
      for (const auto& command : c.ran) EXPECT_GT(fake->count(command), 0u) << fake->name() << " " << command;
    }
  }
}

}  // namespace
}  // namespace yosk::player
