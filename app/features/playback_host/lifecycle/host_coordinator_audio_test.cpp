// The coordinator's listen test heard on the private PulseAudio server: of
// three outputs, the chime reaches the one picked from the coordinator's
// list only, for about two seconds, recorded on the monitors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "features/playback_host/application/testing/fake_output_ports.h"
#include "features/playback_host/application/windows_host_coordinator.h"
#include "core/storage/testing/temp_dir.h"
#include "features/playback_host/routing/output_routing_listen_test_service.h"
#include "features/playback_host/routing/testing/fake_endpoint_channel.h"
#include "features/playback_host/routing/testing/pulse_audio_rig.h"
#include "testing/pulse/monitor_recorder.h"

namespace yosk::playback_host {
namespace {

using namespace std::chrono_literals;

// Builds a coordinator whose listen test runs through the real routing service onto null sinks,
// while the endpoint list and the bindings come from fakes.
class HostCoordinatorAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::MpvAudioRig::serverGiven()) << "run with the pulse fixture";
    // Bar is the default output, so the test below can tell a chime on the picked output from one
    // that fell back to the default.
    channel->list = {WindowsRenderEndpoint{WindowsEndpointId::parse(a.endpoint()), "Bar", true, std::nullopt},
                     WindowsRenderEndpoint{WindowsEndpointId::parse(b.endpoint()), "Terrace", false, std::nullopt},
                     WindowsRenderEndpoint{WindowsEndpointId::parse(c.endpoint()), "Kitchen", false, std::nullopt}};
    // The controller factory, manifest store and installation id reader stay null, with the host
    // starting as unconfigured. The listen test callback captures this fixture, so the coordinator
    // must not outlive it.
    coordinator = std::make_unique<WindowsHostCoordinator>(WindowsHostCoordinator::Collaborators{
        .controllerFactory = nullptr,
        .manifestStore = nullptr,
        .readInstallationId = nullptr,
        .routingStore = routing,
        .bindings = std::make_shared<testing::FakeRoutingBindings>(),
        .inventory = inventory,
        .outputPreferences =
            std::make_shared<HostOutputPreferences>(std::make_shared<HostOutputPreferenceStore>(dir.path())),
        .hostName = "Front desk",
        .startupOutcome = HostStartupUnconfigured{},
        .listenTest = [this](const WindowsEndpointOption& option) { return listenTests.listen(option); },
    });
    auto initializing = coordinator->initialize();
    // The future completes only while the loop is being run, so waiting for it has to go through
    // runUntil.
    ASSERT_TRUE(runUntil([&] { return initializing.isCompleted(); }, 5s));
    ASSERT_FALSE(initializing.hasError()) << async::testing::UncaughtTrap::message(initializing.errorPtr());
  }
  // The coordinator goes before the players are disposed.
  void TearDown() override { coordinator.reset(); }

  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return testing::runInRealTimeUntil(loop, done, timeout);
  }

  // Declaration order matters from here on: the audio rig takes the loop, the inventory takes the
  // routing store, and the listen test service refers to both the store and the inventory. Members
  // are destroyed in reverse, so the users go first.
  async::ManualEventLoop loop;
  async::testing::UncaughtTrap uncaught;
  storage::testing::TempDir dir;
  // The process id in the sink names keeps test runs that share a server from colliding.
  yosk::testing::ScopedNullSink a{"yosk_host_a_" + std::to_string(::getpid())};
  yosk::testing::ScopedNullSink b{"yosk_host_b_" + std::to_string(::getpid())};
  yosk::testing::ScopedNullSink c{"yosk_host_c_" + std::to_string(::getpid())};
  testing::MpvAudioRig audio{loop};
  std::shared_ptr<OutputRoutingStore> routing = std::make_shared<OutputRoutingStore>();
  std::shared_ptr<testing::FakeEndpointChannel> channel = std::make_shared<testing::FakeEndpointChannel>();
  std::shared_ptr<WindowsEndpointInventory> inventory = std::make_shared<WindowsEndpointInventory>(*routing, channel);
  OutputRoutingListenTestService listenTests{*routing, *inventory};
  std::unique_ptr<WindowsHostCoordinator> coordinator;
};

TEST_F(HostCoordinatorAudioTest, TheListenTestSoundsOnThePickedOutputOnlyForAboutTwoSeconds) {
  auto listing = coordinator->list();
  ASSERT_TRUE(runUntil([&] { return listing.isCompleted(); }, 5s));
  ASSERT_FALSE(listing.hasError()) << async::testing::UncaughtTrap::message(listing.errorPtr());
  // The selection id is looked up by label, as play takes an id from the coordinator's own list.
  // It stays empty if Kitchen is not listed, which the assertion below catches.
  std::string kitchen;
  for (const auto& e : listing.get()) {
    if (e.label == "Kitchen") kitchen = e.selectionId;
  }
  ASSERT_FALSE(kitchen.empty());

  yosk::testing::MonitorRecorder onA(a.name(), 12s), onB(b.name(), 12s), onC(c.name(), 12s);
  // Waits until all three monitors deliver before the chime starts, so its beginning is not
  // missing from the recordings.
  ASSERT_TRUE(runUntil([&] { return onA.delivering() && onB.delivering() && onC.delivering(); }, 8s));
  const auto began = std::chrono::steady_clock::now();
  auto test = coordinator->play(2s, kitchen);
  ASSERT_TRUE(runUntil([&] { return test.isCompleted(); }, 15s));
  ASSERT_FALSE(test.hasError()) << async::testing::UncaughtTrap::message(test.errorPtr());
  // The future must not complete before the requested two seconds are over.
  EXPECT_GE(std::chrono::steady_clock::now() - began, 2s);
  // Records half a second more, so sound that lasts beyond the end of the test, on whichever
  // output, is still captured.
  testing::runInRealTimeFor(loop, 500ms);
  for (auto* r : {&onA, &onB, &onC}) {
    r->stop();
    ASSERT_EQ(r->error(), "");
  }
  EXPECT_GT(onC.peakRms(), 1000.0) << "no chime on the picked output";
  // The peak alone would also pass for a short click, so the length is checked by counting loud
  // windows, with a lower and an upper bound. The other two outputs must stay below 30 for the
  // whole recording, far under the 1000 that the picked one has to exceed.
  const int heard = onC.windowsAbove(30);
  EXPECT_GE(heard, 15) << "the chime was cut short";
  EXPECT_LE(heard, 25) << "the chime outlived its two seconds";
  EXPECT_LT(onA.peakRms(), 30.0) << "the chime reached the default output";
  EXPECT_LT(onB.peakRms(), 30.0) << "the chime reached another output";
}

}  // namespace
}  // namespace yosk::playback_host
