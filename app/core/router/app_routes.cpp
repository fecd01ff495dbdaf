/*
 * Matches paths against a static route table and works out where a location must go for a given
 * host state. Matching rebuilds a route's full pattern by following its parents, while the
 * redirects compare path strings and do not consult the table. resolveAppLocation applies the host
 * rules first, then the rule for a bare player path, and repeats with the result until nothing
 * changes. In the redirect functions an empty result means that the location may stay.
 */
#include "core/router/app_routes.h"

#include <algorithm>

#include "core/router/device_player_route_builder.h"

namespace yosk::router {
namespace {

constexpr std::string_view kDevicesPrefix = "/host/devices/";

// The segments are views into the given path, whose storage must outlive them. Empty parts are
// dropped, so "/host//setup/" gives "host" and "setup".
std::vector<std::string_view> segmentsOf(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto part = path.substr(0, slash);
    if (!part.empty()) out.push_back(part);
    if (slash == std::string_view::npos) break;
    path = path.substr(slash + 1);
  }
  return out;
}

// The search result is dereferenced unchecked, so each AppRouteId passed here needs a row in the
// table.
const AppRoute& routeOf(AppRouteId id) {
  const auto& table = appRouteTable();
  return *std::find_if(table.begin(), table.end(), [id](const AppRoute& r) { return r.id == id; });
}

// The route's full path from the top, as pattern segments.
std::vector<std::string_view> patternOf(AppRouteId id) {
  std::vector<std::string_view> out;
  std::optional<AppRouteId> at = id;
  while (at) {
    const auto& route = routeOf(*at);
    auto own = segmentsOf(route.path);
    // Parents go in front. For channels the two shells add nothing and devicePlayer then puts
    // "host", "devices", ":deviceId" before "channels".
    out.insert(out.begin(), own.begin(), own.end());
    at = route.parent;
  }
  return out;
}

// The undecoded player id of a path below "/host/devices/".
std::optional<std::string_view> rawDeviceIdOf(std::string_view path) {
  if (!path.starts_with(kDevicesPrefix)) return std::nullopt;
  auto rest = path.substr(kDevicesPrefix.size());
  rest = rest.substr(0, rest.find('/'));
  // "/host/devices/" and "/host/devices//x" name no player.
  if (rest.empty()) return std::nullopt;
  return rest;
}

// The slash in the prefix keeps "/hostile" out.
bool beginsWithHost(std::string_view path) { return path == "/host" || path.starts_with("/host/"); }

// The id is encoded so that a slash or space in it stays within one segment; the page brings its
// own leading slash.
std::string playerPath(std::string_view id, std::string_view page) {
  return "/host/devices/" + encodeUriComponent(id) + std::string(page);
}

}  // namespace

const std::vector<AppRoute>& appRouteTable() {
  using enum AppRouteId;
  // Parent links must lead to rows of this table and end at a row without a parent, or patternOf
  // would not finish.
  static const std::vector<AppRoute> table = {
      {hostRoot, "/host", std::nullopt, std::nullopt},
      {hostSetup, "/host/setup", std::nullopt, std::nullopt},
      {hostSettings, "/host/settings", std::nullopt, std::nullopt},
      {devicePlayer, "/host/devices/:deviceId", std::nullopt, std::nullopt},
      {deviceRemove, "remove", devicePlayer, std::nullopt},
      {deviceOutput, "output", devicePlayer, std::nullopt},
      {deviceScope, "", devicePlayer, std::nullopt},
      {playerPage, "player", deviceScope, std::nullopt},
      {playerShell, "", deviceScope, std::nullopt},
      {channels, "channels", playerShell, 0},
      {search, "search", channels, std::nullopt},
      {channelDetail, "detail/:id", channels, std::nullopt},
      {browse, "browse/:dimension/:key", channels, std::nullopt},
      {album, "album/:id", channels, std::nullopt},
      {artist, "artist/:id", channels, std::nullopt},
      {schedule, "schedule", playerShell, 1},
      {library, "library", playerShell, 2},
      {settings, "settings", playerShell, 3},
  };
  return table;
}

std::optional<std::string> AppRouteMatch::parameter(std::string_view name) const {
  for (const auto& [key, value] : parameters) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<AppRouteMatch> matchAppRoute(std::string_view path) {
  if (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const auto given = segmentsOf(path);
  for (const auto& route : appRouteTable()) {
    if (route.path.empty()) continue;  // a shell adds no segment and has no page
    const auto pattern = patternOf(route.id);
    // Lengths must be equal, so a longer path does not match on its beginning: "library/x" below a
    // player is not the library page.
    if (pattern.size() != given.size()) continue;
    AppRouteMatch match{route.id, {}};
    bool same = true;
    for (std::size_t i = 0; i < pattern.size() && same; ++i) {
      if (pattern[i].starts_with(':')) {
        if (given[i].empty()) same = false;
        // Decoding comes after the split, so "c%2F1" counts as one segment and yields the id
        // "c/1".
        match.parameters.emplace_back(std::string(pattern[i].substr(1)), decodeUriComponent(given[i]));
      } else {
        same = pattern[i] == given[i];
      }
    }
    if (same) return match;
  }
  return std::nullopt;
}

SetupPurpose setupPurposeOf(const AppLocation& location) {
  const auto purpose = location.queryValue("purpose");
  // A missing parameter compares unequal to both words, and case matters, so "ADD" falls through
  // to initial.
  if (purpose == "add") return SetupPurpose::addDevice;
  if (purpose == "mode") return SetupPurpose::changeMode;
  return SetupPurpose::initial;
}

SettingsPresentationMode settingsPresentationOf(const AppLocation& location) {
  return location.queryValue("presentation") == "multi" ? SettingsPresentationMode::multiDevice
                                                         : SettingsPresentationMode::standard;
}

bool settingsHasChangeSetup(const AppLocation& location) { return location.queryValue("hostMode") == "single"; }

bool HostRouteState::hasRow(std::string_view id) const {
  return std::find(deviceIds.begin(), deviceIds.end(), id) != deviceIds.end();
}

std::optional<std::string> redirectWindowsHost(const HostRouteState& state, const AppLocation& location) {
  const std::string& path = location.path;
  // 1-2
  if (!beginsWithHost(path)) return std::string(kInitialLocation);
  // Tested before the surface, so "/host/setup?purpose=add" keeps its query even in states that
  // send other pages to setup.
  if (path == "/host/setup") return std::nullopt;
  // 3
  switch (state.surface) {
    case HostRouteSurface::unconfigured:
    case HostRouteSurface::upgradeResuming:
    case HostRouteSurface::recoveryManifest:
    case HostRouteSurface::recoveryUpgrade:
      return std::string("/host/setup");
    case HostRouteSurface::running:
      break;
    // 4
    case HostRouteSurface::recoveryRouting:
      // In multi mode the page stays, even for a player without a row. Single mode leaves the
      // switch and goes through the rules below.
      if (state.usageMode == HostRouteUsageMode::multi) return std::nullopt;
      if (!state.usageMode) return std::string("/host/setup");
      break;
  }
  // 5
  std::optional<std::string> deviceId;
  // Rows hold decoded ids, so "dev%202" has to become "dev 2" before the lookup.
  if (const auto raw = rawDeviceIdOf(path)) deviceId = decodeUriComponent(*raw);
  if (deviceId && !state.hasRow(*deviceId)) return std::string(kInitialLocation);
  // 6
  const bool single = state.usageMode == HostRouteUsageMode::single;
  const bool multi = state.usageMode == HostRouteUsageMode::multi;
  if (single) {
    // From here on, single mode has a selection with a row, which the dereferences below depend
    // on.
    if (!state.selectedDeviceId || !state.hasRow(*state.selectedDeviceId)) return std::string("/host/setup");
    if (deviceId && *deviceId != *state.selectedDeviceId) return playerPath(*state.selectedDeviceId, "/channels");
  }
  // 7
  if (deviceId && path == playerPath(*deviceId, "/settings")) {
    const std::optional<std::string> presentation = multi ? std::optional<std::string>("multi") : std::nullopt;
    const std::optional<std::string> hostMode = single ? std::optional<std::string>("single") : std::nullopt;
    // Redirects only when a value differs from the wanted one. The rewritten location passes this
    // test on the next round, which ends the loop.
    if (location.queryValue("presentation") != presentation || location.queryValue("hostMode") != hostMode) {
      AppLocation next{path, {}};
      // Other parameters keep their order and the wanted one goes last: in multi mode
      // "?hostMode=single&x=1" becomes "?x=1&presentation=multi".
      for (const auto& entry : location.query) {
        if (entry.first != "presentation" && entry.first != "hostMode") next.query.push_back(entry);
      }
      if (presentation) next.query.emplace_back("presentation", *presentation);
      if (hostMode) next.query.emplace_back("hostMode", *hostMode);
      return next.toString();
    }
  }
  // 8
  if (single) {
    // The query is left out here; the next round adds "hostMode=single" through the settings rule.
    if (path == "/host/settings") return playerPath(*state.selectedDeviceId, "/settings");
    if (path == "/host") return playerPath(*state.selectedDeviceId, "/channels");
  }
  return std::nullopt;
}

std::optional<std::string> redirectWindowsHostAsync(const HostSnapshotRouteInput& input,
                                                    const AppLocation& location) {
  if (!beginsWithHost(location.path)) return std::string(kInitialLocation);
  if (input.snapshot) return redirectWindowsHost(*input.snapshot, location);
  // A failed stream falls back to "/host" without looking at lastPublished; a snapshot, when
  // present, has already taken precedence.
  if (input.failed) return location.path == "/host" ? std::nullopt : std::optional<std::string>("/host");
  if (input.lastPublished) return redirectWindowsHost(*input.lastPublished, location);
  return std::nullopt;
}

std::optional<std::string> redirectDevicePlayerRoute(const AppLocation& location) {
  const auto raw = rawDeviceIdOf(location.path);
  if (!raw) return std::nullopt;
  // Built from the undecoded id, so the result needs no new encoding.
  const std::string exact = std::string(kDevicesPrefix) + std::string(*raw);
  if (location.path != exact && location.path != exact + "/") return std::nullopt;
  return exact + "/channels";
}

std::string resolveAppLocation(const HostSnapshotRouteInput& input, std::string_view uri, int limit) {
  std::string current(uri);
  // A limit of 5 gives six passes: five redirects and one pass to confirm that the location stays.
  // A redirect in the sixth pass ends on "/host".
  for (int redirects = 0; redirects <= limit; ++redirects) {
    const auto location = AppLocation::parse(current);
    auto next = redirectWindowsHostAsync(input, location);
    // Host rules come first, so a bare path to an unknown player goes to "/host" and not to that
    // player's channels.
    if (!next) next = redirectDevicePlayerRoute(location);
    if (!next || *next == current) return current;
    current = *next;
  }
  return std::string(kInitialLocation);
}

}  // namespace yosk::router
