// The coordinator's operations on one player (play or pause, select,
// remove), the host's sign-out from its single player and the exit request,
// over the coordinator rig on the virtual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "features/playback_host/application/testing/windows_host_coordinator_rig.h"

namespace yosk::playback_host {
namespace {

using async::testing::settle;
using async::testing::settleError;
using testing::ep;
using testing::failureKind;
using testing::player;
using ::testing::ElementsAre;
using Kind = HostPresentationFailureKind;

// Adds the shared start state to the coordinator rig, along with helpers that read the player list
// from two places: rosterIds from the live controller and storedIds from the saved manifest. Tests
// compare both to show that memory and storage changed together.
class HostOperationsTest : public testing::WindowsHostCoordinatorTest {
 protected:
  // A host whose players run on their own outputs, committed as generation 1.
  WindowsHostCoordinator& running(const std::vector<std::string>& ids, UsageMode mode = UsageMode::multi,
                                  std::optional<std::string> selected = std::nullopt) {
    // The steps build on each other: outputs must be listed before they are routed, and each
    // player needs a route before its routing generation can be read and its runtime started. The
    // commit here is generation 1, so a test's first own commit is generation 2.
    listOutputs(ids);
    auto& host = make(HostStartupUnconfigured{});
    settle(loop, host.initialize());
    routeOutputs(ids);
    std::vector<DeviceRuntimeDescriptor> players;
    for (const auto& id : ids) players.push_back(player(id));
    settle(loop, host.commitManifest(players, std::nullopt, mode, selected));
    std::map<WindowsEndpointId, RoutingGeneration> generations;
    // stateFor is dereferenced without a check, which relies on routeOutputs having routed every
    // id in the list.
    for (const auto& id : ids) generations.emplace(ep(id), routing->stateFor(PlaybackHostDeviceId::parse(id))->generation);
    settle(loop, host.startPresentRuntimes(generations));
    return host;
  }
  // The setup account, with zone-1 holding `registered` players.
  HostAuthorization signIn(int registered = 3) {
    // Builds the smallest account that works: one branch and one zone with room for 5 players. The
    // registered count is what the service reports, and it does not have to match the number of
    // players the test runs.
    music::v1::Branch branch;
    branch.set_id("branch-1");
    branch.set_name("Centre");
    music::v1::Zone zone;
    zone.set_id("zone-1");
    zone.set_branch_id("branch-1");
    zone.set_name("Bar");
    zone.set_max_devices(5);
    setupService->branches = {branch};
    setupService->zones = {zone};
    setupService->devicesInZone = {{"zone-1", registered}};
    // Authenticates through the coordinator, so a test has to create the host before it calls
    // this.
    return settle(loop, coordinator->authenticate(setupService->email, setupService->password));
  }
  std::vector<std::string> rosterIds() {
    std::vector<std::string> ids;
    // A host without a controller, as after a sign-out, gives an empty list.
    if (coordinator->controller()) {
      for (const auto& e : coordinator->controller()->roster()) ids.push_back(e->descriptor().deviceId());
    }
    return ids;
  }
  std::vector<std::string> storedIds() {
    std::vector<std::string> ids;
    for (const auto& d : stored().descriptors) ids.push_back(d.deviceId());
    return ids;
  }
  // Sets a complete now-playing value, so besides pausing the player it makes the state settled
  // and a toggle does not have to wait.
  void setPaused(const std::string& id) {
    player::NowPlaying paused;
    paused.intent = player::PlaybackIntent::paused;
    nowPlayingOf(id).set(paused);
  }
};

// --- Play or pause, selection -------------------------------------------------------------------------------------

TEST_F(HostOperationsTest, OnlyAReadyPlayerThatIsNotBeingRemovedToggles) {
  auto& host = running({"d1", "d2", "d3"});
  // Stopping d2 leaves it on the roster with a runtime that is no longer Ready, which is a
  // different path to the same refusal as an id that has no entry.
  settle(loop, runtimeOf("d2")->shutdown());
  const auto before = published.size();
  settle(loop, host.togglePlayback("d1"));
  EXPECT_GT(published.size(), before) << "a toggle publishes";

  const struct {
    const char* id;
    Kind kind;
  } refused[] = {{"d2", Kind::unknown}, {"nobody", Kind::unknown}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(failureKind(settleError(loop, host.togglePlayback(c.id))), c.kind);
  }
  // Marks d3 as pending directly through the manifest, without a removal. The different failure
  // kind shows that the pending check answers before the runtime is looked at.
  settle(loop, host.commitManifest({player("d1"), player("d2"), player("d3")}, "d3", UsageMode::multi));
  EXPECT_EQ(failureKind(settleError(loop, host.togglePlayback("d3"))), Kind::recoveryRequired);
}

// A press before the now-playing state exists is held until the state is
// built, and fails when it cannot be applied then.
TEST_F(HostOperationsTest, AToggleBeforeTheNowPlayingStateWaitsForIt) {
  auto& host = running({"d1", "d2", "d3"});
  // Each case uses its own player, so the state one case leaves behind cannot affect the next. An
  // empty failure means the toggle has to succeed.
  const struct {
    const char* id;
    const char* then;
    std::function<void(const std::string&)> act;
    std::optional<Kind> failure;
  } cases[] = {
      {"d1", "the state is built", [&](const std::string& id) { setPaused(id); }, std::nullopt},
      {"d2", "the state fails to load", [&](const std::string& id) { nowPlayingOf(id).fail(); }, Kind::unknown},
      {"d3", "the runtime shuts down", [&](const std::string& id) { runtimeOf(id)->shutdown().ignore(); },
       Kind::unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.then);
    // Puts the state back to loading, so that the toggle takes the waiting path instead of running
    // at once.
    nowPlayingOf(c.id).load();
    auto toggling = host.togglePlayback(c.id);
    // Running the loop until idle gives the toggle every chance to finish; only then does an
    // incomplete future prove that it is waiting.
    loop.runUntilIdle();
    EXPECT_FALSE(toggling.isCompleted()) << "the press ran before there was a state to apply it to";
    // Each action wakes the wait differently. A built state lets the toggle through, a failed load
    // ends the wait without a settled value, and a shutdown ends it through the runtime's state
    // while the value is still loading.
    c.act(c.id);
    const auto error = settleError(loop, toggling);
    if (c.failure) {
      EXPECT_EQ(failureKind(error), *c.failure);
    } else {
      EXPECT_EQ(error, nullptr);
    }
  }
}

TEST_F(HostOperationsTest, SelectingCommitsOnlyAChangeButAlwaysShowsThePlayer) {
  auto& host = running({"d1", "d2"}, UsageMode::multi, "d1");
  // Drops whatever was shown during the set-up, so the list below holds only this test's
  // selections.
  shownMedia.clear();
  settle(loop, host.selectDeviceView("d2"));
  // The set-up committed generation 1 with d1 selected, so the change to d2 is generation 2.
  EXPECT_EQ(stored().manifest.generation(), 2);
  EXPECT_EQ(stored().manifest.selectedDeviceId(), "d2");

  const auto before = published.size();
  settle(loop, host.selectDeviceView("d2"));
  EXPECT_EQ(stored().manifest.generation(), 2) << "the selected player again commits nothing";
  // Two selections showed the player twice although only one of them was committed.
  EXPECT_THAT(shownMedia, ElementsAre("d2", "d2"));
  EXPECT_GT(published.size(), before);

  EXPECT_EQ(failureKind(settleError(loop, host.selectDeviceView("nobody"))), Kind::unknown);
}

TEST_F(HostOperationsTest, SelectionsRunOneAtATimeAndAFailureStaysWithItsCaller) {
  auto& host = running({"d1", "d2", "d3"}, UsageMode::multi, "d1");
  // All three are started before the loop runs, so they queue behind each other with the failing
  // one in front.
  auto failing = host.selectDeviceView("nobody");
  auto second = host.selectDeviceView("d2");
  auto third = host.selectDeviceView("d3");
  loop.runUntilIdle();
  EXPECT_EQ(failureKind(settleError(loop, failing)), Kind::unknown);
  settle(loop, second);
  settle(loop, third);
  // Generation 1 from the set-up plus one commit each for d2 and d3 makes 3; the refused selection
  // commits nothing. Had the selections run out of order, d3 might not be the one left selected.
  EXPECT_EQ(stored().manifest.generation(), 3);
  EXPECT_EQ(stored().manifest.selectedDeviceId(), "d3");
}

// --- Removal ------------------------------------------------------------------------------------------------------

TEST_F(HostOperationsTest, RemovingTheSelectedPlayerOfThreeRemovesEverythingOfItAndSelectsTheFirstLeft) {
  auto& host = running({"d1", "d2", "d3"}, UsageMode::multi, "d1");
  const auto authorization = signIn(3);
  // Set after the sign-in, so the zone was listed once with 3 players and the refresh at the end
  // of the removal fails. The expected count of 2 can then come only from the local adjustment.
  setupService->listingError = std::make_exception_ptr(ConnectError(ConnectCode::unavailable, "down"));
  shownMedia.clear();

  const auto result = settle(loop, host.remove(authorization.authorizationId, "d1"));

  EXPECT_EQ(result.state, HostDeviceRemovalState::removed);
  // The service was asked once and for this player only.
  EXPECT_THAT(setupService->revoked, ElementsAre("d1"));
  EXPECT_THAT(storedIds(), ElementsAre("d2", "d3"));
  EXPECT_EQ(stored().manifest.generation(), 3) << "pending removal, then the manifest without it";
  EXPECT_EQ(stored().manifest.pendingRemovalDeviceId(), std::nullopt);
  EXPECT_EQ(stored().manifest.selectedDeviceId(), "d2");
  EXPECT_THAT(rosterIds(), ElementsAre("d2", "d3"));
  // The route is gone from memory here, and the next check covers the saved bindings; the two are
  // changed in separate steps.
  EXPECT_EQ(endpointOf("d1"), std::nullopt);
  EXPECT_EQ(bindingsPort->stored->bindings().size(), 2u) << "the route's removal was saved";
  EXPECT_THAT(credentials->cleared, ElementsAre("d1"));
  EXPECT_THAT(purged, ElementsAre("d1"));
  // One entry: the view is switched once, to the player the manifest selected after d1 was
  // dropped.
  EXPECT_THAT(shownMedia, ElementsAre("d2"));
  EXPECT_EQ(host.snapshot().rows.size(), 2u);
  // The count went down here although the service could not be asked again.
  EXPECT_EQ(host.account().currentAuthorization()->locations.at(0).registeredPlayers, 2);
}

TEST_F(HostOperationsTest, ASuccessfulRecoveryRefreshesTheZoneDeviceCounts) {
  // The bindings need recovery at start-up, and the recovered snapshot gives d1 a route, so
  // recover() has something to bring back.
  bindingsPort->recoveryRequired = true;
  bindingsPort->recovered = OutputRoutingSnapshot(9, {{PlaybackHostDeviceId::parse("d1"), ep("d1")}});
  listOutputs({"d1"});
  auto& host = ready({player("d1")}, UsageMode::multi, "d1");
  settle(loop, host.initialize());
  signIn(1);
  // Another computer added players to the zone meanwhile.
  setupService->devicesInZone = {{"zone-1", 4}};
  // The sign-in listed 1 player, so a count of 4 can come only from a new listing made by the
  // recovery. The loop is drained afterwards to let a refresh that is still running finish.
  settle(loop, host.recover());
  loop.runUntilIdle();
  EXPECT_EQ(host.account().currentAuthorization()->locations.at(0).registeredPlayers, 4);
}

TEST_F(HostOperationsTest, AnUnreachableServiceKeepsTheRemovalPendingUntilItIsTriedAgain) {
  auto& host = running({"d1", "d2"}, UsageMode::multi, "d1");
  const auto authorization = signIn();
  // unavailable is one of the codes that do not tell whether the service revoked the player, so
  // the removal must neither finish nor fail.
  setupService->revokeError = ConnectError(ConnectCode::unavailable, "down");

  const auto pending = settle(loop, host.remove(authorization.authorizationId, "d1"));

  EXPECT_EQ(pending.state, HostDeviceRemovalState::pendingNetwork);
  // Generation 2 is the commit that marks d1 as pending. The commit that drops the player has not
  // happened, so d1 is still on the roster.
  EXPECT_EQ(stored().manifest.generation(), 2);
  EXPECT_EQ(stored().manifest.pendingRemovalDeviceId(), "d1");
  EXPECT_THAT(rosterIds(), ElementsAre("d1", "d2"));
  EXPECT_EQ(reasonOf("d1"), DeviceStartupSkipReason::pendingRemoval);
  EXPECT_FALSE(host.isWatched("d1"));
  // The runtime is stopped before the service is asked, so an unreachable service does not leave
  // the player running.
  EXPECT_TRUE(std::holds_alternative<DeviceRuntimeStopped>(runtimeOf("d1")->state()));
  EXPECT_TRUE(credentials->cleared.empty());
  // The pending mark blocks toggling and selecting d1, and it also blocks removing d2, because the
  // manifest can hold only one pending removal.
  EXPECT_EQ(failureKind(settleError(loop, host.togglePlayback("d1"))), Kind::recoveryRequired);
  EXPECT_EQ(failureKind(settleError(loop, host.selectDeviceView("d1"))), Kind::recoveryRequired);
  EXPECT_EQ(failureKind(settleError(loop, host.remove(authorization.authorizationId, "d2"))), Kind::recoveryRequired);

  setupService->revokeError.reset();
  const auto removed = settle(loop, host.remove(authorization.authorizationId, "d1"));
  EXPECT_EQ(removed.state, HostDeviceRemovalState::removed);
  // The retry finds d1 already pending and skips that commit: 1 for the set-up, 2 for the mark and
  // 3 for the manifest without d1.
  EXPECT_EQ(stored().manifest.generation(), 3) << "no second pending-removal commit";
  EXPECT_THAT(storedIds(), ElementsAre("d2"));
  EXPECT_EQ(stored().manifest.pendingRemovalDeviceId(), std::nullopt);
}

// One answer from the service and the result it must lead to. With an error set, the call fails;
// otherwise the reply names answeredDevice. The kind matters only when no state is expected, so
// the other rows just fill it in.
struct RevokeCase {
  const char* name;
  std::optional<ConnectError> error;
  std::optional<std::string> answeredDevice;
  std::optional<HostDeviceRemovalState> state;  // none: fails with `kind`
  Kind kind;
};

class RevokeOutcomeTest : public HostOperationsTest, public ::testing::WithParamInterface<RevokeCase> {};

TEST_P(RevokeOutcomeTest, DecidesTheRemoval) {
  const auto& c = GetParam();
  auto& host = running({"d1", "d2"});
  const auto authorization = signIn();
  // Both are set after the sign-in and concern only the revoke call, so the account itself is
  // valid in every case.
  setupService->revokeError = c.error;
  setupService->revokeAnswersDevice = c.answeredDevice;
  auto removing = host.remove(authorization.authorizationId, "d1");
  if (c.state) {
    EXPECT_EQ(settle(loop, removing).state, *c.state);
  } else {
    EXPECT_EQ(failureKind(settleError(loop, removing)), c.kind);
  }
  // An empty state compares unequal to removed, so failed cases are checked like pending ones: d1
  // stays marked and its credential is kept.
  const bool removed = c.state == HostDeviceRemovalState::removed;
  EXPECT_EQ(stored().manifest.pendingRemovalDeviceId(), removed ? std::nullopt : std::optional<std::string>("d1"));
  EXPECT_EQ(credentials->cleared.size(), removed ? 1u : 0u);
}

// The rows cover both sides of the decision. notFound finishes the removal, the ambiguous codes
// leave it pending, and a refusal fails with its own kind. In the last row the call succeeds but
// names d9, which must not count as a revocation of d1. The row names become part of the test
// names, so they have to be unique.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RevokeOutcomeTest,
    ::testing::Values(
        RevokeCase{"NotFoundIsAsGoodAsRevoked", ConnectError(ConnectCode::notFound, "no such device"), std::nullopt,
                   HostDeviceRemovalState::removed, Kind::unknown},
        RevokeCase{"DeadlineExceededIsAmbiguous", ConnectError(ConnectCode::deadlineExceeded, "late"), std::nullopt,
                   HostDeviceRemovalState::pendingNetwork, Kind::unknown},
        RevokeCase{"InternalIsAmbiguous", ConnectError(ConnectCode::internal, "boom"), std::nullopt,
                   HostDeviceRemovalState::pendingNetwork, Kind::unknown},
        RevokeCase{"ARefusalFailsClassified", ConnectError(ConnectCode::permissionDenied, "not yours"), std::nullopt,
                   std::nullopt, Kind::authenticationDenied},
        RevokeCase{"AnotherDeviceInTheAnswer", std::nullopt, "d9", std::nullopt, Kind::unknown}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostOperationsTest, AnExpiredAccessTokenIsRefreshedOnceForTheRevoke) {
  auto& host = running({"d1", "d2"});
  const auto authorization = signIn();
  // The access token expires after the sign-in, so the first revoke is rejected and has to be
  // repeated with a new token. A count of 1 shows that one refresh was enough.
  setupService->expireAccess();
  EXPECT_EQ(settle(loop, host.remove(authorization.authorizationId, "d1")).state, HostDeviceRemovalState::removed);
  EXPECT_EQ(setupService->count("Refresh"), 1);
}

TEST_F(HostOperationsTest, ARemovalWithoutTheCurrentAccountChangesNothing) {
  auto& host = running({"d1", "d2"});
  signIn();
  // The id is not the one the sign-in returned. Generation 1, the watched runtime and the empty
  // revoke list show that the call was refused before its first side effect.
  EXPECT_EQ(failureKind(settleError(loop, host.remove("account-0", "d1"))), Kind::authenticationDenied);
  EXPECT_EQ(stored().manifest.generation(), 1);
  EXPECT_TRUE(host.isWatched("d1"));
  EXPECT_TRUE(setupService->revoked.empty());
}

TEST_F(HostOperationsTest, ARouteThatCannotBeSavedLeavesTheRoutesAndTheRemovalPending) {
  auto& host = running({"d1", "d2"});
  const auto authorization = signIn();
  // The service revokes the player, but the save in the local clean-up fails, so the removal stops
  // between the two.
  bindingsPort->failSave = true;
  EXPECT_EQ(failureKind(settleError(loop, host.remove(authorization.authorizationId, "d1"))), Kind::unknown);
  EXPECT_EQ(endpointOf("d1"), ep("d1")) << "the prepared removal was aborted";
  // The manifest commit comes after the route, so d1 is still pending and a retry is allowed.
  EXPECT_EQ(stored().manifest.pendingRemovalDeviceId(), "d1");
  EXPECT_TRUE(credentials->cleared.empty());

  bindingsPort->failSave = false;
  // The retry revokes again, then saves the route removal it could not save before and finishes.
  EXPECT_EQ(settle(loop, host.remove(authorization.authorizationId, "d1")).state, HostDeviceRemovalState::removed);
  EXPECT_EQ(endpointOf("d1"), std::nullopt);
}

// --- Sign-out -----------------------------------------------------------------------------------------------------

TEST_F(HostOperationsTest, AMultiModeHostIsNotSignedOutByOnePlayer) {
  // d1 is the selected player, so the usage mode is the only reason left for the refusal.
  auto& host = running({"d1", "d2"}, UsageMode::multi, "d1");
  EXPECT_EQ(failureKind(settleError(loop, host.signOutSingleDevice("d1"))), Kind::unsupported);
  EXPECT_TRUE(host.controller());
}

TEST_F(HostOperationsTest, OnlyTheSelectedPlayerSignsASingleModeHostOut) {
  // The mode is right this time and d2 is on the roster, so the refusal comes from the selection
  // alone.
  auto& host = running({"d1", "d2"}, UsageMode::single, "d1");
  EXPECT_EQ(failureKind(settleError(loop, host.signOutSingleDevice("d2"))), Kind::unsupported);
  EXPECT_TRUE(host.controller());
}

TEST_F(HostOperationsTest, SigningOutTheSinglePlayerLeavesAnUnconfiguredHostWithNothingToResume) {
  auto& host = running({"d1", "d2"}, UsageMode::single, "d1");
  signIn();
  // Proves that the refresh secret was stored; without this, finding none after the sign-out would
  // prove nothing.
  ASSERT_TRUE(settle(loop, secureStorage->read(kHostAccountRefreshEntry, {})));

  settle(loop, host.signOutSingleDevice("d1"));

  EXPECT_FALSE(host.account().currentSession());
  EXPECT_FALSE(settle(loop, secureStorage->read(kHostAccountRefreshEntry, {})));
  EXPECT_EQ(host.controller(), nullptr);
  ASSERT_TRUE(std::holds_alternative<HostStartupUnconfigured>(host.startupOutcome()));
  // The generation of the last manifest, 1 from the set-up, is carried into the unconfigured
  // outcome.
  EXPECT_EQ(std::get<HostStartupUnconfigured>(host.startupOutcome()).generation, 1);
  EXPECT_TRUE(std::holds_alternative<HostSurfaceUnconfigured>(host.snapshot().surface));
  EXPECT_TRUE(host.snapshot().rows.empty());
  EXPECT_THAT(credentials->cleared, ElementsAre("d1"));
  EXPECT_TRUE(routing->states().empty()) << "every signed-out player's route is released";
  // The host state is removed for the whole roster, d2 included, while the purge and the
  // credential step are called for the signed-out player.
  EXPECT_THAT(hostStateRemovals, ElementsAre(ElementsAre("d1", "d2")));
  EXPECT_THAT(purged, ElementsAre("d1"));
  EXPECT_TRUE(logged("I playback_host.signout Signed out single device d1"));
}

TEST_F(HostOperationsTest, ASignOutWhoseRouteCannotBeSavedStillRemovesTheSignIn) {
  auto& host = running({"d1"}, UsageMode::single, "d1");
  signIn();
  bindingsPort->failSave = true;

  // The error itself is not examined. What counts is that the steps after the failed route save
  // still ran, which the checks below show.
  settleError(loop, host.signOutSingleDevice("d1"));

  EXPECT_THAT(credentials->cleared, ElementsAre("d1"));
  EXPECT_FALSE(settle(loop, secureStorage->read(kHostAccountRefreshEntry, {})));
  EXPECT_EQ(host.controller(), nullptr);
  EXPECT_THAT(hostStateRemovals, ElementsAre(ElementsAre("d1")));
  EXPECT_THAT(purged, ElementsAre("d1"));
  EXPECT_TRUE(std::holds_alternative<HostSurfaceUnconfigured>(host.snapshot().surface));
}

TEST_F(HostOperationsTest, ASignOutWhosePlayerDoesNotStopCleanlyStillRemovesTheSignIn) {
  auto& host = running({"d1"}, UsageMode::single, "d1");
  signIn();
  // The host has one player, so the first build is the runtime of d1. Its failure comes at the
  // first clean-up step, so every later step has to run in spite of it.
  builds.builds.at(0).handles->failStreams = true;

  settleError(loop, host.signOutSingleDevice("d1"));

  EXPECT_THAT(credentials->cleared, ElementsAre("d1"));
  EXPECT_FALSE(settle(loop, secureStorage->read(kHostAccountRefreshEntry, {})));
  EXPECT_EQ(host.controller(), nullptr);
  EXPECT_THAT(hostStateRemovals, ElementsAre(ElementsAre("d1")));
}

// --- Schedule audio of departed players -------------------------------------------------------------------------

TEST_F(HostOperationsTest, StartUpAndRemovalLetGoOfTheScheduleAudioOfPlayersNoLongerLive) {
  using Owners = std::optional<std::set<std::string>>;
  // This host starts from an existing manifest, so initialize() itself decides which players are
  // live.
  auto& host = ready({player("d1"), player("d2")});
  settle(loop, host.initialize());
  EXPECT_THAT(retainedFor, ElementsAre(Owners{{"d1", "d2"}}));

  // Clearing separates the removal's calls from the start-up's. Only the last one is checked,
  // because earlier calls during the removal may still include d1.
  retainedFor.clear();
  const auto authorization = signIn();
  settle(loop, host.remove(authorization.authorizationId, "d1"));
  EXPECT_EQ(retainedFor.back(), (Owners{{"d2"}}));
}

TEST_F(HostOperationsTest, AnUndecidedStartUpReleasesNoScheduleAudio) {
  auto& host = make(HostStartupUpgradeRecoveryRequired{});
  settle(loop, host.initialize());
  // The call is made with no set at all, which is not the same as an empty set: an empty set would
  // say that no player is live.
  EXPECT_THAT(retainedFor, ElementsAre(std::nullopt));
}

// --- Exit ---------------------------------------------------------------------------------------------------------

TEST_F(HostOperationsTest, ExitNamesThePlayingPlayersInRosterOrder) {
  auto& host = running({"d1", "d2", "d3", "d4"});
  // The players are set to playing in an order that differs from the roster, so the expected d1
  // before d3 can come only from the roster.
  setPlaying("d3");
  setPaused("d2");
  setPlaying("d1");
  setPlaying("d4");
  // d4 was playing when it shut down. It must be left out because its runtime is no longer Ready,
  // whatever its last state said.
  settle(loop, runtimeOf("d4")->shutdown());
  settle(loop, host.requestExit());
  // One exit request with the display names, not the ids, of the players still playing.
  EXPECT_THAT(exits, ElementsAre(ElementsAre("Player d1", "Player d3")));
}

}  // namespace
}  // namespace yosk::playback_host
