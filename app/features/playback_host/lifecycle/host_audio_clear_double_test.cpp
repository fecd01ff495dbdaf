// The host-wide audio-data clear over the host's roster of running players,
// against the service double: the playing player is drained, the cache is
// cleared, and the player plays on its own sink again afterwards; the other
// sink stays silent. The sinks' monitors are recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "features/playback_host/lifecycle/host_audio_clear_roster.h"
#include "features/playback_host/runtime/testing/remote_players_rig.h"
#include "features/player/application/audio_data_clear_service.h"

namespace yosk::playback_host {
namespace {

using namespace std::chrono_literals;
using network::testing::enter;
using network::testing::spinUntil;
using testing::kPlayerA;
using testing::kPlayerB;

class HostAudioClearDoubleTest : public testing::RemotePlayersRig {
 protected:
  // The host container as the program binds it: the shared cache and
  // coordinator, and the roster over the host's runtimes.
  std::unique_ptr<di::ProviderContainer> hostContainer() {
    return std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        player::cache::trackCacheManagerProvider.overrideWith([cache = cache_](di::Ref) {
          return async::Future<std::shared_ptr<player::cache::TrackCacheManager>>::value(cache);
        }),
        player::cache::trackTransferCoordinatorProvider.overrideWithValue(coordinator_),
        hostAudioClearRosterOverride([this] { return runtimes_; }),
    });
  }
};

TEST_F(HostAudioClearDoubleTest, TheClearDrainsTheRunningPlayersEmptiesTheCacheAndThePlayerPlaysOn) {
  ASSERT_TRUE(spinUntil([&] { return openStreams() == allTokens(); }, 10s)) << "not both streams opened:\n" << logText();
  keepAlive();
  ASSERT_TRUE(spinUntil([&] { return nowPlaying(kPlayerA) && nowPlaying(kPlayerA)->track; }, 15s))
      << "A did not select its first channel:\n" << logText();
  pushCommand(kPlayerA, {{"type", "COMMAND_TYPE_PLAY"}, {"commandId", "cmd-play"}});
  ASSERT_TRUE(spinUntil([&] { return audible(kPlayerA); }, 20s)) << "A did not play:\n" << logText();
  const auto track = nowPlaying(kPlayerA)->track->id;
  ASSERT_TRUE(spinUntil([&] {
    const auto ids = cache_->trackIds();
    return std::find(ids.begin(), ids.end(), track) != ids.end();
  }, 20s)) << "A's track did not reach the cache";

  auto host = hostContainer();
  auto clearing = enter([&] {
    return host->read(player::audioDataClearServiceProvider.future())
        .then([](const std::shared_ptr<player::AudioDataClearService>& service) { return service->clearAll(); });
  });
  ASSERT_TRUE(network::testing::await(clearing, 30s)) << "the clear did not end:\n" << logText();
  ASSERT_FALSE(clearing.hasError()) << network::testing::UncaughtMessage(clearing.errorPtr());
  const auto result = clearing.get();
  EXPECT_TRUE(result.cleared) << "failures: " << (result.failures.empty() ? "" : result.failures[0]) << "\n" << logText();

  // Playing before, playing after: the sound comes back on A's sink only.
  auto sinks = recordSinks(40s);
  ASSERT_TRUE(spinUntil([&] { return audible(kPlayerA); }, 30s)) << "A did not resume:\n" << logText();
  expectOnlyAHeard(sinks);
  enter([&] {
    host->dispose();
    return 0;
  });
}

}  // namespace
}  // namespace yosk::playback_host
