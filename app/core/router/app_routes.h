#pragma once
// The app's route table and the redirect that keeps the user on a page the
// host's current state allows. Plain values: the router of the shell walks
// the table and asks resolveAppLocation before it shows a location.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/router/app_location.h"

namespace yosk::router {

enum class AppRouteId {
  hostRoot,       // "/host": HostRootMount
  hostSetup,      // "/host/setup": HostSetupScreen
  hostSettings,   // "/host/settings": HostSettingsScreen
  devicePlayer,   // "/host/devices/:deviceId": no page, redirects below it
  deviceRemove,   // HostRemoveDeviceScreen
  deviceOutput,   // HostOutputScreen
  deviceScope,    // scope shell: HostDeviceScopeMount
  playerPage,     // the player page: HostDevicePlayerMount
  playerShell,    // HostDeviceShellMount, four branches
  channels,       // branch 0: ChannelsScreen
  search,         // SearchScreen
  channelDetail,  // PlaylistDetailScreen
  browse,         // KeywordPageScreen
  album,          // AlbumDetailScreen
  artist,         // ArtistDetailScreen
  schedule,       // branch 1: OwnScheduleScreen
  library,        // branch 2: LibraryScreen
  settings,       // branch 3: SettingsScreen
};

struct AppRoute {
  AppRouteId id;
  // Relative to the parent; empty for a shell, which adds no segment.
  std::string_view path;
  std::optional<AppRouteId> parent;
  // The player shell's branch of a branch's first route.
  std::optional<int> branch;
};

// In declaration order.
const std::vector<AppRoute>& appRouteTable();

struct AppRouteMatch {
  AppRouteId id;
  // Path parameters by name ("deviceId", "id", "dimension", "key"), decoded.
  std::vector<std::pair<std::string, std::string>> parameters;
  std::optional<std::string> parameter(std::string_view name) const;
};

// The deepest route whose full path equals `path`; none when no route does.
std::optional<AppRouteMatch> matchAppRoute(std::string_view path);

enum class SetupPurpose { initial, addDevice, changeMode };
SetupPurpose setupPurposeOf(const AppLocation& location);

enum class SettingsPresentationMode { standard, multiDevice };
SettingsPresentationMode settingsPresentationOf(const AppLocation& location);
// Whether the settings page gets the change-setup action ("hostMode" = "single").
bool settingsHasChangeSetup(const AppLocation& location);

// What the redirect reads of the host.
enum class HostRouteSurface {
  running,
  unconfigured,
  upgradeResuming,
  recoveryRouting,
  recoveryManifest,
  recoveryUpgrade,
};
enum class HostRouteUsageMode { single, multi };

struct HostRouteState {
  HostRouteSurface surface = HostRouteSurface::running;
  std::optional<HostRouteUsageMode> usageMode;
  std::vector<std::string> deviceIds;  // one per row
  std::optional<std::string> selectedDeviceId;
  bool hasRow(std::string_view id) const;
};

inline constexpr std::string_view kInitialLocation = "/host";

// The host redirect over one snapshot's state: the location to go to, or
// none to stay.
std::optional<std::string> redirectWindowsHost(const HostRouteState& state, const AppLocation& location);

// The snapshot stream's state as the top-level redirect sees it.
struct HostSnapshotRouteInput {
  // The stream's latest snapshot; none before its first.
  std::optional<HostRouteState> snapshot;
  bool failed = false;
  // The coordinator's last published snapshot, read when the stream has
  // not delivered yet.
  std::optional<HostRouteState> lastPublished;
};

std::optional<std::string> redirectWindowsHostAsync(const HostSnapshotRouteInput& input,
                                                    const AppLocation& location);

// The player path alone goes to its "/channels" page.
std::optional<std::string> redirectDevicePlayerRoute(const AppLocation& location);

// The top-level redirect, then the route's own, again until the location
// stays; a loop of more than `limit` redirects ends on "/host".
std::string resolveAppLocation(const HostSnapshotRouteInput& input, std::string_view uri, int limit = 5);

}  // namespace yosk::router
