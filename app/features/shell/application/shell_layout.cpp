/*
 * Answers layout and page questions for the player shell from plain values: a window width, a
 * location or a branch index. Locations are parsed and matched against the shared route table, so
 * this code holds no path patterns of its own. Branch indices tie the parts together: the order of
 * the destinations, the branch found for a page and the location built for a branch must agree.
 */
#include "features/shell/application/shell_layout.h"

#include "core/router/app_location.h"
#include "core/router/device_player_route_builder.h"
#include "core/theme/breakpoint.h"

namespace yosk::shell {

using router::AppRouteId;

// The position in the array is the branch index, so reordering entries also means changing
// branchLocation and the route table's branches.
const std::array<NavDestinationSpec, 4>& shellDestinations() {
  static const std::array<NavDestinationSpec, 4> destinations = {{
      {"explore-outline", "explore", "navExplore"},
      {"schedule-outline", "schedule", "navSchedule"},
      {"library-outline", "library", "navLibrary"},
      {"settings-outline", "settings", "navSettings"},
  }};
  return destinations;
}

// For example, 800 is wide without labels and gets the 56 wordmark, while 1024 extends the rail
// and gets 120.
ShellLayout shellLayoutOf(double logicalWidth) {
  const auto breakpoint = theme::breakpointOf(logicalWidth);
  ShellLayout layout;
  layout.wide = breakpoint != theme::Breakpoint::compact;
  layout.railExtended = breakpoint == theme::Breakpoint::expanded;
  layout.wordmarkWidth = layout.railExtended ? 120 : 56;
  return layout;
}

namespace {

// There is no default, so a compiler can warn about a route without a title.
std::string_view titleKeyOf(AppRouteId id) {
  switch (id) {
    case AppRouteId::hostRoot: return "pagePlayers";
    case AppRouteId::hostSetup: return "pageSetup";
    case AppRouteId::hostSettings: return "pageComputerSettings";
    case AppRouteId::devicePlayer: return "pagePlayers";
    case AppRouteId::deviceRemove: return "pageRemovePlayer";
    case AppRouteId::deviceOutput: return "pageOutput";
    case AppRouteId::deviceScope: return "pagePlayers";
    case AppRouteId::playerPage: return "pageNowPlaying";
    case AppRouteId::playerShell: return "navExplore";
    case AppRouteId::channels: return "navExplore";
    case AppRouteId::search: return "pageSearch";
    case AppRouteId::channelDetail: return "pagePlaylist";
    case AppRouteId::browse: return "pageBrowse";
    case AppRouteId::album: return "pageAlbum";
    case AppRouteId::artist: return "pageArtist";
    case AppRouteId::schedule: return "navSchedule";
    case AppRouteId::library: return "navLibrary";
    case AppRouteId::settings: return "navSettings";
  }
  return "pagePlayers";
}

// The branch of a route inside the player shell: its own, or its nearest
// ancestor's.
std::optional<int> branchOf(AppRouteId id) {
  const auto& table = router::appRouteTable();
  std::optional<AppRouteId> at = id;
  // Climbs from the route to its parents until one has a branch: an album page ends at channels,
  // branch 0. A player's output page finds none on the way up and has no branch.
  while (at) {
    const router::AppRoute* route = nullptr;
    for (const auto& r : table) {
      if (r.id == *at) route = &r;
    }
    if (!route) return std::nullopt;
    if (route->branch) return route->branch;
    at = route->parent;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ShellPage> shellPageOf(std::string_view uri) {
  const auto location = router::AppLocation::parse(uri);
  const auto match = router::matchAppRoute(location.path);
  if (!match) return std::nullopt;
  ShellPage page;
  page.route = match->id;
  // Stays empty for host pages, whose paths carry no player id.
  page.deviceId = match->parameter("deviceId");
  page.branch = branchOf(match->id);
  page.titleKey = titleKeyOf(match->id);
  return page;
}

std::string branchLocation(std::string_view deviceId, int index) {
  const router::DevicePlayerRouteBuilder routes{std::string(deviceId)};
  switch (index) {
    case 1: return routes.schedule();
    case 2: return routes.library();
    case 3: return routes.settings();
    // Index 0 and any index outside 1 to 3 lead to channels.
    default: return routes.channels();
  }
}

}  // namespace yosk::shell
