/*
 * Checks the gain curve as a pure function first, then runs an EqualPowerFade on a loop whose
 * clock moves only when a test moves it. The fixture records every tick with the virtual time at
 * which it ran, and the expected gains are computed from that time, not from the tick's position
 * in the list. Late ticks, restarts and cancels can therefore be held against the same curve.
 */
#include "features/player/data/audio/crossfade/equal_power_fade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/async/manual_event_loop.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;

struct GainsCase {
  double x;
  double incoming;
  double outgoing;
};

TEST(EqualPowerGains, FollowTheQuarterSineOfTheClampedProgress) {
  const std::vector<GainsCase> cases = {
      {0.0, 0.0, 1.0},
      {0.5, 0.70710678, 0.70710678},
      {0.25, std::sin(std::numbers::pi / 8), std::cos(std::numbers::pi / 8)},
      {1.0, 1.0, 0.0},
      {1.7, 1.0, 0.0},
      {1e9, 1.0, 0.0},
      {-0.2, 0.0, 1.0},
      {-1e9, 0.0, 1.0},
      {std::nan(""), 0.0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    const auto gains = equalPowerGains(c.x);
    // The table rounds sin(pi/4) to eight decimals, about 1.2e-9 off, so the tolerance must be
    // looser than the 1e-12 used elsewhere.
    EXPECT_NEAR(gains.incoming, c.incoming, 1e-8);
    EXPECT_NEAR(gains.outgoing, c.outgoing, 1e-8);
    // At x = 1 the cosine of the rounded pi/2 is a tiny positive number, not exactly zero. Without
    // the clamp, x = 1.7 would give a negative cosine.
    EXPECT_GE(gains.incoming, 0.0);
    EXPECT_GE(gains.outgoing, 0.0);
  }
}

TEST(EqualPowerGains, AlwaysSquareSumToOneSoTheLoudnessNeverDips) {
  // x runs from -0.5 to 1.5 in steps of 0.005, so both clamped ends are covered as well as the
  // curve between them.
  for (int i = -100; i <= 300; ++i) {
    const double x = i / 200.0;
    const auto gains = equalPowerGains(x);
    EXPECT_NEAR(gains.incoming * gains.incoming + gains.outgoing * gains.outgoing, 1.0, 1e-12) << x;
  }
}

class EqualPowerFadeTest : public ::testing::Test {
 protected:
  struct Delivered {
    double incoming;
    double outgoing;
    std::uint64_t generation;
    async::Duration at;  // since the test's start
  };

  async::Duration sinceStart() const { return loop.now() - begin; }

  // Starts `fade` recording into `ticks` and counting `dones`.
  void startRecording(std::vector<Delivered>& ticks, int& dones) {
    // Both callbacks keep references, so `ticks` and `dones` must stay alive for as long as the
    // loop can still run this fade.
    fade.start([&dones] { ++dones; },
               [this, &ticks](double incoming, double outgoing, std::uint64_t generation) {
                 ticks.push_back({incoming, outgoing, generation, sinceStart()});
               });
  }

  // The gains the curve has `elapsed` after `startedAt` (both since the test's start).
  static EqualPowerGains curveAt(async::Duration elapsed, async::Duration startedAt = {}) {
    // 3e6 is the fade's 3 s in microseconds, the unit the fade itself divides in. A tick at 570 ms
    // of a fade started at 520 ms gives 50000 / 3e6, about 0.0167.
    return equalPowerGains(std::chrono::duration_cast<std::chrono::microseconds>(elapsed - startedAt).count() / 3e6);
  }

  static void expectOnCurve(const std::vector<Delivered>& ticks, async::Duration startedAt = {}) {
    for (const auto& t : ticks) {
      const auto expected = curveAt(t.at, startedAt);
      EXPECT_NEAR(t.incoming, expected.incoming, 1e-12) << std::chrono::duration<double>(t.at).count();
      EXPECT_NEAR(t.outgoing, expected.outgoing, 1e-12) << std::chrono::duration<double>(t.at).count();
    }
  }

  // The loop comes first because `begin` reads its clock, and because members are destroyed in
  // reverse: the fade cancels its timer while the loop still exists.
  async::ManualEventLoop loop;
  async::MonoTime begin = loop.now();
  EqualPowerFade fade;
  std::vector<Delivered> ticks;
  int dones = 0;
};

TEST_F(EqualPowerFadeTest, FirstGainsArrive50msAfterTheStartAndDoneAtThreeSecondsWithoutGains) {
  startRecording(ticks, dones);
  EXPECT_TRUE(fade.isRunning());
  loop.advance(49ms);
  EXPECT_TRUE(ticks.empty());
  loop.advance(1ms);
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].at, 50ms);
  EXPECT_EQ(ticks[0].generation, fade.runGeneration());

  // Stops at 2999 ms, one millisecond before the tick that finishes the fade.
  loop.advance(2949ms);
  EXPECT_EQ(dones, 0);
  EXPECT_EQ(ticks.size(), 59u);  // 50 ms .. 2950 ms
  loop.advance(1ms);
  EXPECT_EQ(dones, 1);
  EXPECT_EQ(ticks.size(), 59u);  // the last tick only finishes
  EXPECT_FALSE(fade.isRunning());
  expectOnCurve(ticks);
  for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_GT(ticks[i].incoming, ticks[i - 1].incoming);

  loop.advance(10s);
  EXPECT_EQ(dones, 1);
  EXPECT_EQ(ticks.size(), 59u);
}

TEST_F(EqualPowerFadeTest, ALateTickDeliversTheGainsOfTheTrueElapsedTimeAndNeverStretchesTheFade) {
  startRecording(ticks, dones);
  loop.advance(1000ms);
  ASSERT_EQ(ticks.size(), 20u);
  // The stall moves the clock to 1730 ms without running timers. The 14 ticks due from 1050 to
  // 1700 ms then collapse into a single one.
  loop.stall(730ms);  // a callback held the loop; the tick due at 1050 ms runs late
  loop.runUntilIdle();
  ASSERT_EQ(ticks.size(), 21u);
  EXPECT_EQ(ticks.back().at, 1730ms);
  loop.advance(20ms);  // the schedule goes on at its own rate, without a burst
  ASSERT_EQ(ticks.size(), 22u);
  // The next tick keeps to the 50 ms grid counted from the start: 1750 ms, not 1730 + 50 = 1780
  // ms.
  EXPECT_EQ(ticks.back().at, 1750ms);

  loop.advance(1000ms);
  // 2750 + 1249 = 3999 ms, where x is about 1.33, so the overdue tick goes straight to `done` and
  // delivers no gains.
  loop.stall(1249ms);  // now 3999 ms: the next tick is past the end
  EXPECT_EQ(dones, 0);
  const auto beforeEnd = ticks.size();
  loop.runUntilIdle();
  EXPECT_EQ(dones, 1);
  EXPECT_EQ(ticks.size(), beforeEnd);
  EXPECT_LT(ticks.size(), 59u);
  expectOnCurve(ticks);
}

TEST_F(EqualPowerFadeTest, DoneComesAtThreeSecondsOfElapsedTimeNotAfterACountOfTicks) {
  startRecording(ticks, dones);
  // Several stalls: far fewer ticks than the 59 of an undisturbed fade.
  for (int i = 0; i < 7; ++i) {
    // Each round yields one late tick, at 380, 760 and so on up to 7 * 380 = 2660 ms.
    loop.stall(380ms);
    loop.runUntilIdle();
  }
  EXPECT_EQ(sinceStart(), 2660ms);
  EXPECT_EQ(ticks.size(), 7u);
  EXPECT_EQ(dones, 0);
  // Reaches 2999 ms. The six grid ticks from 2700 to 2950 ms are delivered on the way, making 13
  // in all.
  loop.advance(339ms);
  EXPECT_EQ(dones, 0);
  loop.advance(1ms);
  EXPECT_EQ(dones, 1);
  EXPECT_EQ(ticks.size(), 13u);  // 7 late ones, then 2700 .. 2950 ms
  expectOnCurve(ticks);
}

TEST_F(EqualPowerFadeTest, ARestartedFadeIgnoresTheFirstAndFollowsItsOwnStart) {
  std::vector<Delivered> firstTicks;
  int firstDones = 0;
  startRecording(firstTicks, firstDones);
  loop.advance(500ms);
  const auto firstGeneration = firstTicks.back().generation;

  loop.advance(20ms);
  // The second run starts at 520 ms, off the first run's grid, so a tick left over from the first
  // would show up at 550 ms.
  startRecording(ticks, dones);
  EXPECT_NE(fade.runGeneration(), firstGeneration);
  loop.advance(30ms);  // the first fade's tick would have been due at 550 ms
  EXPECT_TRUE(ticks.empty());
  loop.advance(20ms);
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].at, 570ms);

  loop.advance(5s);
  // Ten ticks, 50 to 500 ms, and no `done`: a replaced run ends silently.
  EXPECT_EQ(firstTicks.size(), 10u);
  EXPECT_EQ(firstDones, 0);
  EXPECT_EQ(dones, 1);
  EXPECT_EQ(ticks.size(), 59u);
  for (const auto& t : ticks) EXPECT_NE(t.generation, firstGeneration);
  expectOnCurve(ticks, 520ms);
}

TEST_F(EqualPowerFadeTest, ARestartFromInsideATickTakesOverAtOnce) {
  std::vector<Delivered> firstTicks;
  int firstDones = 0;
  fade.start([&firstDones] { ++firstDones; },
             [&](double incoming, double outgoing, std::uint64_t generation) {
               firstTicks.push_back({incoming, outgoing, generation, sinceStart()});
               // The third tick falls at 150 ms. The second run measures from there and finishes
               // at 3150 ms, within the 4 s advanced.
               if (firstTicks.size() == 3) startRecording(ticks, dones);
             });
  loop.advance(4s);
  EXPECT_EQ(firstTicks.size(), 3u);
  EXPECT_EQ(firstDones, 0);
  EXPECT_EQ(dones, 1);
  EXPECT_EQ(ticks.size(), 59u);
  expectOnCurve(ticks, 150ms);
}

TEST_F(EqualPowerFadeTest, CancelStopsTheTimerAndInvalidatesTheRunGeneration) {
  startRecording(ticks, dones);
  loop.advance(1s);
  const auto delivered = ticks.size();
  const auto generation = ticks.back().generation;
  fade.cancel();
  EXPECT_FALSE(fade.isRunning());
  // Whoever kept the generation of a delivered tick can tell by this inequality that its run is
  // over.
  EXPECT_NE(fade.runGeneration(), generation);
  loop.advance(10s);
  EXPECT_EQ(ticks.size(), delivered);
  EXPECT_EQ(dones, 0);
}

TEST_F(EqualPowerFadeTest, DoneFindsTheFadeStoppedAndItsGenerationStale) {
  // Starts as true so that the test fails if `done` never runs; the generation check alone would
  // still pass with its initial 0.
  bool runningInDone = true;
  std::uint64_t lastTickGeneration = 0;
  std::uint64_t generationInDone = 0;
  fade.start(
      [&] {
        runningInDone = fade.isRunning();
        generationInDone = fade.runGeneration();
      },
      [&](double, double, std::uint64_t generation) { lastTickGeneration = generation; });
  loop.advance(3s);
  EXPECT_FALSE(runningInDone);
  // The fade cancels itself before it calls `done`, which raises the generation: the ticks carried
  // 1, `done` sees 2.
  EXPECT_NE(generationInDone, lastTickGeneration);
}

}  // namespace
}  // namespace yosk::player
