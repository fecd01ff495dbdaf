// "Play now" on a playlist's detail page, end to end: the page's view model
// over player A's runtime against the service double loads the playlist,
// hands it to the player, and the playlist's 220 Hz tone reaches A's null
// sink (recorded from its monitor) while B's sink stays silent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "core/widgets/qml_module.h"
#include "features/channels/presentation/playlist_detail_model.h"
#include "features/channels/presentation/testing/channels_page_fixtures.h"
#include "features/playback_host/runtime/testing/remote_players_rig.h"

namespace yosk::channels {
namespace {

using namespace std::chrono_literals;
using network::testing::spinUntil;
using playback_host::testing::kPlayerA;
using playback_host::testing::kPlayerB;

constexpr const char* kLowChannel = "ch-play-now-low";
constexpr const char* kLowTrack = "t-play-now-220";
constexpr double kLowHz = 220;

class PlaylistPlayNowAudioTest : public playback_host::testing::RemotePlayersRig {
 protected:
  void seedLowChannel() {
    const nlohmann::json low = {{"id", kLowTrack}, {"title", "220 Hz"}, {"artist", "Yosk Test Tones"},
                                {"album", "Tones"}, {"durationMs", 60'000}};
    auto state = control("state")["state"];
    auto tracks = state["tracks"];
    tracks.push_back(low);
    auto channels = state["channels"];
    channels.push_back({{"id", kLowChannel}, {"name", "Low tones"}, {"featured", false}, {"trackCount", 1}});
    auto channelTracks = state["channelTracks"];
    channelTracks[kLowChannel] = nlohmann::json::array({low});
    auto audio = state["audio"];
    audio[kLowTrack] = {{"file", "tone_220hz_60s.flac"}};
    control("seed", {{"tracks", tracks}, {"channels", channels}, {"channelTracks", channelTracks}, {"audio", audio}});
  }
  // The share of the sound's energy at `hz`, over the windows with sound.
  static double toneShare(yosk::testing::MonitorRecorder& recorder, double hz) {
    const auto levels = yosk::testing::toneLevels(recorder.samples(), yosk::testing::MonitorRecorder::kRate, hz, hz,
                                                  100ms);
    double tone = 0, total = 0;
    for (std::size_t i = 0; i < levels.total.size(); ++i) {
      if (levels.total[i] < 300.0 * 300.0) continue;
      tone += levels.first[i];
      total += levels.total[i];
    }
    return total > 0 ? tone / total : 0;
  }
};

TEST_F(PlaylistPlayNowAudioTest, PlayNowOnTheDetailPagePlaysThatPlaylistOnThisPlayersOutput) {
  ASSERT_TRUE(spinUntil([&] { return openStreams() == allTokens(); }, 10s)) << logText();
  keepAlive();
  ASSERT_TRUE(spinUntil([&] { return nowPlaying(kPlayerA) && nowPlaying(kPlayerA)->track; }, 15s)) << logText();
  seedLowChannel();

  auto navigator = std::make_shared<testing::RecordingNavigator>();
  auto page = std::make_unique<PlaylistDetailModel>(container(kPlayerA), widgets::qmlLocalizations(), navigator,
                                                    kLowChannel);
  ASSERT_TRUE(spinUntil([&] { return page->state() == "tracks"; }, 10s))
      << page->state().toStdString() << "\n" << logText();
  EXPECT_EQ(page->title().toStdString(), "Low tones");
  ASSERT_EQ(page->rows().size(), 1);
  page->play();
  ASSERT_TRUE(spinUntil(
      [&] {
        const auto now = nowPlaying(kPlayerA);
        return now && now->channelId == kLowChannel && audible(kPlayerA);
      },
      20s))
      << logText();

  auto sinks = recordSinks(8s);
  spinFor(3s);
  for (auto& recorder : sinks) recorder->stop();
  ASSERT_TRUE(spinUntil([&] { return sinks[0]->done() && sinks[1]->done(); }, 5s));
  ASSERT_EQ(sinks[kPlayerA]->error(), "");
  const auto a = heard(*sinks[kPlayerA]);
  const auto low = toneShare(*sinks[kPlayerA], kLowHz);
  std::printf("A: %.1f s of sound, %.0f%% at 220 Hz; B: peak %.0f\n", a.soundSeconds, 100 * low,
              sinks[kPlayerB]->peakRms());
  EXPECT_GE(a.soundSeconds, 2.0) << "the playlist did not reach A's sink";
  EXPECT_GT(low, 0.9) << "A's sink did not hear the playlist's track";
  EXPECT_LT(sinks[kPlayerB]->peakRms(), 30.0) << "sound reached B's sink";
  page.reset();
}

}  // namespace
}  // namespace yosk::channels
