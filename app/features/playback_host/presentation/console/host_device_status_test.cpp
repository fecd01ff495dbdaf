/*
 * Checks the status rules with a table in which each row sets a runtime, an output and two flags,
 * and expects a status together with the two answers derived from it. The cases cover the order in
 * which the rules override each other as well as each runtime on its own. A second test covers the
 * snapshot's counts and lookup, including a snapshot without rows.
 */
#include "features/playback_host/presentation/console/host_device_status.h"

#include <gtest/gtest.h>

#include "features/playback_host/presentation/console/testing/host_console_rows.h"

namespace yosk::playback_host {
namespace {

using testing::consoleRow;
using testing::twoPlayerSnapshot;

// One line of the table: inputs first, then expected results. The last two are written out and not
// computed from the status, so a wrong rule in the derived functions shows up too.
struct StatusCase {
  const char* name;
  DeviceRuntimeView runtime;
  HostDeviceOutput output;
  bool pendingRemoval;
  bool playing;
  HostDeviceStatus status;
  bool problem;
  bool toggle;
};

TEST(HostDeviceStatus, FollowsRemovalThenRevocationThenOutputThenRuntime) {
  using O = HostDeviceOutput;
  using S = HostDeviceStatus;
  const DeviceRuntimeView running = DeviceRuntimeRunningView{};
  // Neighbouring lines often differ in one input. A returned output gives pendingOutput when the
  // player has not started, but outputReturned when the start was skipped because the output was
  // absent, and only the second can be toggled.
  const std::vector<StatusCase> cases = {
      {"running idle", running, O::present, false, false, S::ready, false, true},
      {"running playing", running, O::present, false, true, S::playing, false, true},
      {"running, output unplugged", running, O::missing, false, true, S::outputMissing, true, false},
      {"running, output back", running, O::returned, false, false, S::outputReturned, true, true},
      {"not started yet, output listed", DeviceRuntimeNotStartedView{}, O::returned, false, false, S::pendingOutput,
       true, false},
      {"starting, output listed", DeviceRuntimeStartingView{}, O::returned, false, false, S::pendingOutput, true,
       false},
      {"skipped while absent, output back", DeviceRuntimeNotStartedView{DeviceStartupSkipReason::outputAbsent},
       O::returned, false, false, S::outputReturned, true, true},
      {"failed, output back", DeviceRuntimeFailedView{}, O::returned, false, false, S::outputReturned, true, true},
      {"no route", running, O::unbound, false, false, S::pendingOutput, true, false},
      {"revoked beats a lost output", DeviceRuntimeRevokedView{}, O::missing, false, false, S::revoked, true, false},
      {"removal beats everything", DeviceRuntimeRevokedView{}, O::missing, true, true, S::revokePending, true, false},
      {"removal while running", running, O::present, true, false, S::revokePending, true, false},
      {"stopped reads as revoked", DeviceRuntimeStoppedView{}, O::present, false, false, S::revoked, true, false},
      {"stopping reads as revoked", DeviceRuntimeStoppingView{}, O::present, false, false, S::revoked, true, false},
      {"failed", DeviceRuntimeFailedView{}, O::present, false, false, S::faulted, true, false},
      {"starting", DeviceRuntimeStartingView{}, O::present, false, false, S::pendingOutput, true, false},
      {"not started", DeviceRuntimeNotStartedView{}, O::present, false, false, S::pendingOutput, true, false},
  };
  for (const auto& c : cases) {
    // Names the failing line of the table, since all cases share the same three expectations.
    SCOPED_TRACE(c.name);
    // A fresh row for each case; the four fields the rules read are then overwritten, so nothing
    // carries over from the case before.
    auto row = consoleRow("d1", "Bar", "Main St", "Lounge", "Speakers");
    row.runtimeView = c.runtime;
    row.output = c.output;
    row.pendingRemoval = c.pendingRemoval;
    row.playing = c.playing;
    EXPECT_EQ(hostDeviceStatus(row), c.status);
    EXPECT_EQ(hostDeviceHasProblem(row), c.problem);
    EXPECT_EQ(hostDeviceCanTogglePlayback(row), c.toggle);
  }
}

TEST(HostSnapshotCounts, CountRowsAndFindTheFirstOfAnId) {
  auto snapshot = twoPlayerSnapshot();
  // d1 still plays and d2, idle before, becomes the one problem, so each count is 1 for a
  // different row.
  snapshot.rows[1].output = HostDeviceOutput::missing;
  EXPECT_EQ(snapshotPlayingCount(snapshot), 1);
  EXPECT_EQ(snapshotProblemCount(snapshot), 1);
  // ASSERT and not EXPECT, because the next line dereferences the result.
  ASSERT_NE(snapshotDevice(snapshot, "d2"), nullptr);
  EXPECT_EQ(snapshotDevice(snapshot, "d2")->deviceName, "Terrace");
  EXPECT_EQ(snapshotDevice(snapshot, "d9"), nullptr);

  // Zero rows give zero for both counts.
  HostPresentationSnapshot empty;
  EXPECT_EQ(snapshotProblemCount(empty), 0);
  EXPECT_EQ(snapshotPlayingCount(empty), 0);
}

}  // namespace
}  // namespace yosk::playback_host
