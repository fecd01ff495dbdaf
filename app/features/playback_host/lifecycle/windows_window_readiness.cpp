/*
 * Sends the two window calls to the host through one shared helper, which accepts only an empty
 * reply.
 */
#include "features/playback_host/lifecycle/windows_startup_steps.h"

#include "core/platform/platform_channels.h"

namespace yosk::playback_host {

namespace {

async::Future<void> invokeExpectingEmpty(const char* method) {
  // An error from the host is thrown by the co_await below, so it leaves unchanged before the null
  // check.
  auto invoking = platform::invokeMethod(WindowsWindowReadiness::kChannel, method);
  const auto reply = co_await invoking;
  if (!reply.isNull()) throw FormatError("The host answered the window readiness call with a value");
}

}  // namespace

async::Future<void> WindowsWindowReadiness::showSynchronously() const { return invokeExpectingEmpty("showSynchronously"); }
async::Future<void> WindowsWindowReadiness::repairRenderSurface() const {
  return invokeExpectingEmpty("repairRenderSurface");
}

}  // namespace yosk::playback_host
