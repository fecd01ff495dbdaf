// The router over a host whose snapshots a test publishes: it starts where
// the host allows and leaves a page as soon as a snapshot or a new device
// token no longer allows it.
#include "features/shell/application/app_router.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/network/testing/memory_token_store.h"
#include "features/playback_host/presentation/port/host_presentation_port.h"
#include "features/shell/testing/scripted_host_port.h"

namespace yosk::shell {
namespace {

using namespace playback_host;

using ScriptedPort = testing::ScriptedHostPort;

// Rows differ only by their id; the starting view just gives the row some runtime state without a
// container behind it.
HostDeviceView row(std::string id) {
  HostDeviceView view;
  view.deviceId = std::move(id);
  view.runtimeView = DeviceRuntimeStartingView{};
  return view;
}

class AppRouterTest : public ::testing::Test {
 protected:
  // The common start is a running host in multi usage mode with players a and b. Tests change
  // port->current from here, either before a router reads it or followed by publish().
  AppRouterTest() {
    port->current.surface = HostSurfaceRunning{};
    port->current.usageMode = UsageMode::multi;
    port->current.rows = {row("a"), row("b")};
  }
  // Builds the router through the real provider, with only the port and the token store replaced
  // by the fixture's own, so a test can drive both from outside.
  std::shared_ptr<AppRouter> start() {
    container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        hostPresentationPortProvider.overrideWithValue(std::static_pointer_cast<HostPresentationPort>(port)),
        network::deviceTokenStoreProvider.overrideWithValue(
            std::static_pointer_cast<network::DeviceTokenStore>(tokens))});
    // The listener does nothing; storing its subscription in the fixture keeps the provider
    // listened to until the test ends.
    keep = container->listen(appRouterProvider, [](const auto&, const auto&) {});
    auto router = container->read(appRouterProvider);
    // Work queued while the router was built runs here, so a test's first location() is a settled
    // one.
    loop.runUntilIdle();
    return router;
  }

  // Members are destroyed in reverse order: the subscription goes first, then the container, and
  // the loop, port and tokens they use go last.
  async::ManualEventLoop loop;
  std::shared_ptr<ScriptedPort> port = std::make_shared<ScriptedPort>();
  std::shared_ptr<network::testing::MemoryTokenStore> tokens =
      std::make_shared<network::testing::MemoryTokenStore>("dt-1");
  std::unique_ptr<di::ProviderContainer> container;
  di::ProviderSubscription keep;
};

TEST_F(AppRouterTest, ANewSnapshotMovesTheUserWithoutNavigation) {
  auto router = start();
  EXPECT_EQ(router->location(), "/host");
  router->go("/host/devices/b/library");
  // The output page lies on top of b's library, so there are two pages for the removal of b to
  // clear.
  router->push("/host/devices/b/output");
  EXPECT_TRUE(router->canPop());
  std::vector<std::string> heard;
  // Listening starts after the two navigations, so heard holds only what the snapshot causes:
  // exactly one "/host".
  auto sub = router->locations().listen([&](const std::string& l) { heard.push_back(l); });

  port->current.rows = {row("a")};  // b was removed
  port->publish();
  loop.runUntilIdle();
  EXPECT_EQ(router->location(), "/host");
  EXPECT_FALSE(router->canPop()) << "the removed player's pages are gone";
  EXPECT_EQ(heard, std::vector<std::string>{"/host"});

  port->current.usageMode = UsageMode::single;
  port->current.selectedDeviceId = "a";
  port->publish();
  loop.runUntilIdle();
  EXPECT_EQ(router->location(), "/host/devices/a/channels");
  // In single usage mode the computer's settings are reached through the selected player, so the
  // router rewrites the path and marks it with hostMode=single.
  router->go("/host/settings");
  EXPECT_EQ(router->location(), "/host/devices/a/settings?hostMode=single");
}

TEST_F(AppRouterTest, ADeviceTokenChangeRunsTheRedirectAgain) {
  auto router = start();
  const int before = router->refreshes();
  auto saving = container->read(network::deviceTokenControllerProvider.notifier())->save("dt-2");
  loop.runUntilIdle();
  // Only an increase is required, so extra refreshes during the save do not break the test.
  EXPECT_GT(router->refreshes(), before);
}

TEST_F(AppRouterTest, BeforeTheFirstSnapshotTheLastPublishedOneDecides) {
  port->current.usageMode = UsageMode::single;
  port->current.selectedDeviceId = "b";
  // Built without start(): the input has no current snapshot, only the last published state, and
  // that alone must lead to b's channels.
  AppRouter router([this] {
    return router::HostSnapshotRouteInput{std::nullopt, false, hostRouteStateOf(port->current)};
  });
  EXPECT_EQ(router.location(), "/host/devices/b/channels");
  EXPECT_FALSE(reportFrameworkHandlesBack(false, router));
  EXPECT_TRUE(reportFrameworkHandlesBack(true, router));
  // The pushed page gives back something to pop; popping it returns to the channels page the
  // router started on.
  router.push("/host/devices/b/output");
  EXPECT_TRUE(routerHandlesSystemBack(router));
  router.pop();
  EXPECT_EQ(router.location(), "/host/devices/b/channels");
}

TEST(HostRouteStateTest, TakesSurfaceModeRowsAndSelection) {
  HostPresentationSnapshot s;
  // The recovery reason is folded into the surface: RecoveryRequired with routing becomes the
  // single value recoveryRouting.
  s.surface = HostSurfaceRecoveryRequired{HostRecoveryReason::routing};
  s.usageMode = UsageMode::single;
  s.rows = {row("x")};
  s.selectedDeviceId = "x";
  const auto state = hostRouteStateOf(s);
  EXPECT_EQ(state.surface, router::HostRouteSurface::recoveryRouting);
  EXPECT_EQ(state.usageMode, router::HostRouteUsageMode::single);
  EXPECT_EQ(state.deviceIds, std::vector<std::string>{"x"});
  EXPECT_EQ(state.selectedDeviceId, "x");
  s.surface = HostSurfaceUnconfigured{};
  // An unset usage mode must stay unset and not turn into a default mode.
  s.usageMode.reset();
  EXPECT_EQ(hostRouteStateOf(s).surface, router::HostRouteSurface::unconfigured);
  EXPECT_FALSE(hostRouteStateOf(s).usageMode);
}

}  // namespace
}  // namespace yosk::shell
