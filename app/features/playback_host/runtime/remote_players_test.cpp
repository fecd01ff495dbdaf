// Two players in one process, each a runtime built through the factory with
// its own token, transports, gateway stream and output, against the service
// double: a command pushed on one player's stream plays that player alone,
// on its own sink, and its heartbeat says so; a cut stream is reopened by its
// player alone; a player started through its notifier sounds on its own sink
// only. The sinks' monitors are recorded.
#include <gtest/gtest.h>

#include <algorithm>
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

TEST_F(RemotePlayersTest, APlayPushedToOnePlayerSoundsThereAloneItsHeartbeatSaysSoAndACutReopensOnlyItsStream) {
  // Each runtime's remote-control link opened its player's stream at start.
  ASSERT_TRUE(spinUntil([&] { return openStreams() == allTokens(); }, 10s)) << "not both streams opened:\n" << logText();
  keepAlive();
  ASSERT_TRUE(spinUntil(
      [&] {
        const auto a = nowPlaying(kPlayerA), b = nowPlaying(kPlayerB);
        return a && a->track && b && b->track;
      },
      15s))
      << "the players did not select their first channel:\n" << logText();
  ASSERT_TRUE(spinUntil([&] { return !publishedStates(kPlayerA).empty() && !publishedStates(kPlayerB).empty(); }, 5s));
  for (std::size_t p : {kPlayerA, kPlayerB}) EXPECT_FALSE(publishedStates(p).back().value("playing", false)) << p;
  const auto keepAwake = keepAwake_.take();
  for (const auto& player : kRemotePlayers)
    EXPECT_NE(std::find(keepAwake.begin(), keepAwake.end(), std::string(player.deviceId) + " on"), keepAwake.end())
        << player.deviceId << " did not ask to keep the computer awake";

  // PLAY on A's stream: A's sink hears A's first track, B's stays silent.
  auto sinks = recordSinks(30s);
  pushCommand(kPlayerA, {{"type", "COMMAND_TYPE_PLAY"}, {"commandId", "cmd-play"}});
  ASSERT_TRUE(spinUntil([&] { return audible(kPlayerA); }, 20s)) << "A did not start playing:\n" << logText();
  expectOnlyAHeard(sinks);
  ASSERT_TRUE(nowPlaying(kPlayerB));
  EXPECT_EQ(nowPlaying(kPlayerB)->intent, player::PlaybackIntent::paused);

  // The next heartbeat of each: A reports its track playing, B not playing.
  const auto seenA = publishedStates(kPlayerA).size(), seenB = publishedStates(kPlayerB).size();
  ASSERT_TRUE(spinUntil([&] { return publishedStates(kPlayerA).size() > seenA && publishedStates(kPlayerB).size() > seenB; },
                        2 * testing::kHeartbeat + 2s))
      << "no heartbeat followed";
  const auto heartbeatA = publishedStates(kPlayerA).back(), heartbeatB = publishedStates(kPlayerB).back();
  EXPECT_TRUE(heartbeatA.value("playing", false)) << heartbeatA.dump();
  EXPECT_EQ(heartbeatA.value("trackId", ""), testing::kFirstTrack) << heartbeatA.dump();
  EXPECT_EQ(heartbeatA.value("channelId", ""), testing::kRemoteChannel) << heartbeatA.dump();
  EXPECT_FALSE(heartbeatB.value("playing", false)) << heartbeatB.dump();
  EXPECT_EQ(heartbeatA.value("clientInstanceId", "a"), heartbeatB.value("clientInstanceId", "b"))
      << "the players of one process name it differently";

  // The double cuts A's connection: A opens a new stream, B keeps its first.
  keepAlive();
  EXPECT_EQ(control("cut", {{"player", kRemotePlayers[kPlayerA].token}})["streams"], 1);
  ASSERT_TRUE(spinUntil([&] { return subscribeCalls(kPlayerA) == 2 && openStreams() == allTokens(); }, 10s))
      << "A did not reopen its stream:\n" << logText();
  EXPECT_EQ(subscribeCalls(kPlayerB), 1) << "B's stream was reopened";
  // Commands reach A on its new stream: PAUSE stops A, and A says so at once.
  pushCommand(kPlayerA, {{"type", "COMMAND_TYPE_PAUSE"}, {"commandId", "cmd-pause"}});
  ASSERT_TRUE(spinUntil(
      [&] {
        const auto now = nowPlaying(kPlayerA);
        return now && now->intent == player::PlaybackIntent::paused;
      },
      5s))
      << "A did not pause";
  ASSERT_TRUE(spinUntil([&] { return !publishedStates(kPlayerA).back().value("playing", false); }, 2s))
      << "A's pause was not published";
  EXPECT_EQ(subscribeCalls(kPlayerB), 1);
  // Nothing failed on the way: the one warning is the cut's.
  std::vector<std::string> warnings;
  for (const auto& line : log_->summaries())
    if (line.rfind("W ", 0) == 0 || line.rfind("E ", 0) == 0) warnings.push_back(line);
  EXPECT_EQ(warnings, std::vector<std::string>{"W gateway.client gateway subscribe dropped; will reconnect"});
}

TEST_F(RemotePlayersTest, APlayerStartedThroughItsNotifierSoundsOnItsOwnSinkOnly) {
  auto sinks = recordSinks(20s);
  auto started = enter([this] { return notifier(kPlayerA)->startWhenEngineReady(); });
  ASSERT_TRUE(settle(started, 30s));
  EXPECT_TRUE(started.get()) << "A did not start";
  ASSERT_TRUE(spinUntil([&] { return audible(kPlayerA); }, 15s)) << "A never became audible";
  expectOnlyAHeard(sinks);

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
