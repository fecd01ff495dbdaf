/*
 * Checks the state's rules on plain values, without a controller or screen. Most tests start from
 * someState and chain copyWith, so each step shows what a change replaces and what it keeps. The
 * failure table and the name checks guard the mappings that depend on enumerator order.
 */
#include "features/playback_host/presentation/setup/host_setup_state.h"

#include <gtest/gtest.h>

#include "features/playback_host/application/host_presentation_failure.h"
#include "features/playback_host/presentation/setup/testing/setup_presentation_port.h"

namespace yosk::playback_host {
namespace {

using testing::demoAuthorization;
using testing::demoEndpoint;
using testing::demoLocation;

// Names only surface and purpose; the other fields keep their defaults, such as the welcome step
// and no issue.
HostSetupState someState() {
  return HostSetupState{.surface = HostSurfaceUnconfigured{}, .purpose = HostSetupPurpose::initial};
}

TEST(HostSetupStateTest, ClearFlagsWinOverValuesGivenWithThem) {
  auto state = someState().copyWith({.issue = HostSetupIssue::unknown});
  EXPECT_FALSE(state.copyWith({.issue = HostSetupIssue::rateLimited, .clearIssue = true}).issue);
  EXPECT_EQ(state.copyWith({}).issue, HostSetupIssue::unknown) << "an omitted value keeps the field";
  // The state is given a selection first, so the empty result below proves that the flag removed
  // the old id as well as ignoring the new one.
  state = state.copyWith({.selectedEndpointId = "output-selection-1"});
  EXPECT_FALSE(state.copyWith({.selectedEndpointId = "output-selection-2", .clearSelectedEndpoint = true})
                   .selectedEndpointId);
  state = state.copyWith({.pairingChallenge = HostPairingChallenge{"s", "C"}});
  EXPECT_FALSE(state.copyWith({.clearPairingChallenge = true}).pairingChallenge);
}

TEST(HostSetupStateTest, DerivedSelectionsFollowTheCurrentLists) {
  std::vector<HostAudioEndpoint> outputs{demoEndpoint("output-selection-1", "Speakers")};
  auto state = someState().copyWith({.endpoints = outputs, .selectedEndpointId = "output-selection-1"});
  // Alters the caller's list after the copy was made; a state that shared it would show the new
  // label.
  outputs.front().label = "changed by the caller";
  ASSERT_NE(state.selectedEndpoint(), nullptr);
  EXPECT_EQ(state.selectedEndpoint()->label, "Speakers") << "the state holds its own copy";
  // The new list has the same label but another id, which shows that the match goes by id. The
  // temporary state lives until the end of the statement, long enough for the pointer to be
  // compared.
  EXPECT_EQ(state.copyWith({.endpoints = std::vector{demoEndpoint("output-selection-2", "Speakers")}})
                .selectedEndpoint(),
            nullptr)
      << "a new listing drops the old selection id";

  EXPECT_EQ(state.selectedLocation(), nullptr) << "no authorization";
  state = state.copyWith({.authorization = demoAuthorization({demoLocation("z1"), demoLocation("z2")})});
  EXPECT_EQ(state.selectedLocation(), nullptr) << "no id matches nothing";
  // With both the authorization and a matching id present, the lookup finds the second location.
  EXPECT_EQ(state.copyWith({.selectedLocationId = "z2"}).selectedLocation()->zoneName, "Zone z2");
}

TEST(HostSetupStateTest, ALocationIsFullAtItsMaximum) {
  EXPECT_TRUE(isFull(demoLocation("z", 3, 3)));
  // Four players of three can occur if the maximum is lowered later, so the test is "at least",
  // not "equal".
  EXPECT_TRUE(isFull(demoLocation("z", 4, 3)));
  EXPECT_FALSE(isFull(demoLocation("z", 2, 3)));
}

// Each kind is listed with its issue because the code converts by position: an issue inserted
// among the first eight would shift the later ones and fail here.
TEST(HostSetupStateTest, FailuresBecomeTheIssuesOfTheirKinds) {
  const std::vector<std::pair<HostPresentationFailureKind, HostSetupIssue>> cases{
      {HostPresentationFailureKind::authenticationDenied, HostSetupIssue::authenticationDenied},
      {HostPresentationFailureKind::networkUnavailable, HostSetupIssue::networkUnavailable},
      {HostPresentationFailureKind::rateLimited, HostSetupIssue::rateLimited},
      {HostPresentationFailureKind::quotaExceeded, HostSetupIssue::quotaExceeded},
      {HostPresentationFailureKind::outputUnavailable, HostSetupIssue::outputUnavailable},
      {HostPresentationFailureKind::recoveryRequired, HostSetupIssue::recoveryRequired},
      {HostPresentationFailureKind::customerMismatch, HostSetupIssue::customerMismatch},
      {HostPresentationFailureKind::unsupported, HostSetupIssue::unsupported},
      {HostPresentationFailureKind::unknown, HostSetupIssue::unknown},
  };
  for (const auto& [kind, issue] : cases) {
    EXPECT_EQ(hostSetupIssueFor(std::make_exception_ptr(HostPresentationFailure(kind))), issue)
        << hostPresentationFailureKindName(kind);
  }
  // An exception of another type takes the catch-all path and not the cast.
  EXPECT_EQ(hostSetupIssueFor(std::make_exception_ptr(std::runtime_error("other"))), HostSetupIssue::unknown);
}

TEST(HostSetupStateTest, NamesAndThePurposeQuery) {
  EXPECT_EQ(hostSetupStepName(HostSetupStep::review), "HostSetupStep.review");
  // This name stands near the end of its table, so an entry missing or swapped before it would
  // show up here.
  EXPECT_EQ(hostSetupIssueName(HostSetupIssue::singleRequiresOneDevice), "HostSetupIssue.singleRequiresOneDevice");
  EXPECT_EQ(hostSetupCancelExitName(HostSetupCancelExit::leaveSetup), "HostSetupCancelExit.leaveSetup");
  EXPECT_EQ(hostSetupPurposeFromQuery("add"), HostSetupPurpose::addDevice);
  EXPECT_EQ(hostSetupPurposeFromQuery("mode"), HostSetupPurpose::changeMode);
  // Differs from "add" only in its capital letter, and falls back to the first setup.
  EXPECT_EQ(hostSetupPurposeFromQuery("Add"), HostSetupPurpose::initial);
  EXPECT_EQ(hostSetupPurposeName(hostSetupPurposeFromQuery("")), "HostSetupPurpose.initial");
}

}  // namespace
}  // namespace yosk::playback_host
