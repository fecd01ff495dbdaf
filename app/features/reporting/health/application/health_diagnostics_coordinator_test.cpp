/*
 * Drives the real coordinator, queue, uploader, runner and counter store on a manual event loop,
 * with fakes only at the edges: storage, transport, preferences, probes and randomness. Time moves
 * when a test advances the loop or sets its wall clock, which lets limits and timers be checked to
 * the second or millisecond. Most tests call make(), send triggers through ask() or
 * runAutomatic(), and then look at statuses, completions and the fakes' records. The last test
 * exercises the playback monitor alone, with its own streams and clock.
 */
#include "features/reporting/health/application/health_diagnostics_coordinator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "features/reporting/health/application/testing/health_fakes.h"
#include "features/settings/application/testing/answering_preferences_store.h"

namespace yosk::health {
namespace {

using namespace std::chrono;
using namespace testing;
using async::testing::settle;
using St = HealthRunAdmissionStatus;
using T = HealthDiagnosticTrigger;

// 2026-03-05T16:30:00Z: 23:30 in Ho Chi Minh City (UTC+7).
const async::WallTime kStart = async::WallTime(seconds(1'772'728'200));

// Stands in for the bundle upload and answers at once with a finished future. It ignores its
// arguments, including the callback, so only the number of calls can be checked.
class NullBundleUploader final : public StandingConsentBundleUploader {
 public:
  async::Future<std::string> uploadCorrelated(DiagnosticsTrigger, std::function<bool()>, std::string,
                                              std::optional<std::string>) override {
    ++calls;
    return async::Future<std::string>::value("bundle");
  }
  int calls = 0;
};

// Owns the fakes for a whole test, while make() builds new objects on top of them. Members are
// destroyed in reverse order, so the coordinator goes first and the loop and random source it
// refers to go last.
class CoordinatorTest : public ::testing::Test {
 protected:
  CoordinatorTest() : loop(kStart) {}

  // Can be called more than once in a test: the queue, uploader, counter store and coordinator are
  // replaced, but the storage and preferences beneath them stay. A second call therefore acts as a
  // restart of the app with its saved data.
  std::shared_ptr<HealthDiagnosticsCoordinator> make(std::string deviceId = "device-1",
                                                     std::vector<std::shared_ptr<HealthProbe>> probes = passingProbes()) {
    // Reads the loop's wall time, so setWallTime also moves the coordinator's idea of now; the
    // floor brings it to microseconds.
    auto clock = [this] { return floor<microseconds>(loop.wallNow()); };
    queue = std::make_shared<HealthDiagnosticQueue>(storage, clock);
    // The consent callback reads the fixture's flag at each call, so a test can change `consent`
    // after make(). The per-entry check says yes to every entry, which leaves consent as the only
    // thing that can refuse here.
    auto authorizer = std::make_shared<ConsentHealthDiagnosticUploadAuthorizer>(
        [this] { return consent; },
        [](const HealthDiagnosticQueueEntry&) { return async::Future<std::optional<bool>>::value(true); });
    uploader = std::make_shared<HealthDiagnosticQueueUploader>(authorizer, clock, queue, transport,
                                                               [this] { return consent; }, random);
    auto correlation = std::make_shared<HealthDiagnosticBundleCorrelation>(uploader, bundles, clock, queue, random);
    auto prefs = std::make_shared<storage::SharedPreferences>(prefStore);
    counters = std::make_shared<SharedPreferencesHealthDiagnosticCounterStore>(prefs);
    auto runner = std::make_shared<HealthDiagnosticsRunner>(std::move(probes));
    coordinator = std::make_shared<HealthDiagnosticsCoordinator>(
        correlation, [] { return async::Future<HealthProbeContext>::value(HealthProbeContext{}); }, counters,
        [this] { return consent; }, uploader, clock, std::move(deviceId), queue, runner, random);
    return coordinator;
  }
  // Waits for the admission only, not for the run, so the run may still hold the slot when this
  // returns.
  HealthRunAdmission ask(T trigger) { return settle(loop, coordinator->request(trigger)); }
  // An automatic request run to its end.
  St runAutomatic(T trigger = T::periodic) {
    // Settling the completion frees the running slot; otherwise the next automatic request would
    // be coalesced rather than measured against the limits. Refusals such as cooldown carry no
    // completion, hence the test.
    auto a = ask(trigger);
    if (a.completion) settle(loop, *a.completion);
    return a.status;
  }

  async::ManualEventLoop loop;
  bool consent = true;
  // A fixed draw makes the random delays exact: 15 s for start-up and 6 h for periodic runs.
  FixedHealthRandom random{0.5};
  std::shared_ptr<MemoryHealthQueueStorage> storage = std::make_shared<MemoryHealthQueueStorage>();
  std::shared_ptr<ScriptedUploadTransport> transport = std::make_shared<ScriptedUploadTransport>();
  std::shared_ptr<NullBundleUploader> bundles = std::make_shared<NullBundleUploader>();
  std::shared_ptr<settings::testing::AnsweringPreferencesStore> prefStore =
      std::make_shared<settings::testing::AnsweringPreferencesStore>();
  std::shared_ptr<HealthDiagnosticQueue> queue;
  std::shared_ptr<HealthDiagnosticQueueUploader> uploader;
  std::shared_ptr<SharedPreferencesHealthDiagnosticCounterStore> counters;
  std::shared_ptr<HealthDiagnosticsCoordinator> coordinator;
};

TEST_F(CoordinatorTest, AutomaticRunsKeepTheCooldownAndTheDailyCapOfTheUtcDay) {
  // The day is the UTC one even where local midnight falls elsewhere.
  const char* oldTz = std::getenv("TZ");
  // Copied before setenv, which may invalidate the text getenv returned. Afterwards oldTz serves
  // only to tell whether the variable was set.
  const std::string saved = oldTz ? oldTz : "";
  ::setenv("TZ", "Asia/Ho_Chi_Minh", 1);
  ::tzset();
  make();
  EXPECT_EQ(runAutomatic(), St::accepted);  // 16:30Z (local 23:30)
  // One second short of the 900 s cooldown; the further second below reaches it exactly, and that
  // is enough.
  loop.advance(seconds(899));
  EXPECT_EQ(runAutomatic(), St::cooldown);
  loop.advance(seconds(1));
  EXPECT_EQ(runAutomatic(T::playbackFailure), St::accepted);  // 16:45Z (local 23:45)
  loop.advance(seconds(900));
  // The third run of 5 March in UTC. A day taken in local time would begin afresh here, and the
  // request at 17:15Z would then be wrongly accepted.
  EXPECT_EQ(runAutomatic(T::startup), St::accepted);  // 17:00Z (local 00:00 of the next day)
  loop.advance(seconds(900));
  EXPECT_EQ(runAutomatic(), St::dailyCap);  // the fourth of the UTC day
  EXPECT_EQ(ask(T::userRequest).status, St::accepted);  // explicit requests have no cap
  // Lets the user's run finish, so that the next automatic request finds a free slot instead of
  // being coalesced.
  loop.runUntilIdle();
  loop.setWallTime(async::WallTime(seconds(1'772'755'200)));  // 2026-03-06T00:00:00Z
  EXPECT_EQ(runAutomatic(), St::accepted);
  // The count restarts at 1 instead of going on to 4. The fallback of -1 tells a missing key from
  // a stored count.
  EXPECT_EQ(prefStore->values.find("app.health_diagnostics.device-1.automatic_runs") ?
                std::get<std::int64_t>(*prefStore->values.find("app.health_diagnostics.device-1.automatic_runs")) : -1,
            1);
  EXPECT_EQ(prefStore->textAt("health_diagnostics.device-1.automatic_day"), "2026-03-06T00:00:00.000Z");
  // The clock moved back: cooldown until 900 s after the stored time.
  loop.setWallTime(async::WallTime(seconds(1'772'755'200 - 3'600)));
  // The clock is now 23:00Z while the last run is stored as 00:00Z, an hour ahead. The negative
  // elapsed time must count as too short.
  EXPECT_EQ(runAutomatic(), St::cooldown);
  // TZ belongs to the whole process and would leak into other tests. The checks above are EXPECT,
  // not ASSERT, so a failed one still reaches this restore.
  if (oldTz) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}

// The second make() builds a coordinator with empty memory, so the cooldown can only come from the
// preferences the first one wrote.
TEST_F(CoordinatorTest, CountersSurviveARestartOfTheCoordinator) {
  make();
  EXPECT_EQ(runAutomatic(), St::accepted);
  make();
  EXPECT_EQ(runAutomatic(), St::cooldown);
}

// Shows how the waiting slot is contested: a higher rank replaces the waiting request, while an
// equal or lower one is dropped. Losers are still told coalesced and learn the outcome from an
// empty completion.
TEST_F(CoordinatorTest, OneRunsAndOneWaitsByTriggerRank) {
  auto held = std::make_shared<async::Promise<HealthProbeResult>>();
  auto probes = passingProbes();
  // Holds the run open until `held` is completed, which keeps the running slot taken for as long
  // as the test needs. Later runs use the same promise, so once completed it no longer blocks
  // them.
  probes[0] = ScriptedProbe::never(HealthProbeKind::apiTls, held);
  make("device-1", probes);
  // An explicit run executes; an automatic one waits (the waiting slot does
  // not count against the automatic limits).
  auto running = ask(T::remoteRequest);
  ASSERT_EQ(running.status, St::accepted);
  ASSERT_TRUE(running.runId);
  auto startup = ask(T::startup);
  EXPECT_EQ(startup.status, St::coalesced);
  EXPECT_FALSE(startup.runId);
  auto user = ask(T::userRequest);
  EXPECT_EQ(user.status, St::coalesced);
  // The user request outranks start-up and took its slot, so this completion ends empty without a
  // run.
  EXPECT_FALSE(settle(loop, *startup.completion));  // replaced
  auto second = ask(T::userRequest);
  EXPECT_EQ(second.status, St::coalesced);
  EXPECT_FALSE(settle(loop, *second.completion));  // the first keeps its place
  EXPECT_FALSE(user.completion->isCompleted());
  auto periodic = ask(T::periodic);
  EXPECT_EQ(periodic.status, St::coalesced);
  EXPECT_FALSE(settle(loop, *periodic.completion));  // lower rank than the waiting one
  held->complete(probeResult(HealthProbeKind::apiTls, HealthReasonCode::ok, systemHealthNow(), HealthProbeStatus::pass));
  const auto done = settle(loop, *running.completion);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->run.trigger, T::remoteRequest);
  EXPECT_EQ(done->delivery, HealthRunDelivery::delivered);
  const auto userDone = settle(loop, *user.completion);  // started once the slot was free
  ASSERT_TRUE(userDone);
  EXPECT_EQ(userDone->run.trigger, T::userRequest);
  // One call for the remote run and one for the user run; the start-up, second user and periodic
  // requests never ran.
  EXPECT_EQ(bundles->calls, 2);
}

// A hung probe may cost its own run the result, but must not block the waiting request or a
// suspension.
TEST_F(CoordinatorTest, AProbeThatNeverEndsFreesTheRunningSlotAndNeverHoldsASuspension) {
  auto never = std::make_shared<async::Promise<HealthProbeResult>>();
  auto probes = passingProbes();
  probes[3] = ScriptedProbe::never(HealthProbeKind::cacheReadWrite, never);
  make("device-1", probes);
  auto first = ask(T::userRequest);
  auto waiting = ask(T::remoteRequest);
  EXPECT_EQ(waiting.status, St::coalesced);
  // Goes just past the 20 s at which a hung run is cut.
  loop.advance(seconds(20) + milliseconds(250));
  loop.runUntilIdle();
  // The run was cut (its token cancelled): no result, and the slot is free.
  ASSERT_TRUE(first.completion->isCompleted());
  EXPECT_FALSE(first.completion->get());
  // The waiting request ran next; its cache probe hangs again and is cut at 20 s.
  loop.advance(seconds(20) + milliseconds(250));
  loop.runUntilIdle();
  EXPECT_TRUE(waiting.completion->isCompleted());
  // A run interrupted by a suspension: the late drain is bounded too.
  auto third = ask(T::userRequest);
  ASSERT_EQ(third.status, St::accepted);
  loop.advance(seconds(1));
  auto suspended = coordinator->suspendAndDrain();
  // Well short of the 20 s cut, so it is the suspension that ends this run.
  loop.advance(milliseconds(600));
  loop.runUntilIdle();
  ASSERT_TRUE(suspended.isCompleted());
  EXPECT_EQ(suspended.get(), HealthSuspensionResult::drained);
  EXPECT_FALSE(third.completion->get());
  // The hung probe ends at last, so the drains still waiting on it finish.
  never->complete(probeResult(HealthProbeKind::cacheReadWrite, HealthReasonCode::ok, systemHealthNow(),
                              HealthProbeStatus::pass));
  loop.runUntilIdle();
}

// Standing consent is needed for automatic triggers but not for user, remote or temporary-support
// requests. Being unpaired, by contrast, refuses explicit requests as well.
TEST_F(CoordinatorTest, ConsentPairingAndTemporarySupportGateAdmission) {
  make();
  consent = false;
  for (auto t : {T::startup, T::periodic, T::playbackFailure}) EXPECT_EQ(ask(t).status, St::denied);
  auto user = ask(T::userRequest);
  EXPECT_EQ(user.status, St::accepted);
  // Each accepted run is finished before the next request, which would otherwise be answered with
  // coalesced.
  settle(loop, *user.completion);
  EXPECT_EQ(settle(loop, coordinator->requestRemote()).status, St::accepted);
  loop.runUntilIdle();
  const auto now = floor<microseconds>(loop.wallNow());
  EXPECT_EQ(settle(loop, coordinator->requestTemporarySupport("", now + hours(1))).status, St::denied);
  // An expiry equal to now already counts as expired.
  EXPECT_EQ(settle(loop, coordinator->requestTemporarySupport("S1", now)).status, St::denied);
  EXPECT_EQ(settle(loop, coordinator->requestTemporarySupport("S1", now + hours(1))).status, St::accepted);
  loop.runUntilIdle();

  make(HealthDiagnosticsCoordinator::kUnpaired);
  // Consent is given again, so the refusals below come from the missing pairing.
  consent = true;
  coordinator->start();
  coordinator->setPeriodicPolicy(true);
  EXPECT_FALSE(coordinator->isStartupTimerArmed());
  EXPECT_FALSE(coordinator->isPeriodicTimerArmed());
  for (auto t : {T::startup, T::userRequest, T::temporarySupport}) EXPECT_EQ(ask(t).status, St::denied);
}

TEST_F(CoordinatorTest, StartUpAndPeriodicRunsComeFromTheirTimers) {
  make();
  // The listeners run inside add(): the checks below see the timer change without a turn of the
  // loop.
  auto snapshots = async::StreamController<gateway::GatewayConnectionSnapshot>::broadcast(true);
  auto snapshot = gateway::GatewayConnectionSnapshot::initial("instance");
  // Already connected, so the grace period for the gateway adds nothing to the start-up delay.
  snapshot.state = gateway::GatewayConnectionState::connected;
  // Both callbacks refer to the local variables, so the coordinator sees each change to
  // `snapshot`. The test changes the variable first and then sends it, keeping the polled and the
  // streamed state the same.
  coordinator->bindGateway({[&] { return snapshot; }, [&] { return snapshots.stream(); }});
  coordinator->start();
  EXPECT_TRUE(coordinator->isStartupTimerArmed());
  EXPECT_FALSE(coordinator->isPeriodicTimerArmed());
  // The delay is 0.5 x 30 s = 15 s; one millisecond earlier nothing may have been uploaded.
  loop.advance(milliseconds(14'999));
  EXPECT_TRUE(transport->uploaded.empty());
  loop.advance(milliseconds(1));
  loop.runUntilIdle();
  ASSERT_EQ(transport->uploaded.size(), 1u);  // the start-up run, uploaded at once
  // The entry leaves the queue once its upload has succeeded.
  EXPECT_EQ(queue->entries().size(), 0u);

  snapshot.periodicHealthEnabled = true;
  snapshots.add(snapshot);
  EXPECT_TRUE(coordinator->isPeriodicTimerArmed());
  // (0.5 x 0.3 + 0.85) x 6 h = 6 h.
  loop.advance(seconds(21'599));
  EXPECT_EQ(transport->uploaded.size(), 1u);
  loop.advance(seconds(1));
  loop.runUntilIdle();
  EXPECT_EQ(transport->uploaded.size(), 2u);
  EXPECT_TRUE(coordinator->isPeriodicTimerArmed());  // the next one
  snapshot.periodicHealthEnabled = false;
  snapshots.add(snapshot);
  EXPECT_FALSE(coordinator->isPeriodicTimerArmed());
  loop.runUntilIdle();  // the flush that snapshot started
}

// The snapshot stays in its initial, unconnected state, so the run is held for the full
// kGatewayGrace and then goes ahead without a connection.
TEST_F(CoordinatorTest, AStartUpRunWaitsForTheGatewayAtMostFifteenSeconds) {
  make();
  auto snapshots = async::StreamController<gateway::GatewayConnectionSnapshot>::broadcast(true);
  auto snapshot = gateway::GatewayConnectionSnapshot::initial("instance");
  coordinator->bindGateway({[&] { return snapshot; }, [&] { return snapshots.stream(); }});
  auto a = ask(T::startup);
  loop.advance(seconds(14));
  EXPECT_FALSE(a.completion->isCompleted());
  loop.advance(seconds(1));
  loop.runUntilIdle();
  EXPECT_TRUE(a.completion->isCompleted());
}

TEST_F(CoordinatorTest, SuspensionDisposalAndPairingRelease) {
  auto held = std::make_shared<async::Promise<HealthProbeResult>>();
  auto probes = passingProbes();
  probes[0] = ScriptedProbe::never(HealthProbeKind::apiTls, held);
  make("device-1", probes);
  auto running = ask(T::userRequest);
  auto first = coordinator->suspendAndDrain();
  // Called while the first drain is still going on; both must report drained.
  auto second = coordinator->suspendAndDrain();
  EXPECT_FALSE(coordinator->admissionOpen());
  // Still draining, so the answer is busy; once the drain is over the same request gets
  // superseded.
  EXPECT_EQ(ask(T::userRequest).status, St::busy);
  loop.advance(seconds(1));  // the runner's bounded drain of the stuck probe
  EXPECT_EQ(settle(loop, first), HealthSuspensionResult::drained);
  EXPECT_EQ(settle(loop, second), HealthSuspensionResult::drained);
  EXPECT_EQ(settle(loop, coordinator->suspendAndDrain()), HealthSuspensionResult::alreadySuspended);
  EXPECT_EQ(ask(T::userRequest).status, St::superseded);
  EXPECT_FALSE(settle(loop, *running.completion));
  coordinator->reopenAdmission();
  // Completed before the next request, since the periodic run uses the same probe and would
  // otherwise hang on it.
  held->complete(probeResult(HealthProbeKind::apiTls, HealthReasonCode::ok, systemHealthNow(), HealthProbeStatus::pass));
  auto periodic = ask(T::periodic);
  EXPECT_EQ(periodic.status, St::accepted);
  EXPECT_TRUE(settle(loop, *periodic.completion));

  // Puts an entry in the queue and a count in the preferences, so that clearPairing has something
  // to remove from both.
  settle(loop, queue->enqueue(healthTestEntry("queued")));
  prefStore->values.set("app.health_diagnostics.device-1.automatic_runs", std::int64_t{1});
  settle(loop, coordinator->clearPairing());
  EXPECT_TRUE(queue->entries().empty());
  EXPECT_FALSE(storage->bytes);
  EXPECT_EQ(prefStore->textAt("health_diagnostics.device-1.automatic_runs"), "<absent>");
  EXPECT_EQ(ask(T::userRequest).status, St::superseded);

  settle(loop, coordinator->dispose());
  // Reopening undoes a suspension but not a disposal.
  coordinator->reopenAdmission();
  EXPECT_FALSE(coordinator->admissionOpen());
}

TEST(PlaybackFailureMonitor, ThreeDistinctExhaustedIncidentsWithinFiveMinutesTrigger) {
  async::ManualEventLoop loop;
  auto outcomes = async::StreamController<player::PlaybackIncidentOutcome>::broadcast(true);
  auto positions = async::StreamController<microseconds>::broadcast(true);
  int triggered = 0;
  HealthTime now = kHealthTestNow;
  PlaybackFailureHealthMonitor monitor([&] { ++triggered; }, outcomes.stream(), positions.stream(),
                                       [&] { return now; });
  monitor.start();
  auto incident = [&](std::string track, std::int64_t generation,
                      player::PlaybackIncidentDisposition d = player::PlaybackIncidentDisposition::exhausted) {
    player::PlaybackIncidentOutcome o;
    o.sourceFailure.trackId = std::move(track);
    o.sourceFailure.selectionEpoch = 7;
    o.sourceFailure.sourceGeneration = generation;
    o.disposition = d;
    outcomes.add(o);
  };
  // The same track and generation three times is one incident, so the count stands at 1.
  for (int i = 0; i < 3; ++i) incident("t1", 1);
  EXPECT_EQ(triggered, 0);
  incident("t1", 2);
  // A recovery clears the two incidents counted so far. Without that, t3 would be the third and
  // trigger too early.
  incident("t2", 1, player::PlaybackIncidentDisposition::recovered);
  incident("t3", 1);
  incident("t4", 1);
  EXPECT_EQ(triggered, 0);
  // t3, t4 and t5 make three. The trigger also clears the count, or `a` would fire it again along
  // with t4 and t5.
  incident("t5", 1);
  EXPECT_EQ(triggered, 1);
  incident("a", 1);
  incident("b", 1);
  // One second past the 300 s window, so `a` and `b` no longer count and `c` stands alone.
  now += seconds(301);
  incident("c", 1);  // the first two fell out of the window
  EXPECT_EQ(triggered, 1);
  // Without this progress, c, d and e would make three within the window and trigger a second
  // time.
  positions.add(seconds(5));
  incident("d", 1);
  incident("e", 1);
  EXPECT_EQ(triggered, 1);  // progress cleared the count
  monitor.dispose();
}

}  // namespace
}  // namespace yosk::health
