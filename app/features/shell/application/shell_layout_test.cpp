// The shell's layout by window width, and what each location shows.
#include "features/shell/application/shell_layout.h"

#include <gtest/gtest.h>

namespace yosk::shell {
namespace {

using router::AppRouteId;

// The widths sit on both sides of each limit: 1024 and 1023 for the extended rail, 600 and 599 for
// the wide layout. A limit moved by one pixel fails here.
TEST(ShellLayoutTest, WidthPicksTheLayout) {
  const std::vector<std::pair<double, ShellLayout>> cases = {
      {1280, {.wide = true, .railExtended = true, .wordmarkWidth = 120}},
      {1024, {.wide = true, .railExtended = true, .wordmarkWidth = 120}},
      {1023, {.wide = true, .railExtended = false, .wordmarkWidth = 56}},
      {800, {.wide = true, .railExtended = false, .wordmarkWidth = 56}},
      {600, {.wide = true, .railExtended = false, .wordmarkWidth = 56}},
      {599, {.wide = false, .railExtended = false, .wordmarkWidth = 56}},
  };
  for (const auto& [width, expected] : cases) EXPECT_EQ(shellLayoutOf(width), expected) << width;
}

// Checks positions, not just presence, since the index doubles as the branch number.
TEST(ShellLayoutTest, DestinationsAreTheFourBranchesInOrder) {
  const auto& d = shellDestinations();
  EXPECT_EQ(d[0].labelKey, "navExplore");
  EXPECT_EQ(d[1].labelKey, "navSchedule");
  EXPECT_EQ(d[2].labelKey, "navLibrary");
  EXPECT_EQ(d[3].labelKey, "navSettings");
}

TEST(ShellLayoutTest, LocationsNameTheirRoutePlayerAndBranch) {
  struct Case {
    const char* uri;
    AppRouteId route;
    std::optional<std::string> deviceId;
    std::optional<int> branch;
  };
  // The cases cover host pages without a player, an encoded id (p%2F1 must come back as p/1), a
  // nested page that takes its branch from an ancestor, a query that must not disturb the match,
  // and a player page outside the shell.
  const std::vector<Case> cases = {
      {"/host", AppRouteId::hostRoot, std::nullopt, std::nullopt},
      {"/host/settings", AppRouteId::hostSettings, std::nullopt, std::nullopt},
      {"/host/devices/p%2F1/channels", AppRouteId::channels, "p/1", 0},
      {"/host/devices/a/channels/album/x", AppRouteId::album, "a", 0},
      {"/host/devices/a/schedule", AppRouteId::schedule, "a", 1},
      {"/host/devices/a/library", AppRouteId::library, "a", 2},
      {"/host/devices/a/settings?hostMode=single", AppRouteId::settings, "a", 3},
      {"/host/devices/a/output", AppRouteId::deviceOutput, "a", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto page = shellPageOf(c.uri);
    // ASSERT ends the test here, because the lines below read through the optional.
    ASSERT_TRUE(page) << c.uri;
    EXPECT_EQ(page->route, c.route) << c.uri;
    EXPECT_EQ(page->deviceId, c.deviceId) << c.uri;
    EXPECT_EQ(page->branch, c.branch) << c.uri;
    EXPECT_FALSE(page->titleKey.empty()) << c.uri;
  }
  // An unknown path gives no page at all rather than a default one.
  EXPECT_FALSE(shellPageOf("/nowhere"));
}

// The id is encoded on the way out, so the slash in p/1 does not split the path; this is the
// reverse of the decoding checked above.
TEST(ShellLayoutTest, BranchLocationsStayWithThePlayer) {
  EXPECT_EQ(branchLocation("p/1", 0), "/host/devices/p%2F1/channels");
  EXPECT_EQ(branchLocation("a", 1), "/host/devices/a/schedule");
  EXPECT_EQ(branchLocation("a", 2), "/host/devices/a/library");
  EXPECT_EQ(branchLocation("a", 3), "/host/devices/a/settings");
}

}  // namespace
}  // namespace yosk::shell
