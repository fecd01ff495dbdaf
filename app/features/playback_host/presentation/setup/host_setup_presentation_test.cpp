/*
 * Builds wizard states by hand, passes them to the presentation functions and compares the
 * resulting texts and flags. States start from a small base and gain fields through copyWith, so a
 * test names just what its page depends on. The controller is used once, to derive a starting
 * state from a snapshot; otherwise no wizard logic runs. Expected strings are written out in
 * English and often in Vietnamese, so a wording change in either language has to be repeated here.
 */
#include "features/playback_host/presentation/setup/host_setup_presentation.h"

#include <gtest/gtest.h>

#include <set>

#include "features/playback_host/presentation/setup/host_setup_controller.h"
#include "features/playback_host/presentation/setup/testing/setup_presentation_port.h"

namespace yosk::playback_host {
namespace {

using testing::demoAuthorization;
using testing::demoEndpoint;
using testing::demoLocation;

const i18n::AppLocalizations& english() { return i18n::lookupAppLocalizations({"en"}); }
const i18n::AppLocalizations& vietnamese() { return i18n::lookupAppLocalizations({"vi"}); }

// Gives the barest state for a step: an unconfigured surface, no authorization, no pairing code
// and no completion unless a test adds them. The defaults describe a first setup for one player,
// so a test about several players or a mode change has to say so.
HostSetupState stateAt(HostSetupStep step, HostSetupPurpose purpose = HostSetupPurpose::initial,
                       UsageMode mode = UsageMode::single) {
  HostSetupState state{.surface = HostSurfaceUnconfigured{}, .purpose = purpose};
  return state.copyWith({.step = step, .selectedUsageMode = mode});
}

// One player alone does not give the short strip: a mode change with single selected still counts
// four segments. The same complete step therefore reads 2 of 2 on a first one-player setup and 4
// of 4 on a mode change. Recovery is shown as the first segment.
TEST(HostSetupPresentationTest, TheProgressStripCountsTwoSegmentsForOnePlayerAndFourOtherwise) {
  struct Case {
    HostSetupStep step;
    HostSetupPurpose purpose;
    UsageMode mode;
    const char* en;
    const char* vi;
  };
  const std::vector<Case> cases{
      {HostSetupStep::welcome, HostSetupPurpose::initial, UsageMode::single, "Step 1 of 2: Authorize",
       "Bước 1/2: Cấp quyền"},
      {HostSetupStep::complete, HostSetupPurpose::initial, UsageMode::single, "Step 2 of 2: Usage and location",
       "Bước 2/2: Cách dùng và địa điểm"},
      {HostSetupStep::authorize, HostSetupPurpose::initial, UsageMode::multi, "Step 1 of 4: Authorize",
       "Bước 1/4: Cấp quyền"},
      {HostSetupStep::output, HostSetupPurpose::addDevice, UsageMode::multi, "Step 3 of 4: Output",
       "Bước 3/4: Ngõ ra"},
      {HostSetupStep::mode, HostSetupPurpose::changeMode, UsageMode::single, "Step 2 of 4: Usage and location",
       "Bước 2/4: Cách dùng và địa điểm"},
      {HostSetupStep::complete, HostSetupPurpose::changeMode, UsageMode::single, "Step 4 of 4: Review",
       "Bước 4/4: Xem lại"},
      {HostSetupStep::recovery, HostSetupPurpose::initial, UsageMode::multi, "Step 1 of 4: Authorize",
       "Bước 1/4: Cấp quyền"},
  };
  for (const auto& c : cases) {
    const auto state = stateAt(c.step, c.purpose, c.mode);
    // The spoken label contains the position, the segment count and the segment's name, so one
    // comparison covers all three.
    EXPECT_EQ(presentHostSetupProgress(state, english()).accessibilityLabel, c.en);
    EXPECT_EQ(presentHostSetupProgress(state, vietnamese()).accessibilityLabel, c.vi);
  }
}

// Compares the same state before and after busy is set, which shows that busy alone turns the
// three buttons off.
TEST(HostSetupPresentationTest, ABusyWizardDisablesItsActionsAndShowsTheSpinner) {
  auto state = stateAt(HostSetupStep::mode, HostSetupPurpose::changeMode, UsageMode::multi);
  auto view = presentHostSetup(state, english());
  EXPECT_EQ(*view.primaryLabel, "Review change");
  EXPECT_TRUE(view.primaryEnabled);
  EXPECT_TRUE(view.backEnabled);
  EXPECT_TRUE(view.cancelEnabled);
  view = presentHostSetup(state.copyWith({.busy = true}), english());
  EXPECT_FALSE(view.primaryEnabled);
  EXPECT_TRUE(view.primaryBusy);
  EXPECT_FALSE(view.backEnabled);
  EXPECT_FALSE(view.cancelEnabled);
}

// A primary of nullopt means that the frame has no main button on that step. On the location page,
// for instance, the button text comes from the body's locationButton instead.
TEST(HostSetupPresentationTest, TheFramePerStep) {
  struct Case {
    HostSetupStep step;
    HostSetupPurpose purpose;
    const char* title;
    std::optional<std::string> primary;
    bool back;
    bool cancel;
  };
  const std::vector<Case> cases{
      // Nothing to cancel yet on a first setup's welcome, nor once it is complete.
      {HostSetupStep::welcome, HostSetupPurpose::initial, "Play music on this computer", std::nullopt, false, false},
      {HostSetupStep::authorize, HostSetupPurpose::initial, "Sign in to set up", std::nullopt, true, true},
      {HostSetupStep::authorize, HostSetupPurpose::changeMode, "Sign in again to change setup", std::nullopt, false,
       true},
      {HostSetupStep::pairing, HostSetupPurpose::initial, "Pair with a code", "Continue to location", true, true},
      {HostSetupStep::location, HostSetupPurpose::initial, "Choose location", std::nullopt, true, true},
      {HostSetupStep::output, HostSetupPurpose::initial, "Choose and test an audio output", "Review setup", true, true},
      {HostSetupStep::review, HostSetupPurpose::initial, "Review before finishing", "Finish setup", true, true},
      {HostSetupStep::review, HostSetupPurpose::changeMode, "Review setup change", "Apply usage mode", true, true},
      {HostSetupStep::complete, HostSetupPurpose::initial, "Player ready", std::nullopt, false, false},
      {HostSetupStep::complete, HostSetupPurpose::changeMode, "Usage mode updated", std::nullopt, false, false},
      {HostSetupStep::recovery, HostSetupPurpose::initial, "Recover registration", "Recover registration", false,
       false},
  };
  for (const auto& c : cases) {
    // The states here use the default single mode and an unconfigured surface. The location title
    // for several players and the surface-dependent recovery pages therefore need checks of their
    // own.
    const auto view = presentHostSetup(stateAt(c.step, c.purpose), english());
    EXPECT_EQ(view.title, c.title);
    EXPECT_EQ(view.primaryLabel, c.primary) << c.title;
    EXPECT_EQ(view.showBack, c.back) << c.title;
    EXPECT_EQ(view.showCancel, c.cancel) << c.title;
  }
  EXPECT_EQ(presentHostSetup(stateAt(HostSetupStep::location, HostSetupPurpose::initial, UsageMode::multi), vietnamese())
                .title,
            "Chọn cách sử dụng và địa điểm");
  // The completion row above expects no cancel button, yet the flag is set, so a cancel on that
  // page leads to the finished player rather than out of the setup.
  EXPECT_TRUE(presentHostSetup(stateAt(HostSetupStep::complete), english()).cancelOpensDestination);
}

// The step is the same throughout; the surface, its recovery reason and the stalled flag choose
// the page. An upgrade still resuming shows a spinner and no button, and once stalled it swaps the
// spinner for "Try again". Of these cases only the routing reason can be cancelled.
TEST(HostSetupPresentationTest, RecoveryPagesByTheHostsSurface) {
  struct Case {
    HostSurface surface;
    bool stalled;
    const char* title;
    std::optional<std::string> primary;
    bool cancel;
    bool spinner;
    const char* textStart;
  };
  const std::vector<Case> cases{
      {HostSurfaceUpgradeResuming{}, true, "Upgrade not finished", "Try again", false, false,
       "The upgrade of the existing player could not finish."},
      {HostSurfaceUpgradeResuming{}, false, "Finishing the upgrade", std::nullopt, false, true,
       "Finishing the upgrade of the existing player."},
      {HostSurfaceRecoveryRequired{HostRecoveryReason::manifest}, false, "Restore this computer's setup", "Try again",
       false, false, "The saved setup on this computer could not be read."},
      {HostSurfaceRecoveryRequired{HostRecoveryReason::upgrade}, false, "Recover registration",
       "Verify existing player", false, false, "Verify the existing player and confirm its output."},
      {HostSurfaceRecoveryRequired{HostRecoveryReason::routing}, false, "Recover registration", "Recover registration",
       true, false, "The app continues the unfinished setup."},
  };
  for (const auto& c : cases) {
    const auto state = stateAt(HostSetupStep::recovery).copyWith({.surface = c.surface, .legacyUpgradeStalled = c.stalled});
    const auto view = presentHostSetup(state, english());
    EXPECT_EQ(view.title, c.title);
    EXPECT_EQ(view.primaryLabel, c.primary) << c.title;
    // Recovery has no back button, so the action row would be empty without a primary button and
    // is shown only when there is one.
    EXPECT_EQ(view.showActions, c.primary.has_value()) << c.title << ": no back button on recovery";
    EXPECT_EQ(view.showCancel, c.cancel) << c.title;
    EXPECT_EQ(view.body.recoverySpinner, c.spinner) << c.title;
    // rfind with position 0 can match only at the very start, so this is a prefix test: the text
    // may go on after the expected opening.
    EXPECT_EQ(view.body.recoveryText.rfind(c.textStart, 0), 0u) << view.body.recoveryText;
  }
}

// Follows the page through its stages: no code, a code waiting for approval, an approval waiting
// for the on-site confirmation, and then a usable primary button. Approval alone is not enough to
// continue.
TEST(HostSetupPresentationTest, ThePairingPageShowsTheCodeThenTheConfirmationThenANewCode) {
  auto state = stateAt(HostSetupStep::pairing);
  auto view = presentHostSetup(state, english());
  EXPECT_FALSE(view.body.showPairingCode) << "nothing before a code exists";
  state = state.copyWith({.pairingChallenge = HostPairingChallenge{"s", "K7Q2M9"}});
  view = presentHostSetup(state, english());
  EXPECT_EQ(view.body.pairingCodeAccessible, "Pairing code K7Q2M9");
  EXPECT_EQ(view.body.pairingStatus, "Waiting for an authorized dashboard approval…");
  EXPECT_FALSE(view.body.showOnsite);
  EXPECT_FALSE(view.primaryEnabled);
  state = state.copyWith({.authorization = demoAuthorization({demoLocation("z")})});
  view = presentHostSetup(state, vietnamese());
  EXPECT_EQ(view.body.pairingStatus, "Đã phê duyệt cho Demo Cafe.");
  EXPECT_TRUE(view.body.showOnsite);
  EXPECT_FALSE(view.primaryEnabled) << "not before the on-site confirmation";
  // This and the next check each branch off the approved but unconfirmed state without storing the
  // result, so the expired case does not inherit the confirmation.
  EXPECT_TRUE(presentHostSetup(state.copyWith({.pairingOnsiteConfirmed = true}), english()).primaryEnabled);
  EXPECT_TRUE(presentHostSetup(state.copyWith({.issue = HostSetupIssue::pairingExpired}), english()).body.showNewCode);
}

TEST(HostSetupPresentationTest, TheLocationPageFollowsTheAuthorization) {
  // The two numbers are the registered players and the limit. Zone a at 3 of 3 is full and brings
  // the warning, while zone b at 1 of 4 still has room.
  auto authorization = demoAuthorization({demoLocation("a", 3, 3), demoLocation("b", 1, 4)});
  auto state = stateAt(HostSetupStep::location, HostSetupPurpose::addDevice, UsageMode::multi)
                   .copyWith({.authorization = authorization, .selectedLocationId = "a"});
  auto view = presentHostSetup(state, english());
  EXPECT_EQ(view.body.customerLine, "Customer: Demo Cafe");
  EXPECT_EQ(view.body.readOnlyModeTitle, "Multiple players on this computer");
  ASSERT_EQ(view.body.locations.size(), 2u);
  EXPECT_EQ(view.body.locations[1].text, "Demo Cafe Downtown · Zone b");
  // The index is found by looking up the selected id "a" in the list; it is a position in
  // locations, not an id.
  EXPECT_EQ(view.body.selectedLocationIndex, 0);
  EXPECT_EQ(view.body.countLine, "3/3 players registered");
  EXPECT_TRUE(view.body.countWarning) << "a full zone";
  EXPECT_TRUE(view.body.locationEditable);
  EXPECT_TRUE(view.body.nameEditable);
  EXPECT_EQ(view.body.locationButton, "Choose audio output");
  EXPECT_EQ(presentHostSetup(state, vietnamese()).body.countLine, "Đã đăng ký 3/3 bộ phát");

  // An authorization that fixes the location and the device name locks both fields and shows the
  // hint. Selecting b also clears the count warning, since 1 of 4 is not full.
  authorization.fixedLocationId = "b";
  authorization.fixedDeviceName = "Patio";
  view = presentHostSetup(state.copyWith({.authorization = authorization, .selectedLocationId = "b"}), english());
  EXPECT_FALSE(view.body.locationEditable);
  EXPECT_FALSE(view.body.nameEditable);
  EXPECT_TRUE(view.body.showFixedHint);
  EXPECT_FALSE(view.body.countWarning);

  // The fixed name "Patio" is still in the authorization here, but a first setup for one player
  // shows no name field at all. Its location button finishes the setup, in line with the
  // two-segment progress strip.
  view = presentHostSetup(stateAt(HostSetupStep::location).copyWith({.authorization = authorization}), english());
  EXPECT_FALSE(view.body.showNameField) << "one player is named by the computer";
  EXPECT_FALSE(view.body.readOnlyModeTitle);
  EXPECT_EQ(view.body.locationButton, "Finish setup");
}

// The player count comes from the snapshot's rows: with three of them the single choice is
// disabled and the warning quotes the 3.
TEST(HostSetupPresentationTest, TheModePageNeedsExactlyOnePlayerForOnePlayerMode) {
  HostPresentationSnapshot snapshot;
  snapshot.surface = HostSurfaceRunning{};
  snapshot.usageMode = UsageMode::multi;
  snapshot.rows.resize(3);
  // Starts from the controller's own initial state, so the current mode and the player count are
  // derived from the snapshot as the controller does it. Only the step is then moved by hand.
  auto state = HostSetupController::initialState(snapshot, HostSetupPurpose::changeMode, std::nullopt)
                   .copyWith({.step = HostSetupStep::mode});
  auto view = presentHostSetup(state, english());
  EXPECT_FALSE(view.body.singleEnabled);
  EXPECT_EQ(view.body.modeWarning, "One-player mode needs exactly one player. This computer has 3.");
  EXPECT_EQ(presentHostSetup(state, vietnamese()).body.modeWarning,
            "Chế độ một bộ phát cần đúng một bộ phát. Máy tính này đang có 3.");
  view = presentHostSetup(state.copyWith({.step = HostSetupStep::review}), english());
  // The title reads from the current mode to the selected one. Nothing else was picked here, so
  // both sides show the snapshot's mode.
  EXPECT_EQ(view.body.modeReviewTitle, "Multiple players on this computer to Multiple players on this computer");
}

TEST(HostSetupPresentationTest, TheOutputPageOffersOnlyFreeOutputsAndTheReviewSumsUp) {
  // An output held by another device stays in the list but is disabled and names its owner. The
  // visible text joins the two parts with a dot in the middle, the accessible text with a full
  // stop.
  auto held = demoEndpoint("o2", "HDMI", false, "device-2");
  held.ownerDeviceName = "Terrace";
  auto state = stateAt(HostSetupStep::output, HostSetupPurpose::addDevice, UsageMode::multi)
                   .copyWith({.authorization = demoAuthorization({demoLocation("z", 2, 5)}),
                              .selectedLocationId = "z",
                              .deviceName = "Bar",
                              .endpoints = std::vector{demoEndpoint("o1", "Speakers"), held}});
  auto view = presentHostSetup(state, english());
  // With no output selected there is nothing to sum up, test or review.
  EXPECT_FALSE(view.body.summary);
  EXPECT_FALSE(view.body.testEnabled);
  EXPECT_FALSE(view.primaryEnabled);
  EXPECT_EQ(view.body.outputs[1].text, "HDMI · In use by Terrace");
  EXPECT_EQ(view.body.outputs[1].accessibleText, "HDMI. In use by Terrace");
  EXPECT_FALSE(view.body.outputs[1].enabled);
  EXPECT_EQ(view.body.acknowledgeSubtitle, "Optional — you can continue without playing the chime.");

  state = state.copyWith({.selectedEndpointId = "o1"});
  view = presentHostSetup(state, english());
  // The state holds ids; the summary shows names. Id "z" becomes "Zone z" through the
  // authorization and "o1" becomes "Speakers" through the endpoints, while "Bar" is the device
  // name itself.
  EXPECT_EQ(view.body.summary, (HostSetupBindingSummary{"Zone z", "Bar", "Speakers"}));
  EXPECT_TRUE(view.body.testEnabled);
  // Selecting an output is enough to go on, because the listening test is optional.
  EXPECT_TRUE(view.primaryEnabled);
  // Playing and passing are tried as separate branches of the same selected state. While the chime
  // plays, the output field and the primary button are locked; once it has passed, the box can be
  // ticked.
  view = presentHostSetup(state.copyWith({.testingOutput = true}), english());
  EXPECT_EQ(view.body.testLabel, "Playing test for 2 seconds…");
  EXPECT_FALSE(view.primaryEnabled) << "not while the chime plays";
  EXPECT_FALSE(view.body.outputFieldEnabled);
  view = presentHostSetup(state.copyWith({.listenTestPassed = true}), english());
  EXPECT_TRUE(view.body.acknowledgeEnabled);
  EXPECT_EQ(view.body.acknowledgeSubtitle, "Test finished. Tick the box if you heard it in the right area.");

  view = presentHostSetup(state.copyWith({.step = HostSetupStep::review}), english());
  // The 2 of 5 comes from the selected zone and is the usage before this player is added, not
  // after.
  EXPECT_EQ(view.body.notice, "Adds one player. You are using 2 of 5.");
  EXPECT_EQ(presentHostSetup(state.copyWith({.step = HostSetupStep::review}), vietnamese()).body.notice,
            "Thêm một bộ phát. Bạn đang dùng 2/5.");
  // A completion that is already present at review changes the notice: the player is registered
  // and only its output is left to finish. The summary then takes its player and zone from the
  // completion, which lists them in the opposite order to the summary.
  auto finishing = stateAt(HostSetupStep::review).copyWith({.completion = HostSetupCompletion{"d", "Bar", "Lobby"}});
  view = presentHostSetup(finishing, english());
  EXPECT_EQ(view.body.summary, (HostSetupBindingSummary{"Lobby", "Bar", "No output bound"}));
  EXPECT_EQ(view.body.notice, "Finishes this player's output. It does not use another registration.");
  // With neither a selection nor a completion, each part falls back to a placeholder text instead
  // of an empty one.
  EXPECT_EQ(presentHostSetup(stateAt(HostSetupStep::review), english()).body.summary,
            (HostSetupBindingSummary{"Unknown zone", "Unknown player", "No output bound"}));
}

TEST(HostSetupPresentationTest, EveryIssueHasItsOwnTextInBothLanguages) {
  std::set<std::string> seen;
  // Walks the enum by number, which relies on its values running from 0 without gaps and on
  // unknown being the last. An issue placed after unknown would not be visited.
  for (int i = 0; i <= static_cast<int>(HostSetupIssue::unknown); ++i) {
    const auto issue = static_cast<HostSetupIssue>(i);
    const auto en = hostSetupIssueText(issue, english());
    const auto vi = hostSetupIssueText(issue, vietnamese());
    EXPECT_NE(en, vi) << hostSetupIssueName(issue);
    // insert reports false when the text is already in the set, so two issues sharing an English
    // text fail here. The Vietnamese text is compared only with its English counterpart.
    EXPECT_TRUE(seen.insert(en).second) << hostSetupIssueName(issue);
  }
  EXPECT_EQ(hostSetupIssueText(HostSetupIssue::quotaExceeded, english()),
            "This zone is full. Choose another zone, or remove a player first.");
}

TEST(HostSetupPresentationTest, TheCompletedDestination) {
  auto state = stateAt(HostSetupStep::complete);
  EXPECT_EQ(hostSetupCompletedDestination(state), "/host") << "no completion";
  // The id has a space and a slash on purpose. They must be escaped as %20 and %2F, or the slash
  // would split the id into two path segments.
  state = state.copyWith({.completion = HostSetupCompletion{"dev 1/a", "Bar", "Lobby"}});
  EXPECT_EQ(hostSetupCompletedDestination(state), "/host/devices/dev%201%2Fa/channels");
  // Several players lead to the list even though a completion is present, so the mode takes
  // precedence over the completed player.
  EXPECT_EQ(hostSetupCompletedDestination(state.copyWith({.selectedUsageMode = UsageMode::multi})), "/host");
  const auto view = presentHostSetup(state, english());
  EXPECT_EQ(view.body.completionButton, "Start using");
  EXPECT_FALSE(view.body.showAddPlayer);
  EXPECT_TRUE(presentHostSetup(state.copyWith({.selectedUsageMode = UsageMode::multi}), english()).body.showAddPlayer);
}

}  // namespace
}  // namespace yosk::playback_host
