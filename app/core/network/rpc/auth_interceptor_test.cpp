/*
 * Runs the interceptor inside a real transport over a fake HTTP client, so the header is checked
 * on the outgoing request and rejections come from decoded replies. Tests change `current` between
 * calls and read the reported credentials from `rejected`.
 */
#include "core/network/rpc/auth_interceptor.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/network/rpc/connect_transport.h"
#include "core/network/testing/fake_http_client.h"
#include "gen/service_descriptors.h"

namespace yosk::network {
namespace {

class AuthInterceptorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    http->settleAll();
    loop.runUntilIdle();
  }
  async::ManualEventLoop loop;
  std::shared_ptr<testing::FakeHttpClient> http = std::make_shared<testing::FakeHttpClient>();
  std::optional<Credential> current;
  std::vector<Credential> rejected;
  // The resolver reads `current` at the time of each call, so a test can switch credentials
  // without building a new transport.
  ConnectTransport transport{"https://api.test", http,
                             {authInterceptor([this] { return current; },
                                              [this](const Credential& c) { rejected.push_back(c); })}};

  // Makes one call answered with (status, content type, body).
  async::Future<std::string> call(int status, const std::string& type, const std::string& body) {
    auto f = transport.unary(music::v1::DeviceService::ListDevices.info, "", {});
    // The request has to go out first, so that last() is this call's; the second run delivers the
    // reply.
    loop.runUntilIdle();
    http->last().reply(status, {{"content-type", type}}, body);
    loop.runUntilIdle();
    return f;
  }
};

TEST_F(AuthInterceptorTest, PresentsTheCredentialOfTheMomentOrNothing) {
  struct Case {
    std::optional<Credential> credential;
    std::optional<std::string> header;
  };
  const Case cases[] = {
      {Credential{"Bearer", "acct-1"}, "Bearer acct-1"},
      {Credential{"Device", "ydt_abc"}, "Device ydt_abc"},
      {Credential{"Bearer", ""}, std::nullopt},  // an empty token counts as none
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    current = c.credential;
    auto f = call(200, "application/proto", "");
    // Compares optionals, so the last two cases require the header to be absent, not merely empty.
    EXPECT_EQ(http->last().request.headers.get("authorization"), c.header);
    EXPECT_FALSE(f.hasError());
  }
}

TEST_F(AuthInterceptorTest, OnlyTheServicesOwnUnauthenticatedReportsTheCredential) {
  current = Credential{"Device", "ydt_abc"};
  auto genuine = call(401, "application/json", R"({"code":"unauthenticated","message":"revoked"})");
  EXPECT_TRUE(isUnauthenticated(genuine.errorPtr()));
  // Stops the test here if nothing was reported, since the next lines index the first element.
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].scheme, "Device");
  EXPECT_EQ(rejected[0].token, "ydt_abc");

  // A captive portal's 401, other codes, and calls without a credential report nothing.
  auto portal = call(401, "text/html", "<html>Accept the terms</html>");
  EXPECT_FALSE(isUnauthenticated(portal.errorPtr()));
  auto denied = call(403, "application/json", R"({"code":"permission_denied"})");
  EXPECT_NE(denied.errorPtr(), nullptr);
  current.reset();
  auto anonymous = call(401, "application/json", R"({"code":"unauthenticated"})");
  // The error itself is `unauthenticated`, yet nothing was sent that could have been rejected.
  EXPECT_TRUE(isUnauthenticated(anonymous.errorPtr()));
  // Still the one report from the first call; the three calls after it added none.
  EXPECT_EQ(rejected.size(), 1u);
}

TEST_F(AuthInterceptorTest, StreamsCarryTheCredentialAndReportARejectedOpening) {
  current = Credential{"Device", "ydt_s"};
  auto opened = transport.stream(music::v1::DeviceGatewayService::Subscribe.info, "", {});
  loop.runUntilIdle();
  EXPECT_EQ(http->last().request.headers.get("authorization"), "Device ydt_s");
  // The rejection arrives as the answer to the opening request, before the caller has any stream
  // to read from.
  http->last().reply(401, {{"content-type", "application/json"}}, R"({"code":"unauthenticated"})");
  loop.runUntilIdle();
  EXPECT_TRUE(isUnauthenticated(opened.errorPtr()));
  EXPECT_EQ(rejected.size(), 1u);
}

}  // namespace
}  // namespace yosk::network
