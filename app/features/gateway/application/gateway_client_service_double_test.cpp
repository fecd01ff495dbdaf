// The gateway client over a player's real Connect transport against the
// service double: commands pushed to one player reach that player only, and
// a dropped or stalled stream is reopened.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/logging/app_logger.h"
#include "core/network/http/qt_http_client.h"
#include "core/network/identity/device_runtime_credential.h"
#include "core/network/rpc/device_runtime_transport.h"
#include "core/network/testing/memory_credential_sink.h"
#include "core/network/testing/qt_test_support.h"
#include "features/gateway/application/gateway_client.h"
#include "testing/service/service_double_client.h"

namespace yosk::gateway {
namespace {

using namespace std::chrono_literals;
using network::testing::await;
using network::testing::enter;
using network::testing::spinUntil;


class GatewayServiceDoubleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { network::testing::qtApp(); }
  void SetUp() override { double_.control("reset"); }

  nlohmann::json control(std::string_view op, const nlohmann::json& body = nlohmann::json::object()) {
    return nlohmann::json::parse(double_.control(op, body.dump()));
  }
  // The players whose Subscribe streams are open, by token.
  std::vector<std::string> openStreams() {
    std::vector<std::string> out;
    const auto state = control("state");
    for (const auto& s : state["streamPlayers"]) out.push_back(s["token"].get<std::string>());
    std::sort(out.begin(), out.end());
    return out;
  }

  // A player's gateway client over its own device-authorised transport.
  std::unique_ptr<GatewayClient> player(const std::string& deviceId, const std::string& token,
                                        std::chrono::milliseconds idleTimeLimit = GatewayClient::kIdleTimeLimit) {
    auto sink = std::make_shared<network::testing::MemoryCredentialSink>();
    sink->records[deviceId] = {token, 1};
    auto credential = network::DeviceRuntimeCredential::create(
        deviceId, 1, std::make_shared<network::ProvisionedDeviceRuntimeCredentialStore>(sink));
    EXPECT_TRUE(await(enter([&] { return credential->readBack(); })));
    auto transports = network::DeviceRuntimeConnectClientFactory(http, double_.baseUrl()).createTransports(credential);
    sinks.push_back(sink);
    return std::make_unique<GatewayClient>(
        transports.gateway, logger->scoped(logging::LogProvenance::device("host-1", deviceId)), "instance-1",
        GatewayClientOptions{.idleTimeLimit = idleTimeLimit,
                             .random = [](std::int64_t lo, std::int64_t) { return lo; }});
  }

  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  async::QtEventLoop loop;
  std::shared_ptr<network::HttpClient> http = std::make_shared<network::QtHttpClient>();
  std::shared_ptr<logging::AppLogger> logger =
      std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  std::vector<std::shared_ptr<network::testing::MemoryCredentialSink>> sinks;
};

TEST_F(GatewayServiceDoubleTest, APushedCommandReachesItsPlayerAndADroppedStreamIsReopened) {
  auto a = player("dev-a", "ydt_a");
  auto b = player("dev-b", "ydt_b");
  std::vector<std::string> commandsA, commandsB;
  int connectedA = 0;
  auto subA = enter([&] {
    return a->commands([&] { ++connectedA; }).listen([&](const DeviceCommand& c) { commandsA.push_back(c.command_id()); });
  });
  auto subB = enter([&] {
    return b->commands({}).listen([&](const DeviceCommand& c) { commandsB.push_back(c.command_id()); });
  });
  ASSERT_TRUE(spinUntil([&] { return openStreams() == std::vector<std::string>{"ydt_a", "ydt_b"}; }, 5s));

  control("push", {{"player", "ydt_a"},
                   {"commands", {{{"type", "COMMAND_TYPE_PAUSE"}, {"commandId", "cmd-1"}}}},
                   {"frames", {{{"healthDiagnosticsPolicy", {{"periodicHealthEnabled", true}}}}}}});
  ASSERT_TRUE(spinUntil([&] { return !commandsA.empty() && a->snapshot().periodicHealthEnabled; }, 5s));
  EXPECT_EQ(commandsA, (std::vector<std::string>{"cmd-1"}));
  EXPECT_EQ(connectedA, 1);
  EXPECT_EQ(a->snapshot().state, GatewayConnectionState::connected);
  EXPECT_TRUE(a->snapshot().lastCommandAt.has_value());

  // The double drops A's connection: A reconnects (within a second, it had a
  // frame), B's stream stays as it was.
  EXPECT_EQ(control("drop", {{"player", "ydt_a"}})["streams"], 1);
  ASSERT_TRUE(spinUntil([&] { return a->snapshot().state == GatewayConnectionState::reconnecting; }, 5s));
  EXPECT_EQ(a->snapshot().lastDisconnectCategory, GatewayDisconnectCategory::network);
  ASSERT_TRUE(spinUntil([&] { return openStreams() == std::vector<std::string>{"ydt_a", "ydt_b"}; }, 5s));
  control("push", {{"player", "ydt_a"}, {"commands", {{{"type", "COMMAND_TYPE_PLAY"}, {"commandId", "cmd-2"}}}}});
  ASSERT_TRUE(spinUntil([&] { return commandsA.size() == 2; }, 5s));
  EXPECT_EQ(commandsA.back(), "cmd-2");
  EXPECT_EQ(connectedA, 2);
  EXPECT_TRUE(commandsB.empty());
  EXPECT_EQ(b->snapshot().lastDisconnectCategory, GatewayDisconnectCategory::none);

  // What each player published is recorded under its own token.
  music::v1::DeviceState state;
  state.set_volume(30);
  ASSERT_TRUE(await(enter([&] { return a->publishState(state); })));
  music::v1::LogLine line;
  line.set_message("hello");
  auto logs = enter([&] { return b->publishLogs({line}, 0); });
  ASSERT_TRUE(await(logs));
  EXPECT_TRUE(logs.get().delivered);
  const auto recorded = control("gatewayRequests")["requests"];
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0]["call"], "DeviceGatewayService/PublishState");
  EXPECT_EQ(recorded[0]["token"], "ydt_a");
  EXPECT_EQ(recorded[0]["request"]["state"]["volume"], 30);
  EXPECT_EQ(recorded[1]["call"], "DeviceGatewayService/PublishLogs");
  EXPECT_EQ(recorded[1]["token"], "ydt_b");
  EXPECT_EQ(recorded[1]["request"]["clientInstanceId"], "instance-1");

  // A stalled stream holds what is pushed and stays open.
  EXPECT_EQ(control("stall", {{"player", "ydt_b"}})["streams"], 1);
  control("push", {{"player", "ydt_b"}, {"commands", {{{"commandId", "held"}}}}});
  spinUntil([] { return false; }, 300ms);
  EXPECT_TRUE(commandsB.empty());
  control("stall", {{"player", "ydt_b"}, {"stalled", false}});
  ASSERT_TRUE(spinUntil([&] { return commandsB.size() == 1; }, 5s));

  enter([&] {
    subA.cancel();
    subB.cancel();
    return 0;
  });
  ASSERT_TRUE(spinUntil([&] { return openStreams().empty(); }, 5s));
}

TEST_F(GatewayServiceDoubleTest, AStalledStreamIsDroppedByTheIdleWatchdogAndReopened) {
  auto c = player("dev-c", "ydt_c", 1500ms);
  auto sub = enter([&] { return c->commands({}).listen([](const DeviceCommand&) {}); });
  control("push", {{"player", "ydt_c"}, {"frames", {nlohmann::json::object()}}});
  ASSERT_TRUE(spinUntil([&] { return c->snapshot().lastKeepaliveAt.has_value(); }, 5s));
  control("stall", {{"player", "ydt_c"}});
  ASSERT_TRUE(spinUntil([&] { return c->snapshot().state == GatewayConnectionState::reconnecting; }, 5s));
  EXPECT_EQ(c->snapshot().lastDisconnectCategory, GatewayDisconnectCategory::timeout);
  // The aborted request is released: the double sees the stall's stream go
  // and the client's next one come.
  ASSERT_TRUE(spinUntil([&] {
    const auto state = control("state");
    return state["streams"] == 1 && state["streamPlayers"][0]["stalled"] == false;
  }, 5s));
  control("push", {{"player", "ydt_c"}, {"frames", {nlohmann::json::object()}}});
  ASSERT_TRUE(spinUntil([&] { return c->snapshot().state == GatewayConnectionState::connected; }, 5s));
  enter([&] {
    sub.cancel();
    return 0;
  });
  ASSERT_TRUE(spinUntil([&] { return openStreams().empty(); }, 5s));
}

}  // namespace
}  // namespace yosk::gateway
