/*
 * Checks which credential each transport puts on a request and what a 401 answer does to the saved
 * device token. The tests set sessions and tokens through one provider container, send ListDevices
 * calls and read the requests back from the fake HTTP client. Everything runs on a manual event
 * loop, so asynchronous work moves on only when a helper or a test runs that loop.
 */
#include "core/network/rpc/service_providers.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/network/identity/device_identity.h"
#include "core/network/testing/fake_http_client.h"
#include "core/network/testing/memory_secure_storage.h"
#include "gen/service_clients.h"

namespace yosk::network {
namespace {

using namespace music::v1;

class ServiceProvidersTest : public ::testing::Test {
 protected:
  // Answers every exchange still open and runs the loop, so that the futures in `calls` have
  // settled before they are inspected and the members are destroyed.
  void TearDown() override {
    http->settleAll();
    loop.runUntilIdle();
    for (auto& f : calls) f.errorPtr();  // the tests look at the requests, not the answers
  }
  std::vector<async::Future<ListDevicesResponse>> calls;
  async::ManualEventLoop loop;
  // Declared before `container`, so the in-memory storage is installed before the container exists
  // and is removed only after the container is gone.
  testing::ScopedMemorySecureStorage secure;
  std::shared_ptr<testing::FakeHttpClient> http = std::make_shared<testing::FakeHttpClient>();
  di::ProviderContainer container{{connectHttpClientProvider.overrideWithValue(http)}};

  // One ListDevices call on the transport of `provider`; gives its exchange.
  testing::FakeExchange& call(const di::Provider<TransportPtr>& provider) {
    // The loop has to run before last() is used, because last() takes the back of the exchange
    // list and needs the request to have been sent. The reference stays good after further calls,
    // since the fake client keeps its exchanges by shared pointer.
    auto transport = container.read(provider);
    calls.push_back(DeviceServiceClient(transport).listDevices(ListDevicesRequest()));
    loop.runUntilIdle();
    return http->last();
  }
  void rejectLast() {
    // The JSON body with the code `unauthenticated` marks this as the RPC server's own rejection,
    // unlike the bare HTML 401 used further down.
    http->last().reply(401, {{"content-type", "application/json"}}, R"({"code":"unauthenticated"})");
    loop.runUntilIdle();
  }
  void saveToken(const std::string& token) {
    auto f = container.read(deviceTokenControllerProvider.notifier())->save(token);
    loop.runUntilIdle();
  }
};

TEST_F(ServiceProvidersTest, OnboardingTokenOnMainDeviceTokenOnGateway) {
  saveToken("ydt_dev");
  container.read(onboardingSessionProvider.notifier())->set("acct");
  EXPECT_EQ(call(connectTransportProvider).request.headers.get("authorization"), "Bearer acct");
  EXPECT_EQ(call(deviceGatewayTransportProvider).request.headers.get("authorization"), "Device ydt_dev");
  // With the session cleared, the next call on the main transport falls back to the device token,
  // which was saved all along.
  container.read(onboardingSessionProvider.notifier())->clear();
  EXPECT_EQ(call(connectTransportProvider).request.headers.get("authorization"), "Device ydt_dev");
}

TEST_F(ServiceProvidersTest, EmptyOnboardingTokenAndNoDeviceTokenSendNothing) {
  container.read(onboardingSessionProvider.notifier())->set("");
  EXPECT_FALSE(call(connectTransportProvider).request.headers.has("authorization"));
  EXPECT_FALSE(call(deviceGatewayTransportProvider).request.headers.has("authorization"));
  EXPECT_FALSE(call(revokeTransportProvider).request.headers.has("authorization"));
  // The first revoke call found no session token; setting one afterwards must show up on the next
  // call from the same container.
  container.read(revokeSessionProvider.notifier())->set("rv");
  EXPECT_EQ(call(revokeTransportProvider).request.headers.get("authorization"), "Bearer rv");
}

TEST_F(ServiceProvidersTest, ARejectedDeviceTokenIsClearedUnlessReplaced) {
  saveToken("ydt_a");
  container.read(onboardingSessionProvider.notifier())->set("acct");
  call(connectTransportProvider);
  // The device token is saved here too, but the bearer token was the one sent, so the 401 says
  // nothing about the device token.
  rejectLast();  // a rejected bearer token changes nothing
  EXPECT_EQ(container.read(deviceTokenControllerProvider.notifier())->currentToken(), "ydt_a");
  container.read(onboardingSessionProvider.notifier())->clear();

  // The rejection must be matched against the token that was sent: the 401 belongs to ydt_a, and
  // clearing whatever is current would lose ydt_b.
  call(deviceGatewayTransportProvider);  // sent with A ...
  saveToken("ydt_b");                    // ... replaced by B before the answer
  rejectLast();
  EXPECT_EQ(container.read(deviceTokenControllerProvider.notifier())->currentToken(), "ydt_b");

  call(connectTransportProvider);
  rejectLast();
  EXPECT_EQ(container.read(deviceTokenControllerProvider.notifier())->currentToken(), std::nullopt);
  // Clearing has to reach the persisted entry as well as the controller's current value.
  EXPECT_FALSE(secure.storage->entries.count(kDeviceTokenKey));
}

TEST_F(ServiceProvidersTest, AProxysBare401LeavesTheDeviceToken) {
  saveToken("ydt_a");
  call(connectTransportProvider);
  // A 401 whose body is not an RPC error can come from something between the client and the
  // server, so it is no proof that the token was refused.
  http->last().reply(401, {{"content-type", "text/html"}}, "<html>Sign in to the guest Wi-Fi</html>");
  loop.runUntilIdle();
  EXPECT_EQ(container.read(deviceTokenControllerProvider.notifier())->currentToken(), "ydt_a");
}

TEST_F(ServiceProvidersTest, EachClientProviderYieldsItsTransport) {
  const auto main = container.read(connectTransportProvider);
  for (const auto* p : {&authServiceClientProvider, &branchServiceClientProvider, &catalogServiceClientProvider,
                        &channelServiceClientProvider, &deviceServiceClientProvider, &playbackServiceClientProvider,
                        &scheduleServiceClientProvider, &stationServiceClientProvider, &zoneServiceClientProvider}) {
    // Compares shared pointers, so the client providers must hand out the very same transport
    // object, not merely one configured alike.
    EXPECT_EQ(container.read(*p), main);
  }
  EXPECT_EQ(container.read(deviceGatewayServiceClientProvider), container.read(deviceGatewayTransportProvider));
  EXPECT_EQ(container.read(revokeDeviceServiceClientProvider), container.read(revokeTransportProvider));
  EXPECT_NE(container.read(deviceGatewayTransportProvider), main);
  EXPECT_EQ(call(connectTransportProvider).request.url, "https://api.yosk.music/yosk.music.v1.DeviceService/ListDevices");
}

}  // namespace
}  // namespace yosk::network
