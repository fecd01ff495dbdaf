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
#include "features/channels/presentation/testing/low_tone_channel_rig.h"

namespace yosk::channels {
namespace {

using namespace std::chrono_literals;
using network::testing::spinUntil;
using playback_host::testing::kPlayerA;
using playback_host::testing::kPlayerB;

constexpr const char* kLowChannel = "ch-play-now-low";
constexpr const char* kLowTrack = "t-play-now-220";

using PlaylistPlayNowAudioTest = testing::LowToneChannelRig;

TEST_F(PlaylistPlayNowAudioTest, PlayNowOnTheDetailPagePlaysThatPlaylistOnThisPlayersOutput) {
  ASSERT_NO_FATAL_FAILURE(waitForAsTrack());
  seedLowToneChannel(kLowChannel, kLowTrack, /*plain=*/false);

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

  auto sinks = record(3s);
  const auto a = sharesOf(*sinks[kPlayerA]);
  std::printf("A: %.1f s of sound, %.0f%% at 220 Hz; B: peak %.0f\n", a.soundSeconds, 100 * a.low,
              sinks[kPlayerB]->peakRms());
  EXPECT_GE(a.soundSeconds, 2.0) << "the playlist did not reach A's sink";
  EXPECT_GT(a.low, 0.9) << "A's sink did not hear the playlist's track";
  EXPECT_LT(sinks[kPlayerB]->peakRms(), 30.0) << "sound reached B's sink";
  page.reset();
}

}  // namespace
}  // namespace yosk::channels
