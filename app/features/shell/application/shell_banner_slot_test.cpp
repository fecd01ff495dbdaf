// Which banner wins the shell's one slot.
#include "features/shell/application/shell_banner_slot.h"

#include <gtest/gtest.h>

namespace yosk::shell {
namespace {

using I = ShellIssueImpact;
using B = ShellBanner;

// name is printed when a case fails; fields left out of in keep their defaults, so each case lists
// only what is switched on.
struct Case {
  const char* name;
  ShellBannerInputs in;
  ShellBanner shown;
};

// Most cases set two or more inputs at once, because only a conflict shows the order.
TEST(ShellBannerSlotTest, TheFirstThatAppliesWins) {
  // With every input on, the winner must be the top of the order.
  const ShellBannerInputs everything{.supportActive = true, .supportRestoring = true, .takeover = true,
                                     .issue = I::silent, .stationStopped = true, .updateBanner = true,
                                     .statusNote = true};
  // The issue ranks in two places around the stop reason. With stationStopped set, silent gives
  // playbackIssue but atRisk gives stationStopped; without it both give playbackIssue and keep the
  // update and the note hidden.
  const Case cases[] = {
      {"nothing", {}, B::none},
      {"active support hides every other banner", everything, B::supportSession},
      {"active support over a silent issue and the update",
       {.supportActive = true, .issue = I::silent, .updateBanner = true}, B::supportSession},
      {"restoring", {.supportRestoring = true, .takeover = true, .issue = I::silent}, B::supportRestoring},
      {"takeover over a silent issue", {.takeover = true, .issue = I::silent, .stationStopped = true}, B::takeover},
      {"takeover alone", {.takeover = true}, B::takeover},
      {"a silent issue beats the stop reason", {.issue = I::silent, .stationStopped = true}, B::playbackIssue},
      {"the stop reason beats an issue that is not silent", {.issue = I::atRisk, .stationStopped = true},
       B::stationStopped},
      {"the stop reason beats the update", {.stationStopped = true, .updateBanner = true}, B::stationStopped},
      {"an issue at risk alone", {.issue = I::atRisk}, B::playbackIssue},
      {"an issue at risk hides the update and the note", {.issue = I::atRisk, .updateBanner = true, .statusNote = true},
       B::playbackIssue},
      {"a silent issue hides the update and the note", {.issue = I::silent, .updateBanner = true, .statusNote = true},
       B::playbackIssue},
      {"no issue: the update before the note", {.updateBanner = true, .statusNote = true}, B::update},
      {"no issue: the note", {.statusNote = true}, B::statusNote},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports all the broken cases.
  for (const auto& c : cases) EXPECT_EQ(shellBannerOf(c.in), c.shown) << c.name;
}

}  // namespace
}  // namespace yosk::shell
