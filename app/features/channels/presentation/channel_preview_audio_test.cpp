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
#include "features/channels/presentation/testing/low_tone_channel_rig.h"

namespace yosk::channels {
namespace {

using namespace std::chrono_literals;
using network::testing::spinUntil;
using playback_host::testing::kPlayerA;
using playback_host::testing::kPlayerB;

constexpr const char* kPreviewChannel = "ch-preview-low";
constexpr const char* kPreviewTrack = "t-preview-220";

using ChannelPreviewAudioTest = testing::LowToneChannelRig;

TEST_F(ChannelPreviewAudioTest, APreviewSoundsOnThePlayersSinkAndStopsWhenTheVenuesPlaybackStarts) {
  ASSERT_NO_FATAL_FAILURE(waitForAsTrack());
  ASSERT_EQ(nowPlaying(kPlayerA)->intent, player::PlaybackIntent::paused);
  seedLowToneChannel(kPreviewChannel, kPreviewTrack, /*plain=*/true);

  auto preview = std::make_unique<ChannelPreviewModel>(container(kPlayerA));
  preview->toggle(kPreviewChannel);
  ASSERT_TRUE(spinUntil([&] { return preview->statusFor(kPreviewChannel) == "playing"; }, 20s))
      << preview->statusFor(kPreviewChannel).toStdString() << "\n" << logText();

  auto during = record(3s);
  const auto a = sharesOf(*during[kPlayerA]);
  std::printf("preview: A %.1f s of sound, %.0f%% at 220 Hz; B peak %.0f\n", a.soundSeconds, 100 * a.low,
              during[kPlayerB]->peakRms());
  EXPECT_GE(a.soundSeconds, 2.0) << "the preview did not reach A's sink";
  EXPECT_GT(a.low, 0.9) << "A's sink did not hear the previewed track";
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
              100 * venue.low);
  EXPECT_GE(venue.soundSeconds, 2.0) << "A's own track did not reach A's sink";
  EXPECT_GT(venue.venue, 0.9) << "A's sink did not hear A's own track";
  EXPECT_LT(venue.low, 0.02) << "the preview went on under the venue's playback";
  EXPECT_LT(after[kPlayerB]->peakRms(), 30.0);
  for (const auto& line : log_->summaries()) {
    EXPECT_EQ(line.find("channels.preview"), std::string::npos) << line;
    EXPECT_EQ(line.find("player.preview"), std::string::npos) << line;
  }

  preview.reset();
}

}  // namespace
}  // namespace yosk::channels
