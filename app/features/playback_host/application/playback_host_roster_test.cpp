// The roster over real runtimes from the factory: two players of one host
// start side by side, and a retry replaces a player's runtime.
#include <gtest/gtest.h>

#include "core/async/testing/settle.h"
#include "core/network/rpc/device_runtime_transport.h"
#include "core/network/rpc/service_providers.h"
#include "features/playback_host/application/playback_host_controller.h"
#include "features/playback_host/runtime/device_runtime_providers.h"
#include "features/player/platform/media_session/device_media_session.h"
#include "features/playback_host/runtime/testing/device_runtime_factory_rig.h"

namespace yosk::playback_host {
namespace {

using async::testing::settle;
using testing::descriptor;

// Holds the controller under test; it stays null until a test builds one, and the runtimes it
// starts are handed back to the base rig at the end.
class PlaybackHostRosterTest : public testing::DeviceRuntimeFactoryRig {
 protected:
  // Copies the runtimes still on the roster into the rig's `runtimes` before the controller is
  // destroyed, so the shared pointers outlive it. Without a controller there is nothing to hand
  // over.
  ~PlaybackHostRosterTest() override {
    if (!controller) return;
    for (const auto& entry : controller->roster()) {
      if (entry->runtime()) runtimes.push_back(entry->runtime());
    }
    controller.reset();
  }

  std::unique_ptr<PlaybackHostController> controller;
};

TEST_F(PlaybackHostRosterTest, TwoPlayersOfOneHostRunTheirOwnRuntimes) {
  const std::vector<DeviceRuntimeDescriptor> players{descriptor("d1"), descriptor("d2")};
  // Each reference carries the hash of a descriptor passed to the controller below, so an edited
  // player needs its hash taken again.
  HostManifest manifest({
      .generation = 1,
      .hostId = "host-1",
      .customerContext = VerifiedCustomerContext("cust-1", "Cafe Lotus", 1'700'000'000'000),
      .usageMode = UsageMode::multi,
      .selectedDeviceId = "d1",
      .descriptorReferences = {{"d1", 1, descriptorSha256(players[0])}, {"d2", 1, descriptorSha256(players[1])}},
  });
  controller = std::make_unique<PlaybackHostController>(players, services, manifest,
                                                        factory.runtimeBuilder(&DeviceRuntimeFactoryRig::descriptorPath));
  // Both starts are requested before either is settled, so the second is asked for while the first
  // may still be building.
  auto one = controller->startDevice("d1");
  auto two = controller->startDevice("d2");
  auto first = settle(loop, one);
  auto second = settle(loop, two);
  ASSERT_NE(first->runtime(), nullptr);
  ASSERT_NE(second->runtime(), nullptr);
  EXPECT_EQ(deviceRuntimeStateName(first->state()), "Ready");
  EXPECT_EQ(deviceRuntimeStateName(second->state()), "Ready");
  EXPECT_EQ(first->runtime()->identity().deviceId(), "d1");
  EXPECT_EQ(second->runtime()->identity().deviceId(), "d2");
  // Reads the transport from the entry's own container; unequal results for the two players show
  // that the containers do not share one.
  auto mainOf = [](const DeviceRuntimeRosterEntryPtr& e) {
    return e->runtime()->container()->read(network::connectTransportProvider);
  };
  EXPECT_NE(mainOf(first), mainOf(second));
  EXPECT_EQ(controller->shutdownPorts().size(), 2u);

  // A retry shuts the player's runtime down before it builds the next one,
  // so the new runtime can take the player's media session.
  auto old = first->runtime();
  // Taken before the retry, so the old transport can still be inspected once the player has a new
  // runtime. The cast gives access to `isClosed`.
  auto oldMain = std::dynamic_pointer_cast<network::DeviceRuntimeTransport>(mainOf(first));
  auto retried = settle(loop, controller->retryRuntime("d1", DeviceRuntimeStartReason::outputRecovery));
  EXPECT_EQ(deviceRuntimeStateName(old->state()), "Stopped");
  EXPECT_TRUE(oldMain->isClosed());
  EXPECT_EQ(deviceRuntimeStateName(retried->state()), "Ready");
  EXPECT_NE(retried->runtime(), old);
  EXPECT_NE(retried->runtime()->container()->read(player::mediaHandlerProvider), nullptr);
  EXPECT_EQ(retried->runtime()->container()->read(deviceRuntimeStartReasonProvider),
            DeviceRuntimeStartReason::outputRecovery);
  // Retrying d1 must leave d2 running.
  EXPECT_EQ(deviceRuntimeStateName(second->state()), "Ready");
}

}  // namespace
}  // namespace yosk::playback_host
