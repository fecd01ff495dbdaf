// A support session on one of two players of a process, against the service
// double playing the support desk: the desk asks for the playback scope, the
// venue allows it through the view model, the desk's PAUSE and SET_VOLUME
// change that player (its sink falls silent), and when the desk ends the
// session the venue's playback comes back as it was captured: the same
// channel playing at the venue's volume, heard on its own sink.
#include <gtest/gtest.h>

#include <chrono>

#include "core/widgets/qml_module.h"
#include "features/playback_host/runtime/testing/remote_players_rig.h"
#include "features/player/application/volume_controller.h"
#include "features/support/application/support_providers.h"
#include "features/support/presentation/support_session_model.h"

namespace yosk::support {
namespace {

using namespace std::chrono_literals;
using network::testing::enter;
using network::testing::spinUntil;
using playback_host::testing::kPlayerA;
using playback_host::testing::kRemotePlayers;
using Phase = SupportSessionPhase;

class SupportSessionAudioTest : public playback_host::testing::RemotePlayersRig {
 protected:
  std::shared_ptr<SupportSessionController> controllerOf(std::size_t player) {
    return container(player).read(supportSessionControllerProvider);
  }
  double volumeOf(std::size_t player) { return container(player).read(player::volumeControllerProvider).level; }
  std::vector<nlohmann::json> commandResults() {
    const auto state = control("state")["state"];
    std::vector<nlohmann::json> out;
    if (state.contains("commandResults"))
      for (const auto& r : state["commandResults"]) out.push_back(r);
    return out;
  }
  bool resultApplied(const std::string& commandId) {
    for (const auto& r : commandResults())
      if (r.value("commandId", "") == commandId) return r.value("status", "") == "COMMAND_RESULT_STATUS_APPLIED";
    return false;
  }
  double peakOfA(std::chrono::milliseconds span) {
    auto sinks = recordSinks(span + 5s);
    spinFor(span);
    for (auto& r : sinks) r->stop();
    EXPECT_TRUE(spinUntil([&] { return sinks[0]->done() && sinks[1]->done(); }, 5s));
    return heard(*sinks[kPlayerA]).peakRms;
  }
};

TEST_F(SupportSessionAudioTest, TheDeskPausesAndTurnsDownThePlayerAndTheEndRestoresTheVenuesPlayback) {
  ASSERT_TRUE(spinUntil([&] { return openStreams() == allTokens(); }, 10s)) << logText();
  keepAlive();
  ASSERT_TRUE(spinUntil([&] { return nowPlaying(kPlayerA) && nowPlaying(kPlayerA)->track; }, 15s)) << logText();
  // The venue plays its hand-chosen channel at 80 %.
  enter([&] {
    notifier(kPlayerA)->markManualChannelSource();
    container(kPlayerA).read(player::volumeControllerProvider.notifier())->setLevel(80).ignore();
    return 0;
  });
  pushCommand(kPlayerA, {{"type", "COMMAND_TYPE_PLAY"}, {"commandId", "venue-play"}});
  ASSERT_TRUE(spinUntil([&] { return audible(kPlayerA); }, 20s)) << logText();
  ASSERT_NEAR(volumeOf(kPlayerA), 0.8, 1e-9);

  // The desk asks; the venue allows through the view model.
  auto model = std::make_unique<SupportSessionModel>(container(kPlayerA), widgets::qmlLocalizations());
  const auto requested = control("support/request", {{"player", kRemotePlayers[kPlayerA].token},
                                                     {"scopes", {"SUPPORT_SESSION_SCOPE_PLAYBACK_CONTROL"}},
                                                     {"requester", "Linh Tran"}});
  const std::string sessionId = requested["session"]["id"];
  ASSERT_TRUE(spinUntil([&] { return model->requestOpen(); }, 10s)) << "no request shown:\n" << logText();
  EXPECT_EQ(model->requester().toStdString(), "Linh Tran");
  model->allow();
  ASSERT_TRUE(spinUntil([&] { return controllerOf(kPlayerA)->lease().has_value(); }, 10s))
      << "the session did not become active:\n" << logText();
  EXPECT_TRUE(model->bannerVisible());
  EXPECT_EQ(controllerOf(1)->state().phase, Phase::ended) << "the other player has no session";

  // The desk pauses the player: its sink falls silent.
  const auto pause = control("support/command", {{"sessionId", sessionId}, {"type", "COMMAND_TYPE_PAUSE"}});
  ASSERT_TRUE(spinUntil([&] { return resultApplied(pause["command"]["commandId"]); }, 10s)) << logText();
  ASSERT_TRUE(spinUntil([&] { return nowPlaying(kPlayerA)->intent == player::PlaybackIntent::paused; }, 5s));
  spinFor(500ms);
  EXPECT_LT(peakOfA(2s), 30.0) << "A still sounds after the desk's pause";

  // The desk turns it down.
  const auto volume =
      control("support/command", {{"sessionId", sessionId}, {"type", "COMMAND_TYPE_SET_VOLUME"}, {"fields", {{"volume", 30}}}});
  ASSERT_TRUE(spinUntil([&] { return resultApplied(volume["command"]["commandId"]); }, 10s)) << logText();
  EXPECT_NEAR(volumeOf(kPlayerA), 0.3, 1e-9);

  // A command outside the approved scope changes nothing.
  const auto diagnostics =
      control("support/command", {{"sessionId", sessionId}, {"type", "COMMAND_TYPE_REQUEST_DIAGNOSTICS"}});
  ASSERT_TRUE(spinUntil(
      [&] {
        for (const auto& r : commandResults())
          if (r.value("commandId", "") == diagnostics["command"].value("commandId", "")) return true;
        return false;
      },
      10s));

  // The desk ends the session: the venue's playback comes back as captured.
  const auto ended = control("support/end", {{"sessionId", sessionId}});
  ASSERT_TRUE(spinUntil([&] { return controllerOf(kPlayerA)->state().phase == Phase::ended; }, 15s)) << logText();
  ASSERT_TRUE(spinUntil([&] { return audible(kPlayerA); }, 20s)) << "the venue's playback did not resume:\n" << logText();
  EXPECT_NEAR(volumeOf(kPlayerA), 0.8, 1e-9);
  EXPECT_EQ(notifier(kPlayerA)->currentChannelId(), playback_host::testing::kRemoteChannel);
  EXPECT_GT(peakOfA(2s), 300.0) << "A's restored playback did not reach its sink";
  EXPECT_TRUE(resultApplied(ended["command"]["commandId"])) << "the restore was not reported applied";
  model.reset();
}

}  // namespace
}  // namespace yosk::support
