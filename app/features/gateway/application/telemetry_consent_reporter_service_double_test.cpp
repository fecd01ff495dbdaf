// The consent reporter over a player's real Connect transport against the
// service double: what the service holds after a player's first report and
// after a grant.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/logging/app_logger.h"
#include "core/network/http/qt_http_client.h"
#include "core/network/identity/device_runtime_credential.h"
#include "core/network/rpc/device_runtime_transport.h"
#include "core/network/testing/memory_credential_sink.h"
#include "core/network/testing/qt_test_support.h"
#include "features/gateway/application/telemetry_consent_reporter.h"
#include "testing/service/service_double_client.h"

namespace yosk::gateway {
namespace {

using network::testing::await;
using network::testing::enter;
using settings::TelemetryConsent;


// Each test starts from a reset service double and talks to it over real HTTP, so the fixture
// needs a Qt application and an event loop that drives Qt's network events.
class ConsentServiceDoubleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { network::testing::qtApp(); }
  void SetUp() override { double_.control("reset"); }

  // What the service holds of the player's telemetry consent.
  nlohmann::json stored() {
    // Gives a null JSON value when the service holds no consent yet, so a comparison with an
    // expected object fails instead of throwing on the missing key.
    return nlohmann::json::parse(double_.control("state", "{}"))["state"].value("telemetryConsent", nlohmann::json());
  }

  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  async::QtEventLoop loop;
  std::shared_ptr<network::HttpClient> http = std::make_shared<network::QtHttpClient>();
  std::shared_ptr<logging::AppLogger> logger =
      std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  std::shared_ptr<network::testing::MemoryCredentialSink> sink = std::make_shared<network::testing::MemoryCredentialSink>();
};

TEST_F(ConsentServiceDoubleTest, TheServiceHoldsTheNewestDecisionWithItsRevision) {
  // Seeds the token that the authorization header must carry at the end of the test.
  sink->records["dev-a"] = {"ydt_a", 1};
  auto credential = network::DeviceRuntimeCredential::create(
      "dev-a", 1, std::make_shared<network::ProvisionedDeviceRuntimeCredentialStore>(sink));
  // The credential is read back from the seeded sink before any transport is built on it; the
  // assertion ends the test here if that does not succeed.
  ASSERT_TRUE(await(enter([&] { return credential->readBack(); })));
  auto transports = network::DeviceRuntimeConnectClientFactory(http, double_.baseUrl()).createTransports(credential);
  auto client = std::make_shared<GatewayClient>(
      transports.gateway, logger->scoped(logging::LogProvenance::device("host-1", "dev-a")), "instance-1");

  // Captured by reference below, so assigning it changes what the next reportCurrent reads. No
  // provider listens here, and each report has to be triggered by hand.
  TelemetryConsent consent = TelemetryConsent::unset;
  int stops = 0;
  auto reporter = std::make_shared<TelemetryConsentReporter>(
      client, [&] { return consent; }, [] { return true; }, [&] { ++stops; });

  ASSERT_TRUE(await(enter([&] { return reporter->reportCurrent(); })));
  // The undecided consent arrives as DENIED. The revision is a string because protobuf's JSON form
  // writes 64-bit integers as strings.
  EXPECT_EQ(stored(), (nlohmann::json{{"state", "DEVICE_TELEMETRY_CONSENT_STATE_DENIED"},
                                      {"clientInstanceId", "instance-1"},
                                      {"revision", "1"}}));
  consent = TelemetryConsent::granted;
  ASSERT_TRUE(await(enter([&] { return reporter->reportCurrent(); })));
  EXPECT_EQ(stored(), (nlohmann::json{{"state", "DEVICE_TELEMETRY_CONSENT_STATE_GRANTED"},
                                      {"clientInstanceId", "instance-1"},
                                      {"revision", "2"}}));
  // The one stop comes from the first, undecided report; the grant adds none.
  EXPECT_EQ(stops, 1);

  // Both went with the player's own device token.
  int reports = 0;
  const auto state = nlohmann::json::parse(double_.control("state", "{}"));
  for (const auto& r : state["requests"]) {
    // The request log may hold other calls, so only consent reports are checked.
    if (r["call"] != "DeviceGatewayService/ReportDeviceTelemetryConsent") continue;
    ++reports;
    EXPECT_EQ(r["headers"]["authorization"], "Device ydt_a");
  }
  // Without this count the loop above would also pass on a log with no consent report in it.
  EXPECT_EQ(reports, 2);
}

}  // namespace
}  // namespace yosk::gateway
