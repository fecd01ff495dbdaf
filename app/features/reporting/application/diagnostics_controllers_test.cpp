/*
 * Drives both controllers on a manual event loop through a fake port, so each test chooses when a
 * run is answered and when a stored run is delivered. Requests pile up in the fake until their
 * promises are completed, and the tests read the result from the returned future, the provider
 * state and the recorded log lines. The fake, the logger and the sink belong to the fixture and
 * are shared by the containers a test opens, so a test that opens several clears the requests in
 * between.
 */
#include "features/reporting/application/diagnostics_controllers.h"

#include <gtest/gtest.h>

#include <set>

#include "core/async/manual_event_loop.h"
#include "core/logging/logging_providers.h"
#include "core/logging/testing/recording_log_sink.h"
#include "features/settings/application/telemetry_consent_providers.h"

namespace yosk::reporting {
namespace {

using Status = DiagnosticsUploadStatus;

// Leaves every request open until the test completes its answer. A delivery can be learned in two
// ways, as with the real port: by asking wasDelivered() or by listening to the stream.
class FakeRuns : public DiagnosticsRunPort {
 public:
  struct Request {
    DiagnosticsTrigger trigger;
    std::optional<std::string> note;
    async::Promise<DiagnosticsRunOutcome> answer;
  };
  async::Future<DiagnosticsRunOutcome> requestRun(DiagnosticsTrigger trigger, std::optional<std::string> note) override {
    // Held by shared_ptr, so growth of the vector doesn't move a request whose promise is still
    // waiting.
    requests.push_back(std::make_shared<Request>(Request{trigger, std::move(note), {}}));
    return requests.back()->answer.future();
  }
  bool wasDelivered(const std::string& id) const override { return delivered.contains(id); }
  async::Stream<std::string> deliveredRunIds() override { return deliveries.stream(); }
  void deliver(const std::string& id) {
    // Stored before it is announced, so a listener that asks wasDelivered() from its callback gets
    // true.
    delivered.insert(id);
    deliveries.add(id);
  }

  std::vector<std::shared_ptr<Request>> requests;
  std::set<std::string> delivered;
  async::StreamController<std::string> deliveries = async::StreamController<std::string>::broadcast(true);
};

class DiagnosticsControllersTest : public ::testing::Test {
 protected:
  void SetUp() override { logger->addSink(sink); }
  // A request left unanswered holds the run waiting on it, and the run holds
  // the port: drop the requests and let the runs end.
  void TearDown() override {
    runs->requests.clear();
    loop.runUntilIdle();
  }
  // Builds a fresh container, and so fresh controllers, around the shared fake port and logger.
  // autoShip stands in for the telemetry consent that handleRemoteRequest() reads.
  std::unique_ptr<di::ProviderContainer> open(bool autoShip) {
    return std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        diagnosticsRunPortProvider.overrideWithValue(std::static_pointer_cast<DiagnosticsRunPort>(runs)),
        settings::telemetryAutoShipProvider.overrideWith([autoShip](di::Ref) { return autoShip; }),
        logging::deviceRuntimeLoggerProvider.overrideWith(
            [this](di::Ref) { return logger->scoped(logging::LogProvenance::device("h", "d")); }),
    });
  }
  static std::shared_ptr<DiagnosticsUploadController> upload(di::ProviderContainer& c) {
    return c.read(diagnosticsUploadControllerProvider.notifier());
  }

  // Declared first, so it is built before the port and the logger and destroyed after them.
  async::ManualEventLoop loop;
  std::shared_ptr<FakeRuns> runs = std::make_shared<FakeRuns>();
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("h"));
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
};

TEST_F(DiagnosticsControllersTest, ASendEndsAsTheRunDid) {
  struct Case {
    const char* name;
    DiagnosticsRunOutcome outcome;
    Status status;
  };
  // The outcome fields are admitted, superseded, runId and queuedForRetry, in that order. The last
  // two cases both end as failed but take different branches in run().
  const std::vector<Case> cases = {
      {"delivered", {true, false, "run-1", false}, Status::sent},
      {"stored for later", {true, false, "run-1", true}, Status::queued},
      {"not admitted", {false, false, "", false}, Status::failed},
      {"superseded", {true, true, "run-1", false}, Status::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new container per case, since the controller would otherwise start from the status the
    // case before it left.
    auto container = open(false);
    auto sending = upload(*container)->send(DiagnosticsTrigger::user, "playback_issue=network_slow");
    loop.runUntilIdle();
    // The request has reached the port but has no answer yet, so the state must stay at sending.
    EXPECT_EQ(container->read(diagnosticsUploadControllerProvider), Status::sending);
    // One send at a time.
    auto second = upload(*container)->send(DiagnosticsTrigger::user);
    loop.runUntilIdle();
    // The refused send answers nullopt at once, and the single request below shows that it never
    // reached the port.
    EXPECT_EQ(second.get(), std::nullopt);
    ASSERT_EQ(runs->requests.size(), 1u);
    EXPECT_EQ(runs->requests[0]->note, "playback_issue=network_slow");
    runs->requests[0]->answer.complete(c.outcome);
    loop.runUntilIdle();
    // The future and the provider state must tell the same story, as one caller may await the send
    // while another watches the state.
    EXPECT_EQ(sending.get(), c.status);
    EXPECT_EQ(container->read(diagnosticsUploadControllerProvider), c.status);
    // A failure leaves a warning that names the trigger in parentheses, here "user".
    if (c.status == Status::failed) {
      ASSERT_FALSE(sink->records.empty());
      EXPECT_EQ(sink->records.back().message, "diagnostics bundle upload failed (user)");
      EXPECT_EQ(sink->records.back().tag, "reporting.diagnostics");
    }
    // Without this the next case would count two requests and could find the log line of this one.
    runs->requests.clear();
    sink->records.clear();
  }
}

TEST_F(DiagnosticsControllersTest, AQueuedReportTurnsSentWhenTheQueueDeliversItAndRecentDeliveriesAreKept) {
  auto container = open(false);
  auto controller = upload(*container);
  // Declared before the subscription, so it outlives the callback that writes to it.
  std::vector<std::string> heard;
  auto listening = controller->deliveredQueuedRunIds().listen([&](const std::string& id) { heard.push_back(id); });
  auto sending = controller->send(DiagnosticsTrigger::user);
  loop.runUntilIdle();
  // Admitted and stored for later: run() sets run-0 as the awaited id and starts to watch for it.
  runs->requests[0]->answer.complete({true, false, "run-0", true});
  loop.runUntilIdle();
  EXPECT_EQ(container->read(diagnosticsUploadControllerProvider), Status::queued);
  // An id nobody here queued passes through the port's stream, but the watcher for run-0 ignores
  // it.
  runs->deliver("other");
  EXPECT_EQ(container->read(diagnosticsUploadControllerProvider), Status::queued);
  runs->deliver("run-0");
  loop.runUntilIdle();
  EXPECT_EQ(container->read(diagnosticsUploadControllerProvider), Status::sent);
  // Holds run-0 alone: the controller's own stream repeats only the ids it watched, so "other" is
  // missing.
  EXPECT_EQ(heard, std::vector<std::string>{"run-0"});
  EXPECT_TRUE(controller->wasQueuedRunDelivered("run-0"));

  // Sixteen more deliveries push the first out.
  for (int i = 1; i <= 16; ++i) {
    // Each round starts from sent, which doesn't block a send, and ends with its own run
    // delivered.
    auto again = controller->send(DiagnosticsTrigger::user);
    loop.runUntilIdle();
    const std::string id = "run-" + std::to_string(i);
    runs->requests.back()->answer.complete({true, false, id, true});
    loop.runUntilIdle();
    runs->deliver(id);
    loop.runUntilIdle();
  }
  // Seventeen ids, run-0 to run-16, went into a window of sixteen. Only the oldest fell out, so
  // run-1 is now the first one kept.
  EXPECT_FALSE(controller->wasQueuedRunDelivered("run-0"));
  EXPECT_TRUE(controller->wasQueuedRunDelivered("run-1"));
  EXPECT_TRUE(controller->wasQueuedRunDelivered("run-16"));
}

TEST_F(DiagnosticsControllersTest, ARemoteRequestAsksTheVenueUnlessAutoShipIsOn) {
  {
    // With auto-ship on the request goes straight to the port and the prompt is never raised.
    auto container = open(true);
    auto handling = container->read(diagnosticsRequestControllerProvider.notifier())->handleRemoteRequest();
    loop.runUntilIdle();
    ASSERT_EQ(runs->requests.size(), 1u);
    EXPECT_EQ(runs->requests[0]->trigger, DiagnosticsTrigger::remote);
    EXPECT_EQ(container->read(diagnosticsRequestControllerProvider), DiagnosticsRequestPrompt::none);
    // Empties the shared fake, so the second half can tell that asking alone sends nothing.
    runs->requests.clear();
  }
  auto container = open(false);
  auto requests = container->read(diagnosticsRequestControllerProvider.notifier());
  auto handling = requests->handleRemoteRequest();
  loop.runUntilIdle();
  EXPECT_TRUE(runs->requests.empty());
  EXPECT_EQ(container->read(diagnosticsRequestControllerProvider), DiagnosticsRequestPrompt::awaitingConfirm);
  // Declining clears the prompt and leaves the port untouched.
  requests->decline();
  EXPECT_EQ(container->read(diagnosticsRequestControllerProvider), DiagnosticsRequestPrompt::none);
  EXPECT_TRUE(runs->requests.empty());
  // A declined request doesn't block a later one: the prompt comes up again and is accepted this
  // time.
  auto asking = requests->handleRemoteRequest();
  auto accepting = requests->accept();
  loop.runUntilIdle();
  // One request in total, and it comes from accept(), as handleRemoteRequest() only raised the
  // prompt.
  ASSERT_EQ(runs->requests.size(), 1u);
  EXPECT_EQ(runs->requests[0]->trigger, DiagnosticsTrigger::remote);
}

}  // namespace
}  // namespace yosk::reporting
