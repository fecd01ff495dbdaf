// Playing a download group: through the local action runner, from the
// group's first track, with the runner's errors reaching the caller.
#include "features/player/data/downloads/downloads_playback_launcher.h"

#include "features/player/application/testing/now_playing_rig.h"
#include "features/player/presentation/screens/binding/player_screen_binding_providers.h"
#include "features/player/presentation/screens/testing/holding_local_action_runner.h"

namespace yosk::player::downloads {
namespace {

using player::testing::track;

class DownloadsPlaybackLauncherTest : public player::testing::NowPlayingRig {
 protected:
  // Holds an action until runNext() is called, which lets the test look at the player between the
  // request and its execution.
  std::shared_ptr<player::testing::HoldingLocalActionRunner> runner =
      std::make_shared<player::testing::HoldingLocalActionRunner>();
};

TEST_F(DownloadsPlaybackLauncherTest, AGroupPlaysInsideTheRunnerAndItsFailuresReachTheCaller) {
  // Added before start(), so that the launcher read from the container gets this runner.
  extraOverrides.push_back(
      localActionRunnerProvider.overrideWithValue(std::static_pointer_cast<LocalActionRunner>(runner)));
  // Gives the player a current track first, so the test can tell "nothing has changed yet" from
  // "the group is playing".
  repository->add(player::testing::channel("ch-1", {"t1"}));
  start();
  ASSERT_EQ(currentId(), "t1");
  const auto launcher = container->read(downloadsPlaybackLauncherProvider);
  // The group has no channel id and is keyed by its name, so the context must carry an empty id
  // and must not count as a station.
  const DownloadGroup group{{"", "Morning"}, "Morning", {track("d1", ""), track("d2", "")}};

  auto played = launcher->playDownloadGroup(group);
  loop.runUntilIdle();
  EXPECT_FALSE(played.isCompleted()) << "waits for the runner";
  EXPECT_EQ(currentId(), "t1");
  runner->runNext();
  async::testing::settle(loop, played);
  EXPECT_EQ(currentId(), "d1");
  EXPECT_EQ(now().channelId, "");
  EXPECT_EQ(now().channelName, "Morning");
  EXPECT_FALSE(now().isStationContext);
  EXPECT_EQ(now().queue.tracks.size(), 2u);

  const DownloadGroup other{{"ch-2", ""}, "Lounge", {track("e1", "ch-2")}};
  auto refused = launcher->playDownloadGroup(other);
  // The second request is waiting in the runner when it is failed. Its action never runs, so "d1"
  // stays current while the caller receives the runner's own error.
  runner->failNext(std::make_exception_ptr(StateError("the support session kept the player")));
  const auto error = async::testing::settleError(loop, refused);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(player::testing::holds<StateError>(error));
  EXPECT_EQ(currentId(), "d1") << "nothing else plays";
}

}  // namespace
}  // namespace yosk::player::downloads
