#pragma once
// When the host's players start: after the app's next frame and 250 ms more,
// the host program repairs the render surface, then the coordinator runs its
// first start pass. A host that went away meanwhile starts nothing.
//
// Loop thread only; the delay runs on the loop's clock.
#include <chrono>
#include <functional>
#include <memory>

#include "core/async/future.h"
#include "features/playback_host/application/windows_host_coordinator.h"

namespace yosk::playback_host {

inline constexpr std::chrono::milliseconds kHostFirstFrameStartDelay{250};

struct HostFirstFrameStartSteps {
  std::function<async::Future<void>()> nextFrame;
  std::function<async::Future<void>()> repairRenderSurface;
  // The coordinator while the host exists; null once it is gone.
  std::function<std::shared_ptr<WindowsHostCoordinator>()> coordinator;
};

async::Future<void> startPlayersAfterFirstFrame(HostFirstFrameStartSteps steps);

}  // namespace yosk::playback_host
