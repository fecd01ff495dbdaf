/*
 * Drives the setup wizard's controller through a scripted port and a manually advanced event loop,
 * then compares the state reached, the port's recorded calls and the log lines. A test scripts the
 * port's answers, opens a wizard, starts operations detached and settles the loop before it reads
 * the outcome. Timer behaviour is tested by advancing the loop's clock, so hours of waiting cost
 * no real time. Port, loop and log sink belong to the fixture and outlive a single wizard, so a
 * test that opens several in a row carries over their scripts and records.
 */
#include "features/playback_host/presentation/setup/host_setup_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/logging/testing/recording_log_sink.h"
#include "features/playback_host/application/host_presentation_failure.h"
#include "features/playback_host/presentation/setup/testing/setup_presentation_port.h"

namespace yosk::playback_host {
namespace {

using namespace std::chrono_literals;
using testing::demoAuthorization;
using testing::demoEndpoint;
using testing::demoLocation;
using testing::ScriptedHostPresentationPort;

// Wrapped as an exception pointer because failed futures and promises here are completed with one,
// not with a thrown exception.
std::exception_ptr failure(HostPresentationFailureKind kind) {
  return std::make_exception_ptr(HostPresentationFailure(kind));
}

// Only the device id is filled in; the tests using it depend on how many rows there are, not on
// what they hold.
HostDeviceView row(std::string id) {
  HostDeviceView view;
  view.deviceId = std::move(id);
  return view;
}

// Owns the loop, port, log sink and provider container for one test. The newest wizard is reached
// through controller and state(), whatever number of wizards the test has opened.
class HostSetupControllerTest : public ::testing::Test {
 protected:
  // The logger is installed before a test can open a wizard, so even the first log lines reach the
  // sink.
  HostSetupControllerTest() {
    logger->addSink(sink);
    logging::AppLogger::install(logger);
  }
  // Order matters: the watch goes first, then the container, and the loop runs once more so that
  // work left by disposal still finds the port and the installed logger. Uninstalling earlier
  // would lose log lines from that last run.
  ~HostSetupControllerTest() override {
    watching = {};
    container.reset();
    loop.runUntilIdle();
    logging::AppLogger::uninstall();
  }

  // Opens a wizard in a fresh container, replacing any earlier one. The port is kept, so its
  // script, calls and commits carry over. A reference returned by an earlier call must not be used
  // afterwards, because the fixture's owning pointer has moved on to the new controller.
  HostSetupController& open(HostSetupPurpose purpose) {
    container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        hostPresentationPortProvider.overrideWithValue(std::static_pointer_cast<HostPresentationPort>(port))});
    // The listener does nothing; the subscription is there to keep the provider alive, as the
    // wizard screen would. Without it the controller could be disposed in the middle of a test.
    watching = container->listen(hostSetupControllerProvider(purpose), [](const auto&, const auto&) {});
    controller = container->read(hostSetupControllerProvider(purpose).notifier());
    return *controller;
  }
  // Returns a snapshot of the newest controller's state, so it must be called again after an
  // operation to see the change.
  HostSetupState state() const { return controller->current(); }
  // Runs the work that is ready now. Timers due later stay pending, as the pairing test shows: its
  // first poll needs the clock advanced by 2 seconds.
  void settle() { loop.runUntilIdle(); }
  // The wizard signed in with one location, on the location page.
  HostSetupController& signedIn(UsageMode mode, std::vector<HostLocationOption> locations = {demoLocation("zone-1")}) {
    // The locations are captured by value because the script stays on the port after this helper
    // returns, and a wizard opened later in the same test gets the same answer.
    port->onAuthenticate = [locations](const std::string&, const std::string&) {
      return async::Future<HostAuthorization>::value(demoAuthorization(locations));
    };
    auto& c = open(HostSetupPurpose::initial);
    // The usage mode comes from which entry is taken, as the two buttons on the welcome page would
    // set it; authenticate() itself carries no mode.
    mode == UsageMode::single ? c.beginAccountAuthentication() : c.beginMultiDeviceAuthentication();
    async::detach(c.authenticate("owner@demo-cafe.test", "demo-password"));
    settle();
    return c;
  }
  // Gives the records of one tag in the order they were logged, as level label, space and message,
  // for example "W setup stopped...". Comparing the whole list also catches an extra line.
  std::vector<std::string> logs(const std::string& tag) const {
    std::vector<std::string> out;
    for (const auto& r : sink->records) {
      if (r.tag == tag) out.push_back(std::string(logging::logLevelLabel(r.level)) + " " + r.message);
    }
    return out;
  }

  // Declared first and so destroyed last: the members below, which may hold timers or pending
  // futures on it, go before it.
  async::ManualEventLoop loop;
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("h"));
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<ScriptedHostPresentationPort> port = testing::setupPresentationPort();
  std::unique_ptr<di::ProviderContainer> container;
  di::ProviderSubscription watching;
  // Shares ownership, so a test can still read the controller after the watch is dropped and the
  // provider has disposed it.
  std::shared_ptr<HostSetupController> controller;
};

// Calls the static initialState() directly, so no wizard is opened. The rows show the precedence:
// a recovering or resuming host leads to the recovery page whatever the purpose, and otherwise the
// purpose and the account decide.
TEST_F(HostSetupControllerTest, TheFirstPageDependsOnThePurposeTheHostAndTheAccount) {
  struct Case {
    const char* name;
    HostSetupPurpose purpose;
    HostSurface surface;
    bool signedIn;
    HostSetupStep step;
    std::optional<UsageMode> mode;
  };
  const std::vector<Case> cases{
      {"first setup", HostSetupPurpose::initial, HostSurfaceUnconfigured{}, true, HostSetupStep::welcome,
       UsageMode::single},
      {"add with an account", HostSetupPurpose::addDevice, HostSurfaceRunning{}, true, HostSetupStep::location,
       UsageMode::multi},
      {"add without one", HostSetupPurpose::addDevice, HostSurfaceRunning{}, false, HostSetupStep::welcome,
       UsageMode::multi},
      {"mode change", HostSetupPurpose::changeMode, HostSurfaceRunning{}, true, HostSetupStep::authorize,
       UsageMode::multi},
      {"recovering", HostSetupPurpose::addDevice, HostSurfaceRecoveryRequired{HostRecoveryReason::routing}, true,
       HostSetupStep::recovery, UsageMode::multi},
      {"resuming", HostSetupPurpose::initial, HostSurfaceUpgradeResuming{}, false, HostSetupStep::recovery,
       UsageMode::single},
  };
  for (const auto& c : cases) {
    HostPresentationSnapshot snapshot;
    snapshot.surface = c.surface;
    // The host is in multi mode in every row, so the rows expecting single show that a first setup
    // starts from one-player mode instead of copying the host's.
    snapshot.usageMode = UsageMode::multi;
    snapshot.rows = {row("a"), row("b")};
    const auto account = demoAuthorization({demoLocation("zone-1", 0, 5, "Bar")});
    const auto state =
        HostSetupController::initialState(snapshot, c.purpose, c.signedIn ? std::optional(account) : std::nullopt);
    EXPECT_EQ(state.step, c.step) << c.name;
    EXPECT_EQ(state.selectedUsageMode, c.mode) << c.name;
    EXPECT_EQ(state.configuredPlayerCount, 2) << c.name;
    // The account is handed in for first setup and mode change too, but only adding a device keeps
    // it; the other two must sign in again. The recovering row keeps it as well, since its purpose
    // is addDevice.
    EXPECT_EQ(state.authorization.has_value(), c.purpose == HostSetupPurpose::addDevice && c.signedIn) << c.name;
    EXPECT_EQ(state.selectedLocationId.has_value(), state.authorization.has_value()) << c.name << ": the only location";
    EXPECT_EQ(state.deviceName, "") << c.name << ": a suggested name is not a fixed one";
  }
  // With two locations there is nothing to preselect until the authorization itself names one; a
  // fixed id then decides, here "b" although "a" is listed first.
  auto fixed = demoAuthorization({demoLocation("a"), demoLocation("b")});
  EXPECT_FALSE(HostSetupController::preferredLocationId(fixed)) << "two locations, none fixed";
  fixed.fixedLocationId = "b";
  EXPECT_EQ(HostSetupController::preferredLocationId(fixed), "b");
}

// Follows one-player mode from start to finish: there is no output or review page, and continuing
// from the location page registers the player directly.
TEST_F(HostSetupControllerTest, AOnePlayerSignInCommitsAtOnceOnTheOneFreeDefaultOutput) {
  // The default output is listed second, so a controller that simply took the first free output
  // would fail the check on the endpoint id below.
  port->endpoints = {demoEndpoint("output-selection-1", "HDMI"),
                   demoEndpoint("output-selection-2", "Speakers", /*isDefault=*/true)};
  auto& c = open(HostSetupPurpose::initial);
  c.beginAccountAuthentication();
  EXPECT_EQ(state().step, HostSetupStep::authorize);
  // Both calls are made before the loop runs. Had the first one reached the guard, it would have
  // made the wizard busy and hidden the second, but the count of zero covers both.
  async::detach(c.authenticate("   ", "demo-password"));
  async::detach(c.authenticate("owner@demo-cafe.test", ""));
  settle();
  EXPECT_EQ(port->count("authenticate"), 0) << "empty input is ignored";
  async::detach(c.authenticate("  owner@demo-cafe.test ", " demo-password"));
  settle();
  // The two spaces are one separator and one that belongs to the password. Trimming the password
  // would lock out an account whose password begins or ends with a space.
  EXPECT_EQ(port->calls.back(), "authenticate owner@demo-cafe.test  demo-password") << "e-mail trimmed only";
  EXPECT_EQ(state().step, HostSetupStep::location);
  // The only location is selected by the sign-in itself, which is why the test can continue
  // without calling selectLocation().
  EXPECT_EQ(state().selectedLocationId, "zone-1");

  async::detach(c.continueLocation("ignored in one-player mode"));
  settle();
  EXPECT_EQ(state().step, HostSetupStep::complete);
  EXPECT_FALSE(state().busy);
  ASSERT_EQ(port->commits.size(), 1u);
  const auto& request = port->commits.front();
  EXPECT_EQ(request.authorizationId, "account-1");
  // A password sign-in has no pairing session; the pairing test checks the opposite case, where
  // the commit must carry it.
  EXPECT_FALSE(request.pairingSessionId);
  EXPECT_EQ(request.usageMode, UsageMode::single);
  EXPECT_EQ(request.location.id, "zone-1");
  EXPECT_EQ(request.deviceName, "YOSK Player (Front desk)");
  EXPECT_EQ(request.endpointId, "output-selection-2");
  EXPECT_EQ(state().completion->deviceId, "device-new");
}

// The three rows share one issue on the page, so the log line is what tells them apart. It counts
// default outputs first and free ones second: a default output owned by device-a gives 1 and 0,
// while two unowned ones give 2 and 2.
TEST_F(HostSetupControllerTest, OnePlayerModeNeedsExactlyOneFreeDefaultOutput) {
  struct Case {
    const char* name;
    std::vector<HostAudioEndpoint> outputs;
    const char* logged;
  };
  const std::vector<Case> cases{
      {"none", {demoEndpoint("o1", "HDMI")}, "W setup stopped before registering: 0 system default output(s), 0 free, owners "},
      {"owned", {demoEndpoint("o1", "HDMI", true, "device-a")},
       "W setup stopped before registering: 1 system default output(s), 0 free, owners device-a"},
      {"two free", {demoEndpoint("o1", "HDMI", true), demoEndpoint("o2", "USB", true)},
       "W setup stopped before registering: 2 system default output(s), 2 free, owners none, none"},
  };
  for (const auto& k : cases) {
    // The sink is shared between rows, so it is emptied for the exact comparison of log lines at
    // the end of each row.
    sink->records.clear();
    port->endpoints = k.outputs;
    auto& c = signedIn(UsageMode::single);
    async::detach(c.continueLocation(""));
    settle();
    EXPECT_EQ(state().issue, HostSetupIssue::outputUnavailable) << k.name;
    // The wizard stays on the location page, so continuing again after freeing or choosing a
    // default output repeats the check.
    EXPECT_EQ(state().step, HostSetupStep::location) << k.name;
    EXPECT_TRUE(port->commits.empty()) << k.name;
    EXPECT_EQ(logs(HostSetupController::kProvisioningTag), std::vector<std::string>{k.logged}) << k.name;
  }
}

// Each row breaks one rule while respecting those checked before it. The second row breaks two:
// the name is blank and the zone is full at 3 of 3, and the name must be reported, which fixes the
// order of location, name, quota.
TEST_F(HostSetupControllerTest, TheLocationPageIsCheckedInOrderBeforeAnyListing) {
  struct Case {
    const char* name;
    std::vector<HostLocationOption> locations;
    std::optional<std::string> select;
    const char* typed;
    HostSetupIssue issue;
  };
  const std::vector<Case> cases{
      {"no location", {demoLocation("a"), demoLocation("b")}, std::nullopt, "Bar", HostSetupIssue::selectLocation},
      {"empty name before the quota", {demoLocation("a", 3, 3)}, "a", "  ", HostSetupIssue::enterDeviceName},
      {"full zone", {demoLocation("a", 3, 3)}, "a", "Bar", HostSetupIssue::quotaExceeded},
  };
  for (const auto& k : cases) {
    port->calls.clear();
    auto& c = signedIn(UsageMode::multi, k.locations);
    if (k.select) c.selectLocation(*k.select);
    async::detach(c.continueLocation(k.typed));
    settle();
    EXPECT_EQ(state().issue, k.issue) << k.name;
    // None of the rejected inputs may cost a call for the outputs; the listing comes after the
    // last check.
    EXPECT_EQ(port->count("listEndpoints"), 0) << k.name;
  }

  // A mode change signed in without a usage mode to keep.
  port->current.usageMode.reset();
  // The port still answers with the last row's full zone, so this also shows that a missing usage
  // mode is reported ahead of the quota.
  auto& c = open(HostSetupPurpose::changeMode);
  async::detach(c.authenticate("owner@demo-cafe.test", "demo-password"));
  settle();
  EXPECT_EQ(state().step, HostSetupStep::mode);
  async::detach(c.continueLocation("Bar"));
  // Read without settling: these checks run before the operation first waits, so the issue is
  // there as soon as the call returns.
  EXPECT_EQ(state().issue, HostSetupIssue::selectUsageMode);
}

// With two locations and none fixed, nothing is selected after the sign-in and the name is empty,
// which is the starting point the first choice needs.
TEST_F(HostSetupControllerTest, ChoosingALocationTakesItsSuggestedNameOnlyForAnEmptyName) {
  auto& c = signedIn(UsageMode::multi, {demoLocation("a", 0, 5, "Terrace"), demoLocation("b", 0, 5, "Bar")});
  // An id that is not among the offered locations is ignored, leaving no selection that a later
  // commit could not resolve.
  c.selectLocation("missing");
  EXPECT_FALSE(state().selectedLocationId);
  c.selectLocation("a");
  EXPECT_EQ(state().deviceName, "Terrace");
  c.selectLocation("b");
  // Once "Terrace" is in place the name is no longer empty, so moving to "b" changes the location
  // but not the name; a name the user typed is protected the same way.
  EXPECT_EQ(state().deviceName, "Terrace") << "a name is kept";
  EXPECT_EQ(state().selectedLocationId, "b");
}

// Goes through the whole pairing path: show the code, poll, approval, on-site confirmation,
// location page, commit. Approval alone does not move the wizard on.
TEST_F(HostSetupControllerTest, APairingApprovalFixesTheLocationAndTheCommitCarriesTheSession) {
  port->endpoints = {demoEndpoint("output-selection-1", "Speakers", true)};
  int polls = 0;
  // The first poll returns a default result, which means still waiting, and the second approves.
  // The counter is captured by reference so the test can check when polls happen and that they
  // end.
  port->onPollPairing = [&](const std::string&) {
    HostPairingPollResult result;
    if (++polls == 2) {
      result.state = HostPairingPollState::approved;
      auto authorization = demoAuthorization({demoLocation("zone-7", 1, 4)});
      authorization.fixedLocationId = "zone-7";
      authorization.fixedDeviceName = "Patio";
      result.approval = HostPairingApproval{authorization, "zone-7", "Patio"};
    }
    return async::Future<HostPairingPollResult>::value(result);
  };
  auto& c = open(HostSetupPurpose::initial);
  async::detach(c.beginPairing());
  settle();
  EXPECT_EQ(state().step, HostSetupStep::pairing);
  EXPECT_EQ(state().pairingChallenge->code, "K7Q2M9");
  // Stops 1 ms short of the 2 second interval; the next step crosses it, so the pair pins the
  // timer to exactly 2000 ms.
  loop.advance(1999ms);
  EXPECT_EQ(polls, 0) << "the first poll is 2 seconds after the code shows";
  loop.advance(1ms);
  EXPECT_EQ(polls, 1);
  EXPECT_FALSE(state().authorization);
  // A confirmation given too early is discarded, not remembered, so it has to be given again after
  // the approval below.
  c.confirmPairingOnsite(true);
  EXPECT_FALSE(state().pairingOnsiteConfirmed) << "nothing to confirm before the approval";
  loop.advance(2s);
  EXPECT_EQ(state().selectedLocationId, "zone-7");
  EXPECT_EQ(state().deviceName, "Patio");
  EXPECT_EQ(state().step, HostSetupStep::pairing) << "waits for the on-site confirmation";
  // Ten more seconds would hold five more polls if the timer were still running.
  loop.advance(10s);
  EXPECT_EQ(polls, 2) << "polling stops with the approval";
  // Without the confirmation this has no effect, and it is not queued: the call is repeated after
  // the confirmation.
  c.continuePairing();
  EXPECT_EQ(state().step, HostSetupStep::pairing);
  c.confirmPairingOnsite(true);
  c.continuePairing();
  EXPECT_EQ(state().step, HostSetupStep::location);
  // An empty name passes here because a first setup starts in one-player mode, where the typed
  // name is not used.
  async::detach(c.continueLocation(""));
  settle();
  ASSERT_EQ(port->commits.size(), 1u);
  EXPECT_EQ(port->commits.front().pairingSessionId, "session-1");
  EXPECT_EQ(port->commits.front().deviceName, "Patio") << "the fixed name wins over the one-player name";
}

// A poll does not hold the guard, so a new code can be requested while an answer is outstanding.
// The late answer must then be matched to its session, or an approval for the old code would sign
// in the new one.
TEST_F(HostSetupControllerTest, PairingAnswersForAnEarlierCodeChangeNothing) {
  // Keeps each poll unanswered until the test completes it, which lets the first answer arrive
  // after the second code is already showing.
  std::vector<async::Promise<HostPairingPollResult>> pending;
  port->onPollPairing = [&](const std::string&) {
    pending.emplace_back();
    return pending.back().future();
  };
  auto& c = open(HostSetupPurpose::initial);
  async::detach(c.beginPairing());
  settle();
  loop.advance(2s);
  ASSERT_EQ(pending.size(), 1u);
  async::detach(c.beginPairing());  // "Get a new code"
  settle();
  EXPECT_EQ(state().pairingChallenge->pairingSessionId, "session-2");
  HostPairingPollResult approved{HostPairingPollState::approved,
                                 HostPairingApproval{demoAuthorization({demoLocation("z")}), "z", "Old"}};
  // The stale answer is deliberately an approval, the one kind that would visibly change the state
  // if it were accepted.
  pending[0].complete(approved);
  settle();
  EXPECT_FALSE(state().authorization) << "the old code's approval is dropped";
  // A full interval after the second code exactly one more poll has been made, so the old timer
  // was replaced and does not run alongside the new one.
  loop.advance(2s);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(port->calls.back(), "pollPairing session-2") << "the timer restarted with the new code";
}

// One answer per poll, in this order: network failure, still waiting, approval without its data,
// expired. The first three keep the polling going; the last one ends it.
TEST_F(HostSetupControllerTest, PollAnswersAndTheirIssues) {
  std::vector<std::function<async::Future<HostPairingPollResult>()>> answers{
      [] { return async::Future<HostPairingPollResult>::error(failure(HostPresentationFailureKind::networkUnavailable)); },
      [] { return async::Future<HostPairingPollResult>::value(HostPairingPollResult{}); },
      [] { return async::Future<HostPairingPollResult>::value(HostPairingPollResult{HostPairingPollState::approved, std::nullopt}); },
      [] { return async::Future<HostPairingPollResult>::value(HostPairingPollResult{HostPairingPollState::expired, std::nullopt}); },
  };
  // Index of the next scripted answer. It doubles as the poll count, so the list must be as long
  // as the number of polls the test provokes.
  std::size_t next = 0;
  port->onPollPairing = [&](const std::string&) { return answers[next++](); };
  auto& c = open(HostSetupPurpose::initial);
  async::detach(c.beginPairing());
  settle();
  loop.advance(2s);
  EXPECT_EQ(state().issue, HostSetupIssue::networkUnavailable) << "a failed poll keeps polling";
  loop.advance(2s);
  // A waiting answer neither sets nor clears an issue, so the earlier network failure is still
  // shown after a poll that succeeded.
  EXPECT_EQ(state().issue, HostSetupIssue::networkUnavailable) << "waiting leaves the issue";
  loop.advance(2s);
  EXPECT_EQ(state().issue, HostSetupIssue::unknown) << "an approval without its data";
  loop.advance(2s);
  EXPECT_EQ(state().issue, HostSetupIssue::pairingExpired);
  // Long enough for ten more polls, none of which may happen.
  loop.advance(20s);
  EXPECT_EQ(next, answers.size()) << "an expired code stops the polling";
  EXPECT_EQ(port->count("pollPairing"), 4);
}

// The sign-in is held open by a promise, so the wizard is busy for as long as the test wants.
TEST_F(HostSetupControllerTest, TheGuardAdmitsOneOperationAndTurnsItsFailureIntoTheIssue) {
  async::Promise<HostAuthorization> signingIn;
  port->onAuthenticate = [&](const std::string&, const std::string&) { return signingIn.future(); };
  auto& c = open(HostSetupPurpose::initial);
  c.beginAccountAuthentication();
  async::detach(c.authenticate("owner@demo-cafe.test", "wrong"));
  async::detach(c.authenticate("owner@demo-cafe.test", "again"));
  // A different kind of operation is dropped too, since the guard is shared by all of them;
  // summing the two counts below proves that one call got through in total.
  async::detach(c.beginPairing());
  settle();
  EXPECT_TRUE(state().busy);
  EXPECT_EQ(port->count("authenticate") + port->count("beginPairing"), 1) << "dropped while busy";
  // The failure ends the operation normally: busy is cleared, so a retry is possible, and the kind
  // of failure becomes the issue on the same page.
  signingIn.completeError(failure(HostPresentationFailureKind::authenticationDenied));
  settle();
  EXPECT_FALSE(state().busy);
  EXPECT_EQ(state().issue, HostSetupIssue::authenticationDenied);
  EXPECT_EQ(state().step, HostSetupStep::authorize) << "the page stays";
}

// Covers choosing, testing and leaving an output in multi mode. The chimes are held open so that
// the test can act while one is playing and can finish one after the selection it belongs to is
// gone.
TEST_F(HostSetupControllerTest, TheOutputPageTestsOnlyTheChosenFreeOutput) {
  port->endpoints = {demoEndpoint("output-selection-1", "Speakers"), demoEndpoint("output-selection-2", "HDMI", false, "other")};
  std::vector<async::Promise<void>> chimes;
  port->onListenTest = [&](const std::string&) {
    chimes.emplace_back();
    return chimes.back().future();
  };
  auto& c = signedIn(UsageMode::multi);
  async::detach(c.continueLocation(" Bar "));
  settle();
  EXPECT_EQ(state().step, HostSetupStep::output);
  EXPECT_EQ(state().deviceName, "Bar");
  async::detach(c.runListenTest());
  EXPECT_EQ(state().issue, HostSetupIssue::outputUnavailable) << "nothing chosen";
  c.selectEndpoint("output-selection-2");
  EXPECT_FALSE(state().selectedEndpointId) << "another player's output";
  // With nothing selected there is nothing to review, so the page does not change.
  c.reviewSetup();
  EXPECT_EQ(state().step, HostSetupStep::output);

  c.selectEndpoint("output-selection-1");
  async::detach(c.runListenTest());
  // The flag is set before the call first waits, so a second test is refused even if the loop has
  // not run in between.
  EXPECT_TRUE(state().testingOutput);
  async::detach(c.runListenTest());
  EXPECT_EQ(state().issue, HostSetupIssue::outputUnavailable) << "a test is already playing";
  // The refused test never reached the port; one chime was requested, not two.
  EXPECT_EQ(chimes.size(), 1u);
  c.reviewSetup();
  EXPECT_EQ(state().step, HostSetupStep::output) << "not while the chime plays";
  chimes[0].complete();
  settle();
  EXPECT_TRUE(state().listenTestPassed);
  // Acknowledging needs a passed test. The same call further down, after a test whose result no
  // longer counts, leaves the flag unset.
  c.acknowledgeListenTest(true);
  EXPECT_TRUE(state().listenTestAcknowledged);

  // Back during a second test, and on again with a new listing.
  async::detach(c.runListenTest());
  // Going back is allowed during a test, unlike going on to the review page. The chime keeps
  // playing and its answer arrives later.
  c.back();
  EXPECT_EQ(state().step, HostSetupStep::location);
  port->endpoints = {demoEndpoint("output-selection-3", "Speakers")};
  async::detach(c.continueLocation("Bar"));
  settle();
  c.selectEndpoint("output-selection-3");
  // The second chime belonged to output-selection-1 but ends while output-selection-3 is selected.
  // Counting it would mark an output as tested that was never heard.
  chimes[1].complete();
  settle();
  EXPECT_FALSE(state().testingOutput);
  EXPECT_FALSE(state().listenTestPassed) << "the chime played on the earlier selection";
  c.acknowledgeListenTest(true);
  EXPECT_FALSE(state().listenTestAcknowledged) << "only after a passed test";

  // The review page opens although the current output has no passed test: a test may not be
  // running, but it is not required.
  c.reviewSetup();
  EXPECT_EQ(state().step, HostSetupStep::review);
  async::detach(c.commitSetup());
  settle();
  EXPECT_EQ(state().step, HostSetupStep::complete);
  EXPECT_EQ(port->commits.at(0).endpointId, "output-selection-3");
  EXPECT_EQ(port->commits.at(0).usageMode, UsageMode::multi);
}

// The failure must also clear the testing flag, otherwise the output page would keep refusing both
// a new test and the review.
TEST_F(HostSetupControllerTest, AFailedListenTestLeavesItsIssue) {
  port->endpoints = {demoEndpoint("output-selection-1", "Speakers")};
  port->onListenTest = [](const std::string&) {
    return async::Future<void>::error(failure(HostPresentationFailureKind::outputUnavailable));
  };
  auto& c = signedIn(UsageMode::multi);
  async::detach(c.continueLocation("Bar"));
  settle();
  c.selectEndpoint("output-selection-1");
  async::detach(c.runListenTest());
  settle();
  EXPECT_FALSE(state().testingOutput);
  EXPECT_FALSE(state().listenTestPassed);
  EXPECT_EQ(state().issue, HostSetupIssue::outputUnavailable);
}

// The rule is enforced twice: when the mode is chosen, and again when the change is applied, since
// the choice may come from the host's snapshot without passing through selectUsageMode().
TEST_F(HostSetupControllerTest, OnePlayerModeNeedsExactlyOneConfiguredPlayer) {
  port->current.usageMode = UsageMode::multi;
  port->current.rows = {row("a"), row("b")};
  auto& c = open(HostSetupPurpose::changeMode);
  async::detach(c.authenticate("owner@demo-cafe.test", "demo-password"));
  settle();
  c.selectUsageMode(UsageMode::single);
  EXPECT_EQ(state().issue, HostSetupIssue::singleRequiresOneDevice);
  EXPECT_EQ(state().selectedUsageMode, UsageMode::multi) << "the previous choice stays";
  c.reviewModeChange();
  EXPECT_EQ(state().step, HostSetupStep::review);
  async::detach(c.commitModeChange());
  settle();
  EXPECT_EQ(state().step, HostSetupStep::complete);
  // The session is ended only after the change has been applied with its authorization id,
  // account-1; the order of the two calls is part of the check.
  EXPECT_EQ(std::vector<std::string>(port->calls.end() - 2, port->calls.end()),
            (std::vector<std::string>{"changeUsageMode account-1 multi", "cancelSetupSession"}));

  // Applying one-player mode with two players (the choice came from the host).
  port->current.usageMode = UsageMode::single;
  auto& again = open(HostSetupPurpose::changeMode);
  async::detach(again.authenticate("owner@demo-cafe.test", "demo-password"));
  settle();
  // The host reports single with two rows, so the refusal must come from commitModeChange()
  // itself. It happens before any wait, hence no settle here.
  async::detach(again.commitModeChange());
  EXPECT_EQ(state().issue, HostSetupIssue::singleRequiresOneDevice);
  // The one call counted is the earlier wizard's; the port is shared, so a second change would
  // make it 2.
  EXPECT_EQ(port->count("changeUsageMode"), 1);
}

TEST_F(HostSetupControllerTest, BackWalksThePagesBackAndClearsTheIssue) {
  port->endpoints = {demoEndpoint("output-selection-1", "Speakers")};
  auto& c = signedIn(UsageMode::multi);
  async::detach(c.continueLocation("Bar"));
  settle();
  c.selectEndpoint("output-selection-1");
  c.reviewSetup();
  ASSERT_EQ(state().step, HostSetupStep::review);
  // The wizard starts on the review page. Four steps lead back to the welcome page, and the
  // repeated entry checks that going back from there stays put.
  for (auto to : {HostSetupStep::output, HostSetupStep::location, HostSetupStep::authorize, HostSetupStep::welcome,
                  HostSetupStep::welcome}) {
    async::detach(c.runListenTest());  // an issue on every page but the output page
    c.back();
    EXPECT_EQ(state().step, to);
    EXPECT_FALSE(state().issue) << hostSetupStepName(to);
  }

  auto& mode = open(HostSetupPurpose::changeMode);
  async::detach(mode.authenticate("owner@demo-cafe.test", "demo-password"));
  settle();
  mode.reviewModeChange();
  // In a mode change the page before the review is the mode page, not the output page that the
  // new-device path returns to.
  mode.back();
  EXPECT_EQ(state().step, HostSetupStep::mode);
  mode.back();
  EXPECT_EQ(state().step, HostSetupStep::mode) << "the mode page has no page before it";

  // Pairing: the location page goes back to the code, the code to the start.
  port->onPollPairing = [](const std::string&) {
    return async::Future<HostPairingPollResult>::value(HostPairingPollResult{
        HostPairingPollState::approved, HostPairingApproval{demoAuthorization({demoLocation("z")}), "z", "Patio"}});
  };
  auto& paired = open(HostSetupPurpose::initial);
  async::detach(paired.beginPairing());
  settle();
  loop.advance(2s);
  paired.confirmPairingOnsite(true);
  paired.continuePairing();
  paired.back();
  EXPECT_EQ(state().step, HostSetupStep::pairing);
  paired.back();
  EXPECT_EQ(state().step, HostSetupStep::welcome);

  // A player being finished goes back from its output page to the recovery page.
  port->current.surface = HostSurfaceRecoveryRequired{HostRecoveryReason::routing};
  // A recovery has no sign-in and no location page behind it, so the output page must not fall
  // through to the ordinary path.
  auto& recovering = open(HostSetupPurpose::initial);
  async::detach(recovering.recover());
  settle();
  ASSERT_EQ(state().step, HostSetupStep::output);
  recovering.back();
  EXPECT_EQ(state().step, HostSetupStep::recovery);
  recovering.back();
  EXPECT_EQ(state().step, HostSetupStep::recovery);
}

// Cancelling answers where the screen goes next: leave setup, or stay on a wizard that has been
// reset. Several wizards share one port here, so the surface and rows are set again before each
// part.
TEST_F(HostSetupControllerTest, CancellingLeavesOrResetsByPurposeAndHost) {
  // Adding a device presupposes a configured host to return to, so cancelling leaves setup.
  auto& added = open(HostSetupPurpose::addDevice);
  auto leaving = added.cancel();
  settle();
  EXPECT_EQ(leaving.get(), HostSetupCancelExit::leaveSetup);

  // A routing recovery with players left leaves; without any it starts over.
  port->current.surface = HostSurfaceRecoveryRequired{HostRecoveryReason::routing};
  port->current.rows = {row("a")};
  auto withPlayers = open(HostSetupPurpose::initial).cancel();
  settle();
  EXPECT_EQ(withPlayers.get(), HostSetupCancelExit::leaveSetup);
  // Only the rows change between the two routing cases, so they alone turn the exit from leaving
  // to staying.
  port->current.rows.clear();
  auto withoutPlayers = open(HostSetupPurpose::initial).cancel();
  settle();
  EXPECT_EQ(withoutPlayers.get(), HostSetupCancelExit::stay);
  EXPECT_EQ(state().step, HostSetupStep::welcome);

  // Anywhere else the first setup starts over.
  port->current.surface = HostSurfaceUnconfigured{};
  // Signed in with multi mode on purpose: afterwards both the account and the mode must be gone,
  // the mode falling back to the first setup's single.
  auto& c = signedIn(UsageMode::multi);
  auto staying = c.cancel();
  settle();
  EXPECT_EQ(staying.get(), HostSetupCancelExit::stay);
  EXPECT_EQ(state().step, HostSetupStep::welcome);
  EXPECT_FALSE(state().authorization);
  EXPECT_EQ(state().selectedUsageMode, UsageMode::single);

  // A stalled upgrade stays stalled.
  port->current.surface = HostSurfaceUpgradeResuming{};
  port->onRecover = [] {
    return async::Future<HostSetupCompletion>::error(failure(HostPresentationFailureKind::networkUnavailable));
  };
  auto& stalled = open(HostSetupPurpose::initial);
  // The full schedule: 15 + 30 + 60 + 120 seconds, then four waits of 240, makes 1185. At that
  // moment the eighth attempt fails and the upgrade stalls.
  loop.advance(std::chrono::seconds(1185));
  ASSERT_TRUE(state().legacyUpgradeStalled);
  // The reset has to keep the stalled flag; clearing it would hide that the user is now the one to
  // start the next attempt.
  auto kept = stalled.cancel();
  settle();
  EXPECT_EQ(kept.get(), HostSetupCancelExit::stay);
  EXPECT_EQ(state().step, HostSetupStep::recovery);
  EXPECT_TRUE(state().legacyUpgradeStalled);
}

// After a successful recovery the reason decides: routing and upgrade still need an output,
// manifest is finished. After a failure the host's surface decides instead, so a host found
// running counts as finished and shows no issue, and only one still recovering shows the failure.
TEST_F(HostSetupControllerTest, RecoveryEndsOnTheOutputPageOrFinishesByTheHostsSurface) {
  struct Case {
    const char* name;
    HostSurface surface;
    bool fails;
    HostSurface surfaceAfterFailure;
    HostSetupStep step;
    bool finished;
    std::optional<HostSetupIssue> issue;
    const char* logged;
  };
  const std::vector<Case> cases{
      {"routing", HostSurfaceRecoveryRequired{HostRecoveryReason::routing}, false, HostSurfaceRunning{},
       HostSetupStep::output, false, std::nullopt, "I the Customer asked to continue the unfinished setup"},
      {"earlier version", HostSurfaceRecoveryRequired{HostRecoveryReason::upgrade}, false, HostSurfaceRunning{},
       HostSetupStep::output, false, std::nullopt,
       "I the Customer asked to verify the player carried over from an earlier version"},
      {"manifest", HostSurfaceRecoveryRequired{HostRecoveryReason::manifest}, false, HostSurfaceRunning{},
       HostSetupStep::complete, true, std::nullopt, "I the Customer asked to rebuild the setup saved on this computer"},
      {"failed, now running", HostSurfaceRecoveryRequired{HostRecoveryReason::routing}, true, HostSurfaceRunning{},
       HostSetupStep::complete, true, std::nullopt, "I the Customer asked to continue the unfinished setup"},
      {"failed, now unconfigured", HostSurfaceRecoveryRequired{HostRecoveryReason::routing}, true,
       HostSurfaceUnconfigured{}, HostSetupStep::welcome, false, std::nullopt,
       "I the Customer asked to continue the unfinished setup"},
      {"failed, still recovering", HostSurfaceRecoveryRequired{HostRecoveryReason::routing}, true,
       HostSurfaceRecoveryRequired{HostRecoveryReason::routing}, HostSetupStep::recovery, false,
       HostSetupIssue::networkUnavailable, "I the Customer asked to continue the unfinished setup"},
  };
  for (const auto& k : cases) {
    sink->records.clear();
    port->current.surface = k.surface;
    port->endpoints = {demoEndpoint("output-selection-1", "Bar speakers", false, "device-1")};
    // Changes the surface within the call and then fails, so the controller sees the new surface
    // when it handles the error. The row is captured by reference, so the recovery must end within
    // this iteration, which settling ensures.
    port->onRecover = [&] {
      if (!k.fails) return async::Future<HostSetupCompletion>::value(HostSetupCompletion{"device-1", "Bar", "Zone 1"});
      port->current.surface = k.surfaceAfterFailure;
      return async::Future<HostSetupCompletion>::error(failure(HostPresentationFailureKind::networkUnavailable));
    };
    auto& c = open(HostSetupPurpose::initial);
    async::detach(c.recover());
    settle();
    EXPECT_EQ(state().step, k.step) << k.name;
    EXPECT_EQ(state().upgradeFinished, k.finished) << k.name;
    EXPECT_EQ(state().issue, k.issue) << k.name;
    EXPECT_FALSE(state().busy) << k.name;
    // One line per request, worded by the reason and logged whatever the outcome: the three
    // failing rows expect the same text as the successful routing row.
    EXPECT_EQ(logs(HostSetupController::kStartupTag), std::vector<std::string>{k.logged}) << k.name;
  }
}

// Both outputs have an owner, yet the recovered player may take back its own. A rule that refused
// owned outputs outright would leave this player without a way to finish.
TEST_F(HostSetupControllerTest, ARoutingRecoveryBindsThePlayersOwnOutput) {
  port->current.surface = HostSurfaceRecoveryRequired{HostRecoveryReason::routing};
  port->endpoints = {demoEndpoint("output-selection-1", "Bar speakers", false, "device-1"),
                   demoEndpoint("output-selection-2", "HDMI", false, "device-2")};
  auto& c = open(HostSetupPurpose::initial);
  async::detach(c.recover());
  settle();
  EXPECT_EQ(state().deviceName, "Bar");
  c.selectEndpoint("output-selection-2");
  EXPECT_FALSE(state().selectedEndpointId) << "another player's";
  c.selectEndpoint("output-selection-1");
  EXPECT_EQ(state().selectedEndpointId, "output-selection-1") << "its own";
  c.reviewSetup();
  async::detach(c.commitSetup());
  settle();
  EXPECT_EQ(state().step, HostSetupStep::complete);
  // The final step is the same commitSetup() as for a new player, but after a recovery it rebinds
  // the existing device; registering would create a second one.
  EXPECT_EQ(port->calls.back(), "rebindOutput device-1 output-selection-1");
  EXPECT_TRUE(port->commits.empty()) << "no new registration";
}

// The wait doubles from 15 seconds and is capped: 15, 30, 60, 120, 240, and then 240 again where
// doubling would give 480.
TEST_F(HostSetupControllerTest, TheUpgradeResumesOnItsScheduleAndStallsAfterEightAttempts) {
  port->current.surface = HostSurfaceUpgradeResuming{};
  std::vector<async::MonoTime> attempts;
  port->onRecover = [&] {
    attempts.push_back(loop.now());
    return async::Future<HostSetupCompletion>::error(failure(HostPresentationFailureKind::networkUnavailable));
  };
  const auto start = loop.now();
  open(HostSetupPurpose::initial);
  // One second before the eighth attempt, so seven have run and the wizard has not stalled yet;
  // the next second brings both the attempt and the stall.
  loop.advance(std::chrono::seconds(15 + 30 + 60 + 120 + 240 + 240 + 240 + 240 - 1));
  EXPECT_EQ(attempts.size(), 7u);
  EXPECT_FALSE(state().legacyUpgradeStalled);
  loop.advance(1s);
  ASSERT_EQ(attempts.size(), 8u);
  EXPECT_TRUE(state().legacyUpgradeStalled);
  EXPECT_FALSE(state().busy);
  EXPECT_FALSE(state().issue) << "automatic attempts show no issue";
  std::vector<long> waits;
  // The first wait is measured from the opening of the wizard. The scripted failures take no time
  // on the loop's clock, so the gaps between attempts equal the delays.
  auto previous = start;
  for (auto at : attempts) {
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(at - previous).count());
    previous = at;
  }
  EXPECT_EQ(waits, (std::vector<long>{15, 30, 60, 120, 240, 240, 240, 240}));
  loop.advance(std::chrono::hours(1));
  EXPECT_EQ(attempts.size(), 8u) << "no automatic attempt after stalling";
  const auto logged = logs(HostSetupController::kStartupTag);
  // Two lines per attempt, its start and its outcome, make 16 for eight attempts. Attempt 7
  // therefore has its outcome at index 13, and index 15 is the eighth outcome, which announces no
  // further wait.
  ASSERT_EQ(logged.size(), 16u);
  EXPECT_EQ(logged[0], "I resuming the upgrade of the existing player (attempt 1 of 8)");
  EXPECT_EQ(logged[1], "W upgrade attempt 1 did not finish; trying again in 30s");
  EXPECT_EQ(logged[13], "W upgrade attempt 7 did not finish; trying again in 240s");
  EXPECT_EQ(logged[15], "W gave up resuming the upgrade after 8 attempts; the Customer is now asked to start the next one");
  // Far beyond the eight attempts made in practice, the delay must still be the cap and not a huge
  // or overflowed product of doublings.
  EXPECT_EQ(HostSetupController::legacyUpgradeResumeDelay(20), 240s);
}

TEST_F(HostSetupControllerTest, ASuccessfulResumptionFinishesTheUpgradeAndStopsTheTimer) {
  port->current.surface = HostSurfaceUpgradeResuming{};
  port->current.usageMode = UsageMode::single;
  int tries = 0;
  port->onRecover = [&] {
    // Fails twice and succeeds on the third call, which falls due after 15 + 30 + 60 = 105
    // seconds.
    if (++tries < 3) {
      return async::Future<HostSetupCompletion>::error(failure(HostPresentationFailureKind::networkUnavailable));
    }
    return async::Future<HostSetupCompletion>::value(HostSetupCompletion{"device-1", "Bar", "Zone 1"});
  };
  open(HostSetupPurpose::initial);
  loop.advance(15s + 30s + 60s);
  EXPECT_EQ(tries, 3);
  EXPECT_EQ(state().step, HostSetupStep::complete);
  EXPECT_TRUE(state().upgradeFinished);
  EXPECT_EQ(state().completion->deviceId, "device-1");
  EXPECT_EQ(logs(HostSetupController::kStartupTag).back(),
            "I the upgrade of the existing player finished after 3 attempt(s)");
  // A timer left running after the success would call the port again within the hour.
  loop.advance(std::chrono::hours(1));
  EXPECT_EQ(tries, 3);
}

// The manual attempt holds the guard when the first automatic one falls due, so that turn passes
// without a call to the port.
TEST_F(HostSetupControllerTest, ABusyWizardPutsTheResumptionOff) {
  port->current.surface = HostSurfaceUpgradeResuming{};
  async::Promise<HostSetupCompletion> manual;
  int tries = 0;
  port->onRecover = [&] {
    ++tries;
    return manual.future();
  };
  auto& c = open(HostSetupPurpose::initial);
  async::detach(c.recover());  // "Try again", still running at 15 s
  loop.advance(15s);
  EXPECT_EQ(tries, 1);
  EXPECT_TRUE(state().busy);
  manual.completeError(failure(HostPresentationFailureKind::networkUnavailable));
  settle();
  // A failure of an attempt the user started is shown, unlike those of the automatic ones.
  EXPECT_EQ(state().issue, HostSetupIssue::networkUnavailable);
  // Another 15 seconds suffice, not 30: neither the skipped turn nor the manual attempt has
  // counted as an automatic attempt, so the delay has not doubled.
  loop.advance(15s);
  EXPECT_EQ(tries, 2) << "the put-off attempt runs on its next turn";
}

// Disposal happens while a sign-in is outstanding, so both a late answer and a new snapshot can be
// delivered to a controller that is already finished.
TEST_F(HostSetupControllerTest, AfterDisposalNothingChangesAndTheSessionIsEnded) {
  async::Promise<HostAuthorization> signingIn;
  port->onAuthenticate = [&](const std::string&, const std::string&) { return signingIn.future(); };
  auto& c = open(HostSetupPurpose::initial);
  c.beginAccountAuthentication();
  async::detach(c.authenticate("owner@demo-cafe.test", "demo-password"));
  settle();
  const auto before = state();
  // Dropping the only watch makes the provider dispose the controller. The fixture's shared
  // pointer keeps the object itself alive for the checks that follow.
  watching = {};
  settle();
  EXPECT_TRUE(controller->disposed());
  EXPECT_EQ(port->calls.back(), "cancelSetupSession");
  signingIn.complete(demoAuthorization({demoLocation("zone-1")}));
  port->publish(HostSurfaceRunning{});
  settle();
  // Compares the whole state, busy flag included: even the end of the pending sign-in must not be
  // recorded any more.
  EXPECT_EQ(state(), before);
}

// A running host would normally mean that setup is over, but a wizard already in progress keeps
// its page; the new surface is stored without recomputing the step.
TEST_F(HostSetupControllerTest, SnapshotsReplaceOnlyTheSurface) {
  auto& c = open(HostSetupPurpose::initial);
  c.beginAccountAuthentication();
  port->publish(HostSurfaceRunning{});
  settle();
  EXPECT_TRUE(std::holds_alternative<HostSurfaceRunning>(state().surface));
  EXPECT_EQ(state().step, HostSetupStep::authorize);
}

}  // namespace
}  // namespace yosk::playback_host
