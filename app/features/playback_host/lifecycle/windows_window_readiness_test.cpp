/*
 * Plays the host at the far end of an in-process channel to check the window calls from the app's
 * methods to the host's handler and back. Messages travel as tasks posted to the manual loop, so a
 * call finishes only once the loop is driven, here by settle() and settleError().
 */
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/platform/channels/in_process_messenger.h"
#include "core/platform/channels/method_channel.h"
#include "core/platform/platform_channels.h"
#include "features/playback_host/lifecycle/windows_startup_steps.h"

namespace yosk::playback_host {
namespace {

using channels::EncodableValue;

// The host's side of the channel, scripted: with a window it answers empty,
// without one with its "window_unavailable" error.
class WindowsWindowReadinessTest : public ::testing::Test {
 protected:
  WindowsWindowReadinessTest() {
    platform::setPlatformMessenger(&messenger.appEnd(),
                                   [](const std::function<void()>& fn) { async::EventLoop::current().runEntry(fn); });
    host.setMethodCallHandler([this](const channels::MethodCall& call, channels::MethodResult result) {
      calls.push_back(call.method);
      if (hasWindow) {
        // An empty value reads as null in the app; anything else would be raised there as a
        // FormatError.
        result.success(EncodableValue());
      } else {
        result.error("window_unavailable", "The host has no window");
      }
    });
  }
  // Runs before the members are destroyed, so the platform layer lets go of messenger while it
  // still exists.
  ~WindowsWindowReadinessTest() override { platform::setPlatformMessenger(nullptr, {}); }

  // The order matters: messenger posts to loop and host is built on messenger, so each is declared
  // after what it uses.
  async::ManualEventLoop loop;
  channels::InProcessMessenger messenger{[this](channels::InProcessMessenger::Task t) { loop.post(std::move(t)); }};
  channels::MethodChannel host{messenger.hostEnd(), WindowsWindowReadiness::kChannel};
  std::vector<std::string> calls;
  bool hasWindow = true;
};

TEST_F(WindowsWindowReadinessTest, BothCallsReachTheHostAndItsErrorsTheCaller) {
  const WindowsWindowReadiness readiness;
  async::testing::settle(loop, readiness.showSynchronously());
  async::testing::settle(loop, readiness.repairRenderSurface());
  EXPECT_EQ(calls, (std::vector<std::string>{"showSynchronously", "repairRenderSurface"}));
  hasWindow = false;
  for (auto call : {&WindowsWindowReadiness::showSynchronously, &WindowsWindowReadiness::repairRenderSurface}) {
    const auto error = async::testing::settleError(loop, (readiness.*call)());
    try {
      std::rethrow_exception(error);
    } catch (const PlatformError& e) {
      EXPECT_EQ(e.code(), "window_unavailable");
    }
  }
}

}  // namespace
}  // namespace yosk::playback_host
