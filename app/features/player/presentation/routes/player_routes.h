#pragma once
// The paths a player's screens navigate to. Inside one player's pages of the
// host console (a location with a non-empty "deviceId" path parameter) they
// are that player's paths (DevicePlayerRouteBuilder); outside them the
// app-wide ones. Ids and keys are URI-component encoded. Plain C++: the view
// models hand in where their screen is.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/router/device_player_route_builder.h"

namespace yosk::player {

// Where a screen is: the current location's path as the router spells it
// (encoded, without the query) and the router's decoded path parameters.
struct RouteLocation {
  std::string path;
  std::map<std::string, std::string, std::less<>> pathParameters;
};

// What openPlayer needs of a screen: where it is and a way to push a page.
class RouteNavigator {
 public:
  virtual ~RouteNavigator() = default;
  virtual RouteLocation location() const = 0;
  virtual void push(const std::string& path) = 0;
};

inline constexpr std::string_view kDeviceIdParameter = "deviceId";

// The routes of the player whose pages are showing; none elsewhere (also for
// a device id of white space only, which names no player).
std::optional<router::DevicePlayerRouteBuilder> devicePlayerRoutesOf(const RouteLocation& location);

std::string libraryRouteFor(const RouteLocation& location);
std::string channelsRouteFor(const RouteLocation& location);
std::string channelDetailRouteFor(const RouteLocation& location, std::string_view channelId);
// Outside a player's pages the library's own detail page.
std::string libraryChannelDetailRouteFor(const RouteLocation& location, std::string_view channelId);
std::string albumDetailRouteFor(const RouteLocation& location, std::string_view albumId);
std::string libraryAlbumDetailRouteFor(const RouteLocation& location, std::string_view albumId);
std::string artistDetailRouteFor(const RouteLocation& location, std::string_view artistId);
// The dimension's key ("venue", "mood", "vibe", "time", "all") goes in as
// it is; the keyword is encoded.
std::string channelBrowseRouteFor(const RouteLocation& location, std::string_view dimensionKey,
                                  std::string_view key);

// Pushes the player page of the player whose pages are showing ("/player"
// outside them), unless the current location already is that page.
void openPlayer(RouteNavigator& navigator);

}  // namespace yosk::player
