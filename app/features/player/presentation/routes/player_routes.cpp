/*
 * Picks the path for each player screen from the location alone and stores nothing. Every route
 * helper asks devicePlayerRoutesOf first: inside a player's pages the builder it returns makes the
 * path, elsewhere the app-wide path is spelled here. openPlayer makes the same choice and then
 * compares the result with the current path.
 */
#include "features/player/presentation/routes/player_routes.h"

#include "core/utils/errors.h"

namespace yosk::player {
namespace {

using router::encodeUriComponent;

// Nothing is put between the two parts, so the prefix must end in a slash. Encoding keeps an id
// within one path segment: "ch 1/a?b" becomes "ch%201%2Fa%3Fb".
std::string outside(std::string_view prefix, std::string_view id) { return std::string(prefix) + encodeUriComponent(id); }

}  // namespace

std::optional<router::DevicePlayerRouteBuilder> devicePlayerRoutesOf(const RouteLocation& location) {
  const auto it = location.pathParameters.find(kDeviceIdParameter);
  if (it == location.pathParameters.end() || it->second.empty()) return std::nullopt;
  try {
    return router::DevicePlayerRouteBuilder(it->second);
  } catch (const ArgumentError&) {
    // An id the builder rejects, such as one of two spaces, counts as being outside a player, so
    // the helpers fall back to the app-wide paths instead of throwing.
    return std::nullopt;
  }
}

std::string libraryRouteFor(const RouteLocation& location) {
  const auto routes = devicePlayerRoutesOf(location);
  return routes ? routes->library() : "/library";
}

std::string channelsRouteFor(const RouteLocation& location) {
  const auto routes = devicePlayerRoutesOf(location);
  return routes ? routes->channels() : "/channels";
}

std::string channelDetailRouteFor(const RouteLocation& location, std::string_view channelId) {
  const auto routes = devicePlayerRoutesOf(location);
  return routes ? routes->channel(channelId) : outside("/channels/detail/", channelId);
}

std::string libraryChannelDetailRouteFor(const RouteLocation& location, std::string_view channelId) {
  const auto routes = devicePlayerRoutesOf(location);
  return routes ? routes->channel(channelId) : outside("/library/detail/", channelId);
}

std::string albumDetailRouteFor(const RouteLocation& location, std::string_view albumId) {
  const auto routes = devicePlayerRoutesOf(location);
  return routes ? routes->album(albumId) : outside("/channels/album/", albumId);
}

std::string libraryAlbumDetailRouteFor(const RouteLocation& location, std::string_view albumId) {
  const auto routes = devicePlayerRoutesOf(location);
  return routes ? routes->album(albumId) : outside("/library/album/", albumId);
}

std::string artistDetailRouteFor(const RouteLocation& location, std::string_view artistId) {
  const auto routes = devicePlayerRoutesOf(location);
  return routes ? routes->artist(artistId) : outside("/channels/artist/", artistId);
}

std::string channelBrowseRouteFor(const RouteLocation& location, std::string_view dimensionKey,
                                  std::string_view key) {
  const auto routes = devicePlayerRoutesOf(location);
  if (routes) return routes->browse(dimensionKey, key);
  // An empty key leaves the trailing slash: "all" with "" gives "/channels/browse/all/".
  return "/channels/browse/" + std::string(dimensionKey) + "/" + encodeUriComponent(key);
}

void openPlayer(RouteNavigator& navigator) {
  const auto location = navigator.location();
  const auto routes = devicePlayerRoutesOf(location);
  const auto target = routes ? routes->player() : std::string("/player");
  // Both sides must be in encoded form. For the device "dev 1" the target is
  // "/host/devices/dev%201/player"; a decoded path would never match it, and the page would be
  // pushed on top of itself.
  if (location.path != target) navigator.push(target);
}

}  // namespace yosk::player
