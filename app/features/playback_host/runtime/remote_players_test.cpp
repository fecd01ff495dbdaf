// Two players in one process, each a runtime built through the factory with
// its own token, transports, gateway stream and output, against the service
// double: each keeps a gateway stream of its own that the double tells apart
// by token, and each sounds on its own sink only. The sinks' monitors are
// recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "features/playback_host/runtime/testing/remote_players_rig.h"

namespace yosk::playback_host {
namespace {

using namespace std::chrono_literals;
using network::testing::enter;
using network::testing::spinUntil;
using testing::kPlayerA;
using testing::kPlayerB;
using testing::kRemotePlayers;

class RemotePlayersTest : public testing::RemotePlayersRig {};

TEST_F(RemotePlayersTest, EachPlayerHasAGatewayStreamOfItsOwnAndACutReopensOnlyThatOne) {
  enter([this] {
    listenToCommands(kPlayerA);
    listenToCommands(kPlayerB);
    return 0;
  });
  ASSERT_TRUE(spinUntil([&] { return openStreams() == allTokens(); }, 10s)) << "not both streams opened:\n" << logText();
  keepAlive();
  ASSERT_TRUE(spinUntil([&] { return commandLog(kPlayerA).connections == 1 && commandLog(kPlayerB).connections == 1; },
                        5s));

  // A command for A reaches A alone.
  pushCommand(kPlayerA, {{"type", "COMMAND_TYPE_PAUSE"}, {"commandId", "cmd-a-1"}});
  ASSERT_TRUE(spinUntil([&] { return !commandLog(kPlayerA).commandIds.empty(); }, 5s));
  EXPECT_EQ(commandLog(kPlayerA).commandIds, (std::vector<std::string>{"cmd-a-1"}));

  // The double cuts A's connection: A opens a new stream, B keeps its first.
  EXPECT_EQ(control("cut", {{"player", kRemotePlayers[kPlayerA].token}})["streams"], 1);
  ASSERT_TRUE(spinUntil([&] { return subscribeCalls(kPlayerA) == 2 && openStreams() == allTokens(); }, 10s))
      << "A did not reopen its stream";
  pushCommand(kPlayerA, {{"type", "COMMAND_TYPE_PLAY"}, {"commandId", "cmd-a-2"}});
  ASSERT_TRUE(spinUntil([&] { return commandLog(kPlayerA).commandIds.size() == 2; }, 5s));
  EXPECT_EQ(commandLog(kPlayerA).commandIds.back(), "cmd-a-2");
  EXPECT_EQ(commandLog(kPlayerA).connections, 2);
  EXPECT_EQ(gatewayClient(kPlayerA)->snapshot().state, gateway::GatewayConnectionState::connected);

  EXPECT_EQ(subscribeCalls(kPlayerB), 1) << "B's stream was reopened";
  EXPECT_EQ(commandLog(kPlayerB).connections, 1);
  EXPECT_TRUE(commandLog(kPlayerB).commandIds.empty());
  EXPECT_EQ(gatewayClient(kPlayerB)->snapshot().lastDisconnectCategory, gateway::GatewayDisconnectCategory::none);
  // Both players of the process name it by the same instance id.
  EXPECT_EQ(gatewayClient(kPlayerA)->clientInstanceId(), gatewayClient(kPlayerB)->clientInstanceId());
}

TEST_F(RemotePlayersTest, APlayerStartedThroughItsNotifierSoundsOnItsOwnSinkOnly) {
  auto sinks = recordSinks(20s);
  auto started = enter([this] { return notifier(kPlayerA)->startWhenEngineReady(); });
  ASSERT_TRUE(settle(started, 30s));
  EXPECT_TRUE(started.get()) << "A did not start";
  ASSERT_TRUE(spinUntil(
      [&] {
        const auto now = nowPlaying(kPlayerA);
        return now && now->isAudible;
      },
      15s))
      << "A never became audible";
  spinFor(3s);
  for (auto& recorder : sinks) recorder->stop();
  ASSERT_TRUE(spinUntil([&] { return sinks[0]->done() && sinks[1]->done(); }, 5s));
  ASSERT_EQ(sinks[0]->error(), "");
  ASSERT_EQ(sinks[1]->error(), "");

  const auto a = heard(*sinks[kPlayerA]);
  const auto b = heard(*sinks[kPlayerB]);
  std::printf("A: peak %.0f, %.1f s of sound, %.0f%% at 440 Hz; B: peak %.0f, %.1f s of sound\n", a.peakRms,
              a.soundSeconds, 100 * a.toneShare, b.peakRms, b.soundSeconds);
  EXPECT_GE(a.soundSeconds, 2.5) << "A's tone did not reach A's sink";
  EXPECT_GT(a.toneShare, 0.9) << "A's sink did not hear A's first track";
  EXPECT_LT(b.peakRms, 30.0) << "A's sound reached B's sink";

  const auto nowA = nowPlaying(kPlayerA);
  const auto nowB = nowPlaying(kPlayerB);
  ASSERT_TRUE(nowA);
  ASSERT_TRUE(nowB);
  EXPECT_EQ(nowA->intent, player::PlaybackIntent::playing);
  ASSERT_TRUE(nowA->track);
  EXPECT_EQ(nowA->track->id, testing::kFirstTrack);
  EXPECT_EQ(nowA->channelId, testing::kRemoteChannel);
  // B selected the same channel and stays paused on it.
  EXPECT_EQ(nowB->channelId, testing::kRemoteChannel);
  EXPECT_EQ(nowB->intent, player::PlaybackIntent::paused);
  EXPECT_FALSE(nowB->isAudible);
}

}  // namespace
}  // namespace yosk::playback_host
