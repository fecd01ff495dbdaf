/*
 * Awaits the start steps in order inside one coroutine, which owns the callbacks because they come
 * by value.
 */
#include "features/playback_host/application/host_first_frame_start.h"

namespace yosk::playback_host {

async::Future<void> startPlayersAfterFirstFrame(HostFirstFrameStartSteps steps) {
  auto drawn = steps.nextFrame();
  co_await drawn;
  auto waited = async::delay(kHostFirstFrameStartDelay);
  co_await waited;
  if (!steps.coordinator()) co_return;
  auto repairing = steps.repairRenderSurface();
  co_await repairing;
  // Asked anew, since the host can go away during the repair.
  auto coordinator = steps.coordinator();
  if (!coordinator) co_return;
  auto starting = coordinator->startInitiallyPresentRuntimes();
  co_await starting;
}

}  // namespace yosk::playback_host
