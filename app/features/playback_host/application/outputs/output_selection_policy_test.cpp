/*
 * Checks the output choice and the parts that act on it, from pure functions up to a change in the
 * routing store. The policy tests are tables that compare whole results. The guard and schedule
 * tests move a manual loop's clock, so windows of minutes pass at once and limits can be hit to
 * the second. The retarget tests run against a real OutputRoutingStore and replace only the
 * persistence, which records the snapshots and can be told to fail.
 */
#include "features/playback_host/application/outputs/output_selection_policy.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/utils/errors.h"
#include "features/playback_host/application/outputs/inactive_route_retarget.h"
#include "features/playback_host/application/outputs/single_mode_auto_move_guard.h"
#include "features/playback_host/application/outputs/single_mode_return_schedule.h"

namespace yosk::playback_host {
namespace {

using namespace std::chrono_literals;
using async::testing::settle;
using async::testing::settleError;
using Identity = WindowsOutputIdentity;

WindowsEndpointId id(const std::string& sink) { return WindowsEndpointId::parse("pulse/" + sink); }
// Label and parent are optional because the matching treats their absence as a case of its own.
Identity out(const std::string& sink, std::optional<std::string> label = std::nullopt,
             std::optional<std::string> parent = std::nullopt) {
  return Identity(id(sink), std::move(label), std::move(parent));
}
PlaybackHostDeviceId player(const std::string& name) { return PlaybackHostDeviceId::parse(name); }

// Turns a captured error into its message, so that tests can compare the exact text.
std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(OutputSelectionPolicyTest, StripsTheDuplicateNumberOnly) {
  // The second row has two numbered groups and loses both numbers. The last three each lack one
  // part of the pattern, the space, the parenthesis or the digits, and must come back unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Speakers (2- USB Audio)", "Speakers (USB Audio)"},
      {"Speakers (12- USB Audio) (3- Dock)", "Speakers (USB Audio) (Dock)"},
      {"Speakers (USB Audio)", "Speakers (USB Audio)"},
      {"Speakers (2-USB Audio)", "Speakers (2-USB Audio)"},
      {"Speakers 2- USB", "Speakers 2- USB"},
      {"Speakers (- USB)", "Speakers (- USB)"},
  };
  for (const auto& [label, expected] : cases) EXPECT_EQ(outputNameWithoutWindowsNumber(label), expected) << label;
}

TEST(OutputSelectionPolicyTest, FindsTheChosenOutputByIdLabelAndHardwareParent) {
  struct Case {
    const char* name;
    Identity chosen;
    std::vector<Identity> present;
    std::optional<Identity> match;
  };
  // In the rows that match under a new id, the expected value is the present entry and not the
  // chosen one: "old" is found as "new", together with the label it has now.
  const std::vector<Case> cases = {
      {"same id wins over a label match", out("a", "Speakers"),
       {out("b", "Speakers"), out("a", "Renamed")}, out("a", "Renamed")},
      {"new id, label without the running number", out("old", "Speakers (USB Audio)"),
       {out("x", "Headphones"), out("new", "Speakers (3- USB Audio)")}, out("new", "Speakers (3- USB Audio)")},
      {"two with the label, no parent chosen", out("old", "Speakers"), {out("b", "Speakers"), out("c", "Speakers")},
       std::nullopt},
      {"the parent decides, ignoring case", out("old", "Speakers", "usb\\vid_1"),
       {out("b", "Speakers", "USB\\VID_2"), out("c", "Speakers", "USB\\VID_1")}, out("c", "Speakers", "USB\\VID_1")},
      {"a candidate without parent never matches the parent", out("old", "Speakers", "card-1"),
       {out("b", "Speakers"), out("c", "Speakers")}, std::nullopt},
      {"two with the parent", out("old", "Speakers", "card-1"),
       {out("b", "Speakers", "CARD-1"), out("c", "Speakers", "card-1")}, std::nullopt},
      {"no parent match falls back to the one label", out("old", "Speakers", "card-1"),
       {out("b", "Speakers", "card-2")}, out("b", "Speakers", "card-2")},
      {"no label: only the id", out("old"), {out("b", "Speakers")}, std::nullopt},
      {"no label, same id", out("b"), {out("b", "Speakers")}, out("b", "Speakers")},
      {"ids compare with their case", out("A", "x"), {out("a", "y")}, std::nullopt},
      {"nothing listed", out("a", "Speakers"), {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(findChosenOutput(c.chosen, c.present), c.match) << c.name;
}

TEST(OutputSelectionPolicyTest, TheTargetOfAnAutomaticMove) {
  // Shared by most rows. "lost", "gone" and "elsewhere" are deliberately not in it and stand for
  // outputs that are no longer listed.
  const std::vector<Identity> present = {out("cur", "Current"), out("chosen", "Chosen"), out("def", "Default")};
  const auto all = [](const WindowsEndpointId&) { return true; };
  // Makes only the chosen output unavailable, as if another player held it, so that the fallback
  // to the default can be seen.
  const auto notChosen = [](const WindowsEndpointId& e) { return e != id("chosen"); };
  const auto none = [](const WindowsEndpointId&) { return false; };
  using Kind = SingleModeOutputTargetKind;
  struct Case {
    const char* name;
    std::string current;
    std::optional<Identity> chosen;
    std::function<bool(const WindowsEndpointId&)> available;
    std::vector<Identity> present;
    std::optional<std::string> systemDefault;
    std::optional<SingleModeOutputTarget> target;
  };
  // In the row "the default is where it is", the current output is not listed, so only its being
  // equal to the default prevents a move.
  const std::vector<Case> cases = {
      {"back to the chosen output", "cur", out("chosen"), all, present, "def",
       SingleModeOutputTarget{out("chosen", "Chosen"), Kind::chosenOutput}},
      {"already on the chosen output", "chosen", out("chosen"), all, present, "def", std::nullopt},
      {"chosen held by another player: the free default", "cur", out("chosen"), notChosen, present, "def",
       SingleModeOutputTarget{out("def", "Default"), Kind::systemDefault}},
      {"chosen gone: the free default", "cur", out("gone", "Gone"), all, present, "def",
       SingleModeOutputTarget{out("def", "Default"), Kind::systemDefault}},
      {"no chosen output, current listed: stay even when the default moved", "cur", std::nullopt, all, present, "def",
       std::nullopt},
      {"no chosen output, current gone: the default", "lost", std::nullopt, all, present, "def",
       SingleModeOutputTarget{out("def", "Default"), Kind::systemDefault}},
      {"the default is where it is", "def", std::nullopt, all, {out("chosen")}, "def", std::nullopt},
      {"the default is taken", "lost", std::nullopt, none, present, "def", std::nullopt},
      {"no default", "lost", out("gone"), all, present, std::nullopt, std::nullopt},
      {"the default is not listed", "lost", std::nullopt, all, present, "elsewhere", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto systemDefault = c.systemDefault ? std::optional(id(*c.systemDefault)) : std::nullopt;
    EXPECT_EQ(singleModeOutputTarget(id(c.current), c.chosen, c.available, c.present, systemDefault), c.target)
        << c.name;
  }
}

TEST(OutputSelectionPolicyTest, TheSignatureChangesExactlyWithTheListOrItsDefault) {
  // The parameter type selects the overload that takes options, so the braced lists below need no
  // type of their own.
  auto signature = [](std::vector<WindowsEndpointOption> options) { return outputInventorySignature(options); };
  EXPECT_EQ(signature({{id("b"), "B", true}, {id("a"), "A", false}}), "pulse/a|pulse/b*");
  // Same ids and same default as above, but with other labels and another order, so the signature
  // must be equal.
  EXPECT_EQ(signature({{id("a"), "Renamed", false}, {id("b"), "B (1)", true}}), "pulse/a|pulse/b*");
  EXPECT_EQ(signature({}), "");
  // The ids are the same and only the default moved from "b" to "a", which moves the "*".
  EXPECT_NE(signature({{id("a"), "A", true}, {id("b"), "B", false}}), "pulse/a|pulse/b*");
  EXPECT_NE(signature({{id("a"), "A", false}}), "pulse/a|pulse/b*");
}

TEST(SingleModeAutoMoveGuardTest, AFailureBlocksTheSameMoveUntilTheListChanges) {
  // The guard is not handed the loop, yet its time window follows loop.advance in the tests below,
  // so a loop is set up before it.
  async::ManualEventLoop loop;
  SingleModeAutoMoveGuard guard;
  const auto p = player("p1");
  guard.recordFailure(p, SingleModeAutoMove::awayFromMissingOutput, "S");
  // A failure blocks only the exact combination of player, move and signature. The next three
  // checks change one of these at a time and are allowed.
  EXPECT_FALSE(guard.allows(p, SingleModeAutoMove::awayFromMissingOutput, "S"));
  EXPECT_TRUE(guard.allows(p, SingleModeAutoMove::awayFromMissingOutput, "T"));
  EXPECT_TRUE(guard.allows(p, SingleModeAutoMove::backToChosenOutput, "S"));
  EXPECT_TRUE(guard.allows(player("p2"), SingleModeAutoMove::awayFromMissingOutput, "S"));
  // A newer failure replaces the older one for this player and move: "S" is allowed again once "T"
  // is recorded.
  guard.recordFailure(p, SingleModeAutoMove::awayFromMissingOutput, "T");
  EXPECT_TRUE(guard.allows(p, SingleModeAutoMove::awayFromMissingOutput, "S"));
  guard.clearFailure(p, SingleModeAutoMove::awayFromMissingOutput);
  EXPECT_TRUE(guard.allows(p, SingleModeAutoMove::awayFromMissingOutput, "T"));

  // A return clears the failed return.
  guard.recordFailure(p, SingleModeAutoMove::backToChosenOutput, "S");
  // The result tells whether this very return pinned the player, so false here means that the
  // return was counted without reaching the limit.
  EXPECT_FALSE(guard.recordReturn(p));
  EXPECT_TRUE(guard.allows(p, SingleModeAutoMove::backToChosenOutput, "S"));
}

TEST(SingleModeAutoMoveGuardTest, TheFourthReturnWithin600SecondsPinsUntilReset) {
  async::ManualEventLoop loop;
  SingleModeAutoMoveGuard guard;
  const auto p = player("p1");
  // The returns fall at 0, 199 and 398 s, and the last advance leads to 597 s, so the fourth still
  // has all three inside the 600 s window.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(guard.recordReturn(p));
    loop.advance(199s);
  }
  EXPECT_TRUE(guard.recordReturn(p)) << "the fourth within 597 s";
  EXPECT_FALSE(guard.recordReturn(p)) << "already pinned";
  // A pin holds for whatever signature is passed, so unlike a failure it does not end when the
  // list changes.
  for (const char* s : {"", "S", "T"}) EXPECT_FALSE(guard.allows(p, SingleModeAutoMove::backToChosenOutput, s));
  EXPECT_TRUE(guard.allows(p, SingleModeAutoMove::awayFromMissingOutput, "S"));
  EXPECT_TRUE(guard.allows(player("p2"), SingleModeAutoMove::backToChosenOutput, "S"));
  guard.reset(p);
  EXPECT_TRUE(guard.allows(p, SingleModeAutoMove::backToChosenOutput, "S"));
  // If the reset lifted only the pin, the earlier returns would still be in the window and this
  // one could pin again at once.
  EXPECT_FALSE(guard.recordReturn(p)) << "reset forgot the earlier returns";
}

TEST(SingleModeAutoMoveGuardTest, ReturnsOlderThan600SecondsDoNotCount) {
  async::ManualEventLoop loop;
  SingleModeAutoMoveGuard guard;
  const auto p = player("p1");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(guard.recordReturn(p));
  // Puts the three returns exactly on the edge of the window. They drop out, so counting starts
  // anew and the fourth call from here is the one that pins.
  loop.advance(600s);
  EXPECT_FALSE(guard.recordReturn(p)) << "exactly 600 s ago is outside the window";
  EXPECT_FALSE(guard.recordReturn(p));
  EXPECT_FALSE(guard.recordReturn(p));
  EXPECT_TRUE(guard.recordReturn(p));
}

TEST(SingleModeAutoMoveGuardTest, ResetClearsBothMovesFailures) {
  async::ManualEventLoop loop;
  SingleModeAutoMoveGuard guard;
  const auto p = player("p1");
  // Both moves fail under the same signature, so a reset that cleared only one of them would leave
  // the other blocked.
  guard.recordFailure(p, SingleModeAutoMove::awayFromMissingOutput, "S");
  guard.recordFailure(p, SingleModeAutoMove::backToChosenOutput, "S");
  guard.reset(p);
  EXPECT_TRUE(guard.allows(p, SingleModeAutoMove::awayFromMissingOutput, "S"));
  EXPECT_TRUE(guard.allows(p, SingleModeAutoMove::backToChosenOutput, "S"));
}

TEST(SingleModeReturnScheduleTest, OneFiveSecondTimerPerPlayer) {
  async::ManualEventLoop loop;
  std::vector<std::string> due;
  SingleModeReturnSchedule schedule([&](const PlaybackHostDeviceId& p) {
    due.push_back(p.value());
  });
  const auto p = player("p1");
  schedule.listed(p, id("a"));
  loop.advance(3s);
  schedule.listed(p, id("a"));  // the same target keeps the running timer
  // Five seconds after the first listing. Had the second listing restarted the timer, it would be
  // due only at 8 s.
  loop.advance(2s);
  EXPECT_EQ(due, std::vector<std::string>{"p1"});
  EXPECT_EQ(schedule.pendingTarget(p), std::nullopt);

  schedule.listed(p, id("a"));
  loop.advance(3s);
  schedule.listed(p, id("b"));  // another target restarts it
  // Seven seconds after "a" was listed but four after "b", so nothing new is due until one more
  // second has passed.
  loop.advance(4s);
  EXPECT_EQ(due.size(), 1u);
  EXPECT_EQ(schedule.pendingTarget(p), id("b"));
  loop.advance(1s);
  EXPECT_EQ(due.size(), 2u);

  schedule.listed(p, id("a"));
  schedule.listed(player("p2"), id("c"));
  // Cancelling twice does no harm, and the timer of the other player runs on, which is why "p2" is
  // the third entry.
  schedule.cancel(p);
  schedule.cancel(p);
  loop.advance(10s);
  EXPECT_EQ(due, (std::vector<std::string>{"p1", "p1", "p2"}));
}

TEST(SingleModeReturnScheduleTest, TheEntryIsGoneWhenOnDueRuns) {
  async::ManualEventLoop loop;
  // Starts with a value, so that finding it empty afterwards proves that the callback ran and saw
  // no entry.
  std::optional<WindowsEndpointId> seen = id("x");
  // The callback needs the schedule it is passed to, so it goes through a pointer that is set once
  // the schedule exists and before the loop advances.
  SingleModeReturnSchedule* self = nullptr;
  SingleModeReturnSchedule schedule([&](const PlaybackHostDeviceId& p) {
    seen = self->pendingTarget(p);
    self->listed(p, id("a"));  // a return may list again from inside
  });
  self = &schedule;
  schedule.listed(player("p1"), id("a"));
  loop.advance(5s);
  EXPECT_EQ(seen, std::nullopt);
  // The target listed inside the callback is still pending. An entry removed only after the
  // callback returned would have taken this new one with it.
  EXPECT_EQ(schedule.pendingTarget(player("p1")), id("a"));
}

// Stands in for the stored bindings: the base gets a null argument, and persist is overridden so
// that the base's version does not run. The snapshot is recorded before the failure check, so
// failed attempts are kept too.
class FailingPersistence : public OutputRoutingBindingPersistence {
 public:
  FailingPersistence() : OutputRoutingBindingPersistence(nullptr) {}
  async::Future<void> persist(const OutputRoutingSnapshot& snapshot) override {
    snapshots.push_back(snapshot);
    if (fail) return async::Future<void>::error(StateError("disk full"));
    return async::Future<void>::value();
  }
  bool fail = false;
  std::vector<OutputRoutingSnapshot> snapshots;
};

class InactiveRouteRetargetTest : public ::testing::Test {
 protected:
  // Reserving gives "p1" a route on "a" without an activation request, which is the state that a
  // retarget requires.
  InactiveRouteRetargetTest() {
    store.reserve({player("p1"), id("a")}, {id("a"), WindowsEndpointPresence::present});
  }
  async::ManualEventLoop loop;
  OutputRoutingStore store;
  std::shared_ptr<FailingPersistence> persistence = std::make_shared<FailingPersistence>();
  // Keeps a reference to the store, so it must be declared after it.
  InactiveRouteRetarget retarget{store, persistence};
};

TEST_F(InactiveRouteRetargetTest, MovesAnInactiveRouteThroughPersistence) {
  const auto request = settle(loop, retarget.retarget(player("p1"), id("b")));
  const auto state = store.stateFor(player("p1"));
  EXPECT_EQ(state->binding.endpointId, id("b"));
  // The returned request is also the one in the store, so the route now counts as active and a
  // second retarget would be refused.
  EXPECT_EQ(state->activationRequest, request);
  EXPECT_FALSE(state->candidate);
  ASSERT_EQ(persistence->snapshots.size(), 1u);
  // The snapshot was taken before the commit but already holds the new binding, so what is
  // persisted agrees with what the store holds afterwards.
  EXPECT_EQ(persistence->snapshots[0].bindings(), (std::vector<OutputBinding>{OutputBinding{player("p1"), id("b")}}));
}

TEST_F(InactiveRouteRetargetTest, RefusesAnActiveRouteAndLeavesTheStoreAsItWas) {
  // Arms the route, which gives it an activation request. The copies below are taken after this
  // step, so the comparison covers the two refused calls alone.
  store.verifyAndContinue(player("p1"), {id("a")});
  const auto before = store.states();
  const auto counter = store.counter();
  EXPECT_EQ(errorText(settleError(loop, retarget.retarget(player("p1"), id("b")))),
            "only an inactive route can be retargeted");
  EXPECT_EQ(errorText(settleError(loop, retarget.retarget(player("nobody"), id("b")))),
            "only an inactive route can be retargeted");
  EXPECT_EQ(store.states(), before);
  EXPECT_EQ(store.counter(), counter);
  EXPECT_TRUE(persistence->snapshots.empty());
}

TEST_F(InactiveRouteRetargetTest, AFailedPersistLeavesNoCandidateBehind) {
  persistence->fail = true;
  // The write fails when the candidate is already reserved and verified, so this goes through the
  // rollback, and the caller still gets the persistence error.
  EXPECT_EQ(errorText(settleError(loop, retarget.retarget(player("p1"), id("b")))), "disk full");
  const auto state = store.stateFor(player("p1"));
  EXPECT_EQ(state->binding.endpointId, id("a"));
  EXPECT_FALSE(state->candidate);
  // The endpoint is free again.
  persistence->fail = false;
  settle(loop, retarget.retarget(player("p1"), id("b")));
  EXPECT_EQ(store.stateFor(player("p1"))->binding.endpointId, id("b"));
}

TEST_F(InactiveRouteRetargetTest, AReservationRefusalReachesTheCaller) {
  // "p2" holds the endpoint, so reserving the candidate throws before there is anything to roll
  // back, and the store's own error comes through unchanged.
  store.reserve({player("p2"), id("b")}, {id("b"), WindowsEndpointPresence::present});
  EXPECT_EQ(errorText(settleError(loop, retarget.retarget(player("p1"), id("b")))),
            "Windows endpoint is already reserved");
  EXPECT_FALSE(store.stateFor(player("p1"))->candidate);
}

}  // namespace
}  // namespace yosk::playback_host
