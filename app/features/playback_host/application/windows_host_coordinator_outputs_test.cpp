// The coordinator's output operations and its answers to changes of the
// system's outputs, over runtimes without a player behind them on the
// virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "features/playback_host/application/testing/windows_host_coordinator_rig.h"

namespace yosk::playback_host {
namespace {

using namespace std::chrono_literals;
using async::testing::settle;
using async::testing::settleError;
using Kind = HostPresentationFailureKind;
using testing::ep;
using testing::failureKind;
using testing::player;

// The tests drive the coordinator through the rig in one order: bindTo and listOutputs set up the
// fakes, started() runs the initialisation and the first start pass, and later listOutputs calls
// play the part of outputs that go and come back. The clock is virtual, so waits can be checked to
// the millisecond.
class CoordinatorOutputsTest : public testing::WindowsHostCoordinatorTest {
 protected:
  // Players bound to the outputs given, as the bindings file holds them.
  void bindTo(const std::vector<std::pair<std::string, std::string>>& routes) {
    // Replaces whatever the fake held, so one call must name all the routes a test needs, and it
    // comes before started(), which begins with the initialisation.
    std::vector<OutputBinding> bindings;
    for (const auto& [id, sink] : routes) bindings.push_back({PlaybackHostDeviceId::parse(id), ep(sink)});
    bindingsPort->stored = OutputRoutingSnapshot(5, bindings);
  }
  // The start pass calls requireInitialized(), so the initialisation is settled first. The
  // reference stays good only until the rig's coordinator is reset or made anew.
  WindowsHostCoordinator& started(std::vector<DeviceRuntimeDescriptor> players, UsageMode mode,
                                  std::optional<std::string> selected = std::nullopt) {
    auto& host = ready(std::move(players), mode, std::move(selected));
    settle(loop, host.initialize());
    settle(loop, host.startInitiallyPresentRuntimes());
    return host;
  }
  // Lists the outputs anew on each call, and a new list makes the selections of earlier ones
  // stale. Take a selection right before its use. An output that is not listed fails the test and
  // gives an empty id.
  std::string selectionFor(WindowsHostCoordinator& host, const std::string& sink) {
    for (const auto& e : settle(loop, host.list())) {
      if (e.label == "Speaker " + sink) return e.selectionId;
    }
    ADD_FAILURE() << "no output " << sink;
    return "";
  }
  DeviceRuntimeStartReason lastReason() { return builds.builds.back().reason; }
};

// --- Single usage mode: away from a missing output and back ------------------------------------------------------

TEST_F(CoordinatorOutputsTest, TheSingleModePlayerFollowsTheDefaultWhileItsOutputIsGoneAndGoesBackFiveSecondsAfterItReturns) {
  bindTo({{"p1", "bar"}});
  listOutputs({"bar", "terrace"}, "terrace");
  auto& host = started({player("p1")}, UsageMode::single, "p1");
  ASSERT_EQ(built().size(), 1u);
  setPlaying("p1");

  // Unplugged: the engine loses its route and the system lists the rest.
  listOutputs({"terrace"}, "terrace");
  // The flag says that the player was playing, which is why exactly one resume is expected on the
  // rebuilt runtime.
  engineLost("p1", true);
  loop.runUntilIdle();
  EXPECT_EQ(endpointOf("p1"), ep("terrace"));
  ASSERT_EQ(built().size(), 2u) << "rebuilt on the default output";
  EXPECT_EQ(lastReason(), DeviceRuntimeStartReason::outputRecovery);
  EXPECT_EQ(nowPlayingOf("p1").resumes, 1) << "it was playing";
  // Nothing in the test picks an output, so the host itself must have stored bar as the chosen
  // one. Without that it would have no target to go back to.
  ASSERT_TRUE(preferences->chosenOutput("p1"));
  EXPECT_EQ(preferences->chosenOutput("p1")->endpointId(), ep("bar")) << "the lost output is remembered";
  EXPECT_TRUE(logged("W playback_host.output Device p1 lost its output pulse/bar and moved to the system default "
                     "output pulse/terrace (Speaker terrace); Windows lists: Speaker terrace [pulse/terrace] (default)"))
      << ::testing::PrintToString(sink->summaries());

  // Back: the return waits five seconds, and further lists keep its timer.
  listOutputs({"bar", "terrace"}, "terrace");
  loop.runUntilIdle();
  // The wait counts from the first list that shows bar again: 3 s and 1.9 s make 4.9 s, still on
  // terrace, and 0.2 s more make 5.1 s, back on bar. Had the second list restarted the wait, it
  // would end at 8 s and the move would be missing here.
  loop.advance(3s);
  listOutputs({"bar", "terrace"}, "terrace");
  loop.advance(1900ms);
  EXPECT_EQ(endpointOf("p1"), ep("terrace"));
  loop.advance(200ms);
  loop.runUntilIdle();
  EXPECT_EQ(endpointOf("p1"), ep("bar"));
  EXPECT_EQ(rebinds, 1) << "an active route moves through the output rebind";
  EXPECT_EQ(built().size(), 2u) << "the rebind keeps the runtime";
  EXPECT_TRUE(logged("I playback_host.output Device p1 went back from pulse/terrace to the output pulse/bar "
                     "(Speaker bar) its Customer chose"))
      << ::testing::PrintToString(sink->summaries());
  EXPECT_EQ(host.snapshot().rows.front().output, HostDeviceOutput::present);
}

// While the host's lists are refused no output is seen to go or come: each
// refusal is in the log with its reason, and the next good list counts.
TEST_F(CoordinatorOutputsTest, ARefusedListOfOutputsIsLoggedAndTheNextOneApplies) {
  bindTo({{"p1", "bar"}});
  listOutputs({"bar", "terrace"}, "terrace");
  started({player("p1")}, UsageMode::multi);
  // The error goes into the stream on which the lists arrive. The listener has to live through it,
  // or the good list further down would go unnoticed.
  inventory->channel->events.addError(FormatError("invalid Windows endpoint label"));
  loop.runUntilIdle();
  const auto refused = std::find_if(sink->records.begin(), sink->records.end(), [](const logging::LogRecord& r) {
    return r.tag == "playback_host.outputs" && r.message == "the list of audio outputs was refused";
  });
  // Stops the test before the iterator is dereferenced when no such record exists. The record is
  // read before the next list, which adds records and may invalidate the iterator.
  ASSERT_NE(refused, sink->records.end()) << ::testing::PrintToString(sink->summaries());
  EXPECT_EQ(refused->level, logging::LogLevel::warn);
  EXPECT_NE(refused->error.value_or("").find("invalid Windows endpoint label"), std::string::npos);

  listOutputs({"terrace"}, "terrace");
  loop.runUntilIdle();
  EXPECT_TRUE(std::any_of(sink->records.begin(), sink->records.end(), [](const logging::LogRecord& r) {
    return r.message.find("stopped listing the output pulse/bar") != std::string::npos;
  })) << ::testing::PrintToString(sink->summaries());
}

TEST_F(CoordinatorOutputsTest, TheFourthReturnWithinTenMinutesPinsTheSingleModePlayer) {
  bindTo({{"p1", "bar"}});
  listOutputs({"bar", "terrace"}, "terrace");
  started({player("p1")}, UsageMode::single, "p1");
  // Each cycle takes 6 s, so all five fit well within the ten minutes. Returns 1 to 4 go back to
  // bar, and the fourth brings the warning. In cycle 5 the player still leaves the missing output,
  // but it stays on terrace when bar is listed again.
  for (int cycle = 1; cycle <= 5; ++cycle) {
    listOutputs({"terrace"}, "terrace");
    loop.runUntilIdle();
    EXPECT_EQ(endpointOf("p1"), ep("terrace")) << "cycle " << cycle << ": moved away";
    listOutputs({"bar", "terrace"}, "terrace");
    loop.advance(6s);
    loop.runUntilIdle();
    EXPECT_EQ(endpointOf("p1"), cycle <= 4 ? ep("bar") : ep("terrace")) << "cycle " << cycle;
    EXPECT_EQ(logged("W playback_host.output The outputs of Device p1 keep changing; the Device stays on pulse/bar "
                     "until the Customer picks an output or the app restarts"),
              cycle >= 4)
        << "cycle " << cycle;
  }
}

TEST_F(CoordinatorOutputsTest, AChosenOutputThatAnotherPlayerHoldsIsNoTargetTheFreeDefaultIs) {
  bindTo({{"p1", "bar"}, {"p2", "terrace"}});
  listOutputs({"bar", "terrace", "hall"}, "hall");
  settle(loop, preferences->choose("p1", WindowsOutputIdentity(ep("terrace"), "Speaker terrace")));
  // Only p1 is started in single mode, yet p2's route keeps its hold on terrace without a runtime.
  auto& host = started({player("p1"), player("p2")}, UsageMode::single, "p1");
  // No list changes after the start, so this target is already pending when the start pass ends.
  // The 6 s that follow let the five-second wait run out.
  EXPECT_EQ(host.returnSchedule().pendingTarget(PlaybackHostDeviceId::parse("p1")), ep("hall"))
      << "the chosen output is listed, but the other player's route holds it";
  loop.advance(6s);
  loop.runUntilIdle();
  EXPECT_EQ(endpointOf("p1"), ep("hall"));
  EXPECT_EQ(endpointOf("p2"), ep("terrace"));
  EXPECT_TRUE(logged("I playback_host.output Device p1 followed the system default output from pulse/bar to "
                     "pulse/hall (Speaker hall) while the output its Customer chose is gone; Windows lists: Speaker "
                     "bar [pulse/bar]; Speaker hall [pulse/hall] (default); Speaker terrace [pulse/terrace]"))
      << ::testing::PrintToString(sink->summaries());
}

// --- Multi usage mode: waiting for the output --------------------------------------------------------------------

TEST_F(CoordinatorOutputsTest, AMultiModePlayerWaitsForItsOwnOutputAndIsRebuiltOnItWhenItReturns) {
  const struct {
    const char* name;
    bool playing;
    int resumes;
  } cases[] = {{"playing", true, 1}, {"paused", false, 0}};
  for (const auto& c : cases) {
    // The coordinator goes first because it was built on the routing and the inventory replaced
    // below. The new inventory must get the new routing store, and the builds are cleared so that
    // the counts start from zero.
    coordinator.reset();
    builds.builds.clear();
    routing = std::make_shared<OutputRoutingStore>();
    inventory = std::make_shared<testing::FakeEndpointInventory>(routing);
    bindTo({{"m1", "bar"}, {"m2", "terrace"}});
    listOutputs({"bar", "terrace"}, "terrace");
    started({player("m1"), player("m2")}, UsageMode::multi);
    ASSERT_EQ(built().size(), 2u) << c.name;
    if (c.playing) setPlaying("m1");
    // Kept to show by identity that m2 has the same runtime afterwards; a build count alone would
    // not tell whose runtime was replaced.
    const auto m2 = runtimeOf("m2");

    listOutputs({"terrace"}, "terrace");
    engineLost("m1", c.playing);
    loop.runUntilIdle();
    EXPECT_EQ(endpointOf("m1"), ep("bar")) << c.name << ": never moved";
    EXPECT_EQ(built().size(), 2u) << c.name;
    EXPECT_TRUE(logged("W playback_host.output Output recovery for Device m1 is waiting for its output to return"))
        << c.name;

    // The clock does not advance here: in multi mode the rebuild follows the list at once, without
    // the five-second wait of the single-mode return.
    listOutputs({"bar", "terrace"}, "terrace");
    loop.runUntilIdle();
    ASSERT_EQ(built().size(), 3u) << c.name << ": rebuilt on its output";
    EXPECT_EQ(builds.builds.back().deviceId, "m1");
    EXPECT_EQ(lastReason(), DeviceRuntimeStartReason::outputRecovery);
    EXPECT_EQ(nowPlayingOf("m1").resumes, c.resumes) << c.name;
    EXPECT_EQ(runtimeOf("m2"), m2) << c.name << ": the other player plays on untouched";
    EXPECT_TRUE(logged("I playback_host.output Windows lists the output pulse/bar of m1 again")) << c.name;
    // The next case looks for the same log lines and would otherwise find those of this one.
    sink->records.clear();
  }
}

TEST_F(CoordinatorOutputsTest, AMultiModePlayerWhoseOutputIsMissingAtStartStartsWhenItIsListed) {
  bindTo({{"m1", "bar"}});
  listOutputs({"terrace"}, "terrace");
  started({player("m1")}, UsageMode::multi);
  // m1 gets no runtime in the start pass, so its first build later counts as a cold start and not
  // as an output recovery.
  EXPECT_TRUE(built().empty());
  listOutputs({"bar", "terrace"}, "terrace");
  loop.runUntilIdle();
  EXPECT_EQ(built(), std::vector<std::string>{"m1"});
  EXPECT_EQ(lastReason(), DeviceRuntimeStartReason::coldStart);
}

// --- The console's operations ------------------------------------------------------------------------------------

TEST_F(CoordinatorOutputsTest, PickingAnOutputForAPlayer) {
  const struct {
    const char* name;
    const char* pick;
    bool playing;
    // The two players started by the start pass are counted in: 2 means that the pick built no
    // runtime, 3 that m1 was built once more.
    std::size_t builds;
    int rebinds;
  } cases[] = {
      {"the output it plays on: nothing changes", "bar", true, 2, 0},
      {"its own output while stopped: started again there", "bar", false, 3, 0},
      {"another output: through the output rebind", "hall", true, 2, 1},
  };
  for (const auto& c : cases) {
    coordinator.reset();
    builds.builds.clear();
    rebinds = 0;
    routing = std::make_shared<OutputRoutingStore>();
    inventory = std::make_shared<testing::FakeEndpointInventory>(routing);
    bindTo({{"m1", "bar"}, {"m2", "terrace"}});
    listOutputs({"bar", "terrace", "hall"});
    auto& host = started({player("m1"), player("m2")}, UsageMode::multi);
    if (c.playing) setPlaying("m1");
    settle(loop, host.rebind("m1", selectionFor(host, c.pick)));
    EXPECT_EQ(built().size(), c.builds) << c.name;
    EXPECT_EQ(rebinds, c.rebinds) << c.name;
    EXPECT_EQ(endpointOf("m1"), ep(c.pick)) << c.name;
    EXPECT_EQ(nowPlayingOf("m1").resumes, 0) << c.name << ": a console rebind adds no resume of its own";
    EXPECT_FALSE(preferences->chosenOutput("m1")) << c.name << ": multi mode chooses nothing";
  }
  EXPECT_TRUE(logged("I playback_host.output Device m1 was started again on its output pulse/bar the Customer picked"));
}

TEST_F(CoordinatorOutputsTest, ARebindRefusesStaleSelectionsAndOutputsNoLongerListed) {
  bindTo({{"m1", "bar"}});
  listOutputs({"bar", "terrace"});
  auto& host = started({player("m1")}, UsageMode::multi);
  // Both selections name terrace, which is still listed when the first one is refused. The refusal
  // thus comes from the newer list, not from a missing output.
  const auto stale = selectionFor(host, "terrace");
  const auto fresh = selectionFor(host, "terrace");
  EXPECT_NE(stale, fresh) << "selection numbers are never reused";
  EXPECT_EQ(failureKind(settleError(loop, host.rebind("m1", stale))), Kind::outputUnavailable);
  listOutputs({"bar"});
  loop.runUntilIdle();
  EXPECT_EQ(failureKind(settleError(loop, host.rebind("m1", fresh))), Kind::outputUnavailable);
  EXPECT_EQ(endpointOf("m1"), ep("bar"));
}

TEST_F(CoordinatorOutputsTest, AnUnboundPlayerIsBoundToThePickedOutputAfterItsOrphanRouteIsReleased) {
  // No default output: the carried-over player stays unstarted.
  bindTo({{"gone", "hall"}});
  listOutputs({"bar", "hall"});
  // The third argument leaves the player without a binding reference, so the start pass tries to
  // adopt the default output for it.
  auto& host = started({player("n1", 1, false)}, UsageMode::multi);
  EXPECT_TRUE(built().empty());
  EXPECT_TRUE(logged("W playback_host.startup Windows reports no default output, so the Device carried over from an "
                     "earlier version stays unstarted: n1"));

  // gone is in the stored bindings but not in the roster. Its route still holds hall and has to be
  // released before n1 can be bound to it.
  settle(loop, host.rebind("n1", selectionFor(host, "hall")));
  EXPECT_TRUE(logged("I playback_host.startup released the output pulse/hall held by gone, which this Host no longer "
                     "lists, for n1"));
  EXPECT_FALSE(routing->stateFor(PlaybackHostDeviceId::parse("gone")));
  EXPECT_EQ(endpointOf("n1"), ep("hall"));
  EXPECT_EQ(host.descriptor("n1")->outputBindingReference(), "n1");
  EXPECT_EQ(built(), std::vector<std::string>{"n1"});
  EXPECT_EQ(bindingsPort->stored->bindings().size(), 1u);
}

TEST_F(CoordinatorOutputsTest, LookingForTheBoundOutputAgain) {
  bindTo({{"m1", "bar"}});
  listOutputs({"terrace"});
  auto& host = started({player("m1")}, UsageMode::multi);
  EXPECT_EQ(failureKind(settleError(loop, host.retryBoundOutput("m1"))), Kind::outputUnavailable);
  EXPECT_TRUE(host.snapshot().rows.front().outputRecoveryFailed) << "the output is marked blocked";
  EXPECT_FALSE(host.isStarting("m1"));

  // In the test of a player whose output is missing at start, the same kind of list starts the
  // player by itself. Here the failed retry has marked the output as blocked, and it takes another
  // retry to lift that.
  listOutputs({"bar", "terrace"});
  loop.runUntilIdle();
  EXPECT_TRUE(built().empty()) << "a blocked output waits for the customer";
  settle(loop, host.retryBoundOutput("m1"));
  EXPECT_EQ(built(), std::vector<std::string>{"m1"});
  EXPECT_FALSE(host.snapshot().rows.front().outputRecoveryFailed);
}

TEST_F(CoordinatorOutputsTest, AListenTestOnTheChosenOutputHoldsTheReturnBackOnlyUntilItEnds) {
  bindTo({{"p1", "bar"}});
  listOutputs({"bar", "terrace"}, "terrace");
  auto& host = started({player("p1")}, UsageMode::single, "p1");
  listOutputs({"terrace"}, "terrace");
  loop.runUntilIdle();
  ASSERT_EQ(endpointOf("p1"), ep("terrace"));
  listOutputs({"bar", "terrace"}, "terrace");
  loop.runUntilIdle();
  const auto bar = selectionFor(host, "bar");
  // A listen test's reservation of the endpoint makes the due return fail.
  loop.advance(4500ms);
  // The wait began with the list above: 4.5 s have passed, so the reservation is in place when the
  // return falls due at 5 s. After 5.5 s the player is still on terrace.
  const auto reservation = routing->reserveDiagnostic(ep("bar"));
  loop.advance(1s);
  loop.runUntilIdle();
  EXPECT_EQ(endpointOf("p1"), ep("terrace"));
  // Releasing the endpoint changes no list, so another 6 s bring no move.
  routing->releaseDiagnostic(reservation);
  loop.advance(6s);
  loop.runUntilIdle();
  EXPECT_EQ(endpointOf("p1"), ep("terrace")) << "the failure holds it back while the list stays the same";

  // The end of a listen test on bar arms the return again with a full wait, which the 6 s below
  // cover.
  settle(loop, host.play(2s, bar));
  EXPECT_EQ(host.returnSchedule().pendingTarget(PlaybackHostDeviceId::parse("p1")), ep("bar"));
  loop.advance(6s);
  loop.runUntilIdle();
  EXPECT_EQ(endpointOf("p1"), ep("bar"));
}

}  // namespace
}  // namespace yosk::playback_host
