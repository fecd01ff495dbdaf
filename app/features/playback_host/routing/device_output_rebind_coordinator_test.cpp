/*
 * Runs the coordinator against a real OutputRoutingStore and fake collaborators on a manually
 * driven loop. The fake engine, owner, admission and persistence share one Script, which journals
 * their calls and can make a step fail, wait, or change the store midway. A test binds p1 to sink
 * a and p2 to sink c, starts a rebind of p1, settles the loop, then compares the status, the
 * journal and what the store says about p1. Work done inside the store, such as reserve, verify
 * and commit, leaves no journal entry and shows up only through the store's state.
 */
#include "features/playback_host/routing/device_output_rebind_coordinator.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/utils/errors.h"

namespace yosk::playback_host {
namespace {

using async::testing::settle;
using Status = DeviceOutputRebindStatus;

WindowsEndpointId id(const std::string& sink) { return WindowsEndpointId::parse("pulse/" + sink); }
PlaybackHostDeviceId player(const std::string& name) { return PlaybackHostDeviceId::parse(name); }

// Every call the coordinator makes, in order, in one journal; a step named in
// `fail` throws, a step named in `hooks` runs its hook first.
struct Script {
  // Entries are added before the outcome is decided, so a failed step still appears in the
  // journal.
  std::vector<std::string> journal;
  std::set<std::string> fail;
  std::map<std::string, std::function<void()>> hooks;
  // A step named here stays pending until the test completes its promise, which freezes a rebind
  // at that point.
  std::map<std::string, async::Promise<void>> holds;

  // The order matters: journal, hook, failure, hold. A hook can therefore change the store before
  // the coordinator sees the step end, and a step that is in both `fail` and `holds` fails at
  // once. Steps that return no future (promote, reopen, fault) write to the journal directly, so
  // hooks and holds have no effect on them.
  async::Future<void> step(const std::string& name) {
    journal.push_back(name);
    if (auto h = hooks.find(name); h != hooks.end()) h->second();
    if (fail.contains(name)) return async::Future<void>::error(StateError(name + " failed"));
    if (auto h = holds.find(name); h != holds.end()) return h->second.future();
    return async::Future<void>::value();
  }
};

// Its name, "candidate" or "old", tells in the journal which of the two builds a qualify or
// dispose call went to.
class FakeEngine : public DeviceOutputRebindEngine {
 public:
  FakeEngine(Script& script, std::string name) : script_(script), name_(std::move(name)) {}
  async::Future<void> qualifyRoutedOutput() override { return script_.step("qualify " + name_); }
  async::Future<void> dispose() override { return script_.step("dispose " + name_); }
  const std::string& name() const { return name_; }

 private:
  Script& script_;
  std::string name_;
};

class FakeOwner : public DeviceOutputRebindEngineOwner {
 public:
  explicit FakeOwner(Script& script) : script_(script) {}
  async::Future<void> disposeCurrentAfterAdmissionClosed() override { return script_.step("dispose current"); }
  async::Future<std::shared_ptr<DeviceOutputRebindEngine>> buildPausedEngine(
      std::shared_ptr<WindowsRouteAdapter> adapter) override {
    // The adapter is counted before the step can fail. A failed first build thus still uses up the
    // name "candidate", and the rebuild that follows is "old". The name depends on the count
    // alone, so a test that runs several rebinds and compares journals must clear `adapters` in
    // between.
    adapters.push_back(adapter);
    const std::string name = adapters.size() == 1 ? "candidate" : "old";
    return script_.step("build " + name).then([this, name]() -> std::shared_ptr<DeviceOutputRebindEngine> {
      return std::make_shared<FakeEngine>(script_, name);
    });
  }
  void promotePausedEngine(std::shared_ptr<DeviceOutputRebindEngine> engine) override {
    // The cast holds because the engines come from buildPausedEngine above, which makes nothing
    // but FakeEngine.
    const auto name = static_cast<FakeEngine&>(*engine).name();
    script_.journal.push_back("promote " + name);
    // Thrown synchronously, since promotion returns no future that could carry the error.
    if (script_.fail.contains("promote " + name)) throw StateError("promote failed");
  }
  void faultOutputRebind(DeviceOutputRebindFault fault) override {
    script_.journal.push_back("fault " + fault.playerId.value());
  }
  std::vector<std::shared_ptr<WindowsRouteAdapter>> adapters;

 private:
  Script& script_;
};

class FakeAdmission : public DeviceOutputRebindAdmission {
 public:
  explicit FakeAdmission(Script& script) : script_(script) {}
  async::Future<void> closeAndDrainForOutputRebind() override { return script_.step("close"); }
  void reopenAfterOutputRebind() override { script_.journal.push_back("reopen"); }

 private:
  Script& script_;
};

class FakePersistence : public OutputRoutingBindingPersistence {
 public:
  // The base gets a null pointer; persist is overridden and works without it.
  explicit FakePersistence(Script& script) : OutputRoutingBindingPersistence(nullptr), script_(script) {}
  async::Future<void> persist(const OutputRoutingSnapshot& snapshot) override {
    // Recorded before the step runs, so a snapshot is kept even when persisting is made to fail.
    snapshots.push_back(snapshot);
    return script_.step("persist");
  }
  std::vector<OutputRoutingSnapshot> snapshots;

 private:
  Script& script_;
};

class OutputRebindTest : public ::testing::Test {
 public:
  // Sinks b and d stay free as rebind targets. p2 is there to show that another player's route is
  // kept, and to supply a routing change that does not concern p1.
  OutputRebindTest() {
    bind("p1", "a");
    bind("p2", "c");
  }
  // Reserve alone leaves a candidate; the verification that follows turns it into the player's
  // binding.
  void bind(const std::string& device, const std::string& sink) {
    store.reserve({player(device), id(sink)}, {id(sink), WindowsEndpointPresence::present});
    store.verifyAndContinue(player(device), {id(sink)});
  }
  // Dereferences the state unchecked, so p1 must be bound.
  RoutingGeneration generation() const { return store.stateFor(player("p1"))->generation; }
  // By default the generation is read at the moment of the call, so it is current, and the
  // verification names the requested sink. Tests pass the other arguments to make the request
  // stale or the verification mismatched.
  async::Future<DeviceOutputRebindResult> rebind(const std::string& sink = "b",
                                                 std::optional<RoutingGeneration> expected = std::nullopt,
                                                 std::optional<std::string> verifiedSink = std::nullopt) {
    return coordinator->rebind({id(sink), WindowsEndpointPresence::present}, {id(verifiedSink.value_or(sink))},
                               player("p1"), expected.value_or(generation()));
  }
  WindowsEndpointId endpointOfP1() const { return store.stateFor(player("p1"))->binding.endpointId; }
  bool p1HasCandidate() const { return store.stateFor(player("p1"))->candidate.has_value(); }

  // The coordinator is declared last and so destroyed first, while the store it refers to and the
  // script used by the fakes still exist.
  async::ManualEventLoop loop;
  OutputRoutingStore store;
  Script script;
  std::shared_ptr<FakeOwner> owner = std::make_shared<FakeOwner>(script);
  std::shared_ptr<FakePersistence> persistence = std::make_shared<FakePersistence>(script);
  std::shared_ptr<DeviceOutputRebindCoordinator> coordinator = std::make_shared<DeviceOutputRebindCoordinator>(
      std::make_shared<FakeAdmission>(script), "YOSK ZUV — Bar", owner, persistence, store);
};

// Seven journal entries stand for eight stages: closing the old engine gives two, promotion is
// followed by the reopening, and reserve, verify and commit happen in the store.
TEST_F(OutputRebindTest, AllEightStagesInOrderPromoteTheNewEngine) {
  EXPECT_EQ(settle(loop, rebind()).status, Status::promoted);
  EXPECT_EQ(script.journal, (std::vector<std::string>{"close", "dispose current", "build candidate",
                                                      "qualify candidate", "persist", "promote candidate", "reopen"}));
  EXPECT_EQ(endpointOfP1(), id("b"));
  EXPECT_FALSE(p1HasCandidate());
  // One write carries the whole table: p1 already on b and p2 unchanged on c.
  ASSERT_EQ(persistence->snapshots.size(), 1u);
  EXPECT_EQ(persistence->snapshots[0].bindings(),
            (std::vector<OutputBinding>{{player("p1"), id("b")}, {player("p2"), id("c")}}));
}

TEST_F(OutputRebindTest, EachFailureRollsBackAsItsStageAllows) {
  // The steps shared by the failures that happen once the old engine is gone.
  const std::vector<std::string> before = {"close", "dispose current", "build candidate"};
  struct Case {
    const char* name;
    std::function<void(OutputRebindTest&)> arrange;
    Status status;
    std::vector<std::string> journal;
    std::string endpointAfter;
    bool candidateAfter = false;
  };
  // A successful rollback builds and qualifies an engine on the old route, and reopens the
  // admission only after promoting it.
  const auto rebuilt = std::vector<std::string>{"build old", "qualify old", "promote old", "reopen"};
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Failures in reserve and verify expect an empty journal, as the old engine was not touched. A
  // failure while closing faults without trying a rebuild. From buildCandidate to persist the old
  // route is rebuilt, after disposing the candidate engine if one was built. A failed promotion
  // leaves p1 on b, because the commit has already happened.
  const std::vector<Case> cases = {
      {"reserve: the endpoint is taken", [](OutputRebindTest& t) { t.bind("p3", "b"); }, Status::recovered, {}, "a"},
      {"verify: the verification names another endpoint", [](OutputRebindTest&) {}, Status::recovered, {}, "a"},
      {"closeOld: the admission does not drain", [](OutputRebindTest& t) { t.script.fail.insert("close"); },
       Status::faulted, {"close", "fault p1"}, "a"},
      {"closeOld: the old engine does not dispose",
       [](OutputRebindTest& t) { t.script.fail.insert("dispose current"); }, Status::faulted,
       {"close", "dispose current", "fault p1"}, "a"},
      {"buildCandidate", [](OutputRebindTest& t) { t.script.fail.insert("build candidate"); }, Status::recovered,
       join(before, rebuilt), "a"},
      {"qualifyCandidate", [](OutputRebindTest& t) { t.script.fail.insert("qualify candidate"); }, Status::recovered,
       join(join(before, {"qualify candidate", "dispose candidate"}), rebuilt), "a"},
      {"persist", [](OutputRebindTest& t) { t.script.fail.insert("persist"); }, Status::recovered,
       join(join(before, {"qualify candidate", "persist", "dispose candidate"}), rebuilt), "a"},
      {"commit: another routing change while persisting",
       [](OutputRebindTest& t) {
         // The change concerns p2's endpoint, yet it is enough to make p1's commit fail. The
         // player is faulted with no rebuild, and the candidate stays in the store, hence the
         // `true` below.
         t.script.hooks["persist"] = [&t] { t.store.reportAvailability({id("c"), WindowsEndpointPresence::missing}); };
       },
       Status::faulted, join(before, {"qualify candidate", "persist", "dispose candidate", "fault p1"}), "a", true},
      {"promote", [](OutputRebindTest& t) { t.script.fail.insert("promote candidate"); }, Status::faulted,
       join(before, {"qualify candidate", "persist", "promote candidate", "dispose candidate", "fault p1"}), "b"},
      {"the old route cannot be rebuilt either",
       [](OutputRebindTest& t) {
         // The first failure starts the rollback, the second breaks it: the old-route engine is
         // built, fails to qualify, is disposed, and the player is faulted.
         t.script.fail.insert("build candidate");
         t.script.fail.insert("qualify old");
       },
       Status::faulted, join(before, {"build old", "qualify old", "dispose old", "fault p1"}), "a"},
      {"the rollback fails",
       [](OutputRebindTest& t) {
         // Takes the candidate out of the store while the admission closes. When the build then
         // fails, the coordinator's own rollback finds no candidate, so it faults without
         // attempting "build old".
         t.script.hooks["close"] = [&t] { t.store.rollbackCandidate(*t.store.stateFor(player("p1"))->candidate); };
         t.script.fail.insert("build candidate");
       },
       Status::faulted, {"close", "dispose current", "build candidate", "fault p1"}, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Script and store are assigned in place, not replaced by new objects, because the fakes and
    // the coordinator hold references to them.
    script = Script{};
    owner->adapters.clear();
    store = OutputRoutingStore();
    bind("p1", "a");
    bind("p2", "c");
    c.arrange(*this);
    // The verify case is recognised by the start of its name, so renaming it would turn it into a
    // plain successful rebind. It asks for b but presents a verification for c.
    const bool wrongVerification = std::string(c.name).rfind("verify", 0) == 0;
    auto result = settle(loop, rebind("b", std::nullopt, wrongVerification ? std::optional<std::string>("c") : std::nullopt));
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(script.journal, c.journal);
    EXPECT_EQ(endpointOfP1(), id(c.endpointAfter));
    EXPECT_EQ(p1HasCandidate(), c.candidateAfter);
  }
}

// The refusal comes from reserve, so the status is recovered, not rejected. The activation request
// that is still there shows that the route remains usable.
TEST_F(OutputRebindTest, ARebindToItsOwnEndpointFailsAtReserveAndKeepsPlaying) {
  EXPECT_EQ(settle(loop, rebind("a")).status, Status::recovered);
  EXPECT_TRUE(script.journal.empty());
  EXPECT_TRUE(store.stateFor(player("p1"))->activationRequest.has_value());
}

TEST_F(OutputRebindTest, AStaleOrUnverifiedRouteIsRejectedUntouched) {
  const auto current = generation();
  EXPECT_EQ(settle(loop, rebind("b", RoutingGeneration{current.value - 1})).status, Status::rejected);
  // A missing endpoint blocks the rebind, and its return is not enough: the activation request
  // stays empty, so the third attempt is rejected too. The fourth names a player the store does
  // not know.
  store.reportAvailability({id("a"), WindowsEndpointPresence::missing});
  EXPECT_EQ(settle(loop, rebind("b")).status, Status::rejected);
  store.reportAvailability({id("a"), WindowsEndpointPresence::present});
  EXPECT_FALSE(store.stateFor(player("p1"))->activationRequest);
  EXPECT_EQ(settle(loop, rebind("b")).status, Status::rejected);
  EXPECT_EQ(settle(loop, coordinator->rebind({id("b"), WindowsEndpointPresence::present}, {id("b")},
                                             player("nobody"), RoutingGeneration{1}))
                .status,
            Status::rejected);
  EXPECT_TRUE(script.journal.empty());
  EXPECT_EQ(endpointOfP1(), id("a"));
  EXPECT_FALSE(p1HasCandidate());
}

TEST_F(OutputRebindTest, ASecondRebindIsRefusedWhileOneRuns) {
  script.holds["close"] = async::Promise<void>();
  auto first = rebind();
  loop.runUntilIdle();
  // The generation is read after the first rebind has begun, so the refusal is due to the running
  // rebind and not to a stale number.
  auto second = rebind("d", RoutingGeneration{store.stateFor(player("p1"))->generation});
  loop.runUntilIdle();
  ASSERT_TRUE(second.isCompleted());
  EXPECT_EQ(second.get().status, Status::rejected);
  EXPECT_FALSE(first.isCompleted());
  script.holds["close"].complete();
  EXPECT_EQ(settle(loop, first).status, Status::promoted);
  // The promise for "close" is already completed, so this rebind passes that step. Its success
  // shows that the player was released when the first one ended.
  EXPECT_EQ(settle(loop, rebind("d")).status, Status::promoted);
  EXPECT_EQ(endpointOfP1(), id("d"));
}

// Both changes arrive during qualification, before anything is written, so the old route can still
// be rebuilt. The same change to c during persist ends in a fault in the table above.
TEST_F(OutputRebindTest, RacesWithTheStoreEndInARebuildOnTheOldRoute) {
  struct Case {
    const char* name;
    const char* step;
    std::function<void(OutputRebindTest&)> change;
  };
  const std::vector<Case> cases = {
      {"the candidate disappears during qualification", "qualify candidate",
       [](OutputRebindTest& t) { t.store.reportAvailability({id("b"), WindowsEndpointPresence::missing}); }},
      {"another player's route changes before persistence", "qualify candidate",
       [](OutputRebindTest& t) { t.store.reportAvailability({id("c"), WindowsEndpointPresence::missing}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script = Script{};
    owner->adapters.clear();
    store = OutputRoutingStore();
    bind("p1", "a");
    bind("p2", "c");
    script.hooks[c.step] = [this, &c] { c.change(*this); };
    EXPECT_EQ(settle(loop, rebind()).status, Status::recovered);
    EXPECT_EQ(endpointOfP1(), id("a"));
    EXPECT_FALSE(p1HasCandidate());
    EXPECT_EQ(script.journal.back(), "reopen");
    // The snapshots are not cleared between the cases, so this also covers the earlier one.
    EXPECT_TRUE(persistence->snapshots.empty());
  }
}

}  // namespace
}  // namespace yosk::playback_host
