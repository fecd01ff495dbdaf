/*
 * Drives HostOutputRecovery against scripted steps instead of real audio. The tests set up routes
 * and the list of outputs, send requests, and turn a manual loop until nothing more is ready. A
 * rebuild stays open until the test completes rebuildReply, which lets a test change the route,
 * send more requests or start a shutdown in between. Outcomes are read mainly from the journal, to
 * which the acting steps append "<step> <player>", while the two lookups, route and listed, leave
 * no entry.
 */
#include "features/playback_host/application/outputs/host_output_recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/utils/errors.h"

namespace yosk::playback_host {
namespace {

WindowsEndpointId ep(const std::string& sink) { return WindowsEndpointId::parse("pulse/" + sink); }

// Scripted steps: one route per player whose endpoint is listed or not, a
// rebuild that is held until the test answers it, and a journal of calls.
class HostOutputRecoveryTest : public ::testing::Test {
 protected:
  HostOutputRecoveryTest() { fresh(); }

  // A recovery of its own, as after a restart of the process.
  void fresh() {
    // The old recovery is destroyed before the next one is built. Assigning the new one directly
    // would let the two exist side by side for a moment, both wired to the same fixture.
    recovery.reset();
    recovery = std::make_unique<HostOutputRecovery>(steps());
  }

  HostOutputRecovery::Steps steps() {
    // The lambdas capture the fixture and read its fields when they are called, so a test can
    // change moveSucceeds or listed between two attempts and the same recovery sees the new value.
    return HostOutputRecovery::Steps{
      .route = [this](const std::string& id) -> std::optional<OutputRouteState> {
        auto it = routes.find(id);
        if (it == routes.end()) return std::nullopt;
        return it->second;
      },
      .listed = [this](const WindowsEndpointId& endpoint) { return listed.count(endpoint.value()) > 0; },
      .moveAway =
          [this](const std::string& id) {
            journal.push_back("move " + id);
            return async::Future<bool>::value(moveSucceeds);
          },
      .rebuild =
          [this](const std::string& id) {
            journal.push_back("rebuild " + id);
            // Each rebuild gets its own promise, and assigning it lets go of the previous one. A
            // test can therefore answer only the latest rebuild, and must run the loop until the
            // step was called before it answers.
            rebuildReply = async::Promise<RoutingGeneration>();
            return rebuildReply.future();
          },
      .resume =
          [this](const std::string& id) {
            journal.push_back("resume " + id);
            return async::Future<void>::value();
          },
      .discard =
          [this](const std::string& id) {
            journal.push_back("discard " + id);
            return discardError ? async::Future<void>::error(discardError) : async::Future<void>::value();
          },
      .failed =
          [this](const std::string& id, std::exception_ptr, logging::OptionalStackTrace) {
            journal.push_back("failed " + id);
            // The returned flag decides whether the wish to resume outlives the failure.
            return keepResumeOnFailure;
          },
      .waiting = [this](const std::string& id) { journal.push_back("waiting " + id); },
    };
  }

  // The player's route on `sink`, armed at `generation` (none: inactive).
  void route(const std::string& id, const std::string& sink, std::optional<std::int64_t> generation) {
    // An inactive route still carries a generation, 1 by default; what makes it inactive is the
    // empty activationRequest.
    OutputRouteState state{
        .binding = {PlaybackHostDeviceId::parse(id), ep(sink)},
        .generation = RoutingGeneration{generation.value_or(1)},
        .availability = {ep(sink), WindowsEndpointPresence::present},
        .verification = std::nullopt,
        .activationRequest = std::nullopt,
        .candidate = std::nullopt,
    };
    if (generation) state.activationRequest = WindowsActivationRequest{state.binding, state.generation};
    routes.insert_or_assign(id, state);
  }
  // Answers the running rebuild: the route is armed at `generation` now.
  void rebuilt(const std::string& id, const std::string& sink, std::int64_t generation) {
    // The route is updated before the reply is completed, so the recovery finds the route at the
    // very generation it is told. In the other order it could see a mismatch and take the rebuild
    // for a stale one.
    route(id, sink, generation);
    rebuildReply.complete(RoutingGeneration{generation});
    loop.runUntilIdle();
  }
  std::size_t count(const std::string& entry) const { return std::count(journal.begin(), journal.end(), entry); }
  // A rebuild still waiting is dropped, so its attempt ends while the recovery exists.
  ~HostOutputRecoveryTest() override {
    rebuildReply = async::Promise<RoutingGeneration>();
    loop.runUntilIdle();
  }

  // Declared first and so destroyed last, after the promise and the recovery that work on it.
  async::ManualEventLoop loop;
  std::map<std::string, OutputRouteState> routes;
  // Holds endpoint values, not sink names: ep("a") has the value "pulse/a".
  std::set<std::string> listed{"pulse/a", "pulse/b"};
  bool moveSucceeds = true;
  bool keepResumeOnFailure = true;
  std::exception_ptr discardError;
  async::Promise<RoutingGeneration> rebuildReply;
  std::unique_ptr<HostOutputRecovery> recovery;
  std::vector<std::string> journal;
};

TEST_F(HostOutputRecoveryTest, RequestsDuringAnAttemptLeadToOneMoreAttemptUnlessItRebuiltValidly) {
  // Ends waiting: the output is not listed and the player cannot be moved.
  route("p1", "gone", std::nullopt);
  moveSucceeds = false;
  // Four requests come in before the loop runs. They collapse into two attempts, each ending in
  // "waiting p1", because requests during an attempt are remembered as one and not counted.
  recovery->request("p1");
  recovery->request("p1");
  recovery->request("p1");
  recovery->request("p1");
  loop.runUntilIdle();
  EXPECT_EQ(count("waiting p1"), 2u) << "one attempt, and exactly one more";
  EXPECT_FALSE(recovery->isRecovering("p1"));

  // Ends with a valid rebuild: the requests meanwhile add none.
  journal.clear();
  route("p2", "a", std::nullopt);
  recovery->request("p2");
  // Brings the attempt as far as the open rebuild, so that the next three requests arrive while it
  // is running.
  loop.runUntilIdle();
  recovery->request("p2");
  recovery->request("p2");
  recovery->request("p2");
  // Route and reply agree on generation 7, which makes the rebuild valid and settles the three
  // requests as well.
  rebuilt("p2", "a", 7);
  EXPECT_EQ(count("rebuild p2"), 1u);
  EXPECT_FALSE(recovery->isRecovering("p2"));
}

TEST_F(HostOutputRecoveryTest, TheResumeWishFollowsThePlayerUntilAValidRebuild) {
  const struct {
    const char* name;
    bool wantResume;
    bool resumed;
  } cases[] = {{"playing when lost", true, true}, {"paused when lost", false, false}};
  // Both cases share one recovery, and their order matters: the second also shows that the first
  // valid rebuild used up the wish, since otherwise "paused when lost" would resume too.
  for (const auto& c : cases) {
    journal.clear();
    route("p1", "a", std::nullopt);
    if (c.wantResume) recovery->wantResume("p1");
    recovery->request("p1");
    loop.runUntilIdle();
    rebuilt("p1", "a", 3);
    EXPECT_EQ(count("resume p1"), c.resumed ? 1u : 0u) << c.name;
  }
}

TEST_F(HostOutputRecoveryTest, ARebuildOvertakenByANewerRouteChangeTriesAgainAndWaitsForTheOutput) {
  route("p1", "a", std::nullopt);
  recovery->wantResume("p1");
  recovery->request("p1");
  loop.runUntilIdle();
  // The new output is unplugged while the rebuild waited: the route moved on.
  route("p1", "a", 9);
  listed.erase("pulse/a");
  moveSucceeds = false;
  // The reply says 8 while the route is already at 9, so this rebuild is stale and must not lead
  // to a resume.
  rebuildReply.complete(RoutingGeneration{8});
  loop.runUntilIdle();
  EXPECT_EQ(journal, (std::vector<std::string>{"rebuild p1"})) << "gone from the list: nothing until the next request";

  listed.insert("pulse/a");
  route("p1", "a", 9);
  recovery->request("p1");
  loop.runUntilIdle();
  // The wish from the start of the test is not repeated here. It outlived the overtaken attempt,
  // and this valid rebuild at 10 fulfils it.
  rebuilt("p1", "a", 10);
  route("p1", "a", 12);  // overtaken again
  EXPECT_EQ(count("resume p1"), 1u);

  journal.clear();
  route("p1", "b", std::nullopt);
  recovery->request("p1");
  loop.runUntilIdle();
  route("p1", "b", 20);
  // Again stale, 19 against 20, but "b" is still listed, so the recovery rebuilds again without a
  // new request. That second rebuild stays open until the fixture's destructor drops it.
  rebuildReply.complete(RoutingGeneration{19});
  loop.runUntilIdle();
  EXPECT_EQ(count("rebuild p1"), 2u) << "the stale rebuild is followed by another attempt";
}

TEST_F(HostOutputRecoveryTest, AFailureThatDropsTheResumeWishIsNotResumedLater) {
  route("p1", "a", std::nullopt);
  keepResumeOnFailure = false;
  recovery->wantResume("p1");
  recovery->request("p1");
  loop.runUntilIdle();
  rebuildReply.completeError(StateError("runtime failed"));
  loop.runUntilIdle();
  EXPECT_EQ(count("failed p1"), 1u);

  // The second attempt succeeds at generation 4, yet nothing resumes, because the failed step
  // returned false and the wish went with it.
  recovery->request("p1");
  loop.runUntilIdle();
  rebuilt("p1", "a", 4);
  EXPECT_EQ(count("resume p1"), 0u);
}

TEST_F(HostOutputRecoveryTest, AfterAdmissionClosesNothingIsTakenAndDrainEndsAtOnce) {
  route("p1", "a", std::nullopt);
  recovery->closeAdmission();
  recovery->wantResume("p1");
  recovery->request("p1");
  loop.runUntilIdle();
  EXPECT_TRUE(journal.empty());
  EXPECT_FALSE(recovery->isRecovering("p1"));
  async::testing::settle(loop, recovery->drain());
}

TEST_F(HostOutputRecoveryTest, AShutdownDuringARebuildShutsTheNewRuntimeDownAndDrainWaitsForIt) {
  const struct {
    const char* name;
    std::exception_ptr discardError;
    const char* drainError;
  } cases[] = {
      {"torn down", nullptr, nullptr},
      {"could not be torn down", std::make_exception_ptr(StateError("streams stuck")),
       "recovery could not clean up 1 runtime(s): streams stuck"},
  };
  for (const auto& c : cases) {
    // Closing admission lasts for the life of a recovery, so each case needs a new one; a reused
    // one would ignore the request.
    fresh();
    journal.clear();
    discardError = c.discardError;
    route("p1", "a", std::nullopt);
    recovery->request("p1");
    loop.runUntilIdle();
    recovery->closeAdmission();
    auto draining = recovery->drain();
    loop.runUntilIdle();
    EXPECT_FALSE(draining.isCompleted()) << c.name << ": drain waits for the rebuild";
    // The rebuild itself succeeds, but admission closed while it ran, so its runtime is discarded,
    // and only then does the drain complete.
    rebuilt("p1", "a", 2);
    EXPECT_EQ(count("discard p1"), 1u) << c.name;
    // Has to stop the test on failure, since the checks below read the result of a completed
    // future.
    ASSERT_TRUE(draining.isCompleted()) << c.name;
    if (c.drainError) {
      EXPECT_EQ(logging::LoggedError(draining.errorPtr()).text(), c.drainError) << c.name;
    } else {
      EXPECT_FALSE(draining.hasError()) << c.name;
    }
  }
}

}  // namespace
}  // namespace yosk::playback_host
