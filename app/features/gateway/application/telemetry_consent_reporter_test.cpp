// The consent reporter over a real gateway client on a scripted transport:
// which decision goes out with which revision, when nothing goes out, how a
// failure and a change during a report are handled; and its provider inside
// a player's container with the real consent controller and device token.
#include "features/gateway/application/telemetry_consent_reporter.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/async/testing/settle.h"
#include "core/logging/logging_providers.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/network/identity/device_identity.h"
#include "core/network/testing/memory_token_store.h"
#include "core/storage/storage_providers.h"
#include "features/gateway/application/gateway_providers.h"
#include "features/gateway/application/live_log_providers.h"
#include "features/settings/application/telemetry_consent_providers.h"
#include "features/settings/application/testing/answering_preferences_store.h"
#include "gen/testing/fake_transport.h"

namespace yosk::gateway {
namespace {

namespace v1 = music::v1;
using namespace std::chrono_literals;
using async::testing::settle;
using logging::LogProvenance;
using rpc::testing::FakeTransport;
using settings::TelemetryConsent;

const TelemetryConsent kUnset = TelemetryConsent::unset;
const TelemetryConsent kGranted = TelemetryConsent::granted;
const TelemetryConsent kDenied = TelemetryConsent::denied;

// A player's gateway client on a scripted transport, and what its consent
// reports carried, as "<revision> GRANTED|DENIED".
struct Gateway {
  // The reports sent so far that the test has not looked at.
  std::vector<std::string> takeSent() {
    // Each call gives only what was sent since the previous one, because seen moves past every
    // call it has looked at. An empty result therefore means that nothing new went out, not that
    // nothing was ever sent.
    std::vector<std::string> out;
    const auto& calls = transport->calls();
    for (; seen < calls.size(); ++seen) {
      // Methods are compared by the address of their descriptor. Calls to other methods are
      // skipped but still counted as seen.
      if (calls[seen]->method != &v1::DeviceGatewayService::ReportDeviceTelemetryConsent.info) continue;
      v1::ReportDeviceTelemetryConsentRequest request;
      request.ParseFromString(calls[seen]->request);
      out.push_back(std::to_string(request.revision()) + " " +
                    (request.state() == v1::DEVICE_TELEMETRY_CONSENT_STATE_GRANTED  ? "GRANTED"
                     : request.state() == v1::DEVICE_TELEMETRY_CONSENT_STATE_DENIED ? "DENIED"
                                                                                    : "UNSPECIFIED"));
    }
    return out;
  }
  // An empty body is a valid serialized protobuf message with all fields at their defaults, which
  // is enough for an accepted report. It answers the newest call, so a report must have been sent
  // before.
  void accept() { transport->last().reply(""); }
  // The client turns this error into a report that was not accepted, so the reporter sees a false
  // result and no exception.
  void refuse() { transport->last().fail(ConnectError(ConnectCode::unavailable, "down")); }

  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> appLogger = std::make_shared<logging::AppLogger>(
      LogProvenance::host("host-1"), std::vector<std::shared_ptr<logging::LogSink>>{sink});
  std::shared_ptr<GatewayClient> client = std::make_shared<GatewayClient>(
      transport, appLogger->scoped(LogProvenance::device("host-1", "dev-1")), "instance-1");
  std::size_t seen = 0;
};

// Drives the reporter directly, with plain members in place of the providers. The callbacks read
// those members at each call, so a test changes consent, token or stop behaviour by assigning them
// between steps.
class TelemetryConsentReporterTest : public ::testing::Test {
 protected:
  std::shared_ptr<TelemetryConsentReporter> makeReporter() {
    return std::make_shared<TelemetryConsentReporter>(
        gateway.client, [this] { return consent; }, [this] { return hasToken; },
        [this] {
          // Counted before the throw, so a failing stop is counted too.
          ++stops;
          if (stopFails) throw StateError("live log session gone");
        });
  }
  // The decision changes and its trigger calls the reporter.
  async::Future<void> decide(TelemetryConsent next) {
    consent = next;
    return reporter->reportCurrent();
  }

  async::ManualEventLoop loop;
  Gateway gateway;
  TelemetryConsent consent = kUnset;
  bool hasToken = true;
  int stops = 0;
  bool stopFails = false;
  // Declared last: makeReporter reads gateway.client while the fixture is being constructed, so
  // gateway has to exist by then.
  std::shared_ptr<TelemetryConsentReporter> reporter = makeReporter();
};

TEST_F(TelemetryConsentReporterTest, EachDecisionGetsTheNextRevisionAndOnlyANewOneIsSent) {
  // A fresh player has never decided: that goes out as DENIED, revision 1,
  // and any live log stops.
  auto first = reporter->reportCurrent();
  EXPECT_EQ(gateway.takeSent(), (std::vector<std::string>{"1 DENIED"}));
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(first.isCompleted()) << "ends when the report is answered";
  gateway.accept();
  settle(loop, first);

  // The lambda runs at once and answers the report before settle waits on the future. The report
  // must already be out when reportCurrent returns, or accept would have no new call to answer.
  settle(loop, [&] {
    auto granting = decide(kGranted);
    gateway.accept();
    return granting;
  }());
  EXPECT_EQ(gateway.takeSent(), (std::vector<std::string>{"2 GRANTED"}));
  EXPECT_EQ(stops, 1) << "granting leaves live logs running";

  auto denying = decide(kDenied);
  // Checked before the answer is given, which shows that the stop does not wait for the service.
  EXPECT_EQ(stops, 2) << "a standing live log stops at once, before the report";
  gateway.accept();
  settle(loop, denying);
  EXPECT_EQ(gateway.takeSent(), (std::vector<std::string>{"3 DENIED"}));

  // A reconnection with nothing new: nothing is sent, nothing is stopped.
  auto reconnected = reporter->reportCurrent();
  // Desired and reported decisions are equal here, so the future is already complete without
  // running the loop.
  EXPECT_TRUE(reconnected.isCompleted());
  EXPECT_TRUE(gateway.takeSent().empty());
  EXPECT_EQ(stops, 2);
}

TEST_F(TelemetryConsentReporterTest, AFailedReportWaitsForTheNextTriggerAndKeepsItsRevision) {
  auto first = reporter->reportCurrent();
  gateway.refuse();
  settle(loop, first);  // never fails: the client logged it
  EXPECT_EQ(gateway.takeSent(), (std::vector<std::string>{"1 DENIED"}));
  loop.advance(10min);
  EXPECT_TRUE(gateway.takeSent().empty()) << "no timer retries it";

  auto reconnected = reporter->reportCurrent();
  // The refused report left the reported decision empty while the desired one kept revision 1, so
  // the same pair goes out again.
  EXPECT_EQ(gateway.takeSent(), (std::vector<std::string>{"1 DENIED"}));
  EXPECT_EQ(stops, 1) << "the same decision stops nothing again";
  gateway.accept();
  settle(loop, reconnected);
  EXPECT_TRUE(reporter->reportCurrent().isCompleted());
  EXPECT_TRUE(gateway.takeSent().empty());
  // A single warning: the refused call logs one, and the accepted resend adds nothing.
  EXPECT_EQ(gateway.sink->takeSummaries(),
            (std::vector<std::string>{"W gateway.client gateway telemetry consent report failed"}));
}

TEST_F(TelemetryConsentReporterTest, ChangesDuringAReportAreSentRightAfterItOnceWithTheNewestRevision) {
  struct Case {
    bool inFlightAccepted;                   // the GRANTED report (revision 2) in flight
    std::vector<TelemetryConsent> changes;   // decided while it is in flight
    std::vector<std::string> sentAfter;      // what follows it
  };
  // Revision 1 is the undecided state and 2 the grant in flight, so changes count from 3. With two
  // changes, denied takes 3 and granted 4: if 2 was accepted the service already holds the newest
  // state and 4 is not sent; if 2 was refused, 4 goes out and 3 is skipped.
  const std::vector<Case> cases = {
      {true, {kDenied}, {"3 DENIED"}},
      {false, {kDenied}, {"3 DENIED"}},
      {true, {kDenied, kGranted}, {}},  // the service already has GRANTED
      {false, {kDenied, kGranted}, {"4 GRANTED"}},
      {true, {kDenied, kGranted, kDenied}, {"5 DENIED"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.inFlightAccepted ? "accepted, " : "refused, ") << c.changes.size()
                                      << " change(s)");
    // Replaced before the reporter, because makeReporter copies the client pointer; the other way
    // round the new reporter would send over the old transport.
    gateway = Gateway();
    reporter = makeReporter();
    consent = kUnset;
    auto first = reporter->reportCurrent();
    gateway.accept();
    settle(loop, first);
    // Drops the "1 DENIED" of the setup, so that the checks below see only what the case itself
    // sends.
    gateway.takeSent();

    auto granting = decide(kGranted);
    ASSERT_EQ(gateway.takeSent(), (std::vector<std::string>{"2 GRANTED"}));
    for (auto change : c.changes) {
      auto joined = decide(change);
      // This holds only while the live-log stop succeeds. After a failing stop the caller gets a
      // derived future that carries the error.
      EXPECT_TRUE(joined.isSameAs(granting)) << "callers share the flush in flight";
      EXPECT_TRUE(gateway.takeSent().empty()) << "one report at a time";
    }
    if (c.inFlightAccepted) {
      gateway.accept();
    } else {
      gateway.refuse();
    }
    loop.runUntilIdle();
    EXPECT_EQ(gateway.takeSent(), c.sentAfter);
    // The shared future stays open as long as the loop has a further report to send, so it is
    // complete here only in the case where nothing follows.
    EXPECT_EQ(granting.isCompleted(), c.sentAfter.empty());
    if (!c.sentAfter.empty()) gateway.accept();
    settle(loop, granting);
    EXPECT_TRUE(reporter->reportCurrent().isCompleted()) << "nothing left to send";
    EXPECT_TRUE(gateway.takeSent().empty());
  }
}

TEST_F(TelemetryConsentReporterTest, WithoutADeviceTokenNothingIsSentAndTheDecisionWaits) {
  hasToken = false;
  // Revision 1 is assigned here although nothing can be sent, which is why the grant on the next
  // line is number 2.
  EXPECT_TRUE(reporter->reportCurrent().isCompleted());
  EXPECT_TRUE(decide(kGranted).isCompleted());
  EXPECT_TRUE(gateway.takeSent().empty());
  EXPECT_EQ(stops, 1) << "the undecided state still stopped live logs";

  hasToken = true;
  auto saved = reporter->reportCurrent();
  EXPECT_EQ(gateway.takeSent(), (std::vector<std::string>{"2 GRANTED"})) << "the newest decision, as numbered";

  // The token goes while a change waits behind the report: the flush stops.
  auto denying = decide(kDenied);
  // Taken away before the answer arrives: the loop asks for the token again on its next pass and
  // ends with denied still pending under revision 3.
  hasToken = false;
  gateway.accept();
  settle(loop, saved);
  // This caller joined the flush that sent the grant, so its future completes although its own
  // decision has not gone out.
  EXPECT_TRUE(denying.isCompleted());
  EXPECT_TRUE(gateway.takeSent().empty());
  hasToken = true;
  auto again = reporter->reportCurrent();
  EXPECT_EQ(gateway.takeSent(), (std::vector<std::string>{"3 DENIED"}));
  gateway.accept();
  settle(loop, again);
}

TEST_F(TelemetryConsentReporterTest, AFailingLiveLogStopStillReportsAndThenFailsTheCallAsAFailingReadDoes) {
  stopFails = true;
  auto first = reporter->reportCurrent();
  EXPECT_EQ(gateway.takeSent(), (std::vector<std::string>{"1 DENIED"}));
  EXPECT_FALSE(first.isCompleted()) << "fails once the flush has ended";
  gateway.accept();
  EXPECT_EQ(async::testing::UncaughtTrap::message(async::testing::settleError(loop, first)), "live log session gone");
  // stopFails is still set, but an unchanged decision does not call the stop, so no second error
  // appears.
  EXPECT_TRUE(reporter->reportCurrent().isCompleted()) << "the decision was accepted";

  auto unreadable = std::make_shared<TelemetryConsentReporter>(
      gateway.client, []() -> TelemetryConsent { throw StateError("no consent here"); }, [] { return true; },
      [] {});
  EXPECT_EQ(async::testing::UncaughtTrap::message(async::testing::settleError(loop, unreadable->reportCurrent())),
            "no consent here");
  EXPECT_TRUE(gateway.takeSent().empty());
}

TEST_F(TelemetryConsentReporterTest, ADisposedReporterStopsAtItsNextStep) {
  auto first = reporter->reportCurrent();
  // Gets revision 2 and joins the flush in flight; it would be sent next if the reporter were not
  // disposed.
  auto granting = decide(kGranted);
  reporter->dispose();
  gateway.accept();
  settle(loop, first);
  EXPECT_EQ(gateway.takeSent(), (std::vector<std::string>{"1 DENIED"})) << "the waiting GRANTED is not sent";
  consent = kDenied;
  // A disposed reporter returns before it reads the consent, so the change to denied neither gets
  // a revision nor stops a live log, and stops remains 1.
  EXPECT_TRUE(reporter->reportCurrent().isCompleted());
  EXPECT_TRUE(gateway.takeSent().empty());
  EXPECT_EQ(stops, 1);
}

// --- The provider in a player's container ---------------------------------------------------------------------

using network::testing::MemoryTokenStore;

// Stands in for the source of the player's identity, so that a test can switch the device id while
// the container is running.
class ProvenanceHolder : public di::Notifier<LogProvenance> {
 public:
  LogProvenance build() override { return LogProvenance::device("host-1", "dev-1"); }
  void set(LogProvenance provenance) { setState(std::move(provenance)); }
};
const auto provenanceHolderProvider = di::NotifierProvider<ProvenanceHolder>("provenanceHolderProvider");

class ReporterProviderTest : public ::testing::Test {
 protected:
  // The overrides use gateway, prefs and tokens, so these members must stay declared above player.
  ReporterProviderTest()
      : player({
            gatewayClientProvider.overrideWithValue(gateway.client),
            logging::telemetryDeviceProvenanceProvider.overrideWith(
                [](di::Ref ref) { return ref.watch(provenanceHolderProvider); }),
            storage::sharedPreferencesProvider.overrideWithValue(std::make_shared<storage::SharedPreferences>(prefs)),
            network::deviceTokenStoreProvider.overrideWithValue(std::static_pointer_cast<network::DeviceTokenStore>(tokens)),
            logging::deviceRuntimeLoggerProvider.overrideWithValue(
                gateway.appLogger->scoped(LogProvenance::device("host-1", "dev-1"))),
            supportLiveLogPermitProvider.overrideWithValue(
                [](const std::string& supportSessionId) { return supportSessionId == "support-1"; }),
        }) {
    // What runs in a player: the consent and the token are watched from
    // the start; the reporter is created at the first connection.
    consentSub = player.listen(settings::telemetryConsentProvider, [](const auto&, const auto&) {});
    tokenSub = player.listen(network::deviceTokenControllerProvider, [](const auto&, const auto&) {});
    // Lets the initial loads of consent and token finish before a test acts.
    loop.runUntilIdle();
  }
  // The first read creates the reporter and its listeners. Consent changes and saved tokens before
  // that trigger no report.
  std::shared_ptr<TelemetryConsentReporter> reporter() { return player.read(telemetryConsentReporterProvider); }
  async::Future<void> choose(TelemetryConsent c) {
    return player.read(settings::telemetryConsentProvider.notifier())->setConsent(c);
  }
  void saveToken(std::string token) {
    settle(loop, player.read(network::deviceTokenControllerProvider.notifier())->save(std::move(token)));
  }

  async::ManualEventLoop loop;
  Gateway gateway;
  std::shared_ptr<settings::testing::AnsweringPreferencesStore> prefs =
      std::make_shared<settings::testing::AnsweringPreferencesStore>();
  std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
  di::ProviderContainer player;
  // The subscriptions are declared after player, so they are destroyed before the container they
  // listen to.
  di::ProviderSubscription consentSub;
  di::ProviderSubscription tokenSub;
};

TEST_F(ReporterProviderTest, AConsentChangeReportsAndSavingATokenSendsThePendingDecision) {
  // The undecided state takes revision 1 without being sent, so the grant below becomes revision
  // 2.
  EXPECT_TRUE(reporter()->reportCurrent().isCompleted()) << "first connection, no token yet";
  settle(loop, choose(kGranted));
  EXPECT_TRUE(gateway.takeSent().empty());

  saveToken("");
  EXPECT_TRUE(gateway.takeSent().empty()) << "an empty token is no token";
  // Presence flips from false to true here, and that flip is what sends the pending grant. The
  // empty token before it left the flag false.
  saveToken("ydt_live-1");
  EXPECT_EQ(gateway.takeSent(), (std::vector<std::string>{"2 GRANTED"}));
  gateway.accept();
  loop.runUntilIdle();

  settle(loop, choose(kDenied));
  EXPECT_EQ(gateway.takeSent(), (std::vector<std::string>{"3 DENIED"}));
  gateway.accept();
  loop.runUntilIdle();
  // The flag goes from true to true, so the listener is not called at all.
  saveToken("ydt_live-2");
  EXPECT_TRUE(gateway.takeSent().empty()) << "a token that stays present is no trigger, nothing is new";
  EXPECT_TRUE(gateway.sink->takeSummaries().empty());
}

TEST_F(ReporterProviderTest, ADecisionOtherThanGrantedStopsThePlayersLiveLog) {
  saveToken("ydt_live-1");
  // The token was saved before the reporter existed, so nothing had been reported until this call,
  // which now waits for its answer.
  EXPECT_FALSE(reporter()->reportCurrent().isCompleted());
  gateway.accept();
  loop.runUntilIdle();
  // The undecided first report did call the stop. It checks that the session exists before reading
  // it, since the read itself would create one.
  EXPECT_FALSE(player.exists(liveLogSessionProvider)) << "no session made just to stop it";

  // A support session's live log runs without standing consent; the first
  // report of a newly numbered decision stops it too.
  logging::AppLogger::install(gateway.appLogger);  // a live log ships the process log's records
  auto session = player.read(liveLogSessionProvider);
  settle(loop, choose(kGranted));
  gateway.accept();
  loop.runUntilIdle();
  // Uses the session id that the fixture's permit accepts, after the grant has been reported, so
  // the denial below is the next new decision.
  session->startTemporary(10min, "support-1");
  ASSERT_TRUE(session->isRunning());
  settle(loop, choose(kDenied));
  EXPECT_FALSE(session->isRunning());
  gateway.takeSent();
  gateway.accept();
  loop.runUntilIdle();
  // The installed logger is process-wide and would otherwise outlive this test and reach the ones
  // that follow.
  logging::AppLogger::uninstall();
}

TEST_F(ReporterProviderTest, ANewDeviceIdGivesANewReporterFromRevisionOneAndStopsTheOld) {
  saveToken("ydt_live-1");
  auto old = reporter();
  auto first = old->reportCurrent();
  gateway.accept();
  settle(loop, first);
  EXPECT_EQ(gateway.takeSent(), (std::vector<std::string>{"1 DENIED"}));

  // Changes only the device id. The reporter's provider watches the id and is rebuilt, which
  // disposes the old reporter.
  player.read(provenanceHolderProvider.notifier())->set(LogProvenance::device("host-1", "dev-2"));
  loop.runUntilIdle();
  // The new reporter must exist before the next choice, because its own consent listener sends
  // that decision.
  auto renewed = reporter();
  EXPECT_NE(renewed, old);
  settle(loop, choose(kGranted));
  // The rebuild alone reports nothing: the token was already present and the consent had not
  // changed. The grant is therefore the first decision this reporter numbers.
  EXPECT_EQ(gateway.takeSent(), (std::vector<std::string>{"1 GRANTED"})) << "revisions start again";
  gateway.accept();
  loop.runUntilIdle();
  EXPECT_TRUE(old->reportCurrent().isCompleted());
  EXPECT_TRUE(gateway.takeSent().empty()) << "the old reporter is disposed";
}

}  // namespace
}  // namespace yosk::gateway
