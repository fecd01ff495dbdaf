/*
 * Checks what beginHostShutdown() takes from a coordinator: the running players in roster order,
 * and an output recovery that can be drained even when there is no roster.
 */
#include <gtest/gtest.h>

#include "core/async/testing/settle.h"
#include "features/playback_host/application/host_shutdown_coordinator.h"
#include "features/playback_host/application/testing/windows_host_coordinator_rig.h"

namespace yosk::playback_host {
namespace {

using async::testing::settle;
using testing::player;
using testing::WindowsHostCoordinatorTest;

TEST_F(WindowsHostCoordinatorTest, BeginShutdownListsTheRunningPlayersInRosterOrder) {
  bindOutputs({"d1", "d2", "d3"});
  // d3 is bound but not listed, so the start pass skips it and it has no runtime to stop.
  listOutputs({"d1", "d2"});
  auto& host = ready({player("d1"), player("d2"), player("d3")});
  settle(loop, host.initialize());
  settle(loop, host.startInitiallyPresentRuntimes());

  const auto plan = beginHostShutdown(host);
  std::vector<std::string> ids;
  for (const auto& port : plan.runtimes) ids.push_back(port->deviceId());
  EXPECT_EQ(ids, (std::vector<std::string>{"d1", "d2"})) << "d3 never started";
  ASSERT_NE(plan.outputRecovery, nullptr);
}

TEST_F(WindowsHostCoordinatorTest, BeginShutdownWithoutARosterHasNoPlayers) {
  auto& host = make(HostStartupUnconfigured{});
  settle(loop, host.initialize());
  const auto plan = beginHostShutdown(host);
  EXPECT_TRUE(plan.runtimes.empty());
  // The drain must complete with queued work alone; the clock is not advanced, so a wait on a
  // timer would fail here.
  auto drained = plan.outputRecovery->drain();
  loop.runUntilIdle();
  EXPECT_TRUE(drained.isCompleted() && !drained.hasError());
}

}  // namespace
}  // namespace yosk::playback_host
