#pragma once
// The app's one router: where the user is, the page stack of the current
// location, and the host redirect run for every navigation and every
// refresh. A new host snapshot or device token refreshes it, so a location
// the host no longer allows is left at once. Plain C++; the shell's
// navigator follows `locations()`. Loop thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "core/di/di.h"
#include "core/router/app_routes.h"
#include "features/playback_host/application/host_presentation_snapshot.h"

namespace yosk::shell {

// What the redirect reads of one snapshot.
router::HostRouteState hostRouteStateOf(const playback_host::HostPresentationSnapshot& snapshot);

class AppRouter {
 public:
  using InputReader = std::function<router::HostSnapshotRouteInput()>;
  explicit AppRouter(InputReader input);

  // The current location with its query.
  const std::string& location() const { return stack_.back(); }
  // Replaces the whole stack with the redirected location.
  void go(const std::string& uri);
  // Adds a page above the current one.
  void push(const std::string& uri);
  bool canPop() const { return stack_.size() > 1; }
  // The location a pop would return to; none at the bottom of the stack.
  std::optional<std::string> below() const {
    if (stack_.size() < 2) return std::nullopt;
    return stack_[stack_.size() - 2];
  }
  void pop();
  // Runs the redirect again for the current location.
  void refresh();
  int refreshes() const { return refreshes_; }

  // Every change of the location, synchronously.
  async::Stream<std::string> locations() const { return changes_.stream(); }

 private:
  void replaceAll(std::string resolved);

  InputReader input_;
  std::vector<std::string> stack_;
  int refreshes_ = 0;
  async::StreamController<std::string> changes_ = async::StreamController<std::string>::broadcast(true);
};

// Created once per container; refreshed on every change of the device token
// and of the host snapshot stream (a snapshot, an error, loading).
extern const di::Provider<std::shared_ptr<AppRouter>> appRouterProvider;

// Whether the framework handles the system back action: when the page can
// be popped, else when the router can.
bool routerHandlesSystemBack(const AppRouter& router);
bool reportFrameworkHandlesBack(bool notificationCanPop, const AppRouter& router);

}  // namespace yosk::shell
