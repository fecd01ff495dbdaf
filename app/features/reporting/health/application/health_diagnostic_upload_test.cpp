/*
 * Checks the retry delays, the sorting of exceptions into failure kinds, and the flushing of
 * queued health runs, with fakes standing in for storage, transport, randomness and time. The
 * fixture wires a real queue and uploader around those fakes; tests push scripted answers onto the
 * transport and settle the resulting futures on a manual event loop. Clock, consent and active
 * support session are read through lambdas, so a test changes them between flushes without
 * rebuilding anything. The last test puts bundle correlation on top of the same queue and
 * uploader, so closing the uploader's fence stops both.
 */
#include "features/reporting/health/application/health_diagnostic_upload.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/network/http/transport_errors.h"
#include "features/reporting/health/application/testing/health_fakes.h"

namespace yosk::health {
namespace {

using namespace std::chrono;
using namespace testing;
using async::testing::settle;
using Kind = HealthDiagnosticUploadFailureKind;
using Reason = HealthDiagnosticUploadReason;

// The delay is 5 s doubled per attempt, capped at one hour, then scaled by 0.8 + 0.4 * fraction.
// Three attempts with fraction 0.5 give 5 s * 8 * 1.0 = 40 s. Ten attempts would give 5,120 s and
// are cut to 3,600 s. The row with 40 attempts shows that jitter comes after the cap: 3,600 s *
// 0.8 = 2,880 s.
TEST(HealthRetryPolicy, DoublesFromFiveSecondsWithTwentyPercentJitterUpToAnHour) {
  const struct {
    std::int64_t attempts;
    double fraction;
    std::int64_t ms;
  } cases[] = {{0, 0.5, 5'000},   {0, 0.0, 4'000},    {0, 0.999999, 6'000}, {3, 0.5, 40'000},
               {7, 0.5, 640'000}, {10, 0.5, 3'600'000}, {40, 0.0, 2'880'000}};
  for (const auto& c : cases) {
    FixedHealthRandom random(c.fraction);
    EXPECT_EQ(HealthDiagnosticRetryPolicy::nextDelay(c.attempts, random).count(), c.ms) << c.attempts;
  }
}

// Transient failures are retried, permanent ones cost the run its place in the queue. A
// deadlineExceeded from the server counts as unavailable, while a local TimeoutError has its own
// reason. The last two rows pin the fallback: a code or exception type without a mapping is
// permanent with an unknown reason, so it is not retried.
TEST(HealthUploadErrors, ClassifyByType) {
  const struct {
    std::exception_ptr error;
    Kind kind;
    Reason reason;
  } cases[] = {
      {std::make_exception_ptr(TimeoutError()), Kind::transient, Reason::timeout},
      {std::make_exception_ptr(network::SocketError("refused")), Kind::transient, Reason::unavailable},
      {std::make_exception_ptr(network::TlsHandshakeError("bad cert")), Kind::transient, Reason::unavailable},
      {std::make_exception_ptr(network::HttpProtocolError("cut")), Kind::transient, Reason::unavailable},
      {std::make_exception_ptr(ConnectError(ConnectCode::deadlineExceeded, "")), Kind::transient, Reason::unavailable},
      {std::make_exception_ptr(ConnectError(ConnectCode::internal, "")), Kind::transient, Reason::serverFailure},
      {std::make_exception_ptr(ConnectError(ConnectCode::resourceExhausted, "")), Kind::transient, Reason::rateLimited},
      {std::make_exception_ptr(ConnectError(ConnectCode::permissionDenied, "")), Kind::permanent, Reason::unauthorized},
      {std::make_exception_ptr(ConnectError(ConnectCode::failedPrecondition, "")), Kind::permanent, Reason::invalid},
      {std::make_exception_ptr(ConnectError(ConnectCode::notFound, "")), Kind::permanent, Reason::notFound},
      {std::make_exception_ptr(ConnectError(ConnectCode::alreadyExists, "")), Kind::permanent, Reason::conflict},
      {std::make_exception_ptr(ConnectError(ConnectCode::aborted, "")), Kind::permanent, Reason::unknown},
      {std::make_exception_ptr(std::runtime_error("disk")), Kind::permanent, Reason::unknown},
  };
  for (const auto& c : cases) {
    const auto f = classifyHealthDiagnosticUploadError(c.error);
    EXPECT_EQ(f.kind(), c.kind);
    EXPECT_EQ(f.reason(), c.reason);
  }
}

// The constructor body runs after the member initialisers, so storage, transport and random
// already exist when the queue and uploader are built from them. The lambdas capture the fixture
// itself and see later changes to its members.
class HealthUploaderTest : public ::testing::Test {
 protected:
  HealthUploaderTest() {
    queue = std::make_shared<HealthDiagnosticQueue>(storage, [this] { return now; });
    auto authorizer = std::make_shared<ConsentHealthDiagnosticUploadAuthorizer>(
        [this] { return consent; },
        [this](const HealthDiagnosticQueueEntry& e) {
          // Both sides are optionals: an entry for session "S1" passes only while activeSession is
          // "S1", and two empty optionals compare equal.
          return async::Future<std::optional<bool>>::value(e.fields().supportSessionId == activeSession);
        });
    uploader = std::make_shared<HealthDiagnosticQueueUploader>(
        authorizer, [this] { return now; }, queue,
        std::make_shared<StandingConsentHealthDiagnosticUploadTransport>(transport, [this] { return consent; }),
        [this] { return consent; }, random);
  }
  // Settling here means the entry is in the queue before the test takes its next step.
  void add(HealthDiagnosticQueueEntry e) { settle(loop, queue->enqueue(std::move(e))); }

  // Declared first and so destroyed last, after the queue and uploader whose futures it drives.
  async::ManualEventLoop loop;
  HealthTime now = kHealthTestNow;
  bool consent = true;
  std::optional<std::string> activeSession;
  // The middle fraction gives a jitter factor of 1.0, so delays are the plain doubled values
  // unless a test changes it.
  FixedHealthRandom random{0.5};
  std::shared_ptr<MemoryHealthQueueStorage> storage = std::make_shared<MemoryHealthQueueStorage>();
  std::shared_ptr<ScriptedUploadTransport> transport = std::make_shared<ScriptedUploadTransport>();
  std::shared_ptr<HealthDiagnosticQueue> queue;
  std::shared_ptr<HealthDiagnosticQueueUploader> uploader;
};

TEST_F(HealthUploaderTest, ConcurrentFlushesShareOneAndALaterCallStartsAnew) {
  add(healthTestEntry("a"));
  async::Promise<HealthDiagnosticUploadResponse> pending;
  // The unfinished promise keeps the first flush open, which is what lets the second call meet a
  // flush in progress.
  transport->script.push_back([&](const HealthDiagnosticRun&) { return pending.future(); });
  auto first = uploader->flush();
  auto second = uploader->flush();
  loop.runUntilIdle();
  EXPECT_TRUE(first.isSameAs(second));
  pending.complete({"a"});
  const auto r = settle(loop, first);
  EXPECT_EQ(r.status, HealthDiagnosticFlushStatus::uploaded);
  EXPECT_EQ(r.remaining, 0u);
  // The first flush has ended, so this call gets a future of its own. The queue is empty by then,
  // which is why the transport still shows a single upload.
  auto later = uploader->flush();
  EXPECT_FALSE(later.isSameAs(first));
  settle(loop, later);
  EXPECT_EQ(transport->uploaded, (std::vector<std::string>{"a"}));
}

// With fraction 0.0 the first retry is due at 5 s * 0.8 = 4 s, counted from the clock value at the
// flush. At 3 s the entry is held back and the flush is idle; at exactly 4 s it is due, so the
// bound is inclusive.
TEST_F(HealthUploaderTest, TransientFailureSchedulesARetryFromTheFlushStart) {
  add(healthTestEntry("a"));
  random.fraction = 0.0;  // the low end of the jitter: 4 s
  transport->script.push_back(ScriptedUploadTransport::failWith(std::make_exception_ptr(TimeoutError())));
  EXPECT_EQ(settle(loop, uploader->flush()).status, HealthDiagnosticFlushStatus::retryScheduled);
  const auto e = queue->entryFor("a");
  EXPECT_EQ(e->fields().attemptCount, 1);
  EXPECT_EQ(*e->fields().nextAttemptAt, kHealthTestNow + seconds(4));
  now = kHealthTestNow + seconds(3);
  EXPECT_EQ(settle(loop, uploader->flush()).status, HealthDiagnosticFlushStatus::idle);
  now = kHealthTestNow + seconds(4);
  EXPECT_EQ(settle(loop, uploader->flush()).status, HealthDiagnosticFlushStatus::uploaded);
  // The fake logs a run when it is handed over, so the failed attempt counts as well as the
  // successful one.
  EXPECT_EQ(transport->uploaded.size(), 2u);
}

TEST_F(HealthUploaderTest, GivesUpAfterEightRetriesOrOnPermanentFailuresAndStops) {
  struct Case {
    const char* what;
    std::int64_t attempts;
    std::exception_ptr error;
  };
  const Case cases[] = {
      {"ninth transient", 8, std::make_exception_ptr(network::SocketError("reset"))},
      {"permission denied", 0, std::make_exception_ptr(ConnectError(ConnectCode::permissionDenied, "no"))},
  };
  for (const auto& c : cases) {
    // The previous case leaves "b" queued; emptying the queue keeps the remaining count at 1 for
    // both cases.
    settle(loop, queue->purgeForUnpair());
    add(healthTestEntry("a"));
    // Records the earlier failures directly, with `now` as the next attempt time, so "a" is due
    // again at once. In the first case the flush below is then the ninth attempt.
    for (int i = 0; i < c.attempts; ++i)
      settle(loop, queue->recordArtifactRetry(HealthQueueArtifact::health, now, "a"));
    add(healthTestEntry("b"));
    transport->uploaded.clear();
    transport->script.push_back(ScriptedUploadTransport::failWith(c.error));
    const auto r = settle(loop, uploader->flush());
    EXPECT_EQ(r.status, HealthDiagnosticFlushStatus::dropped) << c.what;
    EXPECT_FALSE(queue->entryFor("a")) << c.what;
    // "b" is due too but is not sent: a dropped run ends the flush and leaves the rest for a later
    // one.
    EXPECT_EQ(transport->uploaded, (std::vector<std::string>{"a"})) << c.what << ": the flush ends there";
    EXPECT_EQ(r.remaining, 1u);
  }
}

TEST_F(HealthUploaderTest, AnswersAboutTheRunIdAndConsent) {
  add(healthTestEntry("other-id"));
  // An answer naming another run is no proof of delivery: the entry is dropped and its id is not
  // marked as delivered.
  transport->script.push_back(ScriptedUploadTransport::answer("not-mine"));
  EXPECT_EQ(settle(loop, uploader->flush()).status, HealthDiagnosticFlushStatus::dropped);
  EXPECT_FALSE(queue->entryFor("other-id"));
  EXPECT_FALSE(queue->wasDelivered("other-id"));

  add(healthTestEntry("empty-id"));
  // An empty id in the answer is accepted as meaning the run that was sent.
  transport->script.push_back(ScriptedUploadTransport::answer(""));
  EXPECT_EQ(settle(loop, uploader->flush()).status, HealthDiagnosticFlushStatus::uploaded);
  EXPECT_TRUE(queue->wasDelivered("empty-id"));

  // Without standing consent three entries meet one flush. The standing one is refused, the
  // temporary one belongs to "S1" while "S2" is active, and the one-shot entry carries its own
  // consent and goes out. The flush reports dropped even though one upload succeeded.
  consent = false;
  add(healthTestEntry("standing"));
  add(healthTestEntry("oneshot", HealthDiagnosticTrigger::userRequest, HealthConsentBasis::oneShotDiagnostics));
  // The session id is set on a copy of the fields, and a new entry is built from that copy.
  auto temp = healthTestEntry("temp", HealthDiagnosticTrigger::temporarySupport,
                              HealthConsentBasis::temporarySupportSession).fields();
  temp.supportSessionId = "S1";
  add(HealthDiagnosticQueueEntry(temp));
  activeSession = "S2";
  transport->uploaded.clear();
  EXPECT_EQ(settle(loop, uploader->flush()).status, HealthDiagnosticFlushStatus::dropped);
  EXPECT_EQ(transport->uploaded, (std::vector<std::string>{"oneshot"}));
  EXPECT_TRUE(queue->entries().empty());
}

TEST_F(HealthUploaderTest, AClosedFenceStopsAtTheNextStepWithoutRecording) {
  add(healthTestEntry("a"));
  add(healthTestEntry("b"));
  async::Promise<HealthDiagnosticUploadResponse> pending;
  transport->script.push_back([&](const HealthDiagnosticRun&) { return pending.future(); });
  auto f = uploader->flush();
  // Brings the flush as far as the open upload, so the fence closes while the transport's answer
  // is still awaited.
  loop.runUntilIdle();
  uploader->fence()->close();
  pending.complete({"a"});
  settle(loop, f);
  // The server's success arrives after the fence closed, so it is not written to the queue, and
  // "b" is never sent.
  EXPECT_FALSE(queue->entryFor("a")->fields().healthUploaded);
  EXPECT_EQ(transport->uploaded, (std::vector<std::string>{"a"}));
}

// Logs the call before asking the fence, so a refused call is visible too. A set failure stays in
// force for later calls, unlike the transport's scripted answers, which are used up one by one.
class RecordingBundleUploader final : public StandingConsentBundleUploader {
 public:
  async::Future<std::string> uploadCorrelated(DiagnosticsTrigger trigger, std::function<bool()> fence,
                                              std::string runId, std::optional<std::string>) override {
    calls.push_back(runId);
    triggers.push_back(trigger);
    if (!fence()) return async::Future<std::string>::error(StateError("fenced"));
    if (failure) return async::Future<std::string>::error(failure);
    return async::Future<std::string>::value("bundle-1");
  }
  std::vector<std::string> calls;
  std::vector<DiagnosticsTrigger> triggers;
  std::exception_ptr failure;
};

TEST_F(HealthUploaderTest, BundlesFollowTheirRunsAndRetryOnTimeouts) {
  auto bundles = std::make_shared<RecordingBundleUploader>();
  auto correlation = std::make_shared<HealthDiagnosticBundleCorrelation>(uploader, bundles, [this] { return now; },
                                                                         queue, random);
  // With no script left the fake transport accepts the run, and the bundle follows. Once both
  // parts are through, the entry leaves the queue but its id is remembered as delivered.
  auto r = settle(loop, correlation->submit("note", DiagnosticsTrigger::user, now + hours(1),
                                            healthTestRun("u", HealthDiagnosticTrigger::userRequest,
                                                          HealthConsentBasis::oneShotDiagnostics),
                                            std::nullopt));
  EXPECT_EQ(r.status, HealthBundleCorrelationStatus::bundleUploaded);
  EXPECT_TRUE(queue->wasDelivered("u"));
  EXPECT_FALSE(queue->entryFor("u"));

  // The run upload is given up, the bundle still goes: dropped.
  transport->script.push_back(ScriptedUploadTransport::failWith(
      std::make_exception_ptr(ConnectError(ConnectCode::invalidArgument, ""))));
  r = settle(loop, correlation->submit(std::nullopt, DiagnosticsTrigger::remote, now + hours(1),
                                       healthTestRun("g", HealthDiagnosticTrigger::remoteRequest,
                                                     HealthConsentBasis::oneShotDiagnostics),
                                       std::nullopt));
  EXPECT_EQ(r.status, HealthBundleCorrelationStatus::dropped);
  EXPECT_FALSE(queue->entryFor("g"));

  // A time-out with three bundle attempts behind it: retry in 32..48 s.
  transport->script.push_back(ScriptedUploadTransport::failWith(std::make_exception_ptr(TimeoutError())));
  add(healthTestEntry("t", HealthDiagnosticTrigger::remoteRequest, HealthConsentBasis::oneShotDiagnostics, true));
  // Three recorded retries of the bundle part make the nominal delay 5 s * 2^3 = 40 s; 20 percent
  // either way gives the bounds checked below.
  for (int i = 0; i < 3; ++i) settle(loop, queue->recordArtifactRetry(HealthQueueArtifact::bundle, now, "t"));
  bundles->failure = std::make_exception_ptr(TimeoutError());
  r = settle(loop, correlation->uploadBundle("t", DiagnosticsTrigger::remote));
  EXPECT_EQ(r.status, HealthBundleCorrelationStatus::retryScheduled);
  const auto next = *queue->entryFor("t")->fields().bundleNextAttemptAt;
  EXPECT_GE(next, now + seconds(32));
  EXPECT_LE(next, now + seconds(48));

  // The correlation obeys the uploader's fence: once it is closed, flushing bundles handles none
  // and a new submission is dropped.
  uploader->fence()->close();
  EXPECT_EQ(settle(loop, correlation->flushBundles()), 0);
  r = settle(loop, correlation->submit(std::nullopt, DiagnosticsTrigger::user, now + hours(1),
                                       healthTestRun("late", HealthDiagnosticTrigger::userRequest,
                                                     HealthConsentBasis::oneShotDiagnostics),
                                       std::nullopt));
  EXPECT_EQ(r.status, HealthBundleCorrelationStatus::dropped);
}

}  // namespace
}  // namespace yosk::health
