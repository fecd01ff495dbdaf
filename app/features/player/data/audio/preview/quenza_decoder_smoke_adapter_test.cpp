// The decoder check over a real AudioPlayer on the scriptable fake platform
// (taking part in routing as libmpv's backend does) and a real route adapter,
// on the virtual clock: the sound made at build time is muted, then loaded on
// the player's route under the decoder-smoke role; a disposed adapter loads
// nothing.
#include "features/player/data/audio/preview/quenza_decoder_smoke_adapter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/storage/testing/temp_dir.h"
#include "features/playback_host/routing/windows_audio_session_name.h"
#include "quenza_mpvlink/testing/routed_fake_quenza_platform.h"

namespace yosk::player {
namespace {

using playback_host::WindowsRouteRole;

constexpr const char* kSink = "pulse/yosk_test_a";

// Does not run the loop, so it shows the state at the moment of the call. The test of a disposed
// adapter relies on this to prove an immediate error.
std::string outcomeOf(const async::Future<void>& f) {
  if (!f.isCompleted()) return "pending";
  return f.hasError() ? async::testing::UncaughtTrap::message(f.errorPtr()) : "ok";
}

// A file that cannot be opened yields an empty string, which the size check in the first test
// turns into a failure.
std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DecoderSmokeAdapterTest : public ::testing::Test {
 protected:
  // Points the cache directory into dir before any player exists, so the extracted sound lands
  // there and not in the user's own cache. The store then gets a verified route, which the route
  // adapter needs to activate a player.
  DecoderSmokeAdapterTest() {
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    quenza::QuenzaPlatform::setInstance(platform);
    quenza::AudioPlayer::resetPlatformForTesting();
    const auto endpoint = playback_host::WindowsEndpointId::parse(kSink);
    store.reserve({dev, endpoint}, {endpoint, playback_host::WindowsEndpointPresence::present});
    store.verifyAndContinue(dev, {endpoint});
    adapter = playback_host::WindowsRouteAdapter::create(playback_host::windowsAudioSessionName("Bar"), dev, store,
                                                         registry);
    faultSub = adapter->faults().listen([this](const playback_host::WindowsRouteFault&) { ++faults; });
  }
  // Everything is disposed of before the loop runs, so pending work ends while the fake platform
  // is still in place. Uncaught errors are checked last, which takes in those of the teardown.
  ~DecoderSmokeAdapterTest() override {
    for (auto& s : smokes) s->dispose();
    adapter->dispose();
    loop.runUntilIdle();
    quenza::AudioPlayer::resetPlatformForTesting();
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(uncaught.errors, std::vector<std::string>{});
  }
  // Keeps a reference to each adapter, so the destructor can dispose of it after the test body has
  // ended.
  std::shared_ptr<QuenzaDecoderSmokeAdapter> smoke(std::shared_ptr<playback_host::WindowsRouteAdapter> with) {
    smokes.push_back(QuenzaDecoderSmokeAdapter::create(std::move(with)));
    return smokes.back();
  }

  // Declared first and so destroyed last, after the members that may still use the cache inside
  // it.
  storage::testing::TempDir dir;
  async::ManualEventLoop loop;
  async::testing::UncaughtTrap uncaught;
  quenza_mpvlink::WindowsRouteRegistry registry;
  playback_host::OutputRoutingStore store;
  playback_host::PlaybackHostDeviceId dev = playback_host::PlaybackHostDeviceId::parse("dev-1");
  std::shared_ptr<quenza_mpvlink::testing::RoutedFakeQuenzaPlatform> platform =
      std::make_shared<quenza_mpvlink::testing::RoutedFakeQuenzaPlatform>(registry);
  std::shared_ptr<playback_host::WindowsRouteAdapter> adapter;
  async::Subscription faultSub;
  int faults = 0;
  std::vector<std::shared_ptr<QuenzaDecoderSmokeAdapter>> smokes;
};

TEST_F(DecoderSmokeAdapterTest, TheSoundIsMutedThenLoadedOnTheRouteAsTheDecoderCheck) {
  auto s = smoke(adapter);
  auto loaded = s->loadMutedAsset();
  loop.runUntilIdle();
  ASSERT_EQ(outcomeOf(loaded), "ok");
  const auto& player = s->player().audioPlayer();
  EXPECT_EQ(player->volume(), 0.0);
  EXPECT_EQ(adapter->roleOf(*player), WindowsRouteRole::decoderSmoke);
  EXPECT_NO_THROW(adapter->requireCurrentRoute(*player));
  ASSERT_EQ(platform->inits.size(), 1u);
  EXPECT_EQ(platform->inits[0].windowsOutputEndpointId, kSink);
  // Muted before anything is loaded: the native player is told 0 first.
  const auto& log = platform->log;
  auto volume = std::find(log.begin(), log.end(), "setVolume(0.00)");
  auto load = std::find(log.begin(), log.end(), "load");
  ASSERT_NE(load, log.end());
  // If the volume was never set, the search gives end(), which is not below load, so this fails
  // then too.
  EXPECT_LT(volume, load);
  EXPECT_EQ(std::count(log.begin(), log.end(), "play"), 0) << "the check only loads";

  // The sound made at build time, found under its name and handed over as a
  // private copy.
  const auto copy = dir / "cache" / "yosk-zuv" / "quenza_cache" / "assets" / "assets" / "diagnostics" /
                    "decoder-smoke.wav";
  ASSERT_EQ(platform->last->loads.size(), 1u);
  EXPECT_EQ(platform->last->loads[0].audioSource.uri, "file://" + copy.string());
  const std::string wav = fileText(copy);
  // The length is settled first, because substr throws when its start lies past the end of the
  // string.
  ASSERT_GT(wav.size(), 44u);
  // A WAV file has RIFF in bytes 0 to 3, a four-byte size, then WAVE in bytes 8 to 11.
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 4), "WAVE");
  EXPECT_EQ(faults, 0);
}

TEST_F(DecoderSmokeAdapterTest, ARefusedRouteFailsTheLoadWithoutARouteFault) {
  // The platform rejects the activation, and the load has to fail with this same message, not with
  // one of the route adapter's own.
  platform->rejection = std::make_exception_ptr(PlatformError("windows_route_mismatch", "route refused"));
  auto s = smoke(adapter);
  auto loaded = s->loadMutedAsset();
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(loaded), "route refused");
  EXPECT_EQ(faults, 0);
  // A failed activation must not stay behind in the registry as pending.
  EXPECT_EQ(registry.pendingCount(), 0u);
}

TEST_F(DecoderSmokeAdapterTest, WithoutARouteAdapterTheSoundGoesStraightToTheFreshPlayerWhichRefusesIt) {
  auto s = smoke(nullptr);
  auto loaded = s->loadMutedAsset();
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(loaded), "This AudioPlayer requires Windows activation at first source load.");
  // Muting needs no native player: the AudioPlayer takes the volume although none was ever made.
  EXPECT_EQ(s->player().audioPlayer()->volume(), 0.0);
  EXPECT_TRUE(platform->inits.empty());
  EXPECT_EQ(registry.pendingCount(), 0u);
}

TEST_F(DecoderSmokeAdapterTest, ADisposedAdapterLoadsNothingAndItsPlayerIsForgotten) {
  struct Case {
    const char* name;
    bool disposeWhileMuting;
  };
  for (const auto& c : std::vector<Case>{{"disposed before", false}, {"disposed while muting", true}}) {
    SCOPED_TRACE(c.name);
    auto s = smoke(adapter);
    // A copy of the shared pointer, so the player can still be examined after the adapter has
    // disposed of it.
    const auto player = s->player().audioPlayer();
    const auto initsBefore = platform->inits.size();
    // Finished placeholders; each branch below replaces both, in the order of calls that its case
    // is about.
    async::Future<void> disposed = async::Future<void>::value();
    async::Future<void> loaded = async::Future<void>::value();
    if (c.disposeWhileMuting) {
      // The loop does not run between these two calls, so the disposed flag is set while the load
      // has got no further than muting. When the load goes on, it sees the flag and fails before
      // the asset is touched.
      loaded = s->loadMutedAsset();
      disposed = s->dispose();
    } else {
      disposed = s->dispose();
      loaded = s->loadMutedAsset();
      EXPECT_EQ(outcomeOf(loaded), "the decoder smoke adapter was disposed");  // at once
    }
    loop.runUntilIdle();
    EXPECT_EQ(outcomeOf(loaded), "the decoder smoke adapter was disposed");
    EXPECT_EQ(outcomeOf(disposed), "ok");
    EXPECT_TRUE(s->disposed());
    EXPECT_TRUE(player->disposed());
    // Neither order of calls may get as far as making a native player.
    EXPECT_EQ(platform->inits.size(), initsBefore);
    EXPECT_EQ(registry.pendingCount(), 0u);
  }

  // A loaded check: its route and role are forgotten with it.
  auto s = smoke(adapter);
  // The loop runs inside the lambda, so the future is settled by the time outcomeOf reads it.
  ASSERT_EQ(outcomeOf([&] {
              auto f = s->loadMutedAsset();
              loop.runUntilIdle();
              return f;
            }()),
            "ok");
  const auto player = s->player().audioPlayer();
  ASSERT_EQ(adapter->roleOf(*player), WindowsRouteRole::decoderSmoke);
  auto disposed = s->dispose();
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(disposed), "ok");
  // The role was present just before the disposal, so its absence now comes from the route adapter
  // forgetting the player.
  EXPECT_EQ(adapter->roleOf(*player), std::nullopt);
  EXPECT_THROW(adapter->requireCurrentRoute(*player), StateError);
  EXPECT_TRUE(player->disposed());
  auto again = s->loadMutedAsset();
  EXPECT_EQ(outcomeOf(again), "the decoder smoke adapter was disposed");
}

}  // namespace
}  // namespace yosk::player
