/*
 * Drives the command executor through a fake gateway, recording ports and a hand-run event loop,
 * and checks both the answer a command gets and whether a port was called. The tests start from a
 * command that passes the checks, then change one condition: the lease, the clock, the command's
 * content, the port's outcome or the admission state. The executor reads the lease through a
 * callback, so a change to the fixture's lease applies to the next command. Putting a value in the
 * recorder's hold keeps a port call pending, which lets a test act in the middle of a command.
 */
#include "features/support/application/support_command_executor.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "features/support/testing/fake_support_session_gateway.h"
#include "features/support/testing/recording_support_ports.h"
#include "features/support/testing/support_test_values.h"

namespace yosk::support {
namespace {

namespace v1 = music::v1;
using std::chrono::microseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using Status = SupportCommandResultStatus;
using Reason = SupportCommandResultReason;
using Scope = SupportSessionScope;

// The executor is declared last, so the fixture lets go of it before the lease that its callback
// reads through this.
class SupportCommandExecutorTest : public ::testing::Test {
 protected:
  SupportCommandExecutorTest() {
    const auto local = testing::wallInstant();
    // Has to come before grant(), which dereferences serverNow() to work out the expiry. Server
    // and local time start out equal.
    clock->observe(local, local);
    grant({Scope::playbackControl, Scope::diagnostics, Scope::liveLogs});
    executor = std::make_shared<SupportCommandExecutor>(gateway, clock, "me", [this] { return lease; },
                                                        ports->ports(ports));
  }
  // Replaces the whole lease, so scopes that are not listed are withdrawn. The expiry counts from
  // server time, and the session id has to match the "s1" that command() puts in its commands.
  void grant(SupportSessionScopes scopes, microseconds left = minutes(10)) {
    lease = SupportSessionLease{testing::sessionRecord("s1", SupportSessionPhase::active, *clock->serverNow() + left, scopes),
                                "me"};
  }
  // Requests all three scopes and fills in a payload for each kind of command, so a refusal comes
  // from what the test changed and not from a missing field. Pass a new id for each command in a
  // test: a repeated one is answered as a duplicate and never reaches a port.
  v1::DeviceCommand command(v1::CommandType type, const std::string& id = "c1") {
    auto c = testing::supportCommand(type, "s1", id);
    c.add_requested_support_scopes(v1::SUPPORT_SESSION_SCOPE_PLAYBACK_CONTROL);
    c.add_requested_support_scopes(v1::SUPPORT_SESSION_SCOPE_DIAGNOSTICS);
    c.add_requested_support_scopes(v1::SUPPORT_SESSION_SCOPE_LIVE_LOGS);
    c.set_volume(40);
    c.set_channel_id("ch-1");
    c.set_station_id("st-1");
    c.mutable_play_mode()->set_shuffle(true);
    c.mutable_play_mode_update_mask()->add_paths("shuffle");
    return c;
  }
  // Use this only while no port call is held. A held command cannot settle until the test
  // completes it, so those tests call the executor directly.
  SupportCommandResult execute(const v1::DeviceCommand& c) { return async::testing::settle(loop, executor->execute(c)); }

  async::ManualEventLoop loop;
  std::shared_ptr<testing::FakeSupportSessionGateway> gateway = std::make_shared<testing::FakeSupportSessionGateway>();
  std::shared_ptr<SupportServerClock> clock = std::make_shared<SupportServerClock>();
  std::shared_ptr<testing::RecordingSupportPorts> ports = std::make_shared<testing::RecordingSupportPorts>();
  std::optional<SupportSessionLease> lease;
  std::shared_ptr<SupportCommandExecutor> executor;
};

// Runs 16 command types under each of three scopes, 48 commands in all. Nine are applied: seven
// under playback control and one under each of the other scopes.
TEST_F(SupportCommandExecutorTest, EveryScopeAgainstEveryCommandType) {
  const std::pair<v1::CommandType, std::optional<Scope>> types[] = {
      {v1::COMMAND_TYPE_UNSPECIFIED, std::nullopt},
      {v1::COMMAND_TYPE_PLAY, Scope::playbackControl},
      {v1::COMMAND_TYPE_PAUSE, Scope::playbackControl},
      {v1::COMMAND_TYPE_SKIP, Scope::playbackControl},
      {v1::COMMAND_TYPE_SET_CHANNEL, Scope::playbackControl},
      {v1::COMMAND_TYPE_SET_VOLUME, Scope::playbackControl},
      {v1::COMMAND_TYPE_TAKEOVER, std::nullopt},
      {v1::COMMAND_TYPE_SET_MODE, Scope::playbackControl},
      {v1::COMMAND_TYPE_SCHEDULE_UPDATED, std::nullopt},
      {v1::COMMAND_TYPE_REQUEST_DIAGNOSTICS, Scope::diagnostics},
      {v1::COMMAND_TYPE_SET_LIVE_LOG, Scope::liveLogs},
      {v1::COMMAND_TYPE_STATION_UPDATED, std::nullopt},
      {v1::COMMAND_TYPE_SET_STATION, Scope::playbackControl},
      {v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION, std::nullopt},
      {v1::COMMAND_TYPE_SUPPORT_SESSION_ACTIVATED, std::nullopt},
      {v1::COMMAND_TYPE_END_SUPPORT_SESSION, std::nullopt},
  };
  // Keeps counting across the three scopes, because starting again at c1 would turn the second
  // round into duplicates.
  int n = 0;
  for (const auto approved : {Scope::playbackControl, Scope::diagnostics, Scope::liveLogs}) {
    grant({approved});
    for (const auto& [type, required] : types) {
      const auto before = ports->calls.size();
      const auto result = execute(command(type, "c" + std::to_string(++n)));
      // An empty optional never equals a scope, so types that need none are refused under all
      // three.
      const bool allowed = required == approved;
      SCOPED_TRACE(std::to_string(type) + " under scope " + std::to_string(static_cast<int>(approved)));
      EXPECT_EQ(requiredSupportScope(type), required);
      EXPECT_EQ(result.status, allowed ? Status::applied : Status::rejected);
      // PAUSE under the diagnostics scope is a scope mismatch, while TAKEOVER is unsupported
      // whatever was approved.
      EXPECT_EQ(result.reason, allowed ? Reason::none : required ? Reason::scopeMismatch : Reason::unsupportedCommand);
      EXPECT_EQ(ports->calls.size(), before + (allowed ? 1 : 0)) << "a refused command changes nothing";
    }
  }
  // Refusals are published as well, so the gateway has seen all 48 results.
  EXPECT_EQ(gateway->published.size(), static_cast<std::size_t>(n));
}

TEST_F(SupportCommandExecutorTest, RefusalsByTimeSenderAndSession) {
  struct Case {
    const char* what;
    std::function<void(v1::DeviceCommand&, Instant now)> change;
    Status status;
    Reason reason;
    bool published;
  };
  // Both time limits are tested at the edge: a command expiring exactly now is already expired,
  // and one issued a microsecond ahead is refused. The second case relies on server time standing
  // still between the change and the run. A command aimed at another process, or at none, is
  // answered without publishing.
  const Case cases[] = {
      {"expires now", [](auto& c, Instant now) { *c.mutable_expires_at() = v1::fromDateTime(now); }, Status::expired,
       Reason::sessionExpired, true},
      {"issued ahead", [](auto& c, Instant now) { *c.mutable_issued_at() = v1::fromDateTime(now + microseconds(1)); },
       Status::rejected, Reason::sessionMissing, true},
      {"other session", [](auto& c, Instant) { c.set_support_session_id("s2"); }, Status::rejected,
       Reason::sessionMissing, true},
      {"scope not asked", [](auto& c, Instant) { c.clear_requested_support_scopes(); }, Status::rejected,
       Reason::scopeMismatch, true},
      {"other process", [](auto& c, Instant) { c.set_target_client_instance_id("other"); }, Status::rejected,
       Reason::processMismatch, false},
      {"no target", [](auto& c, Instant) { c.clear_target_client_instance_id(); }, Status::rejected,
       Reason::sessionMissing, false},
      {"dashboard origin", [](auto& c, Instant) { c.set_origin(v1::COMMAND_ORIGIN_CUSTOMER_ADMIN); }, Status::rejected,
       Reason::sessionMissing, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto cmd = command(v1::COMMAND_TYPE_SET_VOLUME, "r" + std::to_string(++n));
    c.change(cmd, *clock->serverNow());
    const auto before = gateway->published.size();
    const auto result = execute(cmd);
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.reason, c.reason) << c.what;
    EXPECT_EQ(gateway->published.size(), before + (c.published ? 1 : 0)) << c.what;
  }
  lease.reset();
  EXPECT_EQ(execute(command(v1::COMMAND_TYPE_PLAY, "no-lease")).reason, Reason::sessionMissing);
  // The lease is still missing here, yet the expected reason is sessionExpired, so the clock is
  // checked before the lease. This comes last because the loop above needs a valid serverNow().
  clock->invalidate();
  const auto noClock = execute(command(v1::COMMAND_TYPE_PLAY, "no-clock"));
  EXPECT_EQ(noClock.status, Status::rejected);
  EXPECT_EQ(noClock.reason, Reason::sessionExpired);
  EXPECT_TRUE(ports->calls.empty());
}

TEST_F(SupportCommandExecutorTest, PortOutcomesBecomeResults) {
  struct Case {
    v1::CommandType type;
    SupportActionOutcome outcome;
    Status status;
    Reason reason;
  };
  // The same unavailable outcome gives different reasons: a station command reports
  // stationUnavailable, PLAY reports unsupportedCommand. Only failed gives the failed status.
  const Case cases[] = {
      {v1::COMMAND_TYPE_SET_STATION, SupportActionOutcome::unavailable, Status::rejected, Reason::stationUnavailable},
      {v1::COMMAND_TYPE_PLAY, SupportActionOutcome::unavailable, Status::rejected, Reason::unsupportedCommand},
      {v1::COMMAND_TYPE_PAUSE, SupportActionOutcome::failed, Status::failed, Reason::applicationFailed},
  };
  int n = 0;
  for (const auto& c : cases) {
    ports->outcome = c.outcome;
    const auto result = execute(command(c.type, "o" + std::to_string(++n)));
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.reason, c.reason);
  }
  // With the port willing to apply again, the next two refusals can only come from the payload.
  ports->outcome = SupportActionOutcome::applied;
  auto emptyChannel = command(v1::COMMAND_TYPE_SET_CHANNEL, "empty-channel");
  emptyChannel.clear_channel_id();
  EXPECT_EQ(execute(emptyChannel).reason, Reason::unsupportedCommand);
  auto badMode = command(v1::COMMAND_TYPE_SET_MODE, "bad-mode");
  // The mask now holds shuffle and tempo. One unknown path refuses the whole command; the valid
  // shuffle part is not applied alone.
  badMode.mutable_play_mode_update_mask()->add_paths("tempo");
  EXPECT_EQ(execute(badMode).reason, Reason::unsupportedCommand);
  EXPECT_EQ(ports->calls, (std::vector<std::string>{"station st-1", "play", "pause"}));
}

TEST_F(SupportCommandExecutorTest, LiveLogsNeverOutlastTheSession) {
  // With 120 seconds left, asking for 600 is cut to 120, 0 takes all of the remaining 120, and 30
  // is kept.
  grant({Scope::liveLogs}, seconds(120));
  for (const int asked : {600, 0, 30}) {
    auto c = command(v1::COMMAND_TYPE_SET_LIVE_LOG, "log" + std::to_string(asked));
    c.set_live_log_seconds(asked);
    execute(c);
  }
  EXPECT_EQ(ports->liveLogDurations,
            (std::vector<microseconds>{seconds(120), seconds(120), seconds(30)}));
}

TEST_F(SupportCommandExecutorTest, DuplicatesAreAnsweredFromMemoryAndTheOldestOf128IsForgotten) {
  const auto first = execute(command(v1::COMMAND_TYPE_PLAY, "id-0"));
  const auto again = execute(command(v1::COMMAND_TYPE_PLAY, "id-0"));
  EXPECT_EQ(again.status, Status::duplicate);
  // The duplicate carries the time of the first run, not of the second delivery.
  EXPECT_EQ(again.appliedAt, first.appliedAt);
  EXPECT_EQ(ports->calls.size(), 1u);
  EXPECT_EQ(gateway->published.size(), 1u) << "a duplicate answer is never published";

  // After 128 newer results the memory holds id-1 to id-128 and id-0 has dropped out. The port
  // count is then 1 + 128 = 129, and the repeated id-128 adds nothing to it.
  for (int i = 1; i <= 128; ++i) execute(command(v1::COMMAND_TYPE_PLAY, "id-" + std::to_string(i)));
  EXPECT_EQ(execute(command(v1::COMMAND_TYPE_PLAY, "id-128")).status, Status::duplicate);
  EXPECT_EQ(ports->calls.size(), 129u);
  EXPECT_EQ(execute(command(v1::COMMAND_TYPE_PLAY, "id-0")).status, Status::applied) << "pushed out, runs again";
  EXPECT_EQ(ports->calls.size(), 130u);
}

TEST_F(SupportCommandExecutorTest, TwoDeliveriesAtOnceRunOnceAndAFailedPublishIsStillRemembered) {
  // Keeps the first PAUSE inside the port, so the second delivery finds its id in flight and waits
  // for that run.
  ports->hold.emplace();
  auto firstRun = executor->execute(command(v1::COMMAND_TYPE_PAUSE, "twice"));
  auto secondRun = executor->execute(command(v1::COMMAND_TYPE_PAUSE, "twice"));
  loop.runUntilIdle();
  ports->hold->complete(SupportActionOutcome::applied);
  EXPECT_EQ(async::testing::settle(loop, firstRun).status, Status::applied);
  EXPECT_EQ(async::testing::settle(loop, secondRun).status, Status::duplicate);
  EXPECT_EQ(ports->calls.size(), 1u);
  ports->hold.reset();

  // The port has already acted when publishing fails. The caller gets the error, but the result
  // must be remembered, or a redelivery would apply the command twice.
  gateway->onPublish = [](const SupportCommandResult&) {
    return async::Future<SupportCommandResult>::error(std::runtime_error("publish failed"));
  };
  EXPECT_TRUE(async::testing::settleError(loop, executor->execute(command(v1::COMMAND_TYPE_PLAY, "lost"))));
  EXPECT_EQ(execute(command(v1::COMMAND_TYPE_PLAY, "lost")).status, Status::duplicate);
}

TEST_F(SupportCommandExecutorTest, AdmissionClosedWhileApplyingOrExpiryWhileRunning) {
  ports->hold.emplace();
  auto running = executor->execute(command(v1::COMMAND_TYPE_SET_VOLUME, "during-override"));
  loop.runUntilIdle();
  // Closing raises the generation while the command is in the port. Although the port then reports
  // applied, the answer becomes a local-override rejection.
  executor->closeAdmission();
  auto draining = executor->drain();
  loop.runUntilIdle();
  EXPECT_FALSE(draining.isCompleted()) << "the drain waits for the command in flight";
  ports->hold->complete(SupportActionOutcome::applied);
  const auto result = async::testing::settle(loop, running);
  EXPECT_EQ(result.status, Status::rejected);
  EXPECT_EQ(result.reason, Reason::localOverride);
  async::testing::settle(loop, draining);
  ports->hold.reset();
  const auto closed = execute(command(v1::COMMAND_TYPE_SET_VOLUME, "while-closed"));
  EXPECT_EQ(closed.reason, Reason::localOverride);
  EXPECT_EQ(ports->calls.size(), 1u) << "nothing is applied while admission is closed";

  // The session expires while a command runs: admitted at its start, so it
  // completes, and the next one is refused by the lease.
  executor->openAdmission();
  grant({Scope::playbackControl}, seconds(2));
  ports->hold.emplace();
  auto slow = executor->execute(command(v1::COMMAND_TYPE_PLAY, "slow"));
  // Moves one second past the end of the two-second lease while PLAY is still held.
  loop.advance(seconds(3));
  ports->hold->complete(SupportActionOutcome::applied);
  const auto slowResult = async::testing::settle(loop, slow);
  EXPECT_EQ(slowResult.status, Status::applied);
  EXPECT_EQ(slowResult.appliedAt, *clock->serverNow()) << "the time after applying";
  ports->hold.reset();
  // PLAY's scope is granted, so this mismatch comes from the expired lease. The sessionExpired
  // reason appears for a command's own expiry or a missing clock.
  EXPECT_EQ(execute(command(v1::COMMAND_TYPE_PLAY, "late")).reason, Reason::scopeMismatch);
}

}  // namespace
}  // namespace yosk::support
