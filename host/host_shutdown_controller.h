#pragma once
// Stands in for WM_CLOSE and WM_ENDSESSION: here the window's close event and SIGTERM, SIGHUP, SIGINT.
// Turns the window's close request and the end of the session into calls to
// the app on "co.yosk.music/host_shutdown", and carries out the app's
// decisions: begin the close (arming a 5-second watchdog that ends the process
// with exit code 1), complete it, cancel a pending request, or force the end.
// Thread: the UI thread, except the watchdog callback on its timer thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/platform/channels/method_channel.h"
#include "host/watchdog_timers.h"

namespace yosk::host {

inline constexpr const char* kHostShutdownChannel = "co.yosk.music/host_shutdown";

enum class HostShutdownState : std::uint32_t { running = 0, closeRequested = 1, closing = 2, closeCompleted = 3 };

class HostShutdownController {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::nanoseconds kWatchdogDelay = std::chrono::seconds(5);

  // What the controller needs of its surroundings; tests pass fakes.
  struct Platform {
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // Ends the process with the exit code (may be called on the timer thread).
    std::function<void(int exitCode)> terminate;
    WatchdogTimers* timers = nullptr;
    // Queues closeCompletedMessage for the window; false when queueing failed.
    std::function<bool()> postCloseCompleted;
    // Destroys the main window; absent once the window is gone.
    std::function<void()> destroyWindow;
  };

  struct WatchdogContext;
  struct SharedState {
    std::mutex mutex;
    HostShutdownState state = HostShutdownState::running;
    std::uint64_t generation = 0;
    Clock::time_point deadline{};
    bool armed = false;
    std::uint64_t timer = 0;
    std::shared_ptr<WatchdogContext> context;
    std::function<void(int)> terminate;
  };
  struct WatchdogContext {
    std::shared_ptr<SharedState> state;
    std::uint64_t generation;
  };

  explicit HostShutdownController(Platform platform);
  ~HostShutdownController();
  HostShutdownController(const HostShutdownController&) = delete;
  HostShutdownController& operator=(const HostShutdownController&) = delete;

  // The channel for host-to-app calls (not owned).
  void SetChannel(channels::MethodChannel* channel) { channel_ = channel; }
  void HandleMethodCall(const channels::MethodCall& call, channels::MethodResult result);

  // 0 armed, 1 already closing, 2 already completed, 3 arming failed.
  int BeginClose();
  bool ArmWatchdog();
  static void OnWatchdogTimer(const WatchdogContext& context);

  void RequestClose();        // the user closes the window
  void OnEndSession();        // the session ends (SIGTERM, SIGHUP, SIGINT)
  void DestroyIfCompleted();  // closeCompletedMessage

  HostShutdownState state() const;
  std::uint64_t generation() const;

 private:
  Platform platform_;
  channels::MethodChannel* channel_ = nullptr;
  std::shared_ptr<SharedState> shared_;
};

}  // namespace yosk::host
