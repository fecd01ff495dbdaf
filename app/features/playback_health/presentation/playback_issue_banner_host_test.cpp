/*
 * Drives the banner host on a manual event loop, first against scripted ports and then against the
 * ports built from a container. The scripted tests hold the confirmation and the send open as
 * promises, so each step of a report can be observed or overtaken by a category change. The host's
 * reactions to those promises are let run with runUntilIdle() before the status is checked.
 */
#include "features/playback_health/presentation/playback_issue_banner_host.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/logging/logging_providers.h"
#include "features/reporting/application/diagnostics_controllers.h"
#include "features/settings/application/telemetry_consent_providers.h"

namespace yosk::playback_health {
namespace {

using Cat = PlaybackIssueCategory;
using St = reporting::DiagnosticsUploadStatus;

// Ports whose answers each test scripts.
class ScriptedPorts {
 public:
  // The lambdas capture this object, so it must stay in place and outlive the host that receives
  // the ports.
  PlaybackIssueBannerHost::Ports ports() {
    PlaybackIssueBannerHost::Ports p;
    p.confirm = [this] {
      ++asked;
      // Each question gets a fresh promise and the test completes the latest one; asked counts
      // them all, answered or not.
      confirmation = std::make_shared<async::Promise<bool>>();
      return confirmation->future();
    };
    p.send = [this](Cat c) {
      sent.push_back(c);
      sending = std::make_shared<async::Promise<std::optional<St>>>();
      return sending->future();
    };
    p.awaitedRunId = [this] { return awaited; };
    p.wasDelivered = [this](const std::string& id) { return delivered.contains(id); };
    p.deliveredRunIds = [this] { return deliveries.stream(); };
    p.dismiss = [this](Cat c) { dismissed.push_back(c); };
    return p;
  }
  int asked = 0;
  std::shared_ptr<async::Promise<bool>> confirmation;
  std::vector<Cat> sent;
  std::shared_ptr<async::Promise<std::optional<St>>> sending;
  std::optional<std::string> awaited;
  std::set<std::string> delivered;
  // Tests add run ids here by hand to play the part of the queue delivering a stored report.
  async::StreamController<std::string> deliveries = async::StreamController<std::string>::broadcast(true);
  std::vector<Cat> dismissed;
};

// Gives each test a host wired to scripted ports. The host is declared last because its
// initializer uses scripted, and so it is also destroyed first, before the ports' state and the
// loop it relies on.
class BannerHostTest : public ::testing::Test {
 protected:
  // A question or send left unanswered is dropped while the host still exists.
  ~BannerHostTest() override {
    scripted.confirmation.reset();
    scripted.sending.reset();
    // Lets whatever was waiting on the dropped promises finish while the loop, the ports and the
    // host are all still alive.
    loop.runUntilIdle();
  }
  // Presses "Send report", answers the confirmation and the send.
  void reportAndAnswer(bool confirm, std::optional<St> result) {
    // The future is not awaited; the loop runs until the host has asked its question, and only
    // then is there a promise to complete.
    host.report();
    loop.runUntilIdle();
    ASSERT_TRUE(scripted.confirmation);
    scripted.confirmation->complete(confirm);
    loop.runUntilIdle();
    // After a decline there is no send to answer, so scripted.sending may be null or left over
    // from an earlier report.
    if (!confirm) return;
    EXPECT_EQ(host.status(), St::sending);
    scripted.sending->complete(result);
    loop.runUntilIdle();
  }

  async::ManualEventLoop loop;
  ScriptedPorts scripted;
  int changes = 0;
  PlaybackIssueBannerHost host{scripted.ports(), [this] { ++changes; }};
};

TEST_F(BannerHostTest, OnlyIssuesSupportCanActOnOfferAReport) {
  const std::pair<Cat, bool> cases[] = {
      {Cat::offlinePlayingFromCache, false}, {Cat::offlineSilent, false}, {Cat::networkBlocked, true},
      {Cat::networkSlow, true},           {Cat::storageUnavailable, true}, {Cat::audioOutputMissing, true},
      {Cat::serviceSideError, true},
  };
  // Each pass moves to another category and leaves the earlier question unanswered, so an open
  // question for an old issue must not stop the next one from being asked.
  for (const auto& [category, report] : cases) {
    host.setIssue(PlaybackHealthIssue{category});
    EXPECT_EQ(host.hasReport(), report) << playbackIssueWireText(category);
    host.report();
    loop.runUntilIdle();
  }
  // Five of the seven cases allow a report, and each of those asks once.
  EXPECT_EQ(scripted.asked, 5);  // never for the offline ones
  // The loop ended on serviceSideError, so that is the category the dismissal must carry.
  host.dismiss();
  EXPECT_EQ(scripted.dismissed, std::vector<Cat>{Cat::serviceSideError});
}

TEST_F(BannerHostTest, TheStatusFollowsTheSendAndADeclineChangesNothing) {
  host.setIssue(PlaybackHealthIssue{Cat::networkSlow});
  // A fatal assertion in the helper returns only from the helper; this wrapper ends the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(reportAndAnswer(false, std::nullopt));
  EXPECT_EQ(host.status(), St::idle);
  EXPECT_TRUE(scripted.sent.empty());
  // The last case has no status, as when another send is running: the host must leave sending and
  // return to idle. The cases also run in a row on one issue, so the host has to accept a new
  // report after sent; holding the button back then is up to the banner's view model.
  const std::pair<std::optional<St>, St> cases[] = {
      {St::sent, St::sent}, {St::failed, St::failed}, {std::nullopt, St::idle}};
  for (const auto& [answer, shown] : cases) {
    ASSERT_NO_FATAL_FAILURE(reportAndAnswer(true, answer));
    EXPECT_EQ(host.status(), shown);
  }
  EXPECT_EQ(scripted.sent, std::vector<Cat>(3, Cat::networkSlow));
}

TEST_F(BannerHostTest, AnotherCategoryWhileSendingShowsSendReportAndIgnoresTheLateAnswer) {
  host.setIssue(PlaybackHealthIssue{Cat::networkSlow});
  host.report();
  loop.runUntilIdle();
  scripted.confirmation->complete(true);
  loop.runUntilIdle();
  EXPECT_EQ(host.status(), St::sending);
  // The send is still open here, so its answer arrives when the status already belongs to
  // networkBlocked.
  host.setIssue(PlaybackHealthIssue{Cat::networkBlocked});
  EXPECT_EQ(host.status(), St::idle);
  scripted.sending->complete(St::sent);
  loop.runUntilIdle();
  EXPECT_EQ(host.status(), St::idle);
  // The same category again keeps its status.
  ASSERT_NO_FATAL_FAILURE(reportAndAnswer(true, St::failed));
  host.setIssue(PlaybackHealthIssue{Cat::networkBlocked});
  EXPECT_EQ(host.status(), St::failed);
}

TEST_F(BannerHostTest, AReportStoredForLaterTurnsSentWhenTheQueueDeliversIt) {
  host.setIssue(PlaybackHealthIssue{Cat::storageUnavailable});
  // Set before the report, because the host asks for the awaited run once the send has come back
  // queued.
  scripted.awaited = "run-1";
  ASSERT_NO_FATAL_FAILURE(reportAndAnswer(true, St::queued));
  EXPECT_EQ(host.status(), St::queued);
  // An id other than the awaited one must leave the status at queued. The checks read the status
  // straight after add(), without running the loop, so they need the delivery to arrive within
  // that call.
  scripted.deliveries.add("run-0");
  EXPECT_EQ(host.status(), St::queued);
  scripted.deliveries.add("run-1");
  EXPECT_EQ(host.status(), St::sent);
  // Delivered before the host could follow it: sent at once.
  scripted.delivered.insert("run-2");
  scripted.awaited = "run-2";
  ASSERT_NO_FATAL_FAILURE(reportAndAnswer(true, St::queued));
  EXPECT_EQ(host.status(), St::sent);
  // A delivery after the category changed does not reach the new one.
  scripted.awaited = "run-3";
  ASSERT_NO_FATAL_FAILURE(reportAndAnswer(true, St::queued));
  // Leaving storageUnavailable ends the following of run-3, so its delivery must not turn the new
  // category's idle into sent.
  host.setIssue(PlaybackHealthIssue{Cat::serviceSideError});
  scripted.deliveries.add("run-3");
  EXPECT_EQ(host.status(), St::idle);
}

// The player's own ports: auto-ship skips the dialog, and the report is a
// user request tagged with the issue.
class RecordingRunPort final : public reporting::DiagnosticsRunPort {
 public:
  async::Future<reporting::DiagnosticsRunOutcome> requestRun(reporting::DiagnosticsTrigger trigger,
                                                             std::optional<std::string> note) override {
    requests.emplace_back(trigger, note);
    reporting::DiagnosticsRunOutcome outcome;
    // An admitted outcome with a run id is what the test expects to end as sent.
    outcome.admitted = true;
    outcome.runId = "run-1";
    return async::Future<reporting::DiagnosticsRunOutcome>::value(outcome);
  }
  bool wasDelivered(const std::string&) const override { return false; }
  async::Stream<std::string> deliveredRunIds() override { return delivered.stream(); }
  std::vector<std::pair<reporting::DiagnosticsTrigger, std::optional<std::string>>> requests;
  async::StreamController<std::string> delivered = async::StreamController<std::string>::broadcast(true);
};

// Runs the same report with auto-ship on and off. Only the number of venue questions may differ;
// trigger, note and final status must be equal.
TEST(BannerHostPorts, AutoShipSendsWithoutAskingAndTheNoteNamesTheIssue) {
  async::ManualEventLoop loop;
  auto port = std::make_shared<RecordingRunPort>();
  auto logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  for (const bool autoShip : {true, false}) {
    SCOPED_TRACE(autoShip);
    // The port is shared by both passes, so the list is emptied for the size check to count this
    // pass alone.
    port->requests.clear();
    di::ProviderContainer container({
        reporting::diagnosticsRunPortProvider.overrideWithValue(std::static_pointer_cast<reporting::DiagnosticsRunPort>(port)),
        settings::telemetryAutoShipProvider.overrideWith([autoShip](di::Ref) { return autoShip; }),
        logging::deviceRuntimeLoggerProvider.overrideWithValue(
            logger->scoped(logging::LogProvenance::device("host-1", "dev-1"))),
    });
    int askedVenue = 0;
    // Declared after the container, so it is destroyed before the container its ports refer to.
    // The empty change callback is deliberate: these checks read the host directly.
    PlaybackIssueBannerHost host(PlaybackIssueBannerHost::portsFor(container, [&] {
                                   ++askedVenue;
                                   return async::Future<bool>::value(true);
                                 }),
                                 nullptr);
    host.setIssue(PlaybackHealthIssue{Cat::networkSlow});
    host.report();
    loop.runUntilIdle();
    EXPECT_EQ(askedVenue, autoShip ? 0 : 1);
    ASSERT_EQ(port->requests.size(), 1u);
    EXPECT_EQ(port->requests[0].first, reporting::DiagnosticsTrigger::user);
    EXPECT_EQ(port->requests[0].second, "playback_issue=network_slow");
    EXPECT_EQ(host.status(), St::sent);
  }
}

}  // namespace
}  // namespace yosk::playback_health
