// A player end to end over the service double: the real now-playing notifier
// in a provider container of the player's own, over the real audio engine
// provider, real decks on libmpv and a null sink of this test's own; the real
// player repository and playback slot controller talk to the double, the
// cache and vault sit in a temporary folder, and a recording reporter stands
// in for the reporting service. The player starts as a fresh one does: its
// first build selects the service's first channel, then it starts when its
// engine is ready. The sink's monitor is recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "features/player/application/testing/stack_tone_rig.h"
#include "testing/time_scale.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using network::testing::enter;
using network::testing::spinUntil;
using network::testing::UncaughtMessage;
using testing::dominantTones;
using testing::toneRuns;
using yosk::testing::MonitorRecorder;

constexpr const char* kChannel = testing::kStackChannel;
constexpr const auto& kTones = testing::kStackTones;
constexpr std::int64_t kLengthMs = testing::kStackToneLengthMs;
constexpr auto kWindow = testing::kToneWindow;

class NowPlayingStackAudioTest : public testing::StackToneRig, public ::testing::WithParamInterface<bool> {
 protected:
  NowPlayingStackAudioTest() : StackToneRig("player_stack_audio") {}
};

TEST_P(NowPlayingStackAudioTest, AFreshPlayerPlaysTheFirstChannelsTracksInOrderAndReportsEachPlayOnce) {
  const bool crossfade = GetParam();
  // Recording before anything plays: a fresh sink's monitor delivers only
  // after a while.
  MonitorRecorder recording(sink().name(), yosk::testing::scaled(40s));
  ASSERT_TRUE(spinUntil([&] { return recording.delivering() || recording.done(); }, 10s));
  ASSERT_EQ(recording.done() ? recording.error() : "", "");

  enter([this] {
    startPlayer(GetParam());
    return 0;
  });
  ASSERT_TRUE(spinUntil([&] { return !heard_.empty() || buildFailed_; }, 20s)) << "the first build did not end";
  ASSERT_FALSE(buildFailed_) << "the first build failed";
  EXPECT_EQ(heard_.front(), kTones[0].trackId);

  auto started = enter([this] { return notifier()->startWhenEngineReady(); });
  ASSERT_TRUE(settle(started, 30s));
  EXPECT_TRUE(started.get()) << "the player did not start";
  const auto startedAt = std::chrono::steady_clock::now();
  const std::string slot = heldSlot();
  EXPECT_FALSE(slot.empty()) << "no playback slot at the double";

  // Three plays: the last track's completes at its end.
  const bool allReported = spinUntil([&] { return reporter_->plays.size() >= 3; }, 35s);
  const double reportedAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
  // Long enough for a second report of the last track to arrive.
  spinFor(1s);
  recording.stop();
  ASSERT_TRUE(spinUntil([&] { return recording.done(); }, 5s));
  ASSERT_EQ(recording.error(), "");

  const auto& samples = recording.samples();
  const auto runs = toneRuns(dominantTones(samples));
  const std::string runText = testing::describeRuns(runs);
  const auto quiet = yosk::testing::longestQuietRun(samples, MonitorRecorder::kRate, 10ms, 300.0);
  std::printf("stack, crossfade %s: %zu plays after %.2f s of playing; heard%s longest quiet run %lld ms; recording %.2f s\n",
              crossfade ? "on" : "off", reporter_->plays.size(), reportedAfter, runText.c_str(), static_cast<long long>(quiet.count()),
              static_cast<double>(samples.size()) / MonitorRecorder::kRate);
  for (const auto& play : reporter_->plays)
    std::printf("  play %s on %s at %lld ms, session %s, offline %d\n", play.trackId.c_str(), play.channelId.c_str(),
                static_cast<long long>(play.playedMs), play.sessionId.c_str(), play.wasOffline ? 1 : 0);

  // Heard: the three tones in the channel's order, each alone for most of
  // its length, less the fades where they overlap.
  const std::int64_t aloneAtLeast = crossfade ? 1'000 : kLengthMs - 1'500;
  ASSERT_GE(runs.size(), 3u) << runText;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(runs[i].first, static_cast<int>(i)) << runText;
    EXPECT_GE(runs[i].second * kWindow.count(), aloneAtLeast) << runText;
  }
  EXPECT_TRUE(allReported) << "only " << reporter_->plays.size() << " plays were reported";

  // Reported: one play per track in order, each at completion: with
  // crossfade, where the fade into its successor begins.
  const double playedAtLeast = static_cast<double>(kLengthMs) - (crossfade ? 3'500.0 : 600.0);
  ASSERT_EQ(reporter_->plays.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& play = reporter_->plays[i];
    EXPECT_EQ(play.trackId, kTones[i].trackId);
    EXPECT_EQ(play.channelId, kChannel);
    EXPECT_GE(static_cast<double>(play.playedMs), playedAtLeast) << play.trackId;
    EXPECT_LE(static_cast<double>(play.playedMs), static_cast<double>(kLengthMs) + 600.0) << play.trackId;
    EXPECT_EQ(play.sessionId, slot) << play.trackId;
    EXPECT_FALSE(play.wasOffline);
  }
  EXPECT_EQ(UncaughtMessage(started.errorPtr()), "no error");
}

std::string crossfadeName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "CrossfadeOn" : "CrossfadeOff";
}
INSTANTIATE_TEST_SUITE_P(Crossfade, NowPlayingStackAudioTest, ::testing::Values(false, true), crossfadeName);

}  // namespace
}  // namespace yosk::player
