/*
 * Tests the runner on a manual event loop with scripted probes: their order, cancellation, the
 * time limit of a run and how failures become results. Outcomes are compared as pairs of status
 * and reason, in probe order. Two more tests cover the capped body reader and the track selector.
 * Time moves when a test advances the loop, so the twenty-second limit needs no real waiting.
 */
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "features/reporting/health/application/health_probe.h"
#include "features/reporting/health/application/testing/health_fakes.h"

namespace yosk::health {
namespace {

using namespace std::chrono;
using namespace testing;
using async::testing::settle;
using S = HealthProbeStatus;
using R = HealthReasonCode;
using K = HealthProbeKind;

class HealthRunnerTest : public ::testing::Test {
 protected:
  async::Future<HealthDiagnosticRun> run(std::vector<std::shared_ptr<HealthProbe>> probes,
                                         std::shared_ptr<HealthCancellationToken> token = nullptr) {
    if (!token) token = std::make_shared<HealthCancellationToken>();
    // It must be owned by a shared pointer, because run() calls shared_from_this(). This local one
    // ends on return, and the run goes on with the reference it holds itself.
    auto runner = std::make_shared<HealthDiagnosticsRunner>(std::move(probes));
    return runner->run(HealthProbeContext{}, token, HealthConsentBasis::oneShotDiagnostics, "run-1",
                       HealthDiagnosticTrigger::userRequest);
  }
  // Keeps the order of the results, so comparing two lists also checks which slot each outcome
  // landed in.
  static std::vector<std::pair<S, R>> outcomes(const HealthDiagnosticRun& run) {
    std::vector<std::pair<S, R>> out;
    for (const auto& r : run.probeResults) out.emplace_back(r.status(), r.reason());
    return out;
  }
  async::ManualEventLoop loop;
};

TEST_F(HealthRunnerTest, RunsEveryProbeInOrderAndFillsTheRun) {
  std::vector<K> order;
  std::vector<std::shared_ptr<HealthProbe>> probes;
  // Registered out of order; a missing kind is not applicable.
  for (auto k : {K::localDecoder, K::apiTls, K::cacheReadWrite, K::gatewayStream}) {
    probes.push_back(std::make_shared<ScriptedProbe>(k, [k, &order](const HealthProbeContext&, auto) {
      order.push_back(k);
      return async::Future<HealthProbeResult>::value(probeResult(k, R::ok, systemHealthNow(), S::pass));
    }));
  }
  const auto r = settle(loop, run(probes));
  // Registration began with localDecoder, yet the calls follow the probe order. The third outcome
  // belongs to signedAudioCdn, which has no probe here and is therefore skipped as not applicable.
  EXPECT_EQ(order, (std::vector<K>{K::apiTls, K::gatewayStream, K::cacheReadWrite, K::localDecoder}));
  EXPECT_EQ(outcomes(r), (std::vector<std::pair<S, R>>{{S::pass, R::ok}, {S::pass, R::ok}, {S::skipped, R::notApplicable},
                                                       {S::pass, R::ok}, {S::pass, R::ok}}));
  EXPECT_EQ(r.appVersion, "0.17.1");
  EXPECT_EQ(r.platform, "windows");
  EXPECT_EQ(r.runId, "run-1");
}

TEST_F(HealthRunnerTest, ACancelledTokenSkipsEverything) {
  auto token = std::make_shared<HealthCancellationToken>();
  // Cancelled before the run starts. The sequence checks the token ahead of each probe, so probes
  // that would pass are not started.
  token->cancel();
  const auto r = settle(loop, run(passingProbes(), token));
  // One entry for each of the five kinds, as a cancelled run still reports them all.
  const std::vector<std::pair<S, R>> allCancelled(5, {S::skipped, R::cancelled});
  EXPECT_EQ(outcomes(r), allCancelled);
}

TEST_F(HealthRunnerTest, AProbeThatNeverEndsIsAbandonedAtTwentySeconds) {
  // This promise stays open until the end of the test, which makes the third probe hang.
  auto stuck = std::make_shared<async::Promise<HealthProbeResult>>();
  auto probes = passingProbes();
  probes[2] = ScriptedProbe::never(K::signedAudioCdn, stuck);
  auto f = run(probes);
  // At 19 seconds the run is still waiting, and at 20 its limit strikes. The further 250
  // milliseconds let the drain give up too, since it cannot finish while the probe hangs.
  loop.advance(seconds(19));
  EXPECT_FALSE(f.isCompleted());
  loop.advance(seconds(1));
  loop.advance(milliseconds(250));
  ASSERT_TRUE(f.isCompleted());
  // The first two probes had passed and keep their results. The third was hanging and the last two
  // had not begun, and all three show timedOut instead of cancelled, because the run's own limit
  // ended them.
  EXPECT_EQ(outcomes(f.get()), (std::vector<std::pair<S, R>>{{S::pass, R::ok}, {S::pass, R::ok}, {S::skipped, R::timedOut},
                                                             {S::skipped, R::timedOut}, {S::skipped, R::timedOut}}));
  // The hung probe ends at last, so the drain still waiting on it finishes.
  stuck->complete(probeResult(K::signedAudioCdn, R::ok, systemHealthNow(), S::pass));
  loop.runUntilIdle();
}

TEST_F(HealthRunnerTest, ThrowsAndWrongKindsBecomeResultsOfTheProbesOwnKind) {
  auto probes = passingProbes();
  probes[0] = std::make_shared<ScriptedProbe>(K::apiTls, [](const HealthProbeContext&, auto) {
    // The apiTls probe reports a result of kind gatewayStream, which the runner must not file
    // under gatewayStream.
    return async::Future<HealthProbeResult>::value(probeResult(K::gatewayStream, R::ok, systemHealthNow(), S::pass));
  });
  probes[1] = std::make_shared<ScriptedProbe>(K::gatewayStream, [](const HealthProbeContext&, auto) -> async::Future<HealthProbeResult> {
    // Thrown straight from the call, not through a future; the runner has to catch both forms.
    throw std::runtime_error("boom");
  });
  probes[2] = std::make_shared<ScriptedProbe>(K::signedAudioCdn, [](const HealthProbeContext&, auto) {
    return async::Future<HealthProbeResult>::error(TimeoutError());
  });
  const auto r = settle(loop, run(probes));
  // The two internal errors do not stop the run, so the third probe still gets its turn. Its
  // TimeoutError cancels the token, and the last two are skipped. They stay cancelled, not
  // timedOut, because the run as a whole stayed within its limit.
  EXPECT_EQ(outcomes(r), (std::vector<std::pair<S, R>>{{S::fail, R::probeInternalError}, {S::fail, R::probeInternalError},
                                                       {S::fail, R::timedOut}, {S::skipped, R::cancelled},
                                                       {S::skipped, R::cancelled}}));
  EXPECT_EQ(r.probeResults[0].kind(), K::apiTls);
}

TEST(HealthCappedBody, ReadsAtMost1024BytesAndCancelsTheRest) {
  async::ManualEventLoop loop;
  auto controller = async::StreamController<player::cache::ByteChunk>::singleSubscription();
  bool cancelled = false;
  controller.setOnCancel([&] { cancelled = true; });
  auto f = readCappedHealthBody(controller.stream());
  // A single chunk larger than the cap: 1024 of its 3000 bytes are kept, and the stream is
  // cancelled without having been closed.
  controller.add(player::cache::ByteChunk(3000, 7));
  EXPECT_EQ(settle(loop, f).size(), 1024u);
  EXPECT_TRUE(cancelled);

  auto empty = async::StreamController<player::cache::ByteChunk>::singleSubscription();
  auto g = readCappedHealthBody(empty.stream());
  // A stream that closes without data must complete with an empty body, not hang or fail.
  empty.close();
  EXPECT_TRUE(settle(loop, g).empty());
}

TEST(HealthTrackSelector, AsksEachSourceInTurnAndTheCatalogueLast) {
  async::ManualEventLoop loop;
  int catalogueAsked = 0;
  auto none = [] { return std::optional<std::string>(); };
  auto empty = [] { return std::optional<std::string>(""); };
  // The second source answers, so neither the third nor the catalogue is needed; the counter below
  // proves the latter.
  CompositeHealthTrackSelector fromQueue({none, [] { return std::optional<std::string>("queued"); }, none},
                                         [&] { ++catalogueAsked; return async::Future<std::optional<std::string>>::value("c"); });
  EXPECT_EQ(settle(loop, fromQueue.select())->trackId, "queued");
  EXPECT_EQ(catalogueAsked, 0);
  // The empty string in the middle must count as no id, or the catalogue would not be reached.
  CompositeHealthTrackSelector fromCatalogue({none, empty, none}, [&] {
    ++catalogueAsked;
    return async::Future<std::optional<std::string>>::value("cat-1");
  });
  const auto s = settle(loop, fromCatalogue.select());
  EXPECT_EQ(s->trackId, "cat-1");
  // The selector fills in just the track id, so this checks the default quality of a selection.
  EXPECT_EQ(s->quality, player::AudioQuality::mp3128);
  CompositeHealthTrackSelector nothing({none, none, none},
                                       [] { return async::Future<std::optional<std::string>>::value(std::nullopt); });
  // When the catalogue has no track either, the result is an empty optional and not a selection
  // with an empty id.
  EXPECT_FALSE(settle(loop, nothing.select()));
}

}  // namespace
}  // namespace yosk::health
