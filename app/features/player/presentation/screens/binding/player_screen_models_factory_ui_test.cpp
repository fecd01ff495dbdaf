// The screens' models made from nothing but a player's container: they show
// that player, their controls reach it, and they outlive its container.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Before any Qt header: the rig has a member called `slots`.
#include "features/player/application/testing/now_playing_rig.h"

#include "core/update/testing/fake_update_http_client.h"
#include "core/widgets/testing/gui_test_support.h"
#include "features/player/presentation/screens/binding/player_screen_models_factory.h"

namespace yosk::player {
namespace {

using ::testing::IsEmpty;

class PlayerScreenModelsFactoryTest : public testing::NowPlayingRig {
 protected:
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }
  PlayerScreenModelsFactoryTest() {
    extraOverrides.push_back(playerScreensUrlLauncherProvider.overrideWithValue(
        std::static_pointer_cast<update::UrlLauncher>(launcher)));
  }
  std::shared_ptr<update::testing::RecordingUrlLauncher> launcher =
      std::make_shared<update::testing::RecordingUrlLauncher>();
};

TEST_F(PlayerScreenModelsFactoryTest, TheModelsShowThePlayerReachItAndOutliveItsContainer) {
  startedWith({"a", "b", "c"});
  auto models = makePlayerScreenModels(*container);
  EXPECT_EQ(models->nowPlaying()->title(), "Title a");

  models->nowPlaying()->next();
  loop.runUntilIdle();
  EXPECT_EQ(currentId(), "b");
  EXPECT_EQ(models->nowPlaying()->title(), "Title b");

  models->outputGate()->getHelp();
  loop.runUntilIdle();
  EXPECT_EQ(launcher->launched, (std::vector<std::string>{platform::audioOutputTroubleshootingUrl}));

  // The container goes first: the models keep the last state and do nothing.
  container.reset();
  loop.runUntilIdle();
  engine->takeCalls();
  models->nowPlaying()->next();
  models->nowPlaying()->togglePlay();
  loop.runUntilIdle();
  EXPECT_EQ(models->nowPlaying()->title(), "Title b");
  EXPECT_THAT(engine->takeCalls(), IsEmpty());
  models.reset();
}

}  // namespace
}  // namespace yosk::player
