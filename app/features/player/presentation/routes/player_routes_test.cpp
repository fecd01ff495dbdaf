// Every route helper inside and outside a player's pages, as one table, and
// when openPlayer pushes.
#include "features/player/presentation/routes/player_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace yosk::player {
namespace {


// Takes the id decoded and the path encoded, as a RouteLocation holds them. The two are not
// checked against each other, so a test can pair one player's id with another player's path.
RouteLocation inPlayer(std::string deviceId, std::string path) {
  return {std::move(path), {{"deviceId", std::move(deviceId)}}};
}

TEST(PlayerRoutes, EveryHelperInsideAndOutsideAPlayer) {
  // The id holds a space, a slash and a letter outside ASCII, so the rows match only if the
  // builder encodes all three: %20, %2F and the two UTF-8 bytes %C3%BC.
  const auto player = inPlayer("dev 1/ü", "/host/devices/dev%201%2F%C3%BC/channels/detail/x");
  const std::string base = "/host/devices/dev%201%2F%C3%BC";
  const RouteLocation host{"/host/settings", {}};
  // Has a path parameter, but not the device id, so a helper that only looked for a non-empty map
  // would fail here.
  const RouteLocation otherParameters{"/channels/detail/x", {{"id", "x"}}};
  const struct {
    const char* name;
    std::function<std::string(const RouteLocation&)> route;
    std::string inside;
    std::string outside;
  } cases[] = {
      {"library", [](const auto& l) { return libraryRouteFor(l); }, base + "/library", "/library"},
      {"channels", [](const auto& l) { return channelsRouteFor(l); }, base + "/channels", "/channels"},
      {"channel detail", [](const auto& l) { return channelDetailRouteFor(l, "ch 1/a?b"); },
       base + "/channels/detail/ch%201%2Fa%3Fb", "/channels/detail/ch%201%2Fa%3Fb"},
      {"library channel detail", [](const auto& l) { return libraryChannelDetailRouteFor(l, "ch#1"); },
       base + "/channels/detail/ch%231", "/library/detail/ch%231"},
      {"album detail", [](const auto& l) { return albumDetailRouteFor(l, "al&1"); },
       base + "/channels/album/al%261", "/channels/album/al%261"},
      {"library album detail", [](const auto& l) { return libraryAlbumDetailRouteFor(l, "Đen Vâu"); },
       base + "/channels/album/%C4%90en%20V%C3%A2u", "/library/album/%C4%90en%20V%C3%A2u"},
      {"artist detail", [](const auto& l) { return artistDetailRouteFor(l, "a+b=c"); },
       base + "/channels/artist/a%2Bb%3Dc", "/channels/artist/a%2Bb%3Dc"},
      {"browse", [](const auto& l) { return channelBrowseRouteFor(l, "mood", "chill/lo fi"); },
       base + "/channels/browse/mood/chill%2Flo%20fi", "/channels/browse/mood/chill%2Flo%20fi"},
      {"browse all", [](const auto& l) { return channelBrowseRouteFor(l, "all", ""); },
       base + "/channels/browse/all/", "/channels/browse/all/"},
      {"unreserved ids stay as they are", [](const auto& l) { return channelDetailRouteFor(l, "a-b_c.d!e~f*g'(h)"); },
       base + "/channels/detail/a-b_c.d!e~f*g'(h)", "/channels/detail/a-b_c.d!e~f*g'(h)"},
  };
  // Each row runs at three locations, one inside a player and two outside. The trace names the
  // row, because all failures would otherwise point at the same lines.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.route(player), c.inside);
    EXPECT_EQ(c.route(host), c.outside);
    EXPECT_EQ(c.route(otherParameters), c.outside);
  }
}

// The parameter decides, not the path: "/host/devices/dev-1/output" with the key "deviceid" in
// lower case names no player. An id with spaces around it does name one and must come back
// untrimmed.
TEST(PlayerRoutes, OnlyANonBlankDeviceIdNamesAPlayer) {
  const struct {
    RouteLocation location;
    std::optional<std::string> deviceId;
  } cases[] = {
      {inPlayer("dev-1", "/host/devices/dev-1/library"), "dev-1"},
      {inPlayer(" dev-1 ", "/host/devices/%20dev-1%20/library"), " dev-1 "},
      {inPlayer("", "/host/devices//library"), std::nullopt},
      {inPlayer("  ", "/host/devices/%20%20/library"), std::nullopt},
      {{"/host/devices/dev-1/output", {{"deviceid", "dev-1"}}}, std::nullopt},
      {{"/host", {}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location.path);
    const auto routes = devicePlayerRoutesOf(c.location);
    // An ASSERT rather than an EXPECT: after a mismatch the next lines could dereference an empty
    // optional, so the test has to stop here.
    ASSERT_EQ(routes.has_value(), c.deviceId.has_value());
    if (routes) {
      EXPECT_EQ(routes->deviceId(), *c.deviceId);
    } else {
      EXPECT_EQ(libraryRouteFor(c.location), "/library");
    }
  }
}

// Keeps every pushed path in order but never moves: location() still answers the starting place
// after a push. Each row therefore gets a navigator of its own.
class RecordingNavigator : public RouteNavigator {
 public:
  explicit RecordingNavigator(RouteLocation at) : at_(std::move(at)) {}
  RouteLocation location() const override { return at_; }
  void push(const std::string& path) override { pushed.push_back(path); }
  std::vector<std::string> pushed;

 private:
  RouteLocation at_;
};

// The row with the id "dev 2" on the player page of "dev 1" shows that the whole path is compared.
// A check for the ending "/player" alone would wrongly push nothing there.
TEST(PlayerRoutes, OpenPlayerPushesThePlayerPageUnlessItIsShowing) {
  const struct {
    const char* name;
    RouteLocation at;
    std::vector<std::string> pushed;
  } cases[] = {
      {"from a player's channels", inPlayer("dev 1", "/host/devices/dev%201/channels"), {"/host/devices/dev%201/player"}},
      {"from a player's detail", inPlayer("dev 1", "/host/devices/dev%201/channels/detail/p"),
       {"/host/devices/dev%201/player"}},
      {"already on it", inPlayer("dev 1", "/host/devices/dev%201/player"), {}},
      {"on another player's page", inPlayer("dev 2", "/host/devices/dev%201/player"), {"/host/devices/dev%202/player"}},
      {"outside any player", {"/channels", {}}, {"/player"}},
      {"outside, already on it", {"/player", {}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingNavigator navigator(c.at);
    openPlayer(navigator);
    // Comparing the whole list also catches a second push, and an empty list proves that nothing
    // was pushed.
    EXPECT_EQ(navigator.pushed, c.pushed);
  }
}

}  // namespace
}  // namespace yosk::player
