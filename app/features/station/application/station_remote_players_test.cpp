// A player of the host started on a station by a command on its gateway
// stream, against the service double: it plays the track that the station's
// clock (the service's, not its own) places now, that track reaches its own
// sink, and its play is reported with the station, the block and the
// contributing channel. The sinks' monitors are recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "features/playback_host/runtime/testing/remote_players_rig.h"
#include "features/station/application/station_play_attribution.h"
#include "features/station/application/station_playback_controller.h"

namespace yosk::station {
namespace {

using namespace std::chrono_literals;
using network::testing::spinUntil;
using playback_host::testing::kPlayerA;
using playback_host::testing::kPlayerB;
using playback_host::testing::kRemotePlayers;

constexpr const char* kStation = "st-tones";
constexpr const char* kBlock = "all-day";
constexpr std::int64_t kVersion = 4;
// The block loops the two 20-second tones of the rig from UTC midnight.
constexpr std::chrono::milliseconds kLoop{40'000};

class StationRemotePlayersTest : public playback_host::testing::RemotePlayersRig {
 protected:
  // The station's wrapper around a recording reporter, so the test reads what was reported.
  std::optional<di::Override> playReporterOverride() override {
    auto recorder = reporter_;
    return stationAttributedPlayReporterOverride([recorder](di::Ref) {
      return async::Future<std::shared_ptr<reporting::PlayReporter>>::value(recorder);
    });
  }

  std::shared_ptr<player::testing::RecordingPlayReporter> reporter_ =
      std::make_shared<player::testing::RecordingPlayReporter>();

  // Seeds the station with the service's clock set so that its time falls in
  // the middle of the track the device's own clock would not place; returns
  // that track's id and tone.
  std::pair<std::string, double> seedStation() {
    const auto now = std::chrono::system_clock::now();
    const auto sinceMidnight = std::chrono::duration_cast<std::chrono::milliseconds>(
        now - std::chrono::floor<std::chrono::days>(now));
    const auto devicePosition = sinceMidnight % kLoop;
    const bool deviceOnFirst = devicePosition < kLoop / 2;
    const auto target = deviceOnFirst ? 30'000ms : 10'000ms;
    const auto offset = ((target - devicePosition) % kLoop + kLoop) % kLoop;
    nlohmann::json tracks = nlohmann::json::array();
    for (const auto* id : {playback_host::testing::kFirstTrack, "t-remote-1000"}) {
      tracks.push_back({{"id", id}, {"title", id}, {"artist", "Yosk Test Tones"}, {"durationMs", 20'000}});
    }
    const nlohmann::json block = {
        {"blockId", kBlock},
        {"name", "All day"},
        {"startMinute", 0},
        {"minutes", 1440},
        {"trackIds", nlohmann::json::array({playback_host::testing::kFirstTrack, "t-remote-1000"})},
        {"sourceChannelIds", nlohmann::json::array({playback_host::testing::kRemoteChannel, "ch-contrib"})},
    };
    nlohmann::json plan = {{"version", kVersion}, {"timezone", "UTC"}, {"tracks", tracks},
                           {"blocks", nlohmann::json::array({block})}};
    nlohmann::json plans = nlohmann::json::object();
    plans[kStation] = plan;
    control("seed", {{"serverClockOffsetMs", offset.count()}, {"stationPlans", plans}});
    if (deviceOnFirst) return {"t-remote-1000", 1000};
    return {playback_host::testing::kFirstTrack, 440};
  }
};

TEST_F(StationRemotePlayersTest, APlayerStartedOnAStationPlaysTheServiceClocksTrackAndReportsItsPlayWithTheStation) {
  ASSERT_TRUE(spinUntil([&] { return openStreams() == allTokens(); }, 10s)) << "not both streams opened:\n" << logText();
  keepAlive();
  ASSERT_TRUE(spinUntil([&] { return nowPlaying(kPlayerA) && nowPlaying(kPlayerA)->track; }, 15s))
      << "A did not select its first channel:\n" << logText();

  const auto [expectedTrack, expectedHz] = seedStation();
  auto sinks = recordSinks(40s);
  pushCommand(kPlayerA, {{"type", "COMMAND_TYPE_SET_STATION"}, {"commandId", "cmd-station"}, {"stationId", kStation}});
  const std::string blockKey = std::string(kBlock) + "@" + std::to_string(kVersion);
  ASSERT_TRUE(spinUntil(
      [&] {
        const auto now = nowPlaying(kPlayerA);
        return now && now->channelId == blockKey && now->isAudible;
      },
      20s))
      << "A did not play the station:\n" << logText();
  const auto now = *nowPlaying(kPlayerA);
  EXPECT_TRUE(now.isStationContext);
  EXPECT_EQ(now.channelName, "All day");
  ASSERT_TRUE(now.track);
  EXPECT_EQ(now.track->id, expectedTrack) << "the player did not follow the service's clock";
  const auto state = container(kPlayerA).read(stationPlaybackControllerProvider);
  EXPECT_EQ(state.stationId, kStation);
  EXPECT_EQ(state.blockId, kBlock);
  EXPECT_EQ(state.stationVersion, kVersion);
  EXPECT_FALSE(state.stopReason);

  // 15 s of playing make a play; it carries the station and block.
  ASSERT_TRUE(spinUntil(
      [&] {
        return std::any_of(reporter_->plays.begin(), reporter_->plays.end(),
                           [&](const auto& p) { return p.trackId == expectedTrack; });
      },
      25s))
      << "no play of " << expectedTrack << " was reported:\n" << logText();
  const auto play = *std::find_if(reporter_->plays.begin(), reporter_->plays.end(),
                                  [&](const auto& p) { return p.trackId == expectedTrack; });
  EXPECT_EQ(play.stationId, kStation);
  EXPECT_EQ(play.stationBlockId, kBlock);
  EXPECT_EQ(play.channelId, expectedTrack == "t-remote-1000" ? "ch-contrib" : playback_host::testing::kRemoteChannel);

  for (auto& recorder : sinks) recorder->stop();
  ASSERT_TRUE(spinUntil([&] { return sinks[0]->done() && sinks[1]->done(); }, 5s));
  ASSERT_EQ(sinks[kPlayerA]->error(), "");
  const auto levels = yosk::testing::toneLevels(sinks[kPlayerA]->samples(), yosk::testing::MonitorRecorder::kRate,
                                                expectedHz, expectedHz == 440 ? 1000 : 440, 100ms);
  double expected = 0, other = 0, sound = 0;
  for (std::size_t i = 0; i < levels.total.size(); ++i) {
    if (levels.total[i] < 300.0 * 300.0) continue;
    expected += levels.first[i];
    other += levels.second[i];
    sound += 0.1;
  }
  std::printf("A: %.1f s of sound, %.0f%% at %.0f Hz\n", sound, expected + other > 0 ? 100 * expected / (expected + other) : 0,
              expectedHz);
  EXPECT_GE(sound, 10.0) << "the station's track did not reach A's sink";
  EXPECT_GT(expected, 4 * other) << "A's sink heard another track first";
  EXPECT_LT(heard(*sinks[kPlayerB]).peakRms, 30.0) << "sound reached B's sink";
}

}  // namespace
}  // namespace yosk::station
