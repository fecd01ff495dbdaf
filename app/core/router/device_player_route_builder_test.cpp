/*
 * Checks the encoder and the route builder against literal expected strings, so an encoding
 * mistake cannot hide by appearing on both sides of a comparison. The cases cover escaping byte by
 * byte, the path methods, a value that contains slashes, and the refusal of blank ids.
 */
#include "core/router/device_player_route_builder.h"

#include <gtest/gtest.h>

#include "core/utils/errors.h"

namespace yosk::router {
namespace {

TEST(EncodeUriComponent, KeepsOnlyTheUnreservedSet) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"abcXYZ019-_.!~*'()", "abcXYZ019-_.!~*'()"},
      {"a b", "a%20b"},
      {"a/b?c#d&e=f+g%h", "a%2Fb%3Fc%23d%26e%3Df%2Bg%25h"},
      {"Cà phê", "C%C3%A0%20ph%C3%AA"},
      {"🎵", "%F0%9F%8E%B5"},
      {"", ""},
  };
  // Escapes count UTF-8 bytes, not characters: "à" is C3 A0 and gives two, the note emoji gives
  // four.
  for (const auto& c : cases) EXPECT_EQ(encodeUriComponent(c.in), c.out) << c.in;
}

TEST(DevicePlayerRouteBuilder, EveryPath) {
  const DevicePlayerRouteBuilder r("dev 1");
  EXPECT_EQ(r.deviceId(), "dev 1");
  const std::string base = "/host/devices/dev%201";
  EXPECT_EQ(r.base(), base);
  const struct {
    std::string got;
    std::string want;
  } cases[] = {
      {r.player(), base + "/player"},
      {r.output(), base + "/output"},
      {r.remove(), base + "/remove"},
      {r.channels(), base + "/channels"},
      {r.library(), base + "/library"},
      {r.schedule(), base + "/schedule"},
      {r.settings(), base + "/settings"},
      {r.search(), base + "/channels/search"},
      {r.channel("ch/1"), base + "/channels/detail/ch%2F1"},
      {r.album("al 1"), base + "/channels/album/al%201"},
      {r.artist("Sơn Tùng"), base + "/channels/artist/S%C6%A1n%20T%C3%B9ng"},
      {r.browse("mood", "chill/lofi"), base + "/channels/browse/mood/chill%2Flofi"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// With its slashes encoded the tail is "/channels/browse/genre/a%2Fb%2Fc", which has 4 slashes; a
// raw value would make it 6.
TEST(DevicePlayerRouteBuilder, BrowseValueStaysOneSegment) {
  const DevicePlayerRouteBuilder r("d");
  const std::string path = r.browse("genre", "a/b/c");
  const std::string tail = path.substr(r.base().size());
  // "/channels/browse/genre/<value>": four segments after the base.
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '/'), 4);
}

TEST(DevicePlayerRouteBuilder, RefusesABlankId) {
  for (const char* id : {"", " ", "  \t\n", "\xC2\xA0", "\xE2\x80\x83"}) {
    try {
      // The braces matter: with parentheses this statement would declare a variable named id
      // instead of building an object from the string.
      DevicePlayerRouteBuilder{id};
      ADD_FAILURE() << "accepted '" << id << "'";
    } catch (const ArgumentError& e) {
      EXPECT_STREQ(e.what(), "deviceId: must not be empty");
    }
  }
  // Blanks around other text do not make an id blank.
  EXPECT_NO_THROW(DevicePlayerRouteBuilder{" a "});
}

}  // namespace
}  // namespace yosk::router
