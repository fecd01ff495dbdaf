/*
 * Drives the routing store through its public calls and pins what each step does to the generation
 * counter, the published events and the endpoint reservations. The fixture gives the store a clock
 * that moves only by assignment and records its published routes, so lifetimes and event counts
 * are exact. Successful flows are fixture tests. Refusals are rows of a table: a row arranges a
 * state and returns the offending call, and one shared body then makes that call and compares
 * routes, counter and events before and after. Most expected generations follow from one rule: a
 * reservation and a verification each add one.
 */
#include "features/playback_host/routing/output_routing_store.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/async/manual_event_loop.h"
#include "core/utils/errors.h"

namespace yosk::playback_host {
namespace {

using namespace std::chrono_literals;
using P = WindowsEndpointPresence;

// Parsing throws FormatError on bad text, so a typo in a test identifier shows up as an exception
// instead of a strange route.
PlaybackHostDeviceId dev(const std::string& s) { return PlaybackHostDeviceId::parse(s); }
// Adds the prefix, so ep("1") is the endpoint "pulse/1" and tests can use short labels.
WindowsEndpointId ep(const std::string& s) { return WindowsEndpointId::parse("pulse/" + s); }
EndpointAvailability present(const std::string& e) { return {ep(e), P::present}; }
EndpointAvailability missing(const std::string& e) { return {ep(e), P::missing}; }
EndpointVerification verified(const std::string& e) { return {ep(e)}; }
// Device first, endpoint second; both are plain strings, so swapping them still compiles.
OutputBinding bind(const std::string& d, const std::string& e) { return {dev(d), ep(e)}; }

// Member order matters here. The clock callback reads now, which is therefore declared before
// store, and the listener appends to published, which is declared before sub. Destruction runs in
// reverse, so the subscription ends while the vector and the store still exist.
class RoutingStoreTest : public ::testing::Test {
 protected:
  RoutingStoreTest()
      : store([this] { return now; }),
        sub(store.routeChanges().listen([this](const OutputRouteState& s) { published.push_back(s); })) {}

  // Checks every invariant of the store between two operations.
  void checkInvariants() {
    // One set takes both active and candidate endpoints, so a clash between one player's route and
    // another player's staged move is caught as well as a clash between two routes.
    std::set<std::string> endpoints;
    for (const auto& r : store.states()) {
      EXPECT_TRUE(endpoints.insert(r.binding.endpointId.value()).second);
      if (r.candidate) {
        // Checked separately from the insert below, so the output tells a candidate equal to its
        // own route from a clash with another player.
        EXPECT_NE(r.candidate->binding.endpointId, r.binding.endpointId);
        EXPECT_TRUE(endpoints.insert(r.candidate->binding.endpointId.value()).second);
      }
      // A missing endpoint must have lost its verification and its activation request, otherwise a
      // request could still count as current for an endpoint that is gone.
      if (r.availability.presence == P::missing) {
        EXPECT_FALSE(r.verification);
        EXPECT_FALSE(r.activationRequest);
      }
    }
    // Equality is allowed because some operations, such as reserving a candidate, leave the
    // counter alone. Each call compares with the value seen by the previous one, starting from 0.
    EXPECT_GE(store.counter(), lastCounter);
    lastCounter = store.counter();
  }

  // Advances the counter by two, one for the reservation and one for the verification. From an
  // empty store the returned request therefore carries generation 2.
  WindowsActivationRequest bindAndVerify(const std::string& d, const std::string& e) {
    // std::bind is also found here through the std::string arguments. Because both are const, the
    // match is a tie and the ordinary function above wins over the template.
    store.reserve(bind(d, e), present(e));
    return store.verifyAndContinue(dev(d), verified(e));
  }

  async::ManualEventLoop loop;
  // Time stands still unless a test changes this value, so a listen test cannot lapse by accident
  // on a slow machine.
  std::chrono::system_clock::time_point now{std::chrono::seconds(1'000'000)};
  OutputRoutingStore store;
  std::vector<OutputRouteState> published;
  // Holding the subscription as a member keeps it for the whole test, so events from the first
  // operation onwards are recorded.
  async::Subscription sub;
  std::int64_t lastCounter = 0;
};

TEST(RoutingIdsTest, ParseRefusals) {
  struct Case { std::string text; bool endpoint; std::string message; };
  // A hex escape takes every hex digit that follows it. "\x01v" works because v is not one,
  // whereas a letter from a to f there would be swallowed into the escape.
  const std::vector<Case> cases = {
      {"", false, "invalid device identifier"},
      {" dev", false, "invalid device identifier"},
      {"dev\t", false, "invalid device identifier"},
      {"de\x01v", false, "invalid device identifier"},
      {"de\x7fv", false, "invalid device identifier"},
      {"dev\xc2\xa0", false, "invalid device identifier"},
      {"", true, "invalid Windows endpoint identifier"},
      {"pulse/a ", true, "invalid Windows endpoint identifier"},
      {"AUTO", true, "default or automatic endpoint is not allowed"},
      {"default", true, "default or automatic endpoint is not allowed"},
      {"Default-Device", true, "default or automatic endpoint is not allowed"},
      {"system-default", true, "default or automatic endpoint is not allowed"},
  };
  for (const auto& c : cases) {
    // Names the failing text in the output, since the cases share one set of assertions.
    SCOPED_TRACE(c.text);
    try {
      if (c.endpoint)
        WindowsEndpointId::parse(c.text);
      else
        PlaybackHostDeviceId::parse(c.text);
      // Records the failure without leaving the test, so the remaining texts are still tried; FAIL
      // would return here.
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      // The message is a std::string, so this compares contents and not pointers.
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // The printed form hides the value, so an identifier that reaches a message through toString
  // does not reveal the endpoint.
  EXPECT_EQ(WindowsEndpointId::parse("pulse/x").toString(), "WindowsEndpointId(<redacted>)");
  EXPECT_NO_THROW(PlaybackHostDeviceId::parse("dev-1"));
}

TEST(RoutingIdsTest, SnapshotSortsAndRefusesNegativeGeneration) {
  // Sorting is by byte value, not alphabetical without regard to case: "C" is 0x43 and comes
  // before "a" at 0x61, although b was given first.
  OutputRoutingSnapshot s(3, {bind("b", "1"), bind("a", "2"), bind("C", "3")});
  // Must stop the test on a mismatch, because the lines below index three elements.
  ASSERT_EQ(s.bindings().size(), 3u);
  EXPECT_EQ(s.bindings()[0].deviceId.value(), "C");
  EXPECT_EQ(s.bindings()[1].deviceId.value(), "a");
  EXPECT_EQ(s.bindings()[2].deviceId.value(), "b");
  try {
    OutputRoutingSnapshot(-1, {});
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_EQ(e.name(), "generation");
    EXPECT_STREQ(e.what(), "must not be negative");
    EXPECT_EQ(e.value(), "-1");
  }
}

TEST_F(RoutingStoreTest, ReserveVerifyAndDiagnosticGeneration) {
  // The counter is still 0 here, yet the diagnostic generation is 1. It is also 1 after the first
  // reservation and follows the counter to 2 after the verification.
  EXPECT_EQ(store.diagnosticGeneration().value, 1);
  store.reserve(bind("a", "1"), present("1"));
  EXPECT_EQ(store.diagnosticGeneration().value, 1);
  auto req = store.verifyAndContinue(dev("a"), verified("1"));
  EXPECT_EQ(store.counter(), 2);
  EXPECT_EQ(req.generation.value, 2);
  // stateFor returns by value, so st is a copy that later operations on the store do not change.
  auto st = *store.stateFor(dev("a"));
  EXPECT_EQ(st.generation.value, 2);
  EXPECT_EQ(st.activationRequest, req);
  // One event for the reservation and one for the verification, already delivered because
  // publishing happens inside the call.
  EXPECT_EQ(published.size(), 2u);
  EXPECT_EQ(store.diagnosticGeneration().value, 2);
  // Re-verification issues a new request; the old one is stale.
  auto req2 = store.verifyAndContinue(dev("a"), verified("1"));
  // Verifying an already verified route is allowed and moves the generation on, which is what
  // makes the earlier request stale.
  EXPECT_GT(req2.generation, req.generation);
  EXPECT_FALSE(store.isActivationRequestCurrent(dev("a"), req));
  EXPECT_TRUE(store.isActivationRequestCurrent(dev("a"), req2));
  checkInvariants();
}

TEST_F(RoutingStoreTest, AvailabilityReports) {
  bindAndVerify("a", "1");
  auto before = *store.stateFor(dev("a"));
  published.clear();
  // A report that changes nothing returns the route as it stands, without an event and without
  // using up a generation.
  auto same = store.reportAvailability(present("1"));
  EXPECT_EQ(same, before);
  EXPECT_TRUE(published.empty());
  // Losing the endpoint is a routing change: the counter goes from 2 to 3, and the route takes 3
  // as its generation and drops both verification and request.
  auto gone = store.reportAvailability(missing("1"));
  ASSERT_TRUE(gone);
  EXPECT_EQ(store.counter(), 3);
  EXPECT_EQ(gone->generation.value, 3);
  EXPECT_FALSE(gone->activationRequest);
  EXPECT_FALSE(gone->verification);
  EXPECT_EQ(published.size(), 1u);
  // Coming back does not restore the old request. The player needs a new verification before it
  // has one again.
  auto back = store.reportAvailability(present("1"));
  EXPECT_EQ(back->generation.value, 3);  // keeps the generation it went missing at
  EXPECT_EQ(store.counter(), 3);
  EXPECT_FALSE(back->activationRequest);
  // No route owns this endpoint, so there is no state to return.
  EXPECT_FALSE(store.reportAvailability(present("unknown")));
  checkInvariants();
}

TEST_F(RoutingStoreTest, RestoreStartsMissingAndUnverified) {
  // Both routes take the snapshot's generation 7 instead of being numbered one by one, and each is
  // published once.
  store.restore(OutputRoutingSnapshot(7, {bind("b", "2"), bind("a", "1")}));
  EXPECT_EQ(published.size(), 2u);
  auto a = *store.stateFor(dev("a"));
  EXPECT_EQ(a.generation.value, 7);
  EXPECT_EQ(a.availability.presence, P::missing);
  EXPECT_FALSE(a.activationRequest);
  // A restored binding says nothing about the hardware being there, so verification is refused
  // until the endpoint has been seen present.
  EXPECT_THROW(store.verifyAndContinue(dev("a"), verified("1")), StateError);
  // Only endpoint 1 is listed. Route a becomes present, route b stays missing, and the counter
  // stays at 7, so the verification below receives 8.
  store.reconcilePresentEndpoints({ep("1")});
  EXPECT_EQ(store.stateFor(dev("a"))->generation.value, 7);
  EXPECT_EQ(store.stateFor(dev("a"))->availability.presence, P::present);
  EXPECT_EQ(store.stateFor(dev("b"))->availability.presence, P::missing);
  EXPECT_EQ(store.verifyAndContinue(dev("a"), verified("1")).generation.value, 8);
  checkInvariants();
}

TEST_F(RoutingStoreTest, RestoreRefusesSharedEndpointAndChangesNothing) {
  EXPECT_THROW(store.restore(OutputRoutingSnapshot(3, {bind("a", "1"), bind("b", "1")})),
               FormatError);
  EXPECT_TRUE(store.states().empty());
  EXPECT_EQ(store.counter(), 0);
  // The store must still count as uninitialised after the refusal; a partly applied restore would
  // make this second attempt fail.
  EXPECT_NO_THROW(store.restore(OutputRoutingSnapshot(3, {bind("a", "1")})));
}

TEST_F(RoutingStoreTest, SnapshotIsSortedAtTheCounter) {
  bindAndVerify("z", "1");
  bindAndVerify("m", "2");
  auto s = store.snapshot();
  // Two routes, each reserved and verified, make four steps.
  EXPECT_EQ(s.generation(), 4);
  EXPECT_EQ(s.bindings()[0].deviceId.value(), "m");
}

TEST_F(RoutingStoreTest, CandidateMoveCommits) {
  bindAndVerify("a", "1");
  // Staging a move reserves endpoint 2 but leaves the counter at 2; the candidate's verification
  // is what takes 3.
  auto res = store.reserveCandidate(dev("a"), present("2"));
  EXPECT_EQ(store.counter(), 2);
  auto req = store.verifyCandidate(res, verified("2"));
  EXPECT_EQ(req.generation.value, 3);
  // The running route keeps generation 2 and its old endpoint while the candidate already holds a
  // current request at 3.
  EXPECT_EQ(store.stateFor(dev("a"))->generation.value, 2);
  EXPECT_TRUE(store.isActivationRequestCurrent(dev("a"), req));
  auto prepared = store.prepareCandidatePersist(res);
  // The prepared snapshot describes the routing as it will be after the commit, so it can be
  // persisted before the store itself switches.
  EXPECT_EQ(prepared.snapshot.generation(), 3);
  EXPECT_EQ(prepared.snapshot.bindings()[0].endpointId, ep("2"));
  auto committed = store.commitPreparedCandidate(prepared);
  // The commit hands back the request issued at verification instead of a new one, so an
  // activation prepared with it stays valid across the switch.
  EXPECT_EQ(committed, req);
  auto st = *store.stateFor(dev("a"));
  EXPECT_EQ(st.binding.endpointId, ep("2"));
  EXPECT_FALSE(st.candidate);
  EXPECT_EQ(st.activationRequest, req);
  // The old endpoint is free again, the new one is held.
  EXPECT_NO_THROW(store.reserve(bind("b", "1"), present("1")));
  EXPECT_THROW(store.reserve(bind("c", "2"), present("2")), StateError);
  checkInvariants();
}

TEST_F(RoutingStoreTest, CandidateAvailabilityFollowsReportsWithoutMovingTheCounter) {
  bindAndVerify("a", "1");
  auto res = store.reserveCandidate(dev("a"), present("2"));
  auto req = store.verifyCandidate(res, verified("2"));
  auto counter = store.counter();
  published.clear();
  // Nothing is returned because endpoint 2 belongs to a candidate and not to a route, yet the
  // owning player's state is still published.
  EXPECT_FALSE(store.reportAvailability(missing("2")));
  EXPECT_EQ(published.size(), 1u);  // so a candidate adapter re-checks
  EXPECT_EQ(store.counter(), counter);
  // The request is refused although the counter has not moved, so currency depends on the
  // candidate's availability as well as on its generation.
  EXPECT_FALSE(store.isActivationRequestCurrent(dev("a"), req));
  store.reportAvailability(present("2"));
  // The request was lost with the missing report; it may be verified again.
  auto req2 = store.verifyCandidate(res, verified("2"));
  EXPECT_GT(req2.generation, req.generation);
  // Rolling back drops the candidate from the route and frees endpoint 2 for another player.
  store.rollbackCandidate(res);
  EXPECT_FALSE(store.stateFor(dev("a"))->candidate);
  EXPECT_NO_THROW(store.reserve(bind("b", "2"), present("2")));
  checkInvariants();
}

TEST_F(RoutingStoreTest, DiagnosticReservationLapsesAfterTwoSeconds) {
  auto d = store.reserveDiagnostic(ep("1"));
  EXPECT_THROW(store.reserve(bind("a", "1"), present("1")), StateError);
  bindAndVerify("b", "2");
  EXPECT_THROW(store.reserveCandidate(dev("b"), present("1")), StateError);
  // Exactly the lifetime: reserved at 1'000'000 s, the endpoint is free at 1'000'002 s, so the end
  // point itself counts as lapsed.
  now += 2s;
  EXPECT_NO_THROW(store.reserve(bind("a", "1"), present("1")));
  // Endpoint 1 now belongs to player a. The late release must not remove that newer reservation.
  store.releaseDiagnostic(d);  // a lapsed release does nothing
  EXPECT_TRUE(store.stateFor(dev("a")));
  auto d2 = store.reserveDiagnostic(ep("3"));
  store.releaseDiagnostic(d2);
  EXPECT_NO_THROW(store.reserveDiagnostic(ep("3")));
}

TEST_F(RoutingStoreTest, RemovalCommitsAndAborts) {
  bindAndVerify("a", "1");
  bindAndVerify("b", "2");
  auto prepared = store.prepareRemoval(dev("a"));
  // The counter stood at 4 after two verified routes, so the snapshot without player a carries 5.
  EXPECT_EQ(prepared.snapshot.generation(), 5);
  EXPECT_EQ(prepared.snapshot.bindings().size(), 1u);
  published.clear();
  store.commitRemoval(prepared);
  // Listeners hear nothing about a removed route, so whoever commits the removal must deal with
  // its consequences directly.
  EXPECT_TRUE(published.empty());
  EXPECT_FALSE(store.stateFor(dev("a")));
  EXPECT_NO_THROW(store.reserve(bind("c", "1"), present("1")));
  auto p2 = store.prepareRemoval(dev("b"));
  // Any routing change between prepare and commit makes the prepared snapshot outdated, even one
  // on another player's route.
  store.verifyAndContinue(dev("c"), verified("1"));
  try {
    store.commitRemoval(p2);
    FAIL();
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "routing changed while route removal was prepared");
  }
  auto counter = store.counter();
  // The refused commit leaves the removal pending. It must be aborted before snapshot, which
  // refuses while a transaction is open, works again.
  store.abortRemoval(p2);
  EXPECT_EQ(store.counter(), counter);
  EXPECT_NO_THROW(store.snapshot());
  checkInvariants();
}

// Every refusal of the store: `arrange` brings the store into the state and
// returns the refused call, which must leave the store unchanged.
using Call = std::function<void()>;
struct Refusal {
  // Becomes the last part of the generated test name, so it must be unique and use only letters,
  // digits and underscores.
  std::string name;
  // Runs before the baseline is taken, so its own changes and events are not held against the
  // refused call.
  std::function<Call(OutputRoutingStore&)> arrange;
  std::string message;
  std::string argumentName;  // empty for state and format errors
};

class RoutingStoreRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(RoutingStoreRefusalTest, RaisesItsTextAndChangesNothing) {
  async::ManualEventLoop loop;
  auto now = std::chrono::system_clock::time_point(std::chrono::seconds(100));
  OutputRoutingStore store([&] { return now; });
  const auto& c = GetParam();
  Call call = c.arrange(store);
  // The baseline and the listener come after arrange and before the call; any event counted from
  // here on was caused by the refused call.
  auto before = store.states();
  auto counter = store.counter();
  int events = 0;
  auto sub = store.routeChanges().listen([&](const OutputRouteState&) { ++events; });
  try {
    call();
    // Returns from the test body, so the comparisons below run only once the call has thrown.
    FAIL() << "no error";
  } catch (const ArgumentError& e) {
    EXPECT_EQ(e.what(), c.message);
    EXPECT_EQ(e.name(), c.argumentName);
  } catch (const std::exception& e) {
    EXPECT_EQ(e.what(), c.message);
    EXPECT_TRUE(c.argumentName.empty());
    // An unusable persisted snapshot is a format error; the other refusals without an argument
    // name are state errors.
    if (c.message == "persisted output bindings are not exclusive")
      EXPECT_NE(dynamic_cast<const FormatError*>(&e), nullptr);
    else
      EXPECT_NE(dynamic_cast<const StateError*>(&e), nullptr);
  }
  EXPECT_EQ(store.states(), before);
  EXPECT_EQ(store.counter(), counter);
  EXPECT_EQ(events, 0);
}

// Leaves player a verified on endpoint 1 with the counter at 2.
void routeA(OutputRoutingStore& s) {
  s.reserve(bind("a", "1"), present("1"));
  s.verifyAndContinue(dev("a"), verified("1"));
}
// Stages a move of player a to endpoint 3, leaving endpoint 2 free for a second player. The
// counter stays at 2.
CandidateReservation withCandidate(OutputRoutingStore& s) {
  routeA(s);
  return s.reserveCandidate(dev("a"), present("3"));
}
// Takes the counter to 3, which is also the generation of the candidate's request.
CandidateReservation withVerifiedCandidate(OutputRoutingStore& s) {
  auto c = withCandidate(s);
  s.verifyCandidate(c, verified("3"));
  return c;
}
// Carries a freshly made token the store never issued, so it cannot match a pending removal.
PreparedRouteRemoval forgedRemoval() {
  return {dev("a"), OutputRoutingSnapshot(2, {}), std::make_shared<RoutingToken>()};
}

// The store is captured by reference because the test body owns it and outlives the call. The
// reservation is copied, since arrange's local c is gone by the time the call runs. Both macros
// rely on the names s and c, so rows that capture another value write the lambda out.
#define CALL(body) [&s, c]() { body; }
#define CALL0(body) [&s]() { body; }

INSTANTIATE_TEST_SUITE_P(
    Store, RoutingStoreRefusalTest,
    ::testing::Values(
        Refusal{"verifyWithoutRoute",
                [](auto& s) -> Call { return CALL0(s.verifyAndContinue(dev("a"), verified("1"))); },
                "device has no output route", ""},
        Refusal{"reserveTaken",
                [](auto& s) -> Call {
                  routeA(s);
                  return CALL0(s.reserve(bind("b", "1"), present("1")));
                },
                "Windows endpoint is already reserved", ""},
        Refusal{"reserveTwice",
                [](auto& s) -> Call {
                  routeA(s);
                  // Endpoint 2 is free, so the refusal can only come from the device already
                  // having a route.
                  return CALL0(s.reserve(bind("a", "2"), present("2")));
                },
                "device already owns an output route", ""},
        Refusal{"reserveMissing",
                [](auto& s) -> Call { return CALL0(s.reserve(bind("a", "1"), missing("1"))); },
                "endpoint is unavailable", "availability"},
        Refusal{"reserveOtherEndpoint",
                [](auto& s) -> Call { return CALL0(s.reserve(bind("a", "1"), present("2"))); },
                "endpoint is unavailable", "availability"},
        Refusal{"verifyMissing",
                [](auto& s) -> Call {
                  routeA(s);
                  s.reportAvailability(missing("1"));
                  return CALL0(s.verifyAndContinue(dev("a"), verified("1")));
                },
                "endpoint is unavailable", ""},
        Refusal{"verifyWrongEndpoint",
                [](auto& s) -> Call {
                  routeA(s);
                  return CALL0(s.verifyAndContinue(dev("a"), verified("2")));
                },
                "wrong endpoint verification", "verification"},
        Refusal{"removeUnknownDevice",
                [](auto& s) -> Call {
                  routeA(s);
                  return CALL0(s.prepareRemoval(dev("z")));
                },
                "device has no output route", ""},
        Refusal{"candidateTwice",
                [](auto& s) -> Call {
                  withCandidate(s);
                  return CALL0(s.reserveCandidate(dev("a"), present("4")));
                },
                "device already has a candidate", ""},
        Refusal{"candidateMissing",
                [](auto& s) -> Call {
                  routeA(s);
                  return CALL0(s.reserveCandidate(dev("a"), missing("4")));
                },
                "endpoint is unavailable", "availability"},
        Refusal{"candidateSameEndpoint",
                [](auto& s) -> Call {
                  routeA(s);
                  // Endpoint 1 is also reserved at this point, so the text shows that the
                  // comparison with the active endpoint comes before the reservation check.
                  return CALL0(s.reserveCandidate(dev("a"), present("1")));
                },
                "candidate must differ from the active endpoint", "availability"},
        Refusal{"candidateOnOtherPlayer",
                [](auto& s) -> Call {
                  routeA(s);
                  s.reserve(bind("b", "2"), present("2"));
                  return CALL0(s.reserveCandidate(dev("a"), present("2")));
                },
                "Windows endpoint is already reserved", ""},
        Refusal{"candidateOnListenTest",
                [](auto& s) -> Call {
                  routeA(s);
                  s.reserveDiagnostic(ep("5"));
                  return CALL0(s.reserveCandidate(dev("a"), present("5")));
                },
                "Windows endpoint is already reserved", ""},
        Refusal{"listenTestOnRoute",
                [](auto& s) -> Call {
                  routeA(s);
                  return CALL0(s.reserveDiagnostic(ep("1")));
                },
                "Windows endpoint is already reserved", ""},
        Refusal{"verifyRolledBackCandidate",
                [](auto& s) -> Call {
                  auto c = withCandidate(s);
                  s.rollbackCandidate(c);
                  return CALL(s.verifyCandidate(c, verified("3")));
                },
                "candidate is not reserved", ""},
        Refusal{"candidateOfReverifiedRoute",
                [](auto& s) -> Call {
                  auto c = withCandidate(s);
                  // Moves the active route from generation 2 to 3, while the candidate was staged
                  // against 2.
                  s.verifyAndContinue(dev("a"), verified("1"));
                  return CALL(s.verifyCandidate(c, verified("3")));
                },
                "candidate is stale for its active route", ""},
        Refusal{"verifyCandidateMissing",
                [](auto& s) -> Call {
                  auto c = withCandidate(s);
                  s.reportAvailability(missing("3"));
                  return CALL(s.verifyCandidate(c, verified("3")));
                },
                "endpoint is unavailable", ""},
        Refusal{"verifyCandidateWrongEndpoint",
                [](auto& s) -> Call {
                  auto c = withCandidate(s);
                  return CALL(s.verifyCandidate(c, verified("1")));
                },
                "wrong endpoint verification", "verification"},
        Refusal{"verifyCandidateTwice",
                [](auto& s) -> Call {
                  auto c = withVerifiedCandidate(s);
                  return CALL(s.verifyCandidate(c, verified("3")));
                },
                "candidate has already been verified", ""},
        Refusal{"prepareUnverified",
                [](auto& s) -> Call {
                  auto c = withCandidate(s);
                  return CALL(s.prepareCandidatePersist(c));
                },
                "candidate requires explicit verification", ""},
        Refusal{"prepareAfterOtherChange",
                [](auto& s) -> Call {
                  auto c = withVerifiedCandidate(s);
                  // The counter goes to 4 while the candidate's request stays at 3, so its
                  // snapshot could no longer describe the latest routing.
                  s.reserve(bind("b", "2"), present("2"));
                  return CALL(s.prepareCandidatePersist(c));
                },
                "candidate generation is stale", ""},
        Refusal{"commitForgedSnapshot",
                [](auto& s) -> Call {
                  auto c = withVerifiedCandidate(s);
                  auto p = s.prepareCandidatePersist(c);
                  // Reservation, request and generation are genuine, but the snapshot keeps player
                  // a on endpoint 1 instead of 3. The commit therefore has to compare the bindings
                  // too.
                  PreparedCandidateCommit forged{
                      p.reservation, p.request,
                      OutputRoutingSnapshot(p.request.generation.value, {bind("a", "1")})};
                  return [&s, forged]() { s.commitPreparedCandidate(forged); };
                },
                "prepared candidate is stale", ""},
        Refusal{"commitSnapshotMissingARoute",
                [](auto& s) -> Call {
                  auto c = withVerifiedCandidate(s);
                  auto p = s.prepareCandidatePersist(c);
                  // Adds a route the prepared snapshot lacks. The counter moves as well, yet the
                  // message is the one for differing contents, so that check comes first.
                  s.reserve(bind("b", "2"), present("2"));
                  return [&s, p]() { s.commitPreparedCandidate(p); };
                },
                "prepared candidate is stale", ""},
        Refusal{"commitAfterOtherChange",
                [](auto& s) -> Call {
                  routeA(s);
                  s.reserve(bind("b", "2"), present("2"));
                  auto c = s.reserveCandidate(dev("a"), present("3"));
                  s.verifyCandidate(c, verified("3"));
                  auto p = s.prepareCandidatePersist(c);
                  // The bindings stay the same and only the counter moves, from 4 to 5, so the
                  // content check passes and the generation check refuses.
                  s.reportAvailability(missing("2"));  // another player's route changes
                  return [&s, p]() { s.commitPreparedCandidate(p); };
                },
                "prepared candidate generation is stale", ""},
        Refusal{"rollbackForeign",
                [](auto& s) -> Call {
                  CandidateReservation forged = withCandidate(s);
                  // Everything but the token is genuine, which shows that a candidate is
                  // identified by its token and not by its device.
                  forged.token = std::make_shared<RoutingToken>();
                  return [&s, forged]() { s.rollbackCandidate(forged); };
                },
                "candidate is not reserved", ""},
        Refusal{"rollbackAfterRouteMoved",
                [](auto& s) -> Call {
                  auto c = withVerifiedCandidate(s);
                  auto p = s.prepareCandidatePersist(c);
                  // A commit uses up the candidate, so its reservation can no longer be rolled
                  // back.
                  s.commitPreparedCandidate(p);
                  return CALL(s.rollbackCandidate(c));
                },
                "candidate is not reserved", ""},
        Refusal{"snapshotWithCandidate",
                [](auto& s) -> Call {
                  withCandidate(s);
                  return CALL0(s.snapshot());
                },
                "an output transaction requires its prepared snapshot", ""},
        Refusal{"snapshotWithRemoval",
                [](auto& s) -> Call {
                  routeA(s);
                  s.prepareRemoval(dev("a"));
                  return CALL0(s.snapshot());
                },
                "an output transaction requires its prepared snapshot", ""},
        Refusal{"removeWithCandidate",
                [](auto& s) -> Call {
                  withCandidate(s);
                  return CALL0(s.prepareRemoval(dev("a")));
                },
                "another output transaction is already active", ""},
        Refusal{"removeTwice",
                [](auto& s) -> Call {
                  routeA(s);
                  s.prepareRemoval(dev("a"));
                  return CALL0(s.prepareRemoval(dev("a")));
                },
                "another output transaction is already active", ""},
        Refusal{"commitForeignRemoval",
                [](auto& s) -> Call {
                  routeA(s);
                  s.prepareRemoval(dev("a"));
                  return CALL0(s.commitRemoval(forgedRemoval()));
                },
                "route removal is not active", ""},
        Refusal{"abortForeignRemoval",
                [](auto& s) -> Call {
                  routeA(s);
                  return CALL0(s.abortRemoval(forgedRemoval()));
                },
                "route removal is not active", ""},
        Refusal{"commitRemovalAfterChange",
                [](auto& s) -> Call {
                  routeA(s);
                  auto p = s.prepareRemoval(dev("a"));
                  s.reserve(bind("b", "2"), present("2"));
                  return [&s, p]() { s.commitRemoval(p); };
                },
                "routing changed while route removal was prepared", ""},
        Refusal{"restoreTwice",
                [](auto& s) -> Call {
                  routeA(s);
                  // Generation 9 is ahead of the counter at 2, so the refusal comes from the
                  // existing route and not from the numbering.
                  return CALL0(s.restore(OutputRoutingSnapshot(9, {})));
                },
                "routing store has already been initialized", ""},
        Refusal{"restoreBackwards",
                [](auto& s) -> Call {
                  s.reserve(bind("a", "1"), present("1"));
                  auto p = s.prepareRemoval(dev("a"));
                  // The counter outlives the last route. Without that, an empty store could be
                  // restored to generation 1 and hand out numbers again that older requests
                  // already carry.
                  s.commitRemoval(p);  // empty again, counter at 2
                  return CALL0(s.restore(OutputRoutingSnapshot(1, {})));
                },
                "routing generation cannot move backwards", ""},
        Refusal{"restoreSharedDevice",
                [](auto& s) -> Call {
                  return CALL0(
                      s.restore(OutputRoutingSnapshot(4, {bind("a", "1"), bind("a", "2")})));
                },
                "persisted output bindings are not exclusive", ""},
        Refusal{"exhausted",
                [](auto& s) -> Call {
                  // Puts the counter at the largest 64-bit value, so the next step would overflow;
                  // the reservation is refused before any route is added.
                  s.restore(OutputRoutingSnapshot(std::numeric_limits<std::int64_t>::max(), {}));
                  return CALL0(s.reserve(bind("a", "1"), present("1")));
                },
                "routing generation is exhausted", ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace yosk::playback_host
