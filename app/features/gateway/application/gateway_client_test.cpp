#include <gtest/gtest.h>

#include <map>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/logging_providers.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/network/rpc/service_providers.h"
#include "features/gateway/application/gateway_client.h"
#include "features/gateway/application/gateway_providers.h"
#include "features/gateway/domain/app_process_identity.h"
#include "gen/testing/fake_transport.h"
#include "gen/timestamps.h"

namespace yosk::gateway {
namespace {

namespace v1 = music::v1;
using namespace std::chrono_literals;
using async::testing::settle;
using rpc::testing::FakeTransport;
using State = GatewayConnectionState;
using Category = GatewayDisconnectCategory;

const std::string kId = "0f0e0d0c-0b0a-4908-8706-050403020100";

std::string frame(std::optional<std::string> commandId, std::optional<bool> periodicHealth = std::nullopt) {
  v1::SubscribeResponse response;
  if (commandId) {
    response.mutable_command()->set_command_id(*commandId);
    response.mutable_command()->set_type(v1::COMMAND_TYPE_PLAY);
  }
  if (periodicHealth) response.mutable_health_diagnostics_policy()->set_periodic_health_enabled(*periodicHealth);
  return response.SerializeAsString();
}

std::string errorText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  }
}

// One player's client over a scripted transport, with its log and what its
// streams delivered, in one ordered list of events.
struct Rig {
  explicit Rig(async::ManualEventLoop& loop, bool drawHigh = false, std::string id = kId)
      : loop(loop),
        client(transport, appLogger->scoped(logging::LogProvenance::device("host-1", "dev-1")), std::move(id),
               GatewayClient::Options{.random = [this, drawHigh](std::int64_t lo, std::int64_t hi) {
                 draws.emplace_back(lo, hi);
                 return drawHigh ? hi : lo;
               }}) {
    snapshotSub = client.connectionSnapshots().listen([this](const GatewayConnectionSnapshot& s) {
      snapshots.push_back(s);
      events.push_back("snapshot " + std::string(gatewayConnectionStateName(s.state)) + " " +
                       std::string(gatewayDisconnectCategoryName(s.lastDisconnectCategory)) +
                       (s.periodicHealthEnabled ? " health" : ""));
    });
  }

  void listen() {
    commandSub = client.commands([this] { events.push_back("connected"); })
                     .listen([this](const DeviceCommand& c) { events.push_back("command " + c.command_id()); },
                             [this](std::exception_ptr) { events.push_back("command stream error"); },
                             [this] { events.push_back("command stream done"); });
  }

  std::vector<std::shared_ptr<FakeTransport::Call>> subscribes() const {
    std::vector<std::shared_ptr<FakeTransport::Call>> out;
    for (const auto& c : transport->calls()) {
      if (c->method == &v1::DeviceGatewayService::Subscribe.info) out.push_back(c);
    }
    return out;
  }
  FakeTransport::Call& lastSubscribe() const { return *subscribes().back(); }

  void send(const std::string& bytes) {
    lastSubscribe().messages.add(bytes);
    loop.runUntilIdle();
  }
  void openAndSend(const std::string& bytes) {
    lastSubscribe().open();
    send(bytes);
  }
  std::vector<std::string> take() {
    auto out = std::move(events);
    events.clear();
    return out;
  }

  async::ManualEventLoop& loop;
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> appLogger =
      std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"),
                                           std::vector<std::shared_ptr<logging::LogSink>>{sink});
  std::vector<std::pair<std::int64_t, std::int64_t>> draws;
  GatewayClient client;
  std::vector<GatewayConnectionSnapshot> snapshots;
  std::vector<std::string> events;
  async::Subscription snapshotSub;
  async::Subscription commandSub;
};

class GatewayClientTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
};

TEST_F(GatewayClientTest, AFrameWithACommandAndAPolicyPublishesTwoSnapshotsThenDeliversTheCommand) {
  Rig rig(loop);
  EXPECT_EQ(rig.client.snapshot(), GatewayConnectionSnapshot::initial(kId));
  EXPECT_TRUE(rig.transport->calls().empty());  // nothing before the listen
  rig.listen();
  ASSERT_EQ(rig.subscribes().size(), 1u);
  v1::SubscribeRequest request;
  ASSERT_TRUE(request.ParseFromString(rig.lastSubscribe().request));
  EXPECT_EQ(request.client_instance_id(), kId);
  EXPECT_EQ(rig.take(), (std::vector<std::string>{"snapshot connecting none"}));

  rig.openAndSend(frame("c-1", true));
  EXPECT_EQ(rig.take(), (std::vector<std::string>{"snapshot connected none", "snapshot connected none health",
                                                  "connected", "command c-1"}));
  const auto now = loop.wallNow();
  const auto& s = rig.client.snapshot();
  EXPECT_EQ(s.lastFrameAt, now);
  EXPECT_EQ(s.lastCommandAt, now);
  EXPECT_EQ(s.lastKeepaliveAt, std::nullopt);
  EXPECT_TRUE(s.periodicHealthEnabled);
  EXPECT_EQ(rig.sink->takeSummaries(), (std::vector<std::string>{"I gateway.client gateway subscribe stream established"}));

  // A keepalive later: its own time, the command's kept; onConnected only once
  // per connection; a frame without the policy leaves the flag.
  loop.advance(5s);
  rig.send(frame(std::nullopt));
  EXPECT_EQ(rig.take(), (std::vector<std::string>{"snapshot connected none health"}));
  EXPECT_EQ(rig.client.snapshot().lastKeepaliveAt, loop.wallNow());
  EXPECT_EQ(rig.client.snapshot().lastFrameAt, loop.wallNow());
  EXPECT_EQ(rig.client.snapshot().lastCommandAt, now);
  rig.send(frame("c-2", false));
  EXPECT_EQ(rig.take(), (std::vector<std::string>{"snapshot connected none health", "snapshot connected none",
                                                  "command c-2"}));
  EXPECT_TRUE(rig.sink->takeSummaries().empty());
}

TEST_F(GatewayClientTest, TwentyFiveSilentSecondsDropTheStreamAndItReopensWithinASecond) {
  Rig rig(loop);
  rig.listen();
  rig.openAndSend(frame(std::nullopt));
  rig.take();
  rig.sink->takeSummaries();
  // Every frame restarts the watchdog.
  loop.advance(20s);
  rig.send(frame(std::nullopt));
  loop.advance(24'999ms);
  EXPECT_EQ(rig.subscribes().size(), 1u);
  rig.take();
  loop.advance(1ms);
  EXPECT_EQ(rig.take(), (std::vector<std::string>{"snapshot reconnecting timeout"}));
  auto& dropped = *rig.subscribes()[0];
  ASSERT_TRUE(dropped.options.signal.aborted());
  try {
    std::rethrow_exception(dropped.options.signal.reason());
  } catch (const ConnectError& e) {
    EXPECT_EQ(e.code(), ConnectCode::deadlineExceeded);
    EXPECT_EQ(e.message(), "no stream event within 0:00:25.000000");
  }
  ASSERT_EQ(rig.sink->records.size(), 1u);
  EXPECT_EQ(rig.sink->records[0].level, logging::LogLevel::warn);
  EXPECT_EQ(rig.sink->records[0].tag, "gateway.client");
  EXPECT_EQ(rig.sink->records[0].message, "gateway subscribe dropped; will reconnect");
  EXPECT_NE(rig.sink->records[0].error.value_or("").find("no stream event within 0:00:25.000000"), std::string::npos);
  // The dropped connection had a frame: the first wait, drawn low, is 500 ms.
  EXPECT_EQ(rig.draws.back(), (std::pair<std::int64_t, std::int64_t>{0, 500}));
  loop.advance(499ms);
  EXPECT_EQ(rig.subscribes().size(), 1u);
  loop.advance(1ms);
  EXPECT_EQ(rig.subscribes().size(), 2u);
  EXPECT_EQ(rig.take(), (std::vector<std::string>{"snapshot connecting timeout"}));
  // Late events of the dropped stream change nothing.
  dropped.messages.add(frame("late"));
  loop.runUntilIdle();
  EXPECT_TRUE(rig.take().empty());
}

TEST_F(GatewayClientTest, APlainEndReconnectsWithoutAWarning) {
  Rig rig(loop, /*drawHigh=*/true);
  rig.listen();
  rig.openAndSend(frame(std::nullopt));
  rig.take();
  rig.sink->takeSummaries();
  rig.lastSubscribe().messages.close();
  loop.runUntilIdle();
  EXPECT_EQ(rig.take(), (std::vector<std::string>{"snapshot reconnecting unknown"}));
  EXPECT_TRUE(rig.sink->takeSummaries().empty());
  EXPECT_TRUE(rig.subscribes()[0]->options.signal.aborted());  // the request is released
  loop.advance(1000ms);
  EXPECT_EQ(rig.subscribes().size(), 2u);
}

TEST_F(GatewayClientTest, EachFailureIsCategorisedAndTheWaitsGrowUntilAFrameResetsThem) {
  Rig rig(loop, /*drawHigh=*/true);
  rig.listen();
  rig.take();
  struct Step {
    std::exception_ptr error;
    bool whileOpen;  // fail the running stream instead of its open
    std::string snapshot;
    std::chrono::milliseconds wait;
  };
  const auto rpc = [](ConnectCode code) { return std::make_exception_ptr(ConnectError(code, "x")); };
  const Step steps[] = {
      {rpc(ConnectCode::unauthenticated), false, "snapshot reconnecting authRejected", 1000ms},
      {rpc(ConnectCode::permissionDenied), false, "snapshot reconnecting authRejected", 2000ms},
      {rpc(ConnectCode::unavailable), true, "snapshot reconnecting network", 4000ms},
      {std::make_exception_ptr(TimeoutError()), false, "snapshot reconnecting timeout", 8000ms},
      {rpc(ConnectCode::internal), true, "snapshot reconnecting unknown", 16000ms},
      {rpc(ConnectCode::unauthenticated), false, "snapshot reconnecting authRejected", 30000ms},
      {rpc(ConnectCode::unauthenticated), false, "snapshot reconnecting authRejected", 30000ms},
  };
  for (const auto& step : steps) {
    const auto before = rig.subscribes().size();
    auto& call = rig.lastSubscribe();
    if (step.whileOpen) {
      call.open();
      loop.runUntilIdle();
      call.messages.addError(step.error);
    } else {
      call.streamAnswer.completeError(step.error);
    }
    loop.runUntilIdle();
    EXPECT_EQ(rig.take(), (std::vector<std::string>{step.snapshot})) << step.snapshot;
    loop.advance(step.wait - 1ms);
    EXPECT_EQ(rig.subscribes().size(), before) << step.snapshot;
    loop.advance(1ms);
    EXPECT_EQ(rig.subscribes().size(), before + 1) << step.snapshot;
    rig.take();
  }
  EXPECT_EQ(rig.sink->records.size(), std::size(steps));
  // One keepalive, then a drop: back to the shortest wait.
  rig.openAndSend(frame(std::nullopt));
  rig.lastSubscribe().messages.addError(rpc(ConnectCode::unavailable));
  loop.runUntilIdle();
  EXPECT_EQ(rig.draws.back(), (std::pair<std::int64_t, std::int64_t>{0, 500}));
}

TEST_F(GatewayClientTest, ACancelStopsTheLoopQuietly) {
  {  // during the wait between two connections
    Rig rig(loop);
    rig.listen();
    rig.lastSubscribe().streamAnswer.completeError(ConnectError(ConnectCode::unavailable, "down"));
    loop.runUntilIdle();
    rig.take();
    rig.commandSub.cancel();
    loop.advance(60s);
    EXPECT_EQ(rig.subscribes().size(), 1u);
    EXPECT_TRUE(rig.take().empty());
  }
  {  // during a connection: its signal fires, its late failure is ignored
    Rig rig(loop);
    rig.listen();
    rig.openAndSend(frame(std::nullopt));
    rig.take();
    rig.sink->takeSummaries();
    rig.commandSub.cancel();
    auto& call = rig.lastSubscribe();
    EXPECT_TRUE(call.options.signal.aborted());
    call.messages.addError(ConnectError(ConnectCode::canceled, "aborted"));
    loop.advance(60s);
    EXPECT_TRUE(rig.take().empty());
    EXPECT_TRUE(rig.sink->takeSummaries().empty());
    EXPECT_EQ(rig.subscribes().size(), 1u);
    EXPECT_EQ(rig.client.snapshot().state, State::connected);
  }
  {  // while opening; a listener cancelling from inside a command
    Rig rig(loop);
    rig.commandSub = rig.client.commands({}).listen([&](const DeviceCommand& c) {
      rig.events.push_back("command " + c.command_id());
      rig.commandSub.cancel();
    });
    rig.openAndSend(frame("c-1"));
    rig.send(frame("c-2"));
    EXPECT_EQ(rig.take(), (std::vector<std::string>{"snapshot connecting none", "snapshot connected none",
                                                  "command c-1"}));
    EXPECT_TRUE(rig.lastSubscribe().options.signal.aborted());
    loop.advance(60s);
    EXPECT_EQ(rig.subscribes().size(), 1u);
  }
}

TEST_F(GatewayClientTest, ANewCommandStreamReplacesTheRunningOneAndTheClientStopsItWhenItGoes) {
  auto rig = std::make_unique<Rig>(loop);
  rig->listen();
  auto& first = rig->lastSubscribe();
  async::Subscription second = rig->client.commands({}).listen([](const DeviceCommand&) {});
  EXPECT_TRUE(first.options.signal.aborted());
  ASSERT_EQ(rig->subscribes().size(), 2u);
  auto transport = rig->transport;
  rig.reset();
  EXPECT_TRUE(transport->calls().back()->options.signal.aborted());
  loop.advance(60s);
  EXPECT_EQ(transport->calls().size(), 2u);
}

TEST_F(GatewayClientTest, DisposeClosesTheSnapshotStreamAndKeepsTheLatestSnapshot) {
  Rig rig(loop);
  bool done = false;
  auto sub = rig.client.connectionSnapshots().listen([](const GatewayConnectionSnapshot&) {}, {}, [&] { done = true; });
  settle(loop, rig.client.dispose());
  EXPECT_TRUE(done);
  rig.listen();
  rig.take();
  rig.openAndSend(frame("c-1"));
  EXPECT_EQ(rig.take(), (std::vector<std::string>{"connected", "command c-1"}));
  EXPECT_EQ(rig.client.snapshot().state, State::connected);
}

TEST_F(GatewayClientTest, PublishStateAndTelemetryConsentNeverFail) {
  Rig rig(loop);
  v1::DeviceState state;
  state.set_volume(42);
  auto ok = rig.client.publishState(state);
  v1::PublishStateRequest sent;
  ASSERT_TRUE(sent.ParseFromString(rig.transport->last().request));
  EXPECT_EQ(rig.transport->last().method, &v1::DeviceGatewayService::PublishState.info);
  EXPECT_EQ(sent.state().volume(), 42);
  rig.transport->last().reply("");
  settle(loop, ok);

  auto failing = rig.client.publishState(state);
  rig.transport->last().fail(ConnectError(ConnectCode::unavailable, "down"));
  settle(loop, failing);

  auto consent = rig.client.reportTelemetryConsent(7, v1::DEVICE_TELEMETRY_CONSENT_STATE_GRANTED);
  v1::ReportDeviceTelemetryConsentRequest consentSent;
  ASSERT_TRUE(consentSent.ParseFromString(rig.transport->last().request));
  EXPECT_EQ(consentSent.revision(), 7);
  EXPECT_EQ(consentSent.client_instance_id(), kId);
  EXPECT_EQ(consentSent.state(), v1::DEVICE_TELEMETRY_CONSENT_STATE_GRANTED);
  rig.transport->last().reply("");
  EXPECT_TRUE(settle(loop, consent));
  auto refused = rig.client.reportTelemetryConsent(8, v1::DEVICE_TELEMETRY_CONSENT_STATE_GRANTED);
  rig.transport->last().fail(ConnectError(ConnectCode::internal, "boom"));
  EXPECT_FALSE(settle(loop, refused));

  EXPECT_EQ(rig.sink->takeSummaries(),
            (std::vector<std::string>{"W gateway.client gateway publishState failed (will retry on next heartbeat)",
                                      "W gateway.client gateway telemetry consent report failed"}));
}

TEST_F(GatewayClientTest, PublishLogsIsBoundedAtTenSeconds) {
  Rig rig(loop);
  v1::LogLine line;
  line.set_message("hello");
  auto delivered = rig.client.publishLogs({line, line}, 3);
  auto& call = rig.transport->last();
  v1::PublishLogsRequest sent;
  ASSERT_TRUE(sent.ParseFromString(call.request));
  EXPECT_EQ(sent.lines_size(), 2);
  EXPECT_EQ(sent.dropped(), 3);
  EXPECT_EQ(sent.client_instance_id(), kId);
  EXPECT_EQ(call.options.timeout, std::chrono::milliseconds(10s));
  v1::PublishLogsResponse live;
  live.set_live(false);
  call.reply(live.SerializeAsString());
  EXPECT_EQ(settle(loop, delivered), (GatewayLogPublishResult{true, false}));

  auto failed = rig.client.publishLogs({line}, 0);
  rig.transport->last().fail(ConnectError(ConnectCode::unavailable, "down"));
  EXPECT_EQ(settle(loop, failed), (GatewayLogPublishResult{false, true}));

  auto slow = rig.client.publishLogs({line}, 0);
  auto& slowCall = rig.transport->last();
  loop.advance(9'999ms);
  EXPECT_FALSE(slow.isCompleted());
  loop.advance(1ms);
  EXPECT_EQ(settle(loop, slow), (GatewayLogPublishResult{false, true}));
  EXPECT_TRUE(slowCall.options.signal.aborted());  // the late call is released
  slowCall.reply(live.SerializeAsString());
  loop.runUntilIdle();

  EXPECT_EQ(rig.sink->takeSummaries(),
            (std::vector<std::string>{"W gateway.livelog gateway publishLogs failed (batch dropped)",
                                      "W gateway.livelog gateway publishLogs failed (batch dropped)"}));
}

TEST_F(GatewayClientTest, SupportCallsPassErrorsOnAndRefuseAnswersWithoutTheirField) {
  Rig rig(loop);
  struct Case {
    std::string name;
    std::function<async::Future<void>()> run;
    std::string expectedError;
  };
  const auto asVoid = [](auto future) { return future.then([](const auto&) {}); };
  const std::vector<Case> cases = {
      {"command result", [&] { return asVoid(rig.client.publishCommandResult({})); },
       "support command result omitted result"},
      {"respond", [&] { return asVoid(rig.client.respondSupportSession(true, {}, "s-1")); },
       "support response omitted session"},
      {"end", [&] { return asVoid(rig.client.endSupportSession(v1::SUPPORT_SESSION_END_REASON_NORMAL, "s-1")); },
       "support end omitted session"},
      {"reconcile", [&] { return asVoid(rig.client.reconcileSupportSession()); },
       "support reconciliation omitted server time"},
  };
  for (const auto& c : cases) {
    auto empty = c.run();
    rig.transport->last().reply("");
    auto error = async::testing::settleError(loop, empty);
    EXPECT_TRUE(async::isError<StateError>(error)) << c.name;
    EXPECT_EQ(errorText(error), c.expectedError) << c.name;
    auto failing = c.run();
    rig.transport->last().fail(ConnectError(ConnectCode::permissionDenied, "no"));
    EXPECT_TRUE(async::isError<ConnectError>(async::testing::settleError(loop, failing))) << c.name;
  }
  auto none = rig.client.getSupportSession("s-1");
  rig.transport->last().reply("");
  EXPECT_EQ(settle(loop, none), std::nullopt);
  EXPECT_TRUE(rig.sink->records.empty());

  // Answers with their fields, and the requests the calls write.
  v1::SupportSession session;
  session.set_id("s-1");
  auto approved = rig.client.respondSupportSession(true, {v1::SUPPORT_SESSION_SCOPE_LIVE_LOGS}, "s-1");
  v1::RespondSupportSessionRequest respond;
  ASSERT_TRUE(respond.ParseFromString(rig.transport->last().request));
  EXPECT_TRUE(respond.approve());
  ASSERT_EQ(respond.approved_scopes_size(), 1);
  v1::RespondSupportSessionResponse respondAnswer;
  *respondAnswer.mutable_session() = session;
  rig.transport->last().reply(respondAnswer.SerializeAsString());
  EXPECT_EQ(settle(loop, approved).id(), "s-1");

  auto ended = rig.client.endSupportSession(v1::SUPPORT_SESSION_END_REASON_NORMAL, "s-1");
  v1::EndSupportSessionRequest end;
  ASSERT_TRUE(end.ParseFromString(rig.transport->last().request));
  EXPECT_EQ(end.client_instance_id(), kId);
  EXPECT_EQ(end.session_id(), "s-1");
  v1::EndSupportSessionResponse endAnswer;
  *endAnswer.mutable_session() = session;
  rig.transport->last().reply(endAnswer.SerializeAsString());
  EXPECT_EQ(settle(loop, ended).id(), "s-1");

  auto reconciled = rig.client.reconcileSupportSession();
  v1::ReconcileSupportSessionResponse reconcileAnswer;
  const auto serverTime = std::chrono::sys_seconds(1'800'000'000s);
  *reconcileAnswer.mutable_server_time() = v1::fromDateTime(serverTime);
  loop.advance(3s);
  rig.transport->last().reply(reconcileAnswer.SerializeAsString());
  auto r = settle(loop, reconciled);
  EXPECT_EQ(r.serverTime, serverTime);
  EXPECT_EQ(r.localTime, loop.wallNow());
  EXPECT_EQ(r.session, std::nullopt);
}

TEST_F(GatewayClientTest, EachPlayerHasItsOwnClientAndAFaultInOneStreamTouchesNoOther) {
  auto transportA = std::make_shared<FakeTransport>();
  auto transportB = std::make_shared<FakeTransport>();
  auto container = [](std::shared_ptr<FakeTransport> t, std::string device) {
    return std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        network::deviceGatewayServiceClientProvider.overrideWithValue(std::shared_ptr<rpc::Transport>(t)),
        logging::deviceRuntimeLoggerProvider.overrideWithValue(
            std::make_shared<logging::AppLogger>(logging::LogProvenance::host("h"))
                ->scoped(logging::LogProvenance::device("h", device)))});
  };
  auto a = container(transportA, "dev-a");
  auto b = container(transportB, "dev-b");
  auto clientA = a->read(gatewayClientProvider);
  auto clientB = b->read(gatewayClientProvider);
  ASSERT_NE(clientA, clientB);
  EXPECT_EQ(clientA->clientInstanceId(), appProcessIdentity());
  EXPECT_EQ(clientB->clientInstanceId(), appProcessIdentity());

  std::vector<GatewayConnectionSnapshot> seenA;
  auto snapshotsA = a->listen(gatewayConnectionSnapshotProvider,
                              [&](const auto&, const auto& next) {
                                if (next.hasValue()) seenA.push_back(*next.value());
                              });
  std::vector<std::string> commandsB;
  auto subA = clientA->commands({}).listen([](const DeviceCommand&) {});
  auto subB = clientB->commands({}).listen([&](const DeviceCommand& c) { commandsB.push_back(c.command_id()); });
  ASSERT_EQ(transportA->calls().size(), 1u);
  ASSERT_EQ(transportB->calls().size(), 1u);
  transportB->last().open();
  transportB->last().messages.add(frame(std::nullopt));
  loop.runUntilIdle();

  transportA->last().streamAnswer.completeError(ConnectError(ConnectCode::unauthenticated, "expired"));
  loop.runUntilIdle();
  EXPECT_EQ(clientA->snapshot().lastDisconnectCategory, Category::authRejected);
  EXPECT_EQ(clientB->snapshot().state, State::connected);
  EXPECT_FALSE(transportB->last().options.signal.aborted());
  transportB->last().messages.add(frame("b-1"));
  loop.runUntilIdle();
  EXPECT_EQ(commandsB, (std::vector<std::string>{"b-1"}));
  ASSERT_FALSE(seenA.empty());
  EXPECT_EQ(seenA.back().state, State::reconnecting);

  // Disposing a player's container closes only its own snapshot stream.
  bool doneB = false;
  auto watchB = clientB->connectionSnapshots().listen([](const auto&) {}, {}, [&] { doneB = true; });
  subA.cancel();
  snapshotsA.close();
  a->dispose();
  loop.runUntilIdle();
  EXPECT_FALSE(doneB);
  subB.cancel();
  b->dispose();
  loop.runUntilIdle();
  EXPECT_TRUE(doneB);
}

TEST(GatewayIdleMessageTest, WritesHoursMinutesSecondsAndMicroseconds) {
  EXPECT_EQ(gatewayIdleMessage(25s), "no stream event within 0:00:25.000000");
  EXPECT_EQ(gatewayIdleMessage(std::chrono::microseconds(3'723'000'042)), "no stream event within 1:02:03.000042");
}

}  // namespace
}  // namespace yosk::gateway
