/*
 * Decides what one player's pages show from the latest host snapshot and the player's id. The row
 * is looked up first, and its runtime view then picks the surface through a visit. All failures
 * pass through one helper, so the usage mode is weighed in a single place. The functions keep no
 * state, so equal input gives an equal surface.
 */
#include "features/shell/application/device_runtime_surface.h"

#include <algorithm>

namespace yosk::shell {

namespace ph = playback_host;

// The switch has no default, so a compiler can warn when a new reason is not sorted here.
bool concernsOutput(ph::DeviceStartupSkipReason reason) {
  switch (reason) {
    case ph::DeviceStartupSkipReason::noBinding:
    case ph::DeviceStartupSkipReason::routeMissing:
    case ph::DeviceStartupSkipReason::outputAbsent:
    case ph::DeviceStartupSkipReason::generationMismatch:
      return true;
    case ph::DeviceStartupSkipReason::pendingRemoval:
    case ph::DeviceStartupSkipReason::notSelectedInSingleMode:
    case ph::DeviceStartupSkipReason::startupIncomplete:
      return false;
  }
  return false;
}

DeviceRuntimeSurface deviceRuntimeSurfaceOf(const ph::HostPresentationSnapshot* snapshot, std::string_view deviceId) {
  // A null snapshot counts as not multi, so before the first one the page waits.
  const bool multi = snapshot && snapshot->usageMode == ph::UsageMode::multi;
  const ph::HostDeviceView* row = nullptr;
  if (snapshot) {
    auto found = std::find_if(snapshot->rows.begin(), snapshot->rows.end(),
                              [&](const ph::HostDeviceView& r) { return r.deviceId == deviceId; });
    if (found != snapshot->rows.end()) row = &*found;
  }
  if (!row) {
    if (multi) return DeviceRuntimeShowMultiUnavailable{};
    return DeviceRuntimeShowWait{};
  }
  // In multi usage mode the output flag is dropped, since that surface carries no detail.
  auto failure = [&](bool output) -> DeviceRuntimeSurface {
    if (multi) return DeviceRuntimeShowMultiUnavailable{};
    return DeviceRuntimeShowSingleFailure{.concernsOutput = output, .recoveryFailed = row->outputRecoveryFailed};
  };
  return std::visit(
      [&](const auto& view) -> DeviceRuntimeSurface {
        using V = std::decay_t<decltype(view)>;
        if constexpr (std::is_same_v<V, ph::DeviceRuntimeRunningView>) {
          // A running view without a container cannot show pages; wait for the next.
          if (!view.container) return DeviceRuntimeShowWait{};
          return DeviceRuntimeShowPages{view.container};
        } else if constexpr (std::is_same_v<V, ph::DeviceRuntimeStartingView> ||
                             std::is_same_v<V, ph::DeviceRuntimeStoppingView>) {
          return DeviceRuntimeShowWait{};
        } else if constexpr (std::is_same_v<V, ph::DeviceRuntimeNotStartedView>) {
          if (!view.reason) return DeviceRuntimeShowWait{};
          return failure(concernsOutput(*view.reason));
        } else if constexpr (std::is_same_v<V, ph::DeviceRuntimeRevokedView>) {
          return failure(false);
        } else {
          // Stopped and failed views land here. Without a skip reason the row's output decides:
          // anything but present, such as returned or unbound, counts as an output problem.
          return failure(row->output != ph::HostDeviceOutput::present);
        }
      },
      row->runtimeView);
}

const char* runtimeFailureMessageKey(bool concernsOutput) {
  return concernsOutput ? "runtimeFailureOutput" : "runtimeFailureGeneral";
}

// While a retry is busy the old failure's detail stays hidden.
bool runtimeFailureShowsDetail(bool recoveryFailed, bool busy) { return recoveryFailed && !busy; }

}  // namespace yosk::shell
