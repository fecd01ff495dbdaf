#pragma once
// What a player's pages show for its console row: its pages inside its own
// runtime container while it runs, the start-up wait while it starts or
// stops, else a failure surface (retry and another output in single usage
// mode, the way back to the player list in multi usage mode). Plain values.
#include <memory>
#include <string_view>
#include <variant>

#include "core/di/di.h"
#include "features/playback_host/application/host_presentation_snapshot.h"

namespace yosk::shell {

// Whether a start pass that skipped a player did so for its output.
bool concernsOutput(playback_host::DeviceStartupSkipReason reason);

struct DeviceRuntimeShowPages {
  std::shared_ptr<di::ProviderContainer> container;
  bool operator==(const DeviceRuntimeShowPages&) const = default;
};
struct DeviceRuntimeShowWait {
  bool operator==(const DeviceRuntimeShowWait&) const = default;
};
struct DeviceRuntimeShowSingleFailure {
  bool concernsOutput = false;
  bool recoveryFailed = false;
  bool operator==(const DeviceRuntimeShowSingleFailure&) const = default;
};
struct DeviceRuntimeShowMultiUnavailable {
  bool operator==(const DeviceRuntimeShowMultiUnavailable&) const = default;
};
using DeviceRuntimeSurface = std::variant<DeviceRuntimeShowPages, DeviceRuntimeShowWait,
                                          DeviceRuntimeShowSingleFailure, DeviceRuntimeShowMultiUnavailable>;

// `snapshot` is null before the first one.
DeviceRuntimeSurface deviceRuntimeSurfaceOf(const playback_host::HostPresentationSnapshot* snapshot,
                                            std::string_view deviceId);

// The failure texts' keys: the message by whether the problem concerns the
// output; the detail line only after a failed recovery with no retry running.
const char* runtimeFailureMessageKey(bool concernsOutput);
bool runtimeFailureShowsDetail(bool recoveryFailed, bool busy);

}  // namespace yosk::shell
