/*
 * Holds the page stack and passes every location through the redirect, together with the host
 * state read at that moment. Navigation changes the stack and announces the location only if it
 * differs; a refresh resolves the current one again and drops the stack if the answer changed. The
 * provider supplies the reader of the host state and triggers those refreshes.
 */
#include "features/shell/application/app_router.h"

#include <variant>

#include "core/network/identity/device_identity.h"
#include "features/playback_host/presentation/port/host_presentation_port.h"

namespace yosk::shell {

namespace {

router::HostRouteSurface surfaceOf(const playback_host::HostSurface& surface) {
  using router::HostRouteSurface;
  if (std::holds_alternative<playback_host::HostSurfaceUnconfigured>(surface)) return HostRouteSurface::unconfigured;
  if (std::holds_alternative<playback_host::HostSurfaceUpgradeResuming>(surface)) {
    return HostRouteSurface::upgradeResuming;
  }
  if (const auto* recovery = std::get_if<playback_host::HostSurfaceRecoveryRequired>(&surface)) {
    switch (recovery->reason) {
      case playback_host::HostRecoveryReason::routing: return HostRouteSurface::recoveryRouting;
      case playback_host::HostRecoveryReason::manifest: return HostRouteSurface::recoveryManifest;
      case playback_host::HostRecoveryReason::upgrade: return HostRouteSurface::recoveryUpgrade;
    }
  }
  // Reached by every surface not matched above, so a new kind of surface counts as running until
  // it gets a case here.
  return HostRouteSurface::running;
}

}  // namespace

router::HostRouteState hostRouteStateOf(const playback_host::HostPresentationSnapshot& snapshot) {
  router::HostRouteState state;
  state.surface = surfaceOf(snapshot.surface);
  if (snapshot.usageMode) {
    state.usageMode = *snapshot.usageMode == playback_host::UsageMode::multi ? router::HostRouteUsageMode::multi
                                                                           : router::HostRouteUsageMode::single;
  }
  for (const auto& row : snapshot.rows) state.deviceIds.push_back(row.deviceId);
  state.selectedDeviceId = snapshot.selectedDeviceId;
  return state;
}

AppRouter::AppRouter(InputReader input) : input_(std::move(input)) {
  // The reader is called already during construction, so it must be usable by then. The stack
  // starts with one entry and never becomes empty, which location() relies on.
  stack_.push_back(router::resolveAppLocation(input_(), router::kInitialLocation));
}

void AppRouter::replaceAll(std::string resolved) {
  const std::string before = location();
  stack_.clear();
  stack_.push_back(std::move(resolved));
  // Going to the location already on top of a deeper stack drops the pages below it without an
  // event.
  if (location() != before) changes_.add(location());
}

void AppRouter::go(const std::string& uri) { replaceAll(router::resolveAppLocation(input_(), uri)); }

void AppRouter::push(const std::string& uri) {
  const std::string before = location();
  stack_.push_back(router::resolveAppLocation(input_(), uri));
  if (location() != before) changes_.add(location());
}

void AppRouter::pop() {
  if (!canPop()) return;
  stack_.pop_back();
  const auto resolved = router::resolveAppLocation(input_(), location());
  // The host may have changed while the lower page was covered, so it is resolved again before it
  // is shown. With a stack of A, B and A now redirected to C, a pop leaves only C and announces C,
  // not A.
  if (resolved != location()) return replaceAll(resolved);
  changes_.add(location());
}

void AppRouter::refresh() {
  ++refreshes_;
  const auto resolved = router::resolveAppLocation(input_(), location());
  // A page the host no longer allows takes the stack with it.
  if (resolved != location()) replaceAll(resolved);
}

bool routerHandlesSystemBack(const AppRouter& router) { return router.canPop(); }

bool reportFrameworkHandlesBack(bool notificationCanPop, const AppRouter& router) {
  return notificationCanPop || routerHandlesSystemBack(router);
}

const di::Provider<std::shared_ptr<AppRouter>> appRouterProvider(
    "appRouterProvider",
    [](di::Ref ref) {
      auto port = ref.read(playback_host::hostPresentationPortProvider);
      auto router = std::make_shared<AppRouter>([ref, port]() mutable {
        router::HostSnapshotRouteInput input;
        const auto snapshots = ref.read(playback_host::hostSnapshotProvider);
        // A snapshot wins, then an error; while neither is there, the port's own current snapshot
        // stands in as the last published one.
        if (const auto* snapshot = snapshots.value()) {
          input.snapshot = hostRouteStateOf(*snapshot);
        } else if (snapshots.hasError()) {
          input.failed = true;
        } else {
          input.lastPublished = hostRouteStateOf(port->snapshot());
        }
        return input;
      });
      // The listeners hold the router weakly, so they do not keep it alive and do nothing once it
      // is gone.
      std::weak_ptr<AppRouter> weak = router;
      ref.listen(network::deviceTokenControllerProvider, [weak](const auto&, const auto&) {
        if (auto r = weak.lock()) r->refresh();
      });
      ref.listen(playback_host::hostSnapshotProvider, [weak](const auto&, const auto&) {
        if (auto r = weak.lock()) r->refresh();
      });
      return router;
    },
    di::Disposal::autoDispose);

}  // namespace yosk::shell
