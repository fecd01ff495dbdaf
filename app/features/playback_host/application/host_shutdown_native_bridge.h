#pragma once
// The app's side of the close hand-shake on "co.yosk.music/host_shutdown".
// Closing the window asks the app ("requestClose"); the app asks the venue
// when players are playing, arms the host's 5-second watchdog ("beginClose"),
// drains every player and the output recovery, flushes the preferences and
// only then lets the host leave ("completeClose"). A drain that is not clean
// has already sent "forceClose". When the session ends the host sends
// "beginClose" itself and the app drains without asking.
//
// The drain and both preference flushes share one budget that ends before
// the host's watchdog does: a drain that used all of the watchdog's 5 seconds
// followed by two 2-second flushes would be cut by the watchdog (exit code 1)
// before "completeClose" could reach the host.
//
// Loop thread only.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/platform/channels/encodable_value.h"
#include "features/playback_host/application/host_shutdown_coordinator.h"

namespace yosk::playback_host {

struct HostShutdownBudget {
  // From "beginClose" to "completeClose"; the host's watchdog allows 5 s.
  std::chrono::milliseconds total{4500};
  // Kept after the drain's deadline for the second preference flush.
  std::chrono::milliseconds flushReserve{500};
  // The most one preference flush may take.
  std::chrono::milliseconds flushLimit{2000};

  std::chrono::milliseconds drainDeadline() const { return total - flushReserve; }
};

class HostShutdownNativeBridge {
 public:
  static constexpr const char* kChannel = "co.yosk.music/host_shutdown";
  static constexpr const char* kTag = "playback_host.shutdown";

  struct Operations {
    // False when no screen is mounted; true at once when no player plays,
    // else the venue's answer.
    std::function<async::Future<bool>()> confirmExit;
    // The coordinator's plan (its output recovery admission closed).
    std::function<HostShutdownPlan()> beginShutdown;
    std::shared_ptr<NativeHostExitPort> exitPort;
    // The durable preferences' flush; may be absent.
    std::function<async::Future<void>()> flushPreferences = nullptr;
    // App-to-host calls; the platform channel unless a test stands in.
    std::function<async::Future<channels::EncodableValue>(const std::string& method)> invokeHost = nullptr;
  };

  explicit HostShutdownNativeBridge(Operations operations, HostShutdownBudget budget = {});
  ~HostShutdownNativeBridge();
  HostShutdownNativeBridge(const HostShutdownNativeBridge&) = delete;
  HostShutdownNativeBridge& operator=(const HostShutdownNativeBridge&) = delete;

  // Answers the host's calls on the channel from now on.
  void install();
  // A host-to-app call: "invalid-arguments" for a call with arguments, not
  // implemented for an unknown method.
  async::Future<channels::EncodableValue> handle(const std::string& method, const channels::EncodableValue& arguments);

  // The window was closed: asks first.
  async::Future<void> onNativeCloseIntent() { return close(true); }
  // The venue already confirmed the exit in the console.
  async::Future<void> closeConfirmed() { return close(false); }

  bool closing() const { return closing_; }

 private:
  async::Future<void> close(bool ask);
  async::Future<void> drain(bool sendBeginClose);
  async::Future<void> runDrain(bool sendBeginClose);
  async::Future<void> flushWithin(async::MonoTime budgetEnd);
  void cancelClose();
  async::Future<channels::EncodableValue> invokeHost(const std::string& method);

  Operations operations_;
  HostShutdownBudget budget_;
  bool closing_ = false;
  std::optional<async::Future<void>> drain_;
  std::shared_ptr<HostShutdownCoordinator> coordinator_;
  bool installed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace yosk::playback_host
