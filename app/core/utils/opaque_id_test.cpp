/*
 * Checks the accepted character set and length limit through a table, then the exact error text of
 * the throwing variant.
 */
#include "core/utils/opaque_id.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/utils/errors.h"

namespace yosk::utils {
namespace {

TEST(OpaqueId, MatchesTheWholeText) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // The two long rows sit on either side of the limit of 128. The last row needs its explicit
  // length, or the text would end at the zero byte and pass as "a".
  const std::vector<Case> cases = {
      {"a", true},
      {"Z9", true},
      {"dev-01_x.y", true},
      {"0" + std::string(127, 'a'), true},   // 128 characters
      {"0" + std::string(128, 'a'), false},  // 129 characters
      {"", false},
      {".a", false},
      {"_a", false},
      {"-a", false},
      {"a b", false},
      {"a\n", false},  // a trailing line break does not slip through
      {"a/b", false},
      {"a\\b", false},
      {"\xC3\xA9", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isOpaqueId(c.text), c.accepted) << testing::PrintToString(c.text);
  }
}

TEST(OpaqueId, RequireNamesTheField) {
  EXPECT_EQ(requireOpaqueId("host-1", "host_id"), "host-1");
  try {
    requireOpaqueId("bad id", "device_id");
    // Reached only when nothing was thrown, so a silent acceptance fails the test.
    FAIL() << "accepted";
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "device_id must be a safe opaque identifier");
  }
}

}  // namespace
}  // namespace yosk::utils
