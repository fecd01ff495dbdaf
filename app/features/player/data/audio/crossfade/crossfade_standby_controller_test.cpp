/*
 * Drives CrossfadeStandbyController through a DualDeckSession with fake decks, counted leases and
 * a recording log sink, on an event loop the tests run by hand. The fixture records source
 * requests as open promises, so a test can stop a preparation at a chosen point, interrupt it,
 * then let it go on. Two runs of the loop are typical: one to reach the source request and one to
 * install what deliver answers. The checks then centre on the role of the second deck, the calls
 * it saw, the release count of each lease, and the log.
 */
#include "features/player/data/audio/crossfade/crossfade_standby_controller.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/testing/recording_log_sink.h"
#include "features/player/data/audio/testing/counting_leases.h"
#include "features/player/data/audio/testing/fake_deck.h"
#include "features/player/domain/testing/player_tracks.h"

namespace yosk::player {
namespace {

using async::testing::settle;
using logging::testing::RecordingLogSink;
using testing::CountingLeases;
using testing::FakeDeck;
using testing::trackWithId;
using Strings = std::vector<std::string>;

class StandbyControllerTest : public ::testing::Test {
 protected:
  // One call of the engine's source preparation; the test answers it.
  struct SourceCall {
    PlayerTrack track;
    std::int64_t queueGeneration = 0;
    std::shared_ptr<PreparationCancellation> cancellation;
    // Stays open until the test completes it, which holds the preparation at its source wait for
    // as long as a case needs.
    async::Promise<std::shared_ptr<PreparedSourceLease>> answer;
  };

  StandbyControllerTest() {
    // Readiness is met by default; a test that wants to hold or fail it assigns a new promise
    // before its first request.
    readiness.complete();
    const auto provenance = logging::singleDeviceProcessProvenance();
    logger = std::make_shared<logging::AppLogger>(provenance, std::vector<std::shared_ptr<logging::LogSink>>{sink});
    decks = DualDeckSession::create(
        selected,
        [this] {
          // Counts calls of the factory, which shows whether a preparation got as far as claiming
          // the deck, and that one deck serves later reservations too.
          ++secondDecksMade;
          return second;
        },
        logger->scoped(provenance));
    // The lambdas read the fixture's members when called, so a test can replace readiness,
    // stillWanted or sourceThrows after the controller was built.
    controller = CrossfadeStandbyController::create(
        decks,
        [this](const PlayerTrack& track, std::int64_t queueGeneration,
               std::shared_ptr<PreparationCancellation> cancellation) {
          // Throws straight from the call instead of returning a failed future, and before the
          // call is recorded, so sourceCalls doesn't grow.
          if (sourceThrows) throw std::runtime_error(*sourceThrows);
          sourceCalls.push_back({track, queueGeneration, std::move(cancellation), {}});
          return sourceCalls.back().answer.future();
        },
        [this] {
          ++readinessCalls;
          return readiness.future();
        },
        [this](const PlayerTrack& track) { return stillWanted(track); },
        [this] { ++announcements; }, logger->scoped(provenance));
  }

  // Ends what a test left in flight: a preparation waiting on its source
  // holds the controller, and would outlive the test.
  ~StandbyControllerTest() override {
    // Disposal comes first so that the run is already invalid when its source is answered. The
    // answers are needed because dispose waits for the run in flight, which in turn waits for its
    // source.
    auto disposing = controller->dispose();
    for (auto& call : sourceCalls) {
      if (!call.answer.isCompleted()) {
        call.answer.completeError(std::make_exception_ptr(PreparationCancelledException(call.track.id)));
      }
    }
    loop.runUntilIdle();
  }

  // The source preparation `i` finishes loading with a fresh lease.
  void deliver(std::size_t i = 0) {
    // The lease carries the id of the track, so leases.releases(id) can be checked per track.
    sourceCalls.at(i).answer.complete(leases.make(sourceCalls.at(i).track.id));
  }
  void failSource(std::size_t i, std::exception_ptr error) { sourceCalls.at(i).answer.completeError(error); }

  // A preparation of `id` run to its reservation.
  void reserve(const std::string& id, std::int64_t queueGeneration) {
    // The first run of the loop brings the preparation to its source call and the second installs
    // the lease. If no call was recorded, size() - 1 wraps round and at() in deliver throws. The
    // ASSERT at the end leaves only this helper, not the calling test.
    controller->requestPreparation(trackWithId(id), queueGeneration);
    loop.runUntilIdle();
    deliver(sourceCalls.size() - 1);
    loop.runUntilIdle();
    ASSERT_TRUE(controller->holds(id));
  }

  // Each summary is a level letter, the tag and the message; the error text is kept apart and read
  // through loggedError.
  Strings logged() const { return sink->summaries(); }
  std::string loggedError(std::size_t i) const { return sink->records.at(i).error.value_or("none"); }

  // Declared first, so it is built before the members that use it and destroyed after them.
  async::ManualEventLoop loop;
  std::shared_ptr<RecordingLogSink> sink = std::make_shared<RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger;
  std::shared_ptr<FakeDeck> selected = std::make_shared<FakeDeck>("selected");
  std::shared_ptr<FakeDeck> second = std::make_shared<FakeDeck>("second");
  int secondDecksMade = 0;
  CountingLeases leases;
  std::deque<SourceCall> sourceCalls;
  std::optional<std::string> sourceThrows;
  async::Promise<void> readiness;
  int readinessCalls = 0;
  std::function<bool(const PlayerTrack&)> stillWanted = [](const PlayerTrack&) { return true; };
  int announcements = 0;
  std::shared_ptr<DualDeckSession> decks;
  std::shared_ptr<CrossfadeStandbyController> controller;
};

TEST_F(StandbyControllerTest, PreparesTheSuccessorSilentlyOnTheSecondDeckAndHoldsIt) {
  controller->requestPreparation(trackWithId("t2"), 7);
  // Between request and reservation the track counts as targeted through pending_, but isn't held
  // yet.
  EXPECT_TRUE(controller->hasPreparationInFlight());
  EXPECT_TRUE(controller->targets("t2"));
  EXPECT_FALSE(controller->holds("t2"));
  loop.runUntilIdle();
  ASSERT_EQ(sourceCalls.size(), 1u);
  EXPECT_EQ(sourceCalls[0].track.id, "t2");
  EXPECT_EQ(sourceCalls[0].queueGeneration, 7);
  EXPECT_FALSE(sourceCalls[0].cancellation->isRequested());

  deliver();
  loop.runUntilIdle();
  const auto reservation = controller->reservation();
  ASSERT_TRUE(reservation);
  EXPECT_EQ(reservation->deck, second);
  EXPECT_EQ(reservation->track, trackWithId("t2"));
  EXPECT_EQ(reservation->queueGeneration, 7);
  EXPECT_EQ(reservation->lease->trackId(), "t2");
  EXPECT_EQ(decks->role(), SecondDeckRole::standby);
  // Silenced before the source goes in; the selected deck is left alone.
  EXPECT_EQ(second->calls(), (Strings{"setVolume", "setSource"}));
  EXPECT_EQ(second->volume(), 0.0);
  EXPECT_EQ(second->source(), reservation->lease->source());
  EXPECT_TRUE(selected->calls().empty());

  EXPECT_TRUE(controller->holds("t2"));
  EXPECT_TRUE(controller->targets("t2"));
  EXPECT_FALSE(controller->holds("t3"));
  EXPECT_FALSE(controller->targets("t3"));
  EXPECT_FALSE(controller->hasPreparationInFlight());
  EXPECT_FALSE(controller->pending());
  EXPECT_EQ(announcements, 1);
  EXPECT_EQ(leases.totalReleases(), 0);
  EXPECT_EQ(logged(), (Strings{"I player.crossfade standby prepared for t2 (generation 7)"}));
}

TEST_F(StandbyControllerTest, RequestsWhileAPreparationRunsOrATrackIsReservedStartNothing) {
  // The second and third requests meet inFlight_ and return early. prepare then hands back the
  // future already in flight, so both callers wait for t2 although one named t3.
  auto first = controller->prepare(trackWithId("t2"), 7);
  auto whileRunning = controller->prepare(trackWithId("t3"), 8);
  controller->requestPreparation(trackWithId("t3"), 8);
  EXPECT_TRUE(whileRunning.isSameAs(first));
  EXPECT_FALSE(controller->targets("t3"));
  loop.runUntilIdle();
  ASSERT_EQ(sourceCalls.size(), 1u);

  // Whoever awaited the preparation finds it over, and the reservation made.
  bool inFlightOnResume = true;
  bool heldOnResume = false;
  // The continuation samples the state at the moment it resumes; a check after settle would also
  // pass if the fields were cleared later.
  auto resumed = first.then([&] {
    inFlightOnResume = controller->hasPreparationInFlight();
    heldOnResume = controller->holds("t2");
  });
  deliver();
  settle(loop, resumed);
  EXPECT_FALSE(inFlightOnResume);
  EXPECT_TRUE(heldOnResume);

  // With t2 reserved nothing is in flight, so prepare answers with a completed future, and the
  // generation 9 is dropped, not applied to the reservation.
  auto whileReserved = controller->prepare(trackWithId("t3"), 9);
  EXPECT_TRUE(whileReserved.isCompleted());
  loop.runUntilIdle();
  EXPECT_EQ(sourceCalls.size(), 1u);
  EXPECT_TRUE(controller->holds("t2"));
  EXPECT_EQ(controller->reservation()->queueGeneration, 7);
  EXPECT_EQ(announcements, 1);
}

TEST_F(StandbyControllerTest, RevalidateRewritesOnlyTheQueueGenerationOfWhatIsPendingOrHeld) {
  // An open promise holds the run at its first wait, so the queue generation can change before the
  // source is asked. It goes from 5 to 6 before the source call, from 6 to 8 while the source
  // loads and from 8 to 9 once reserved.
  readiness = {};
  EXPECT_TRUE(controller->validFor(3));  // nothing pending or held
  controller->requestPreparation(trackWithId("t2"), 5);
  EXPECT_TRUE(controller->validFor(5));
  EXPECT_FALSE(controller->validFor(6));
  controller->revalidate(6);
  EXPECT_EQ(controller->pending()->queueGeneration, 6);
  EXPECT_TRUE(controller->validFor(6));
  readiness.complete();
  loop.runUntilIdle();
  ASSERT_EQ(sourceCalls.size(), 1u);
  // The source is asked with the number current at the call, 6, not the 5 of the request.
  EXPECT_EQ(sourceCalls[0].queueGeneration, 6);

  controller->revalidate(8);
  deliver();
  loop.runUntilIdle();
  const auto reservation = controller->reservation();
  ASSERT_TRUE(reservation);
  EXPECT_EQ(reservation->queueGeneration, 8);
  EXPECT_TRUE(controller->validFor(8));
  EXPECT_FALSE(controller->validFor(9));

  const auto lease = reservation->lease;
  // Snapshot of the deck calls: revalidating a reservation must change one number in the same
  // object and send nothing to the deck.
  const auto deckCalls = second->calls();
  controller->revalidate(9);
  loop.runUntilIdle();
  EXPECT_EQ(controller->reservation(), reservation);
  EXPECT_EQ(reservation->queueGeneration, 9);
  EXPECT_EQ(reservation->deck, second);
  EXPECT_EQ(reservation->track, trackWithId("t2"));
  EXPECT_EQ(reservation->lease, lease);
  EXPECT_EQ(second->calls(), deckCalls);
  EXPECT_EQ(decks->role(), SecondDeckRole::standby);
  EXPECT_EQ(announcements, 1);
  EXPECT_EQ(leases.totalReleases(), 0);
  // The record of the reservation keeps the number it was made with.
  EXPECT_EQ(logged(), (Strings{"I player.crossfade standby prepared for t2 (generation 8)"}));
}

// What ends a preparation while its source is still loading.
enum class Interruption { release, cancelPreparation, dispose, noLongerWanted };

class LateLeaseTest : public StandbyControllerTest, public ::testing::WithParamInterface<Interruption> {};

// All four interruptions come while the source loads, so the wanted check after the load fails and
// the lease is disposed before any deck is claimed.
TEST_P(LateLeaseTest, ALeaseThatArrivesAfterThePreparationEndedIsReleasedOnceAndNeverPlaced) {
  controller->requestPreparation(trackWithId("t2"), 7);
  loop.runUntilIdle();
  ASSERT_EQ(sourceCalls.size(), 1u);

  // Only release and dispose return a future to watch; this stays empty for the other two.
  std::optional<async::Future<void>> releasing;
  switch (GetParam()) {
    case Interruption::release:
      releasing = controller->release();
      break;
    case Interruption::cancelPreparation:
      controller->cancelPreparation();
      break;
    case Interruption::dispose:
      releasing = controller->dispose();
      break;
    case Interruption::noLongerWanted:
      // Neither the generation nor the token changes here; the run finds out only by asking
      // stillWanted_ after the load.
      stillWanted = [](const PlayerTrack&) { return false; };
      break;
  }
  loop.runUntilIdle();
  EXPECT_EQ(sourceCalls[0].cancellation->isRequested(), GetParam() != Interruption::noLongerWanted);
  // A release waits until the preparation has let go of what it made.
  if (releasing) {
    EXPECT_FALSE(releasing->isCompleted());
  }

  deliver();  // the source finished loading regardless of the token
  loop.runUntilIdle();
  if (releasing) {
    EXPECT_TRUE(releasing->isCompleted());
  }
  EXPECT_EQ(leases.releases("t2"), 1);
  EXPECT_FALSE(controller->reservation());
  EXPECT_FALSE(controller->hasPreparationInFlight());
  EXPECT_FALSE(controller->pending());
  // No factory call: the check comes before claimForStandby, so the second deck isn't even made.
  EXPECT_EQ(secondDecksMade, 0);
  EXPECT_EQ(decks->role(), SecondDeckRole::free);
  EXPECT_TRUE(second->calls().empty());
  EXPECT_EQ(announcements, 0);
  EXPECT_TRUE(logged().empty());

  settle(loop, controller->release());
  EXPECT_EQ(leases.releases("t2"), 1);
}

// Names each case after its interruption, so a failure reads Release or Dispose instead of an
// index. gtest accepts only letters, digits and underscores in such names.
INSTANTIATE_TEST_SUITE_P(Interruptions, LateLeaseTest,
                         ::testing::Values(Interruption::release, Interruption::cancelPreparation,
                                           Interruption::dispose, Interruption::noLongerWanted),
                         [](const auto& info) {
                           switch (info.param) {
                             case Interruption::release:
                               return "Release";
                             case Interruption::cancelPreparation:
                               return "CancelPreparation";
                             case Interruption::dispose:
                               return "Dispose";
                             case Interruption::noLongerWanted:
                               return "NoLongerWanted";
                           }
                           return "";
                         });

TEST_F(StandbyControllerTest, ASupersededLeaseWhoseReleaseFailsIsLoggedAndNothingIsPlaced) {
  // The failure comes from the disposal itself. quietly logs it and the run ends normally, so the
  // waiting release still completes.
  leases.failReleases("drain failed");
  controller->requestPreparation(trackWithId("t2"), 7);
  loop.runUntilIdle();
  auto releasing = controller->release();
  deliver();
  settle(loop, releasing);
  EXPECT_EQ(leases.releases("t2"), 1);
  EXPECT_FALSE(controller->reservation());
  EXPECT_EQ(secondDecksMade, 0);
  EXPECT_EQ(logged(), (Strings{"W player.crossfade releasing a superseded standby lease failed"}));
  EXPECT_EQ(loggedError(0), "drain failed");
}

TEST_F(StandbyControllerTest, AReleaseDuringTheSourcePreparationCancelsItsTokenAndACancelledSourceEndsSilently) {
  controller->requestPreparation(trackWithId("t2"), 7);
  loop.runUntilIdle();
  const auto token = sourceCalls.at(0).cancellation;
  bool signalled = false;
  auto watching = token->signal().then([&] { signalled = true; });
  auto releasing = controller->release();
  // True without running the loop: release cancels the token before it first waits.
  EXPECT_TRUE(token->isRequested());
  loop.runUntilIdle();
  EXPECT_TRUE(signalled);
  EXPECT_FALSE(releasing.isCompleted());

  // The source gives up with the cancellation error, on which the run ends without a warning; no
  // lease was made, so none is released.
  failSource(0, std::make_exception_ptr(PreparationCancelledException("t2")));
  settle(loop, releasing);
  EXPECT_EQ(leases.totalReleases(), 0);
  EXPECT_FALSE(controller->reservation());
  EXPECT_FALSE(controller->hasPreparationInFlight());
  EXPECT_FALSE(controller->isOff());
  EXPECT_TRUE(logged().empty());

  // The next preparation runs as usual, with a fresh token.
  controller->requestPreparation(trackWithId("t3"), 8);
  loop.runUntilIdle();
  ASSERT_EQ(sourceCalls.size(), 2u);
  EXPECT_FALSE(sourceCalls[1].cancellation->isRequested());
}

TEST_F(StandbyControllerTest, AFailedSourcePreparationIsLoggedAndTheNextOneRuns) {
  controller->requestPreparation(trackWithId("t2"), 7);
  loop.runUntilIdle();
  failSource(0, std::make_exception_ptr(std::runtime_error("no stream url for t2")));
  loop.runUntilIdle();
  EXPECT_FALSE(controller->hasPreparationInFlight());
  EXPECT_FALSE(controller->pending());

  // This failure is a throw inside the call for t3. It ends like the failed future of t2, with one
  // warning and the controller open to the next request.
  sourceThrows = "no route";
  controller->requestPreparation(trackWithId("t3"), 8);
  loop.runUntilIdle();
  EXPECT_FALSE(controller->hasPreparationInFlight());
  sourceThrows.reset();

  controller->requestPreparation(trackWithId("t4"), 9);
  loop.runUntilIdle();
  // Index 1 is t4: the call for t3 threw before it was recorded.
  deliver(1);
  loop.runUntilIdle();
  EXPECT_TRUE(controller->holds("t4"));
  EXPECT_EQ(secondDecksMade, 1);
  EXPECT_EQ(logged(), (Strings{"W player.crossfade standby preparation failed for t2",
                               "W player.crossfade standby preparation failed for t3",
                               "I player.crossfade standby prepared for t4 (generation 9)"}));
  EXPECT_EQ(loggedError(0), "no stream url for t2");
  EXPECT_EQ(loggedError(1), "no route");
}

TEST_F(StandbyControllerTest, ReadinessFailureSwitchesStandbyOffForGoodWithOneWarning) {
  readiness = {};
  controller->requestPreparation(trackWithId("t2"), 7);
  readiness.completeError(std::runtime_error("reconciliation broke"));
  loop.runUntilIdle();
  EXPECT_TRUE(controller->isOff());
  EXPECT_TRUE(sourceCalls.empty());
  EXPECT_FALSE(controller->hasPreparationInFlight());

  // Readiness would succeed from now on, but off_ turns requests away before readiness_ is asked,
  // hence the single readiness call.
  readiness = {};
  readiness.complete();
  controller->requestPreparation(trackWithId("t2"), 8);
  auto preparing = controller->prepare(trackWithId("t3"), 9);
  EXPECT_TRUE(preparing.isCompleted());
  loop.runUntilIdle();
  EXPECT_EQ(readinessCalls, 1);
  EXPECT_TRUE(sourceCalls.empty());
  EXPECT_FALSE(controller->targets("t2"));
  EXPECT_FALSE(controller->targets("t3"));
  EXPECT_EQ(secondDecksMade, 0);
  EXPECT_EQ(logged(), (Strings{"W player.crossfade cache reconciliation readiness failed; standby preparation is off"}));
  EXPECT_EQ(loggedError(0), "reconciliation broke");
}

TEST_F(StandbyControllerTest, ReadinessIsAwaitedByTheFirstPreparationOnlyAndWantedIsAskedAfterIt) {
  readiness = {};
  controller->requestPreparation(trackWithId("t2"), 7);
  // t2 was wanted when requested and isn't by the time readiness completes, so the run stops
  // before it asks for a source.
  stillWanted = [](const PlayerTrack& track) { return track.id != "t2"; };
  readiness.complete();
  loop.runUntilIdle();
  EXPECT_TRUE(sourceCalls.empty());
  EXPECT_FALSE(controller->hasPreparationInFlight());

  reserve("t3", 8);
  settle(loop, controller->release());
  reserve("t4", 9);
  // Three preparations, one readiness call: ready_ was set by the first even though it went no
  // further.
  EXPECT_EQ(readinessCalls, 1);
  EXPECT_EQ(secondDecksMade, 1);
}

// What occupies the second deck when the lease arrives.
enum class Occupant { standbyClaim, retiringFade };

struct UnplaceableCase {
  Occupant occupant;
  bool releaseFails;
};

class UnplaceableLeaseTest : public StandbyControllerTest, public ::testing::WithParamInterface<UnplaceableCase> {};

TEST_P(UnplaceableLeaseTest, ALeaseWithNoFreeSecondDeckIsReleasedAndNothingChanges) {
  controller->requestPreparation(trackWithId("t2"), 7);
  loop.runUntilIdle();
  // Someone else took the second deck meanwhile (route qualification, or a
  // crossfade whose outgoing deck it now is).
  ASSERT_TRUE(decks->claimForStandby());
  // Starting the overlap gives the second deck another role, so the claim is also tried against a
  // deck that is not merely on standby.
  if (GetParam().occupant == Occupant::retiringFade) decks->beginOverlap();
  // Taken before the lease arrives. A controller that called releaseStandby after its failed claim
  // would change this role and free a deck someone else is using.
  const auto role = decks->role();
  const auto occupied = decks->second();
  if (GetParam().releaseFails) leases.failReleases("drain failed");

  deliver();
  loop.runUntilIdle();
  EXPECT_EQ(leases.releases("t2"), 1);
  EXPECT_FALSE(controller->reservation());
  EXPECT_FALSE(controller->hasPreparationInFlight());
  EXPECT_EQ(decks->role(), role);
  EXPECT_EQ(decks->second(), occupied);
  EXPECT_EQ(selected->count("setSource") + second->count("setSource"), 0u);
  EXPECT_EQ(announcements, 0);
  if (GetParam().releaseFails) {
    EXPECT_EQ(logged(), (Strings{"W player.crossfade releasing an unplaceable standby lease failed"}));
  } else {
    EXPECT_TRUE(logged().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Occupants, UnplaceableLeaseTest,
                         ::testing::Values(UnplaceableCase{Occupant::standbyClaim, false},
                                           UnplaceableCase{Occupant::retiringFade, false},
                                           UnplaceableCase{Occupant::standbyClaim, true}));

// A deck command of the installation that fails, and the calls the deck then saw.
struct FailedInstallationCase {
  // Also serves as the name of the test case, so it has to be a plain identifier like setSource.
  std::string failing;
  Strings deckCalls;
};

class FailedInstallationTest : public StandbyControllerTest,
                               public ::testing::WithParamInterface<FailedInstallationCase> {};

TEST_P(FailedInstallationTest, UndoesTheClaimReleasesTheLeaseAndIsLogged) {
  // The named deck command fails; the claim has been made by then and has to be undone.
  second->answer(GetParam().failing, FakeDeck::Answer::fail, "no decoder");
  controller->requestPreparation(trackWithId("t2"), 7);
  loop.runUntilIdle();
  deliver();
  loop.runUntilIdle();
  EXPECT_FALSE(controller->reservation());
  EXPECT_FALSE(controller->hasPreparationInFlight());
  EXPECT_EQ(decks->role(), SecondDeckRole::free);
  // If setVolume fails, setSource is never sent, so the sequence is setVolume, stop. stop is sent
  // in both cases.
  EXPECT_EQ(second->calls(), GetParam().deckCalls);
  EXPECT_EQ(leases.releases("t2"), 1);
  EXPECT_EQ(announcements, 0);
  EXPECT_EQ(logged(), (Strings{"W player.crossfade installing the standby source failed for t2"}));
  EXPECT_EQ(loggedError(0), "no decoder");

  // The freed deck takes the next successor.
  second->answer(GetParam().failing, FakeDeck::Answer::complete);
  reserve("t3", 8);
  EXPECT_EQ(controller->reservation()->deck, second);
}

INSTANTIATE_TEST_SUITE_P(FailingCommands, FailedInstallationTest,
                         ::testing::Values(FailedInstallationCase{"setSource", {"setVolume", "setSource", "stop"}},
                                           FailedInstallationCase{"setVolume", {"setVolume", "stop"}}),
                         [](const auto& info) { return info.param.failing; });

TEST_F(StandbyControllerTest, FailingCleanUpStepsOfAFailedInstallationAreLoggedAndSkipNothing) {
  // The installation and both clean-up steps fail together. Each is caught separately, so the stop
  // failure can't keep the lease from being disposed.
  second->answer("setSource", FakeDeck::Answer::fail, "no decoder");
  second->answer("stop", FakeDeck::Answer::fail, "deck gone");
  leases.failReleases("drain failed");
  controller->requestPreparation(trackWithId("t2"), 7);
  loop.runUntilIdle();
  deliver();
  loop.runUntilIdle();
  EXPECT_EQ(decks->role(), SecondDeckRole::free);
  EXPECT_EQ(leases.releases("t2"), 1);
  // The cause is logged last, after the clean-up, so the two clean-up warnings precede it.
  EXPECT_EQ(logged(), (Strings{"W player.crossfade stopping a failed standby deck failed",
                               "W player.crossfade releasing a failed standby lease failed",
                               "W player.crossfade installing the standby source failed for t2"}));
  EXPECT_EQ(loggedError(0), "deck gone");
  EXPECT_EQ(loggedError(1), "drain failed");
}

TEST_F(StandbyControllerTest, AnInstallationSupersededWhileTheSourceLoadsIsUndoneSilently) {
  // The first pass supersedes the run through generation_, the second through stillWanted only.
  for (const bool byRelease : {true, false}) {
    SCOPED_TRACE(byRelease ? "released" : "no longer wanted");
    stillWanted = [](const PlayerTrack&) { return true; };
    // setSource stays unanswered, which parks install between the deck command and its last wanted
    // check.
    second->answer("setSource", FakeDeck::Answer::stall);
    const std::string id = byRelease ? "t2" : "t3";
    // The deck is shared by both passes and its calls add up, so the stop count is compared with
    // the one before: one more per pass.
    const auto stopsBefore = second->count("stop");
    controller->requestPreparation(trackWithId(id), 7);
    loop.runUntilIdle();
    deliver(sourceCalls.size() - 1);
    loop.runUntilIdle();
    ASSERT_EQ(second->stalledCount("setSource"), 1u);

    std::optional<async::Future<void>> releasing;
    if (byRelease) {
      releasing = controller->release();
    } else {
      stillWanted = [](const PlayerTrack&) { return false; };
    }
    loop.runUntilIdle();
    if (releasing) {
      EXPECT_FALSE(releasing->isCompleted());
    }
    second->answer("setSource", FakeDeck::Answer::complete);
    second->releaseStalled("setSource");
    loop.runUntilIdle();
    if (releasing) {
      EXPECT_TRUE(releasing->isCompleted());
    }
    EXPECT_FALSE(controller->reservation());
    EXPECT_FALSE(controller->hasPreparationInFlight());
    EXPECT_EQ(decks->role(), SecondDeckRole::free);
    EXPECT_EQ(second->count("stop"), stopsBefore + 1);
    EXPECT_EQ(leases.releases(id), 1);
    EXPECT_EQ(announcements, 0);
    // StandbySuperseded is filtered out of the log, unlike other errors of install.
    EXPECT_TRUE(logged().empty());
  }
}

TEST_F(StandbyControllerTest, TakeHandsTheReservationOverOnlyForItsTrack) {
  reserve("t2", 7);
  const auto reservation = controller->reservation();
  const auto deckCalls = second->calls();
  // A wrong id returns null and leaves the reservation where it is.
  EXPECT_EQ(controller->take("t3"), nullptr);
  EXPECT_EQ(controller->reservation(), reservation);

  EXPECT_EQ(controller->take("t2"), reservation);
  EXPECT_FALSE(controller->reservation());
  EXPECT_FALSE(controller->holds("t2"));
  EXPECT_FALSE(controller->targets("t2"));
  // The caller owns the deck in its standby role, and the lease.
  settle(loop, controller->release());
  // A release after the take finds no reservation, so it stops nothing and disposes nothing.
  EXPECT_EQ(decks->role(), SecondDeckRole::standby);
  EXPECT_EQ(second->calls(), deckCalls);
  EXPECT_EQ(leases.totalReleases(), 0);
}

TEST_F(StandbyControllerTest, CancelPreparationKeepsTheReservation) {
  reserve("t2", 7);
  const auto reservation = controller->reservation();
  const auto deckCalls = second->calls();
  // Nothing is in flight here, so there is no token to cancel and just generation_ advances. A
  // finished reservation isn't tied to that counter.
  controller->cancelPreparation();
  loop.runUntilIdle();
  EXPECT_EQ(controller->reservation(), reservation);
  EXPECT_EQ(decks->role(), SecondDeckRole::standby);
  EXPECT_EQ(second->calls(), deckCalls);
  EXPECT_EQ(leases.totalReleases(), 0);
}

TEST_F(StandbyControllerTest, ReleaseStopsTheReservedDeckFreesItsRoleAndReleasesTheLeaseOnce) {
  reserve("t2", 7);
  settle(loop, controller->release());
  EXPECT_FALSE(controller->reservation());
  EXPECT_EQ(decks->role(), SecondDeckRole::free);
  EXPECT_EQ(second->calls(), (Strings{"setVolume", "setSource", "stop"}));
  EXPECT_EQ(leases.releases("t2"), 1);

  settle(loop, controller->release());
  EXPECT_EQ(second->count("stop"), 1u);
  EXPECT_EQ(leases.releases("t2"), 1);
  EXPECT_EQ(logged(), (Strings{"I player.crossfade standby prepared for t2 (generation 7)"}));

  // The freed deck takes the next successor.
  reserve("t3", 8);
  EXPECT_EQ(controller->reservation()->deck, second);
  EXPECT_EQ(secondDecksMade, 1);
}

TEST_F(StandbyControllerTest, FailingStepsOfAReleaseAreLoggedAndTheReleaseStillCompletes) {
  // Can be set before the reservation is made, since a successful preparation disposes no lease.
  leases.failReleases("drain failed");
  reserve("t2", 7);
  second->answer("stop", FakeDeck::Answer::fail, "deck gone");
  settle(loop, controller->release());
  EXPECT_FALSE(controller->reservation());
  // Freed although the stop failed, so later preparations can claim the deck.
  EXPECT_EQ(decks->role(), SecondDeckRole::free);
  EXPECT_EQ(leases.releases("t2"), 1);
  EXPECT_EQ(logged(), (Strings{"I player.crossfade standby prepared for t2 (generation 7)",
                               "W player.crossfade stopping the standby deck failed",
                               "W player.crossfade releasing the standby lease failed"}));
  // Index 0 is the info record of the preparation, so the two warnings are at 1 and 2.
  EXPECT_EQ(loggedError(1), "deck gone");
  EXPECT_EQ(loggedError(2), "drain failed");
}

TEST_F(StandbyControllerTest, DisposeReleasesTheReservationAndEndsAllPreparation) {
  reserve("t2", 7);
  settle(loop, controller->dispose());
  EXPECT_FALSE(controller->reservation());
  EXPECT_EQ(decks->role(), SecondDeckRole::free);
  EXPECT_EQ(leases.releases("t2"), 1);

  auto preparing = controller->prepare(trackWithId("t3"), 8);
  EXPECT_TRUE(preparing.isCompleted());
  loop.runUntilIdle();
  // Still the one call made for t2: a disposed controller turns the request away before it starts.
  // The fixture disposes it once more afterwards, which finds nothing to release.
  EXPECT_EQ(sourceCalls.size(), 1u);
  EXPECT_FALSE(controller->targets("t3"));
}

}  // namespace
}  // namespace yosk::player
