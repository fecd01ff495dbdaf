// What a player's pages show for each runtime view of its row, in both usage
// modes, and for a row that is not there.
#include "features/shell/application/device_runtime_surface.h"

#include <gtest/gtest.h>

namespace yosk::shell {
namespace {

using namespace playback_host;
using Skip = DeviceStartupSkipReason;

// Makes a snapshot with the single row "p/1". The id contains a slash, so the lookup is also shown
// to compare ids as plain text.
HostPresentationSnapshot snapshotWith(UsageMode mode, DeviceRuntimeView view, HostDeviceOutput output,
                                      bool recoveryFailed = false) {
  HostPresentationSnapshot snapshot;
  snapshot.usageMode = mode;
  HostDeviceView row;
  row.deviceId = "p/1";
  row.runtimeView = std::move(view);
  row.output = output;
  row.outputRecoveryFailed = recoveryFailed;
  snapshot.rows.push_back(row);
  return snapshot;
}

// Lists the reasons one by one with the expected answer; a reason added to the enum needs its own
// line here.
TEST(DeviceRuntimeSurfaceTest, OnlyOutputReasonsConcernTheOutput) {
  const std::vector<std::pair<Skip, bool>> cases = {
      {Skip::noBinding, true},          {Skip::routeMissing, true},
      {Skip::outputAbsent, true},       {Skip::generationMismatch, true},
      {Skip::pendingRemoval, false},    {Skip::notSelectedInSingleMode, false},
      {Skip::startupIncomplete, false},
  };
  // The number printed on failure is the enum value, which tells which entry of the list broke.
  for (const auto& [reason, expected] : cases) EXPECT_EQ(concernsOutput(reason), expected) << static_cast<int>(reason);
}

// One row of the table: a runtime view and an output state with the surface expected in single
// usage mode. The multi expectation is derived from it in the loop.
struct SurfaceCase {
  const char* name;
  DeviceRuntimeView view;
  HostDeviceOutput output;
  DeviceRuntimeSurface single;  // in single usage mode
};

TEST(DeviceRuntimeSurfaceTest, EachRuntimeViewShowsItsSurface) {
  const auto present = HostDeviceOutput::present;
  const auto missing = HostDeviceOutput::missing;
  const DeviceRuntimeSurface wait = DeviceRuntimeShowWait{};
  // recoveryFailed keeps its default of false in both failures, matching snapshotWith's default.
  const DeviceRuntimeSurface outputFailure = DeviceRuntimeShowSingleFailure{.concernsOutput = true};
  const DeviceRuntimeSurface generalFailure = DeviceRuntimeShowSingleFailure{.concernsOutput = false};
  // The outputs are chosen to show which input wins. With a skip reason the reason decides:
  // startupIncomplete stays a general failure although the output is missing. Stopped and failed
  // views follow the output instead, and a revoked view ignores it.
  const std::vector<SurfaceCase> cases = {
      {"starting", DeviceRuntimeStartingView{}, present, wait},
      {"stopping", DeviceRuntimeStoppingView{}, present, wait},
      {"not started, no reason", DeviceRuntimeNotStartedView{}, missing, wait},
      {"output absent", DeviceRuntimeNotStartedView{Skip::outputAbsent}, missing, outputFailure},
      {"start-up incomplete", DeviceRuntimeNotStartedView{Skip::startupIncomplete}, missing, generalFailure},
      {"stopped, output present", DeviceRuntimeStoppedView{}, present, generalFailure},
      {"stopped, output missing", DeviceRuntimeStoppedView{}, missing, outputFailure},
      {"failed, output returned", DeviceRuntimeFailedView{}, HostDeviceOutput::returned, outputFailure},
      {"failed, unbound", DeviceRuntimeFailedView{}, HostDeviceOutput::unbound, outputFailure},
      {"revoked, output missing", DeviceRuntimeRevokedView{}, missing, generalFailure},
  };
  for (const auto& c : cases) {
    const auto single = snapshotWith(UsageMode::single, c.view, c.output);
    EXPECT_EQ(deviceRuntimeSurfaceOf(&single, "p/1"), c.single) << c.name;
    // Multi usage mode sends the user back wherever single mode shows a failure.
    const auto multi = snapshotWith(UsageMode::multi, c.view, c.output);
    // Waiting is the same in both modes; any other single-mode surface must become the way back to
    // the list. No case in this table shows pages, so two outcomes are enough.
    const DeviceRuntimeSurface expectedMulti =
        std::holds_alternative<DeviceRuntimeShowWait>(c.single) ? c.single : DeviceRuntimeShowMultiUnavailable{};
    EXPECT_EQ(deviceRuntimeSurfaceOf(&multi, "p/1"), expectedMulti) << c.name;
  }
}

// Surfaces with pages are equal only when they hold the same container object, because shared
// pointers compare by address. Another empty container would not pass.
TEST(DeviceRuntimeSurfaceTest, ARunningRowShowsItsOwnContainer) {
  auto container = std::make_shared<di::ProviderContainer>();
  auto snapshot = snapshotWith(UsageMode::single, DeviceRuntimeRunningView{container}, HostDeviceOutput::present);
  HostDeviceView other = snapshot.rows.front();
  other.deviceId = "p/2";
  other.runtimeView = DeviceRuntimeRunningView{std::make_shared<di::ProviderContainer>()};
  // The other player's row goes in front, so taking the first row instead of matching the id would
  // return the wrong container.
  snapshot.rows.insert(snapshot.rows.begin(), other);
  EXPECT_EQ(deviceRuntimeSurfaceOf(&snapshot, "p/1"), DeviceRuntimeSurface(DeviceRuntimeShowPages{container}));
}

// Three ways to have no row: no snapshot at all, and an unknown id in each mode. Without a
// snapshot the mode is unknown as well, so the answer is to wait.
TEST(DeviceRuntimeSurfaceTest, AMissingRowWaitsInSingleModeAndSendsBackInMulti) {
  EXPECT_EQ(deviceRuntimeSurfaceOf(nullptr, "p/1"), DeviceRuntimeSurface(DeviceRuntimeShowWait{}));
  auto single = snapshotWith(UsageMode::single, DeviceRuntimeStartingView{}, HostDeviceOutput::present);
  EXPECT_EQ(deviceRuntimeSurfaceOf(&single, "gone"), DeviceRuntimeSurface(DeviceRuntimeShowWait{}));
  auto multi = snapshotWith(UsageMode::multi, DeviceRuntimeStartingView{}, HostDeviceOutput::present);
  EXPECT_EQ(deviceRuntimeSurfaceOf(&multi, "gone"), DeviceRuntimeSurface(DeviceRuntimeShowMultiUnavailable{}));
}

TEST(DeviceRuntimeSurfaceTest, AFailedRecoveryShowsTheDetailLineUnlessARetryRuns) {
  // The last argument marks the row's output recovery as failed. The flag must reach the surface
  // unchanged, next to concernsOutput, which comes from the missing output.
  auto snapshot = snapshotWith(UsageMode::single, DeviceRuntimeFailedView{}, HostDeviceOutput::missing, true);
  EXPECT_EQ(deviceRuntimeSurfaceOf(&snapshot, "p/1"),
            DeviceRuntimeSurface(DeviceRuntimeShowSingleFailure{.concernsOutput = true, .recoveryFailed = true}));
  EXPECT_TRUE(runtimeFailureShowsDetail(true, false));
  // A running retry hides the line even though the earlier recovery failed.
  EXPECT_FALSE(runtimeFailureShowsDetail(true, true));
  EXPECT_FALSE(runtimeFailureShowsDetail(false, false));
}

}  // namespace
}  // namespace yosk::shell
