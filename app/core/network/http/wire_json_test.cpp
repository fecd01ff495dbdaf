#include "core/network/http/wire_json.h"

#include <gtest/gtest.h>

namespace yosk::network {
namespace {

std::string nestedArrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

std::string nestedObjects(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += R"({"a":)";
  text += "1";
  return text + std::string(levels, '}');
}

// An array of `count` copies of `item`.
std::string siblings(int count, const std::string& item) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + item;
  return text + "]";
}

TEST(WireJson, ArraysAndObjectsCountTowardsTheCap) {
  struct Case {
    const char* name;
    std::string text;
    bool read;
  };
  const Case cases[] = {
      {"scalar", "1", true},
      {"arrays to the cap", nestedArrays(kMaxWireJsonDepth), true},
      {"arrays past the cap", nestedArrays(kMaxWireJsonDepth + 1), false},
      {"objects to the cap", nestedObjects(kMaxWireJsonDepth), true},
      {"objects past the cap", nestedObjects(kMaxWireJsonDepth + 1), false},
      {"mixed past the cap", "[" + nestedObjects(kMaxWireJsonDepth) + "]", false},
      {"many siblings at the cap", siblings(1'000, nestedArrays(kMaxWireJsonDepth - 1)), true},
      {"far past the cap", nestedArrays(4'000'000), false},
      {"not JSON", "{oops", false},
      {"nothing", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parseWireJson(c.text).has_value(), c.read) << c.name;
}

}  // namespace
}  // namespace yosk::network
