// The Connect client, the credential interceptors and the per-player
// transports against the service double (an independent Connect server),
// over the real Qt backend.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/network/http/qt_http_client.h"
#include "core/network/http/transport_failure.h"
#include "core/network/rpc/auth_interceptor.h"
#include "core/network/rpc/connect_transport.h"
#include "core/network/rpc/device_runtime_transport.h"
#include "core/network/testing/memory_credential_sink.h"
#include "core/network/testing/qt_test_support.h"
#include "gen/service_clients.h"
#include "testing/service/service_double_client.h"

namespace yosk::network {
namespace {

using namespace std::chrono_literals;
using namespace music::v1;
using testing::await;
using testing::enter;

// Turns a failed call into a value to assert on. A null or foreign error marks the test as failed
// and yields an `unknown` placeholder, so the assertions after it still run and print what they
// saw.
ConnectError connectErrorOf(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const ConnectError& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not a ConnectError: " << e.what();
  }
  ADD_FAILURE() << "no error";
  return ConnectError(ConnectCode::unknown, "none");
}


// Gives each test a reset double, an event loop and a real HTTP client. Tests start calls on the
// loop through enter(), wait for them with await() or spinUntil(), and ask the double what it
// received.
class ServiceDoubleNetworkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::qtApp(); }
  void SetUp() override { double_.control("reset"); }

  nlohmann::json requests() { return nlohmann::json::parse(double_.control("state"))["requests"]; }
  // The two placeholders keep apart a request that never arrived and one that arrived without the
  // header.
  std::string lastAuthorization() {
    auto all = requests();
    if (all.empty()) return "<no request>";
    auto headers = all.back()["headers"];
    return headers.contains("authorization") ? headers["authorization"].get<std::string>() : "<none>";
  }
  void script(const nlohmann::json& s) { double_.control("script", s.dump()); }
  // The ASSERT needs a function that returns void, and its failure leaves only this helper; the
  // calling test goes on.
  void waitForStreams(int n) {
    ASSERT_TRUE(testing::spinUntil([&] { return nlohmann::json::parse(double_.control("state"))["streams"] == n; }, 5s))
        << "the double never saw " << n << " open stream(s)";
  }

  // Returns null if the call succeeded; connectErrorOf() then reports "no error".
  template <class T>
  std::exception_ptr failureOf(const async::Future<T>& f, std::chrono::milliseconds limit = 10s) {
    EXPECT_TRUE(await(f, limit));
    return f.errorPtr();
  }

  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  // Declared before `http`, so it is destroyed after it: the client goes away while the loop still
  // exists.
  async::QtEventLoop loop;
  std::shared_ptr<HttpClient> http = std::make_shared<QtHttpClient>();
};

// Sends the same request over transports with different credentials and reads the resulting header
// back from the service's side, which also covers the path through interceptor and HTTP backend.
TEST_F(ServiceDoubleNetworkTest, EachCredentialSchemeReachesTheService) {
  std::optional<Credential> onboarding = Credential{kBearerScheme, "acct-token"};
  std::optional<Credential> revoke = Credential{kBearerScheme, "revoke-token"};
  // The resolver captures `onboarding` by reference, so the reset further down changes what this
  // same transport sends next.
  auto main = std::make_shared<ConnectTransport>(double_.baseUrl(), http,
                                                 std::vector{authInterceptor([&] { return onboarding; })});
  auto revokeTransport = std::make_shared<ConnectTransport>(double_.baseUrl(), http,
                                                            std::vector{authInterceptor([&] { return revoke; })});
  auto sink = std::make_shared<network::testing::MemoryCredentialSink>();
  // The token is placed in the sink and not passed to create(), so a "Device ydt_player" header
  // shows that readBack() loaded it.
  sink->records["dev-1"] = {"ydt_player", 3};
  auto credential = DeviceRuntimeCredential::create(
      "dev-1", 1, std::make_shared<ProvisionedDeviceRuntimeCredentialStore>(sink));
  // Has to come before createTransports(), which takes the credential's generation at that moment
  // and throws if it is not positive.
  ASSERT_TRUE(await(enter([&] { return credential->readBack(); })));
  auto player = DeviceRuntimeConnectClientFactory(http, double_.baseUrl()).createTransports(credential);

  struct Case {
    std::shared_ptr<rpc::Transport> transport;
    std::string header;
  };
  const Case cases[] = {
      {main, "Bearer acct-token"},
      {player.main, "Device ydt_player"},
      {player.gateway, "Device ydt_player"},
      {revokeTransport, "Bearer revoke-token"},
  };
  for (const auto& c : cases) {
    ListDevicesRequest request;
    request.set_zone_id("z1");
    auto call = enter([&] { return DeviceServiceClient(c.transport).listDevices(request); });
    ASSERT_TRUE(await(call));
    EXPECT_EQ(call.errorPtr(), nullptr) << c.header;
    EXPECT_EQ(lastAuthorization(), c.header);
  }
  // The resolver now returns nothing, and the next call must go out without a header instead of
  // reusing the earlier token. Only the header is checked, not the outcome of the call.
  onboarding.reset();
  auto anonymous = enter([&] { return DeviceServiceClient(main).listDevices(ListDevicesRequest()); });
  ASSERT_TRUE(await(anonymous));
  EXPECT_EQ(lastAuthorization(), "<none>");
}

TEST_F(ServiceDoubleNetworkTest, ConnectErrorsOfTheServiceKeepTheirCodes) {
  ConnectTransport transport(double_.baseUrl(), http);
  const std::pair<const char*, ConnectCode> table[] = {
      {"failed_precondition", ConnectCode::failedPrecondition}, {"unauthenticated", ConnectCode::unauthenticated},
      {"permission_denied", ConnectCode::permissionDenied},     {"not_found", ConnectCode::notFound},
      {"resource_exhausted", ConnectCode::resourceExhausted},   {"unavailable", ConnectCode::unavailable},
      {"deadline_exceeded", ConnectCode::deadlineExceeded},     {"internal", ConnectCode::internal},
  };
  // Each round scripts its error just before the call. For "not_found" the client must report
  // ConnectCode::notFound and keep the message "scripted".
  for (auto [name, code] : table) {
    script({{"call", "ScheduleService/GetSchedule"}, {"error", {{"code", name}, {"message", "scripted"}}}});
    auto call = enter([&] { return transport.unary(ScheduleService::GetSchedule.info, "", {}); });
    auto error = connectErrorOf(failureOf(call));
    EXPECT_EQ(error.code(), code) << name;
    EXPECT_EQ(error.message(), "scripted") << name;
  }
}

// A 401 without a Connect error body can come from something in between, such as a network's login
// page, and says nothing about the token. It must read as a retryable `unavailable` and leave the
// rejection handler uncalled.
TEST_F(ServiceDoubleNetworkTest, ABare401IsATransportFailureAndKeepsTheCredential) {
  std::vector<Credential> rejected;
  ConnectTransport transport(double_.baseUrl(), http,
                             {authInterceptor([] { return Credential{kDeviceScheme, "ydt_keep"}; },
                                              [&](const Credential& c) { rejected.push_back(c); })});
  script({{"call", "DeviceService/ListDevices"}, {"httpStatus", 401}, {"body", "<html>portal</html>"}});
  auto portal = enter([&] { return transport.unary(DeviceService::ListDevices.info, "", {}); });
  auto error = failureOf(portal);
  EXPECT_EQ(connectErrorOf(error).code(), ConnectCode::unavailable);
  EXPECT_TRUE(isRetryableTransportError(error));
  EXPECT_TRUE(rejected.empty());

  // The counterpart: a real Connect `unauthenticated` error does reach the handler, together with
  // the credential that was sent. The size of 1 also proves that the first call added nothing.
  script({{"call", "DeviceService/ListDevices"}, {"error", {{"code", "unauthenticated"}, {"message", "revoked"}}}});
  auto genuine = enter([&] { return transport.unary(DeviceService::ListDevices.info, "", {}); });
  EXPECT_EQ(connectErrorOf(failureOf(genuine)).code(), ConnectCode::unauthenticated);
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].token, "ydt_keep");
}

TEST_F(ServiceDoubleNetworkTest, TimeOutAndCancellation) {
  ConnectTransport transport(double_.baseUrl(), http);
  script({{"call", "AuthService/Me"}, {"delayMs", 3000}, {"times", 0}});
  rpc::CallOptions options;
  // Far below the scripted delay of 3000 ms, so the deadline comes first. It is also sent to the
  // service in milliseconds, which the header check below confirms as "300".
  options.timeout = 300ms;
  auto slow = enter([&] { return transport.unary(AuthService::Me.info, "", options); });
  auto timedOut = failureOf(slow, 5s);
  EXPECT_EQ(connectErrorOf(timedOut).code(), ConnectCode::deadlineExceeded);
  EXPECT_EQ(requests().back()["headers"]["connect-timeout-ms"], "300");

  rpc::AbortController controller;
  rpc::CallOptions cancellable;
  cancellable.signal = controller.signal();
  // Counting requests first makes it possible to wait until the new one has arrived, so the abort
  // hits a call in flight and not one still unsent.
  const auto before = requests().size();
  auto pending = enter([&] { return transport.unary(AuthService::Me.info, "", cancellable); });
  ASSERT_TRUE(testing::spinUntil([&] { return requests().size() > before; }, 5s));
  enter([&] {
    // Aborted without a reason of its own, the call must still fail with `canceled`.
    controller.abort(nullptr);
    return 0;
  });
  // The limit of 1 s is shorter than the scripted delay, so a client that merely waited for the
  // answer would fail here.
  EXPECT_EQ(connectErrorOf(failureOf(pending, 1s)).code(), ConnectCode::canceled);
}

// Adds a subscription helper that hands back a stream already open and flowing, so each test
// starts at the event it is about.
class SubscribeTest : public ServiceDoubleNetworkTest {
 protected:
  // Collects what the listener hears and owns the subscription; dropping the last reference drops
  // both.
  struct Received {
    std::vector<SubscribeResponse> frames;
    std::exception_ptr error;
    bool done = false;
    async::Subscription subscription;
  };
  // The order matters: the request must be open at the double before a frame can be pushed to it,
  // and the open call completes only after that frame, because the response begins with it.
  // Awaiting `opened` before the push would wait in vain.
  std::shared_ptr<Received> subscribe(rpc::Transport& transport) {
    SubscribeRequest request;
    request.set_client_instance_id("ci-1");
    auto opened = enter([&] { return openServerStream(transport, DeviceGatewayService::Subscribe, request); });
    waitForStreams(1);
    // The double starts its answer with the first frame: a keep-alive.
    double_.control("push", R"({"frames": [{}]})");
    EXPECT_TRUE(await(opened));
    auto out = std::make_shared<Received>();
    enter([&] {
      // A strong capture would form a cycle from `out` through its subscription and callbacks back
      // to `out`.
      std::weak_ptr<Received> weak = out;  // the subscription lives in `out`
      out->subscription = opened.get().listen(
          [weak](const SubscribeResponse& f) {
            if (auto o = weak.lock()) o->frames.push_back(f);
          },
          [weak](std::exception_ptr e) {
            if (auto o = weak.lock()) o->error = e;
          },
          [weak] {
            if (auto o = weak.lock()) o->done = true;
          });
      return 0;
    });
    // The keep-alive is waited for and then removed, so tests count their own frames from zero.
    EXPECT_TRUE(testing::spinUntil([&] { return out->frames.size() == 1; }));
    out->frames.clear();
    return out;
  }
};

// Checks the order and content of pushed messages, then that a clean end sets `done` and leaves no
// error.
TEST_F(SubscribeTest, PushedFramesArriveAndACleanEndEndsTheStream) {
  ConnectTransport transport(double_.baseUrl(), http);
  auto got = subscribe(transport);
  double_.control("push", R"({"frames": [{"command": {"type": "COMMAND_TYPE_PLAY", "commandId": "c1"}},
                                         {"command": {"type": "COMMAND_TYPE_PAUSE", "commandId": "c2"}}]})");
  ASSERT_TRUE(testing::spinUntil([&] { return got->frames.size() == 2; }));
  EXPECT_EQ(got->frames[0].command().type(), COMMAND_TYPE_PLAY);
  EXPECT_EQ(got->frames[1].command().command_id(), "c2");
  double_.control("end");
  ASSERT_TRUE(testing::spinUntil([&] { return got->done; }));
  EXPECT_EQ(got->error, nullptr);
}

// The error arrives in the stream's end message, after a successful start, and must keep its code
// and text.
TEST_F(SubscribeTest, AnEndOfStreamErrorReachesTheListener) {
  ConnectTransport transport(double_.baseUrl(), http);
  auto got = subscribe(transport);
  double_.control("end", R"({"error": {"code": "unavailable", "message": "going away"}})");
  ASSERT_TRUE(testing::spinUntil([&] { return got->error != nullptr; }));
  auto error = connectErrorOf(got->error);
  EXPECT_EQ(error.code(), ConnectCode::unavailable);
  EXPECT_EQ(error.message(), "going away");
}

// Here the connection breaks with no end message. The client has to turn that into an error of its
// own, a retryable `unavailable`, and not mistake it for a clean end.
TEST_F(SubscribeTest, TheDoubleCuttingTheConnectionFailsTheStream) {
  ConnectTransport transport(double_.baseUrl(), http);
  auto got = subscribe(transport);
  double_.control("push", R"({"frames": [{"command": {"type": "COMMAND_TYPE_SKIP"}}]})");
  // Makes sure the frame is through before the cut, so the failure strikes a stream that has
  // delivered messages.
  ASSERT_TRUE(testing::spinUntil([&] { return got->frames.size() == 1; }));
  double_.control("cut");
  ASSERT_TRUE(testing::spinUntil([&] { return got->error != nullptr; }));
  EXPECT_EQ(connectErrorOf(got->error).code(), ConnectCode::unavailable);
  EXPECT_TRUE(isRetryableTransportError(got->error));
}

TEST_F(SubscribeTest, CancellingTheSubscriptionClosesTheStreamAtTheService) {
  ConnectTransport transport(double_.baseUrl(), http);
  auto got = subscribe(transport);
  enter([&] {
    got->subscription.cancel();
    return 0;
  });
  // The double's own count falling to 0 shows that the cancel travelled to the service and did not
  // just silence the local listener.
  waitForStreams(0);
}

// Follows a rejection that comes after the stream has opened, through reacting() and reactWith(),
// down to the stored record.
TEST_F(SubscribeTest, APlayersStreamEndingUnauthenticatedClearsItsCredential) {
  auto sink = std::make_shared<network::testing::MemoryCredentialSink>();
  sink->records["dev-1"] = {"ydt_player", 1};
  auto credential = DeviceRuntimeCredential::create(
      "dev-1", 1, std::make_shared<ProvisionedDeviceRuntimeCredentialStore>(sink), std::string("ydt_player"));
  int told = 0;
  auto player = DeviceRuntimeConnectClientFactory(http, double_.baseUrl()).createTransports(credential, [&] { ++told; });
  auto got = subscribe(*player.gateway);
  EXPECT_EQ(lastAuthorization(), "Device ydt_player");
  double_.control("end", R"({"error": {"code": "unauthenticated", "message": "device revoked"}})");
  // One wait is enough for the checks below: the stream passes the error on after the reaction, so
  // the callback has run and the credential is cleared by the time `error` is set.
  ASSERT_TRUE(testing::spinUntil([&] { return got->error != nullptr; }));
  EXPECT_EQ(connectErrorOf(got->error).code(), ConnectCode::unauthenticated);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(credential->snapshot(), std::nullopt);
  EXPECT_TRUE(sink->records.empty());
}

}  // namespace
}  // namespace yosk::network
