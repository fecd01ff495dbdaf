// A playlist previewed in a player's runtime, end to end: the preview model
// over player A's runtime (built by the real factory) loads the playlist
// from the service double and plays its track on A's preview output, which
// the recording of A's null sink hears at the track's 220 Hz while B's sink
// stays silent. When A's own playback then starts, the preview stops: A's
// sink hears A's 440 Hz track and no more of the preview's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "features/channels/presentation/channel_preview_model.h"
#include "features/playback_host/runtime/testing/remote_players_rig.h"

namespace yosk::channels {
namespace {

using namespace std::chrono_literals;
using network::testing::spinUntil;
using playback_host::testing::kPlayerA;
using playback_host::testing::kPlayerB;

constexpr const char* kPreviewChannel = "ch-preview-low";
constexpr const char* kPreviewTrack = "t-preview-220";
constexpr double kPreviewHz = 220;

class ChannelPreviewAudioTest : public playback_host::testing::RemotePlayersRig {
 protected:
  // A playlist of one minute-long 220 Hz track, served plain as previews are.
  void seedPreviewChannel() {
    const nlohmann::json low = {{"id", kPreviewTrack}, {"title", "220 Hz"}, {"artist", "Yosk Test Tones"},
                                {"album", "Tones"}, {"durationMs", 60'000}};
    auto state = control("state")["state"];
    auto tracks = state["tracks"];
    tracks.push_back(low);
    auto channels = state["channels"];
    channels.push_back({{"id", kPreviewChannel}, {"name", "Low tones"}, {"featured", false}, {"trackCount", 1}});
    auto channelTracks = state["channelTracks"];
    channelTracks[kPreviewChannel] = nlohmann::json::array({low});
    auto audio = state["audio"];
    audio[kPreviewTrack] = {{"file", "tone_220hz_60s.flac"}, {"plain", true}};
    control("seed", {{"tracks", tracks}, {"channels", channels}, {"channelTracks", channelTracks}, {"audio", audio}});
  }

  struct Shares {
    double soundSeconds = 0;
    double preview = 0;  // of the sound's energy at the preview's tone
    double venue = 0;    // at A's first track's tone
  };
  static Shares sharesOf(yosk::testing::MonitorRecorder& recorder) {
    const auto levels = yosk::testing::toneLevels(recorder.samples(), yosk::testing::MonitorRecorder::kRate, kPreviewHz,
                                                  playback_host::testing::kFirstTrackHz, 100ms);
    Shares s;
    double preview = 0, venue = 0, total = 0;
    for (std::size_t i = 0; i < levels.total.size(); ++i) {
      if (levels.total[i] < 300.0 * 300.0) continue;
      s.soundSeconds += 0.1;
      preview += levels.first[i];
      venue += levels.second[i];
      total += levels.total[i];
    }
    if (total > 0) {
      s.preview = preview / total;
      s.venue = venue / total;
    }
    return s;
  }
  // Records both sinks for `length`.
  std::array<std::unique_ptr<yosk::testing::MonitorRecorder>, 2> record(std::chrono::milliseconds length) {
    auto sinks = recordSinks(length + 10s);
    spinFor(length);
    for (auto& recorder : sinks) recorder->stop();
    EXPECT_TRUE(spinUntil([&] { return sinks[0]->done() && sinks[1]->done(); }, 5s));
    EXPECT_EQ(sinks[kPlayerA]->error(), "");
    EXPECT_EQ(sinks[kPlayerB]->error(), "");
    return sinks;
  }
};

TEST_F(ChannelPreviewAudioTest, APreviewSoundsOnThePlayersSinkAndStopsWhenTheVenuesPlaybackStarts) {
  ASSERT_TRUE(spinUntil([&] { return openStreams() == allTokens(); }, 10s)) << logText();
  keepAlive();
  ASSERT_TRUE(spinUntil([&] { return nowPlaying(kPlayerA) && nowPlaying(kPlayerA)->track; }, 15s)) << logText();
  ASSERT_EQ(nowPlaying(kPlayerA)->intent, player::PlaybackIntent::paused);
  seedPreviewChannel();

  auto preview = std::make_unique<ChannelPreviewModel>(container(kPlayerA));
  preview->toggle(kPreviewChannel);
  ASSERT_TRUE(spinUntil([&] { return preview->statusFor(kPreviewChannel) == "playing"; }, 20s))
      << preview->statusFor(kPreviewChannel).toStdString() << "\n" << logText();

  auto during = record(3s);
  const auto a = sharesOf(*during[kPlayerA]);
  std::printf("preview: A %.1f s of sound, %.0f%% at 220 Hz; B peak %.0f\n", a.soundSeconds, 100 * a.preview,
              during[kPlayerB]->peakRms());
  EXPECT_GE(a.soundSeconds, 2.0) << "the preview did not reach A's sink";
  EXPECT_GT(a.preview, 0.9) << "A's sink did not hear the previewed track";
  EXPECT_LT(during[kPlayerB]->peakRms(), 30.0) << "the preview reached B's sink";
  EXPECT_FALSE(audible(kPlayerA)) << "the preview played on the venue's own player";

  // PLAY on A's stream: the venue's playback starts and the preview ends.
  pushCommand(kPlayerA, {{"type", "COMMAND_TYPE_PLAY"}, {"commandId", "cmd-play"}});
  ASSERT_TRUE(spinUntil([&] { return audible(kPlayerA); }, 20s)) << "A did not start playing:\n" << logText();
  ASSERT_TRUE(spinUntil([&] { return preview->statusFor(kPreviewChannel) == "idle"; }, 5s));
  spinFor(500ms);

  auto after = record(3s);
  const auto venue = sharesOf(*after[kPlayerA]);
  std::printf("venue: A %.1f s of sound, %.0f%% at 440 Hz, %.1f%% at 220 Hz\n", venue.soundSeconds, 100 * venue.venue,
              100 * venue.preview);
  EXPECT_GE(venue.soundSeconds, 2.0) << "A's own track did not reach A's sink";
  EXPECT_GT(venue.venue, 0.9) << "A's sink did not hear A's own track";
  EXPECT_LT(venue.preview, 0.02) << "the preview went on under the venue's playback";
  EXPECT_LT(after[kPlayerB]->peakRms(), 30.0);
  for (const auto& line : log_->summaries()) {
    EXPECT_EQ(line.find("channels.preview"), std::string::npos) << line;
    EXPECT_EQ(line.find("player.preview"), std::string::npos) << line;
  }

  preview.reset();
}

}  // namespace
}  // namespace yosk::channels
