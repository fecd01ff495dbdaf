#pragma once
// The player shell's decisions that do not need a window: its four
// destinations, which layout a window width gets, and what a location
// shows (its route, player, branch and page title). Plain C++.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/router/app_routes.h"

namespace yosk::shell {

struct NavDestinationSpec {
  std::string_view icon;          // the outlined form
  std::string_view selectedIcon;  // the filled form
  std::string_view labelKey;      // a text key
};
// Explore, Schedule, Library, Settings: index = the player shell's branch.
const std::array<NavDestinationSpec, 4>& shellDestinations();

struct ShellLayout {
  bool wide = false;          // rail, queue panel and player bar; else tab bar and mini player
  bool railExtended = false;  // labels beside the rail's icons
  double wordmarkWidth = 56;
  bool operator==(const ShellLayout&) const = default;
};
ShellLayout shellLayoutOf(double logicalWidth);

// A location as the pages see it.
struct ShellPage {
  router::AppRouteId route = router::AppRouteId::hostRoot;
  std::optional<std::string> deviceId;  // below a player path
  std::optional<int> branch;            // inside the player shell
  std::string_view titleKey;
  bool operator==(const ShellPage&) const = default;
};
// None when no route matches.
std::optional<ShellPage> shellPageOf(std::string_view uri);

// The location of branch `index` of the player `deviceId`.
std::string branchLocation(std::string_view deviceId, int index);

}  // namespace yosk::shell
