// A player's live log over a real Connect transport against the service
// double: what arrives there is redacted, and is this player's only.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/logging/app_logger.h"
#include "core/network/http/qt_http_client.h"
#include "core/network/rpc/auth_interceptor.h"
#include "core/network/rpc/connect_transport.h"
#include "core/network/testing/qt_test_support.h"
#include "features/gateway/application/gateway_client.h"
#include "features/gateway/application/live_log_session.h"
#include "testing/service/service_double_client.h"

namespace yosk::gateway {
namespace {

using namespace std::chrono_literals;
using logging::LogProvenance;
using network::testing::enter;
using network::testing::spinUntil;

const std::string kBearer = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJvd25lciJ9.c2lnbmF0dXJlLXNlY3JldA";
const std::string kDeviceToken = "ydt_AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
const std::string kEmail = "anna.owner@venue.example.com";

class LiveLogServiceDoubleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { network::testing::qtApp(); }
  void SetUp() override { double_.control("reset"); }

  // The PublishLogs requests the double received, oldest first.
  nlohmann::json publishedLogs() {
    return nlohmann::json::parse(
        double_.control("gatewayRequests", nlohmann::json{{"call", "DeviceGatewayService/PublishLogs"}}.dump()))["requests"];
  }
  std::vector<std::string> publishedMessages() {
    std::vector<std::string> out;
    for (const auto& request : publishedLogs()) {
      for (const auto& line : request["request"].value("lines", nlohmann::json::array())) {
        out.push_back(line.value("message", ""));
      }
    }
    return out;
  }

  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  async::QtEventLoop loop;
  std::shared_ptr<network::HttpClient> http = std::make_shared<network::QtHttpClient>();
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(LogProvenance::host("host-1"));
};

TEST_F(LiveLogServiceDoubleTest, SecretsArriveRedactedAndOnlyThisPlayersLinesArrive) {
  const auto player = LogProvenance::device("host-1", "dev-a");
  const auto otherPlayer = LogProvenance::device("host-1", "dev-b");
  auto transport = std::make_shared<network::ConnectTransport>(
      double_.baseUrl(), http,
      std::vector<std::shared_ptr<network::Interceptor>>{network::authInterceptor(
          [] { return network::Credential{network::kDeviceScheme, "ydt_a"}; })});
  GatewayClient client(transport, logger->scoped(player), "instance-a");
  auto session = std::make_shared<LiveLogSession>(
      player, std::nullopt,
      [&client](const std::vector<music::v1::LogLine>& lines, std::int32_t dropped) {
        return client.publishLogs(lines, dropped);
      },
      [] { return true; }, [](const std::string&) { return false; }, [this] { return logger; });

  enter([&] {
    logger->scoped(player).info("auth.session", "refreshed with Authorization: Bearer " + kBearer);
    logger->scoped(otherPlayer).info("auth.session", "other player's line");
    logger->info("host.console", "host line");
    session->apply(60);
    logger->scoped(player).warn("gateway.client", "call sent with Device " + kDeviceToken,
                                logging::LoggedError("owner " + kEmail + " is not allowed"));
    logger->scoped(otherPlayer).warn("gateway.client", "other player's later line");
    return 0;
  });
  ASSERT_TRUE(spinUntil([&] { return publishedMessages().size() >= 2; }, 5s));
  // Any further batch would have left within the flush delay.
  spinUntil([] { return false; }, 500ms);

  const auto requests = publishedLogs();
  const std::string everything = requests.dump();
  for (const auto& secret : {kBearer, kDeviceToken, kEmail, std::string("other player"), std::string("host line")}) {
    EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(publishedMessages(),
            (std::vector<std::string>{"refreshed with Authorization: Bearer <redacted>",
                                      "call sent with Device <redacted> | error: owner <redacted-email> is not allowed"}));
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0]["token"], "ydt_a");
  EXPECT_EQ(requests[0]["request"]["clientInstanceId"], "instance-a");

  enter([&] {
    session->stop();
    return 0;
  });
  EXPECT_FALSE(session->isRunning());
}

}  // namespace
}  // namespace yosk::gateway
