// The setup account against the service double over the real Connect
// transports: sign-in, the listing of locations, an expired access token
// refreshed once, and the restore of the next start from the stored token.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/async/qt_event_loop.h"
#include "core/network/http/qt_http_client.h"
#include "core/network/testing/qt_test_support.h"
#include "features/playback_host/application/host_account_operations.h"
#include "features/playback_host/application/host_presentation_failure.h"
#include "features/playback_host/data/testing/scripted_secure_storage.h"
#include "gen/service_clients.h"
#include "testing/service/service_double_client.h"

namespace yosk::playback_host {
namespace {

using network::testing::await;
using network::testing::enter;

// These ids join the seeded records: the customer id links account, branch and zones, and the
// branch id links zone-a to "Old Town".
constexpr const char* kCustomerId = "0b6f8a3e-5c1d-4f2a-9e7b-3d4c5b6a7f80";
constexpr const char* kBranchId = "1c7a9b4f-6d2e-4a3b-8f8c-4e5d6c7b8a91";

// Each test talks to a service double that keeps its state between calls, while storage and HTTP
// client belong to the fixture and outlive the account objects made by start().
class HostAccountDoubleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { network::testing::qtApp(); }
  void SetUp() override {
    // Comes before the seed so that tokens and logged requests of an earlier test are gone; the
    // call counts below rely on starting from zero.
    double_.control("reset");
    // zone-a holds one device out of two. zone-b names a branch that is not seeded, so a correct
    // listing has one location, not two.
    double_.control(
        "seed",
        nlohmann::json{
            {"customers", {{{"id", kCustomerId}, {"name", "Cafe Mai"}}}},
            {"accounts",
             {{{"email", "owner@cafe.test"}, {"password", "pw"}, {"user", {{"id", "u1"}, {"customerId", kCustomerId}}}}}},
            {"branches", {{{"id", kBranchId}, {"customerId", kCustomerId}, {"name", "Old Town"}}}},
            {"zones",
             {{{"id", "zone-a"}, {"customerId", kCustomerId}, {"branchId", kBranchId}, {"name", "Front bar"},
               {"maxDevices", 2}},
              {{"id", "zone-b"}, {"customerId", kCustomerId}, {"branchId", "gone"}, {"name", "Cellar"},
               {"maxDevices", 2}}}},
            {"devices", {{{"id", "d1"}, {"zoneId", "zone-a"}, {"status", "DEVICE_STATUS_ACTIVE"}}}},
        }
            .dump());
  }
  // Builds a new account object over the same storage, so a second call plays the next start of
  // the application: the session in memory is gone, the stored refresh token is not. No customer
  // is configured, so any customer is accepted at sign-in.
  std::unique_ptr<WindowsHostAccountOperations> start() {
    auto transports = std::make_shared<SetupConnectTransportFactory>(http, double_.baseUrl());
    return std::make_unique<WindowsHostAccountOperations>(WindowsHostAccountOperations::Hooks{
        .gateway = std::make_shared<WindowsHostAccountGateway>(transports->createPublic(), transports,
                                                               std::make_shared<SecureHostAccountRefreshStore>(storage)),
        .configuredCustomerId = [] { return std::optional<std::string>(); },
        .rosterDescriptors = [] { return std::vector<DeviceRuntimeDescriptor>{}; },
        .publish = [] {},
    });
  }
  // Waits for the future and rethrows its error, so an unexpected failure ends the test with its
  // real cause. Tests that expect an error use await and hasError instead.
  template <class T>
  T settle(const async::Future<T>& f) {
    EXPECT_TRUE(await(f));
    if (f.hasError()) std::rethrow_exception(f.errorPtr());
    if constexpr (!std::is_void_v<T>) return f.get();
  }
  nlohmann::json state() { return nlohmann::json::parse(double_.control("state"))["state"]; }
  // Counts logged requests with exactly this call name; each comparison adds one or nothing.
  int calls(const std::string& call) {
    int n = 0;
    const auto requests = nlohmann::json::parse(double_.control("state"))["requests"];
    for (const auto& r : requests) n += r.value("call", "") == call;
    return n;
  }

  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  async::QtEventLoop loop;
  std::shared_ptr<network::HttpClient> http = std::make_shared<network::QtHttpClient>();
  std::shared_ptr<testing::ScriptedSecureStorage> storage = std::make_shared<testing::ScriptedSecureStorage>();
};

TEST_F(HostAccountDoubleTest, SignInRefreshOnceAndRestoreAtTheNextStart) {
  auto ops = start();
  const auto authorization = settle(enter([&] { return ops->authenticate("owner@cafe.test", "pw"); }));
  EXPECT_EQ(authorization.customerName, "Cafe Mai");
  ASSERT_EQ(authorization.locations.size(), 1u) << "a zone of a branch that is not listed is left out";
  EXPECT_EQ(authorization.locations[0].zoneName, "Front bar");
  EXPECT_EQ(authorization.locations[0].registeredPlayers, 1);
  EXPECT_EQ(authorization.locations[0].maximumPlayers, 2);

  // The access token's life ends; the next listing refreshes once.
  nlohmann::json expired = nlohmann::json::object();
  const auto issued = state()["accessTokens"];
  // Marks each token issued so far as expired. A token issued by the refresh is not in this map,
  // so the repeated call gets through.
  for (const auto& entry : issued.items()) expired[entry.key()] = true;
  double_.control("seed", nlohmann::json{{"expiredAccessTokens", expired}}.dump());
  // The listing sends its branch and zone requests at the same time, both with the expired token,
  // yet only one refresh may be counted.
  settle(enter([&] { return ops->refreshZoneQuotas(); }));
  EXPECT_EQ(calls("AuthService/Refresh"), 1);
  // refreshZoneQuotas finishes without an error even when the listing fails, so this flag is what
  // proves that it succeeded.
  EXPECT_FALSE(ops->quotasStale());
  const auto stored = settle(enter([&] { return storage->read(kHostAccountRefreshEntry, {}); }));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(state()["refreshTokens"].contains(*stored)) << "the stored token is the live one";

  auto restarted = start();
  // A failed restore also finishes quietly; the session check that follows is the real test.
  settle(enter([&] { return restarted->restoreAccount(); }));
  ASSERT_TRUE(restarted->currentSession());
  EXPECT_EQ(restarted->currentAuthorization()->locations.size(), 1u);
  EXPECT_EQ(calls("AuthService/Me"), 1);
}

// The removal's revoke as the coordinator sends it: on the account's device
// transport, refreshed once when the access token has expired.
TEST_F(HostAccountDoubleTest, TheAccountRevokesAPlayerAfterOneRefreshAndAnUnknownOneIsNotFound) {
  auto ops = start();
  settle(enter([&] { return ops->authenticate("owner@cafe.test", "pw"); }));
  auto session = ops->currentSession();
  nlohmann::json expired = nlohmann::json::object();
  const auto issued = state()["accessTokens"];
  for (const auto& entry : issued.items()) expired[entry.key()] = true;
  double_.control("seed", nlohmann::json{{"expiredAccessTokens", expired}}.dump());

  // The request and its client are built inside the inner lambda because it may run twice, before
  // and after the refresh. The id is copied since the work can outlast this call.
  auto revoke = [&](const std::string& id) {
    return enter([&, id] {
      return ops->withAccountRefresh<music::v1::RevokeDeviceResponse>(session, [session, id] {
        music::v1::RevokeDeviceRequest request;
        request.set_device_id(id);
        return music::v1::DeviceServiceClient(session->deviceTransport()).revokeDevice(request);
      });
    });
  };
  // The first attempt carries the expired token; after one refresh the same revoke is sent again
  // and succeeds.
  EXPECT_EQ(settle(revoke("d1")).device().id(), "d1");
  EXPECT_EQ(calls("AuthService/Refresh"), 1);
  EXPECT_EQ(state()["devices"][0]["status"], "DEVICE_STATUS_REVOKED");

  // The token is live by now, so this error concerns the device itself. It comes through as a
  // ConnectError, not turned into a host failure as sign-in errors are.
  auto unknown = revoke("gone");
  ASSERT_TRUE(await(unknown));
  ASSERT_TRUE(unknown.hasError());
  try {
    std::rethrow_exception(unknown.errorPtr());
  } catch (const ConnectError& e) {
    EXPECT_EQ(e.code(), ConnectCode::notFound);
  }
}

TEST_F(HostAccountDoubleTest, AWrongPasswordIsAnAuthenticationFailure) {
  auto ops = start();
  auto signingIn = enter([&] { return ops->authenticate("owner@cafe.test", "nope"); });
  ASSERT_TRUE(await(signingIn));
  ASSERT_TRUE(signingIn.hasError());
  try {
    std::rethrow_exception(signingIn.errorPtr());
  } catch (const HostPresentationFailure& f) {
    EXPECT_EQ(f.kind(), HostPresentationFailureKind::authenticationDenied);
  }
  // The token is stored only after sign-in and listing have both succeeded, so a refused password
  // leaves the entry empty.
  EXPECT_FALSE(settle(enter([&] { return storage->read(kHostAccountRefreshEntry, {}); })));
}

}  // namespace
}  // namespace yosk::playback_host
