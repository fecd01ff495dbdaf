/*
 * Checks the bridges between reporting and health diagnostics on a hand-driven loop with in-memory
 * health storage. The first tests call the bundle uploader directly, with a recording uploader
 * behind it, to see what is sent, refused or rethrown. The run port tests build a real
 * coordinator, queue and correlation over fake transport, probes and preferences, and follow a
 * request up to its delivery. The last test registers a flush hook on a real reporting service
 * that is still being built when the hook is added.
 */
#include "features/reporting/application/reporting_health_bridges.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/storage/testing/temp_dir.h"
#include "core/utils/errors.h"
#include "features/reporting/health/application/testing/health_fakes.h"
#include "features/settings/application/testing/answering_preferences_store.h"

namespace yosk::reporting {
namespace {

using namespace std::chrono;
using namespace health::testing;
using async::testing::settle;
using Basis = health::HealthConsentBasis;
using HT = health::HealthDiagnosticTrigger;

// Records what it was asked to send and answers as scripted.
class RecordingUploader final : public DiagnosticsUploader {
 public:
  // The call is recorded before the scripted failure is returned, so failed attempts count as
  // well. Bundle ids follow that count: the first call answers "bundle-1", and a success after one
  // failure would answer "bundle-2".
  async::Future<std::string> uploadCorrelated(DiagnosticsTrigger trigger, std::function<bool()> fence,
                                              std::optional<std::string> runId,
                                              std::optional<std::string> note) override {
    calls.push_back({trigger, runId, note});
    lastFence = std::move(fence);
    if (failure) return async::Future<std::string>::error(failure);
    return async::Future<std::string>::value("bundle-" + std::to_string(calls.size()));
  }
  struct Call {
    DiagnosticsTrigger trigger;
    std::optional<std::string> runId, note;
  };
  std::vector<Call> calls;
  // Kept after the call so that a test can ask the fence again once the queue has changed.
  std::function<bool()> lastFence;
  std::exception_ptr failure;
};

class ReportingHealthBridgesTest : public ::testing::Test {
 protected:
  ReportingHealthBridgesTest() : loop(async::WallTime(seconds(1'772'698'150))) {}

  // Loads from whatever storage points to at the time of the call. A test that wants an empty
  // queue must replace storage first.
  std::shared_ptr<health::HealthDiagnosticQueue> makeQueue() {
    auto q = std::make_shared<health::HealthDiagnosticQueue>(storage, [this] { return clock(); });
    settle(loop, q->load());
    return q;
  }
  health::HealthTime clock() const { return floor<microseconds>(loop.wallNow()); }

  async::ManualEventLoop loop;
  std::shared_ptr<MemoryHealthQueueStorage> storage = std::make_shared<MemoryHealthQueueStorage>();
};

TEST_F(ReportingHealthBridgesTest, BundlesOfStandingRunsNeedAutoShipAndGoOutOnlyWhileTheRunIsQueued) {
  struct Case {
    const char* what;
    Basis basis;
    bool autoShip;
    bool sent;
  };
  // Auto-ship matters for standing consent alone: the last two rows have it off and are still
  // sent.
  const Case cases[] = {
      {"standing consent, auto-ship on", Basis::standingTelemetry, true, true},
      {"standing consent withdrawn", Basis::standingTelemetry, false, false},
      {"one-shot approval", Basis::oneShotDiagnostics, false, true},
      {"support session", Basis::temporarySupportSession, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The refused row leaves its run-1 stored under standing consent. With shared storage the
    // one-shot row after it would start with that entry already there.
    storage = std::make_shared<MemoryHealthQueueStorage>();
    auto queue = makeQueue();
    settle(loop, queue->enqueue(healthTestEntry("run-1", HT::remoteRequest, c.basis, true)));
    auto inner = std::make_shared<RecordingUploader>();
    StandingConsentDiagnosticsBundleUploader uploader(async::Future<std::shared_ptr<health::HealthDiagnosticQueue>>::value(queue),
                                                      inner, [&] { return c.autoShip; });
    auto upload = uploader.uploadCorrelated(health::DiagnosticsTrigger::remote, [] { return true; }, "run-1",
                                            std::string("playback_issue=network_slow"));
    // Run by hand rather than settled, because one row ends in an error that is examined below.
    loop.runUntilIdle();
    ASSERT_TRUE(upload.isCompleted());
    if (!c.sent) {
      // The refusal has to come before the inner uploader is reached, so no call may have been
      // recorded.
      EXPECT_TRUE(inner->calls.empty());
      try {
        upload.get();
        ADD_FAILURE() << "sent";
      } catch (const DiagnosticsBundleFailure& f) {
        EXPECT_EQ(f.message(), DiagnosticsBundleFailure::kStandingConsentWithdrawn);
        // With no cause to unwrap, the failure reaches the health side as this bundle failure
        // itself.
        EXPECT_FALSE(f.cause());
      }
      continue;
    }
    EXPECT_EQ(upload.get(), "bundle-1");
    ASSERT_EQ(inner->calls.size(), 1u);
    EXPECT_EQ(inner->calls[0].trigger, DiagnosticsTrigger::remote);
    EXPECT_EQ(inner->calls[0].runId, "run-1");
    EXPECT_EQ(inner->calls[0].note, "playback_issue=network_slow");
    // The fence closes once the run leaves the queue.
    EXPECT_TRUE(inner->lastFence());
    // Nothing but the queue changes here, and the caller's own fence still answers true, so it is
    // the queue lookup that closes the combined fence.
    settle(loop, queue->remove("run-1"));
    EXPECT_FALSE(inner->lastFence());
  }
}

TEST_F(ReportingHealthBridgesTest, ABundleFailureFailsWithItsCauseSoItClassifiesLikeARunUpload) {
  auto queue = makeQueue();
  settle(loop, queue->enqueue(healthTestEntry("run-1", HT::userRequest, Basis::oneShotDiagnostics, true)));
  auto inner = std::make_shared<RecordingUploader>();
  // Auto-ship is off but has no effect here, as run-1 was queued under a one-shot approval.
  StandingConsentDiagnosticsBundleUploader uploader(async::Future<std::shared_ptr<health::HealthDiagnosticQueue>>::value(queue),
                                                    inner, [] { return false; });
  struct Case {
    const char* what;
    std::exception_ptr failure;
    health::HealthDiagnosticUploadFailureKind kind;
  };
  // The first failure wraps a ConnectError, and that inner error decides the kind: unavailable is
  // transient. The second has no cause and is classified as the bundle failure it is, which is
  // permanent.
  const Case cases[] = {
      {"sent twice, unavailable",
       std::make_exception_ptr(DiagnosticsBundleFailure(DiagnosticsBundleFailure::kUploadFailedTwice,
                                                        std::make_exception_ptr(ConnectError(ConnectCode::unavailable, "down")))),
       health::HealthDiagnosticUploadFailureKind::transient},
      {"no local logs", std::make_exception_ptr(DiagnosticsBundleFailure(DiagnosticsBundleFailure::kNoLocalLogs)),
       health::HealthDiagnosticUploadFailureKind::permanent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The queue and its run-1 are shared by both rows. That works because a failed upload through
    // this uploader does not take the run out of the queue, so the entry is still there for the
    // second row.
    inner->failure = c.failure;
    auto upload = uploader.uploadCorrelated(health::DiagnosticsTrigger::user, [] { return true; }, "run-1", std::nullopt);
    loop.runUntilIdle();
    ASSERT_TRUE(upload.isCompleted());
    ASSERT_TRUE(upload.hasError());
    EXPECT_EQ(health::classifyHealthDiagnosticUploadError(upload.errorPtr()).kind(), c.kind);
  }
  EXPECT_EQ(inner->calls.back().trigger, DiagnosticsTrigger::user);
}

// The upload controller's port over a real coordinator with passing probes.
class HealthRunPortTest : public ReportingHealthBridgesTest {
 protected:
  // Builds the objects in the order they depend on each other. A test must call this before it
  // touches port, coordinator or queue, which are null until then. The device id is a parameter so
  // that a test can pose as an unpaired player.
  void make(std::string deviceId = "device-1") {
    auto clockFn = [this] { return clock(); };
    queue = makeQueue();
    // Both consent answers are yes, so a run that is not delivered in these tests was stopped by
    // something other than consent.
    auto authorizer = std::make_shared<health::ConsentHealthDiagnosticUploadAuthorizer>(
        [] { return true; }, [](const health::HealthDiagnosticQueueEntry&) {
          return async::Future<std::optional<bool>>::value(true);
        });
    uploader = std::make_shared<health::HealthDiagnosticQueueUploader>(authorizer, clockFn, queue, transport,
                                                                       [] { return true; }, random);
    bundles = std::make_shared<RecordingUploader>();
    // Must be given the same queue as the coordinator. The fence looks the run up there, and in
    // another queue it would find nothing and stay closed.
    auto bundleUploader = std::make_shared<StandingConsentDiagnosticsBundleUploader>(
        async::Future<std::shared_ptr<health::HealthDiagnosticQueue>>::value(queue), bundles, [] { return true; });
    auto correlation =
        std::make_shared<health::HealthDiagnosticBundleCorrelation>(uploader, bundleUploader, clockFn, queue, random);
    auto counters = std::make_shared<health::SharedPreferencesHealthDiagnosticCounterStore>(
        std::make_shared<storage::SharedPreferences>(prefs));
    auto runner = std::make_shared<health::HealthDiagnosticsRunner>(passingProbes());
    coordinator = std::make_shared<health::HealthDiagnosticsCoordinator>(
        correlation, [] { return async::Future<health::HealthProbeContext>::value(health::HealthProbeContext{}); },
        counters, [] { return true; }, uploader, clockFn, std::move(deviceId), queue, runner, random);
    // The sources read the members when they are called and answer with completed futures, so the
    // port adds no waiting of its own.
    port = std::make_shared<HealthDiagnosticsRunPort>(
        [this] { return async::Future<std::shared_ptr<health::HealthDiagnosticsCoordinator>>::value(coordinator); },
        [this] { return async::Future<std::shared_ptr<health::HealthDiagnosticQueue>>::value(queue); });
  }

  FixedHealthRandom random{0.5};
  std::shared_ptr<ScriptedUploadTransport> transport = std::make_shared<ScriptedUploadTransport>();
  std::shared_ptr<settings::testing::AnsweringPreferencesStore> prefs =
      std::make_shared<settings::testing::AnsweringPreferencesStore>();
  std::shared_ptr<health::HealthDiagnosticQueue> queue;
  std::shared_ptr<health::HealthDiagnosticQueueUploader> uploader;
  std::shared_ptr<RecordingUploader> bundles;
  std::shared_ptr<health::HealthDiagnosticsCoordinator> coordinator;
  std::shared_ptr<HealthDiagnosticsRunPort> port;
};

TEST_F(HealthRunPortTest, AUserRequestRunsAndSendsItsBundleWithTheNote) {
  make();
  const auto outcome = settle(loop, port->requestRun(DiagnosticsTrigger::user, std::string("playback_issue=storage_unavailable")));
  EXPECT_TRUE(outcome.admitted);
  EXPECT_FALSE(outcome.superseded);
  EXPECT_FALSE(outcome.queuedForRetry);
  // One run upload and one bundle, both under the id in the outcome, which is how the two can be
  // matched.
  EXPECT_EQ(transport->uploaded, std::vector<std::string>{outcome.runId});
  ASSERT_EQ(bundles->calls.size(), 1u);
  EXPECT_EQ(bundles->calls[0].trigger, DiagnosticsTrigger::user);
  EXPECT_EQ(bundles->calls[0].runId, outcome.runId);
  EXPECT_EQ(bundles->calls[0].note, "playback_issue=storage_unavailable");
  // Run and bundle both got through, so nothing is left waiting for a retry.
  EXPECT_TRUE(queue->entries().empty());
}

TEST_F(HealthRunPortTest, ARunStoredForRetryIsReportedAndItsLaterDeliveryHeard) {
  make();
  // The service is down for the run and its bundle.
  const auto down = std::make_exception_ptr(ConnectError(ConnectCode::unavailable, "down"));
  // A single scripted failure is consumed by the first attempt. The bundle's failure stays set
  // until it is cleared below, so both parts fail the first time round.
  transport->script.push_back(ScriptedUploadTransport::failWith(down));
  bundles->failure =
      std::make_exception_ptr(DiagnosticsBundleFailure(DiagnosticsBundleFailure::kUploadFailedTwice, down));
  const auto outcome = settle(loop, port->requestRun(DiagnosticsTrigger::remote, std::nullopt));
  ASSERT_TRUE(outcome.admitted);
  EXPECT_TRUE(outcome.queuedForRetry);
  EXPECT_EQ(bundles->calls.at(0).trigger, DiagnosticsTrigger::remote);
  // The port holds the queue by now, so this false comes from the queue itself and not from a
  // missing one.
  EXPECT_FALSE(port->wasDelivered(outcome.runId));
  std::vector<std::string> heard;
  // Subscribed after requestRun has returned, because that call gave the port its queue. A stream
  // taken earlier would not be the queue's own and would hear nothing.
  auto sub = port->deliveredRunIds().listen([&](const std::string& id) { heard.push_back(id); });
  bundles->failure = nullptr;
  // Moves the clock on by a minute before the flush, which then delivers the stored run and its
  // bundle.
  loop.advance(seconds(60));
  settle(loop, coordinator->flushPending());
  // The id is heard exactly once, although a run and a bundle both had to be sent.
  EXPECT_EQ(heard, std::vector<std::string>{outcome.runId});
  EXPECT_TRUE(port->wasDelivered(outcome.runId));
}

TEST_F(HealthRunPortTest, AnUnpairedPlayerAdmitsNothing) {
  // The coordinator's own marker for a missing pairing is used as the device id, so the request is
  // turned down at admission and the port returns before it waits for any completion.
  make(std::string(health::HealthDiagnosticsCoordinator::kUnpaired));
  const auto outcome = settle(loop, port->requestRun(DiagnosticsTrigger::user, std::nullopt));
  EXPECT_FALSE(outcome.admitted);
  EXPECT_TRUE(transport->uploaded.empty());
}

TEST_F(ReportingHealthBridgesTest, TheHealthFlushRunsWithEveryReportingFlushUntilRemoved) {
  storage::testing::TempDir dir;
  const auto provenance = logging::LogProvenance::device("host-1", "dev-1");
  auto logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  // Queues whose uploads are closed: only the hooks do anything here.
  auto uploader = [&](const char* file, const char* key) {
    auto queue = std::make_shared<LogQueue>(dir / file, key);
    queue->load();
    return std::make_shared<LogUploader>(
        queue, [](std::vector<QueuedLog>) { return async::Future<std::int64_t>::value(0); }, [] { return false; },
        logger->scoped(provenance));
  };
  // Kept in a variable because the client log reporter and the service must share this one
  // uploader and its queue.
  auto clientLogs = uploader("client_log.json", "clientLogs");
  auto service = std::make_shared<ReportingService>(
      uploader("play_log.json", "plays"), uploader("download_log.json", "downloads"),
      std::make_shared<QueuedClientLogReporter>(clientLogs->queue(), clientLogs, logger->scoped(provenance), std::nullopt,
                                                provenance),
      clientLogs);
  // Stands for a service that is still being built: the hooks object already holds its future, and
  // the test decides when it completes.
  auto building = std::make_shared<async::Promise<std::shared_ptr<ReportingService>>>();
  ReportingServiceHealthFlushHooks hooks(building->future());
  int flushes = 0;
  // Held by a shared pointer, and the same pointer goes to add and remove. A std::function cannot
  // be compared with another, so the pointer is what can identify the hook.
  auto hook = std::make_shared<const std::function<async::Future<void>()>>([&] {
    ++flushes;
    return async::Future<void>::value();
  });
  auto adding = hooks.add(hook);
  loop.runUntilIdle();
  EXPECT_FALSE(adding.isCompleted());  // waits for the service
  building->complete(service);
  settle(loop, adding);
  // One flush and one shutdown drain call the hook once each, which makes 2.
  settle(loop, service->flushAll());
  settle(loop, service->drainForShutdown());
  EXPECT_EQ(flushes, 2);
  hooks.remove(hook);
  // remove() gives back no future to wait for, so the loop has to run before the hook is gone.
  // Without this the next flush could still call it.
  loop.runUntilIdle();
  settle(loop, service->flushAll());
  EXPECT_EQ(flushes, 2);
}

}  // namespace
}  // namespace yosk::reporting
