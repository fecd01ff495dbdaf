// The listen test heard on the private PulseAudio server: the chime reaches
// the chosen null sink only, for about two seconds, recorded on the monitors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/utils/errors.h"
#include "features/playback_host/routing/output_routing_listen_test_service.h"
#include "features/playback_host/routing/testing/fake_endpoint_channel.h"
#include "features/playback_host/routing/testing/pulse_audio_rig.h"
#include "testing/pulse/monitor_recorder.h"

namespace yosk::playback_host {
namespace {

using namespace std::chrono_literals;

// Uses real sinks and real time: the loop is manual but pumped against the wall clock, since the
// sound server does not follow a simulated one. Only the endpoint list is faked, and it names the
// two null sinks created here.
class OutputListenTestAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::MpvAudioRig::serverGiven()) << "run with the pulse fixture";
    channel->list = {WindowsRenderEndpoint{WindowsEndpointId::parse(a.endpoint()), "Listen A", false, std::nullopt},
                     WindowsRenderEndpoint{WindowsEndpointId::parse(b.endpoint()), "Listen B", true, std::nullopt}};
    // The inventory must have finished starting before a test asks it for an option.
    auto started = inventory.start();
    ASSERT_TRUE(runUntil([&] { return started.isCompleted(); }, 5s));
  }
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return testing::runInRealTimeUntil(loop, done, timeout);
  }

  async::ManualEventLoop loop;
  async::testing::UncaughtTrap uncaught;
  // The process id keeps the sink names apart when several test processes use the same server.
  yosk::testing::ScopedNullSink a{"yosk_listen_a_" + std::to_string(::getpid())};
  yosk::testing::ScopedNullSink b{"yosk_listen_b_" + std::to_string(::getpid())};
  testing::MpvAudioRig audio{loop};
  OutputRoutingStore store;
  std::shared_ptr<testing::FakeEndpointChannel> channel = std::make_shared<testing::FakeEndpointChannel>();
  WindowsEndpointInventory inventory{store, channel};
  OutputRoutingListenTestService service{store, inventory};
};

TEST_F(OutputListenTestAudioTest, TheChimeSoundsOnTheChosenSinkOnlyForAboutTwoSeconds) {
  yosk::testing::MonitorRecorder onA(a.name(), 12s), onB(b.name(), 12s);
  // Both monitors must deliver before the chime starts; otherwise its beginning would be lost and
  // the window count would come out too low.
  ASSERT_TRUE(runUntil([&] { return onA.delivering() && onB.delivering(); }, 8s));
  auto option = inventory.optionFor(WindowsEndpointId::parse(a.endpoint()));
  ASSERT_TRUE(option);
  const auto began = std::chrono::steady_clock::now();
  auto test = service.listen(*option);
  ASSERT_TRUE(runUntil([&] { return test.isCompleted(); }, 15s));
  ASSERT_FALSE(test.hasError()) << async::testing::UncaughtTrap::message(test.errorPtr());
  EXPECT_GE(std::chrono::steady_clock::now() - began, 2s);
  // Gives the end of the chime, or one that wrongly goes on, time to reach the recorders before
  // they stop.
  testing::runInRealTimeFor(loop, 500ms);
  onA.stop();
  onB.stop();
  // Checked before the levels, because a broken recording of sink B would look like silence and
  // hide a leak.
  ASSERT_EQ(onA.error(), "");
  ASSERT_EQ(onB.error(), "");
  EXPECT_GT(onA.peakRms(), 1000.0) << "no chime on the chosen sink";
  // Counts the windows louder than 30, the same level that sink B must stay under. The bounds of
  // 15 and 25 leave five windows of slack around 20.
  const int heard = onA.windowsAbove(30);
  EXPECT_GE(heard, 15) << "the chime was cut short";
  EXPECT_LE(heard, 25) << "the chime outlived its two seconds";
  EXPECT_LT(onB.peakRms(), 30.0) << "the chime leaked to the other sink";
  // The endpoint is free again afterwards.
  EXPECT_NO_THROW(store.releaseDiagnostic(store.reserveDiagnostic(WindowsEndpointId::parse(a.endpoint()))));
}

// The player is good for a single activation: a second one fails with StateError while the first
// player is still undisposed, and one after disposal fails with its own message.
TEST_F(OutputListenTestAudioTest, ADiagnosticPlayerIsActivatedOnceAndDisposedOnce) {
  QuenzaWindowsDiagnosticPlayer player;
  auto played = player.activateAndPlay(WindowsEndpointId::parse(b.endpoint()), store.diagnosticGeneration());
  ASSERT_TRUE(runUntil([&] { return played.isCompleted(); }, 10s));
  ASSERT_FALSE(played.hasError()) << async::testing::UncaughtTrap::message(played.errorPtr());
  auto again = player.activateAndPlay(WindowsEndpointId::parse(b.endpoint()), store.diagnosticGeneration());
  ASSERT_TRUE(runUntil([&] { return again.isCompleted(); }, 1s));
  EXPECT_TRUE(async::isError<StateError>(again.errorPtr()));
  auto disposed = player.dispose();
  ASSERT_TRUE(runUntil([&] { return disposed.isCompleted(); }, 10s));
  EXPECT_FALSE(disposed.hasError()) << async::testing::UncaughtTrap::message(disposed.errorPtr());
  // A repeated dispose hands back the same future instead of starting a second disposal.
  EXPECT_TRUE(player.dispose().isSameAs(disposed));
  auto afterDisposal = player.activateAndPlay(WindowsEndpointId::parse(b.endpoint()), store.diagnosticGeneration());
  ASSERT_TRUE(runUntil([&] { return afterDisposal.isCompleted(); }, 1s));
  EXPECT_EQ(async::testing::UncaughtTrap::message(afterDisposal.errorPtr()),
            "diagnostic player cannot be activated again");
}

}  // namespace
}  // namespace yosk::playback_host
