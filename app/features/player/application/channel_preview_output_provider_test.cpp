/*
 * Checks that the preview's volume reader follows the player's volume controller, by changing the
 * volume under one reader and calling it again.
 */
#include "features/player/application/channel_preview_output_provider.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "features/player/application/volume_controller.h"

namespace yosk::player {
namespace {

// The player's volume as the test sets it.
class ShownPlayerVolume : public VolumeController {
 public:
  PlayerVolume build() override { return {0.8, false}; }
  void set(PlayerVolume v) { setState(v); }
};

// What the preview's reader gives: the player's muted state silences it.
inline const auto previewVolumeReaderProvider = di::Provider<std::function<double()>>(
    "previewVolumeReaderProvider", [](di::Ref ref) { return channelPreviewMasterVolume(ref); });

TEST(ChannelPreviewOutputProviderTest, ThePreviewPlaysAtTheEngineVolumeSilentWhileMuted) {
  async::ManualEventLoop loop;
  auto volume = std::make_shared<ShownPlayerVolume>();
  // The container is given the very instance the test holds, so a call of set on it changes what
  // the reader finds.
  di::ProviderContainer container({volumeControllerProvider.overrideWith([volume] { return volume; })});
  const auto master = container.read(previewVolumeReaderProvider);
  const struct {
    PlayerVolume volume;
    double master;
  } cases[] = {{{0.8, false}, 0.8}, {{0.8, true}, 0.0}, {{0.125, false}, 0.125}, {{0.0, false}, 0.0}};
  // The reader was made before the loop: one that had captured the volume at its creation would
  // still give 0.8 in the second case, where 0.0 is expected.
  for (const auto& c : cases) {
    volume->set(c.volume);
    EXPECT_EQ(master(), c.master) << c.volume.level << (c.volume.muted ? " muted" : "");
  }
}

}  // namespace
}  // namespace yosk::player
