// A player over the whole stack and the service double keeps playing from its
// cache when the network goes: once the playing track and the runway ahead of
// it are cached, the double's audio network and its service are cut, and the
// player plays the channel from its first track. The sink's monitor is
// recorded from then on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "features/player/application/testing/stack_tone_rig.h"
#include "testing/time_scale.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using network::testing::enter;
using network::testing::spinUntil;
using network::testing::UncaughtMessage;
using testing::kStackToneLengthMs;
using testing::kStackTones;
using testing::kToneWindow;
using yosk::testing::MonitorRecorder;

class OfflineRunwayAudioTest : public testing::StackToneRig {
 protected:
  OfflineRunwayAudioTest() : StackToneRig("player_offline_runway_audio") {}

  bool allCached() {
    for (const auto& tone : kStackTones)
      if (!cache_->has(tone.trackId)) return false;
    return true;
  }
};

TEST_F(OfflineRunwayAudioTest, APlayerWithItsRunwayCachedPlaysTheChannelInOrderAfterTheNetworkAndServiceAreCut) {
  enter([this] {
    startPlayer(false);
    return 0;
  });
  ASSERT_TRUE(spinUntil([&] { return !heard_.empty() || buildFailed_; }, 20s)) << "the first build did not end";
  ASSERT_FALSE(buildFailed_) << "the first build failed";
  ASSERT_EQ(heard_.front(), kStackTones[0].trackId);
  auto started = enter([this] { return notifier()->startWhenEngineReady(); });
  ASSERT_TRUE(settle(started, 30s));
  ASSERT_TRUE(started.get()) << "the player did not start";

  // The playing track through its own download, the two after it through the runway.
  ASSERT_TRUE(spinUntil([&] { return allCached(); }, 30s))
      << "cached: " << cache_->has(kStackTones[0].trackId) << cache_->has(kStackTones[1].trackId)
      << cache_->has(kStackTones[2].trackId);

  const auto beforeCut = audioState();
  const std::size_t requestsBeforeCut = beforeCut["audioRequests"].size();
  const std::size_t callsBeforeCut = beforeCut["requests"].size();
  double_.control("audioScript",
                  nlohmann::json({{"httpStatus", 503}, {"body", "audio network down"}, {"times", 0}}).dump());
  double_.control(
      "script",
      nlohmann::json({{"call", "*"}, {"error", {{"code", "unavailable"}, {"message", "service down"}}}, {"times", 0}})
          .dump());

  // Paused while the recording starts, so that all it hears is played offline.
  enter([this] {
    notifier()->pause();
    return 0;
  });
  MonitorRecorder recording(sink().name(), yosk::testing::scaled(30s));
  ASSERT_TRUE(spinUntil([&] { return recording.delivering() || recording.done(); }, 10s));
  ASSERT_EQ(recording.done() ? recording.error() : "", "");
  const std::size_t playsBefore = reporter_->plays.size();
  enter([this] {
    notifier()->selectQueueIndex(0);
    notifier()->resume();
    return 0;
  });

  const bool allReported = spinUntil([&] { return reporter_->plays.size() >= playsBefore + 3; }, 30s);
  recording.stop();
  ASSERT_TRUE(spinUntil([&] { return recording.done(); }, 5s));
  ASSERT_EQ(recording.error(), "");

  const auto runs = testing::toneRuns(testing::dominantTones(recording.samples()));
  const std::string runText = testing::describeRuns(runs);
  const auto afterCut = audioState();
  const auto& requests = afterCut["audioRequests"];
  std::string callsAfterCut;
  for (std::size_t i = callsBeforeCut; i < afterCut["requests"].size(); ++i)
    callsAfterCut += " " + afterCut["requests"][i].value("call", "");
  std::printf("offline runway: heard%s recording %.2f s, %zu plays, %zu audio requests and calls%s after the cut\n",
              runText.c_str(), static_cast<double>(recording.samples().size()) / MonitorRecorder::kRate,
              reporter_->plays.size() - playsBefore, requests.size() - requestsBeforeCut, callsAfterCut.c_str());
  ASSERT_GE(runs.size(), 3u) << runText;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(runs[i].first, static_cast<int>(i)) << runText;
    EXPECT_GE(runs[i].second * kToneWindow.count(), kStackToneLengthMs - 1'500) << runText;
  }
  EXPECT_TRUE(allReported) << "only " << reporter_->plays.size() - playsBefore << " plays after the cut";

  // Nothing after the cut came from the network.
  for (std::size_t i = requestsBeforeCut; i < requests.size(); ++i) {
    const int status = requests[i].value("status", 0);
    EXPECT_NE(status, 200) << requests[i].dump();
    EXPECT_NE(status, 206) << requests[i].dump();
  }
  EXPECT_EQ(UncaughtMessage(started.errorPtr()), "no error");
}

}  // namespace
}  // namespace yosk::player
