// The requests the pairing and sign-in calls put on the wire, and that the
// service's error reaches the caller unchanged.
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/utils/errors.h"
#include "features/pairing/data/device_remote_datasource.h"
#include "features/pairing/data/login_remote_datasource.h"
#include "gen/testing/fake_transport.h"

namespace yosk::pairing {
namespace {

namespace v1 = music::v1;

// Decodes the newest request on the given fake. Req appears only in the return type, so callers
// must name it. A failed parse marks the test failed but does not stop it.
template <class Req>
Req sent(const rpc::testing::FakeTransport& transport) {
  Req request;
  EXPECT_TRUE(request.ParseFromString(transport.last().request));
  return request;
}

// Runs the four calls over one fake. Its last() means the newest call, so each call is answered
// before the next one starts; otherwise the answer would go to the wrong call.
TEST(DeviceRemoteDatasource, SendsEachCallWithTheFixedPlatformAndVersion) {
  async::ManualEventLoop loop;
  auto transport = std::make_shared<rpc::testing::FakeTransport>();
  DeviceRemoteDatasource remote(transport);

  auto started = remote.startPairing();
  EXPECT_EQ(transport->last().method->path, "/yosk.music.v1.DeviceService/StartPairing");
  const auto start = sent<v1::StartPairingRequest>(*transport);
  EXPECT_EQ(start.platform(), "windows");
  // The version is spelled out here and again in the registration check, so a new kAppVersion
  // means changing both.
  EXPECT_EQ(start.app_version(), "0.17.1");
  EXPECT_FALSE(start.has_modern_provisioning());
  v1::StartPairingResponse answer;
  answer.set_code("ABC123");
  transport->last().reply(answer.SerializeAsString());
  loop.runUntilIdle();
  EXPECT_EQ(started.get().code(), "ABC123");

  auto polled = remote.pollPairing("ps-1");
  EXPECT_EQ(transport->last().method->path, "/yosk.music.v1.DeviceService/PollPairing");
  const auto poll = sent<v1::PollPairingRequest>(*transport);
  EXPECT_EQ(poll.pairing_session_id(), "ps-1");
  // Holds the datasource to its rule of sending the session id without the secret.
  EXPECT_TRUE(poll.session_secret().empty());
  transport->last().fail(ConnectError(ConnectCode::unavailable, "down"));
  loop.runUntilIdle();
  EXPECT_TRUE(async::isError<ConnectError>(polled.errorPtr()));

  auto registered = remote.registerDevice("Front desk", "zone-1");
  const auto reg = sent<v1::RegisterDeviceRequest>(*transport);
  EXPECT_EQ(transport->last().method->path, "/yosk.music.v1.DeviceService/RegisterDevice");
  // Comparing the four fields as one list shows that zone id and device name, both plain strings,
  // were not swapped.
  EXPECT_EQ((std::vector<std::string>{reg.zone_id(), reg.device_name(), reg.platform(), reg.app_version()}),
            (std::vector<std::string>{"zone-1", "Front desk", "windows", "0.17.1"}));
  // The loop is not run yet; this failure and the reply to revokeSelf are both delivered by the
  // single run further down.
  transport->last().fail(ConnectError(ConnectCode::resourceExhausted, "full"));

  auto revoked = remote.revokeSelf("dev-1");
  EXPECT_EQ(transport->last().method->path, "/yosk.music.v1.DeviceService/RevokeDevice");
  EXPECT_EQ(sent<v1::RevokeDeviceRequest>(*transport).device_id(), "dev-1");
  // Empty bytes are a valid protobuf encoding of a message with all fields at their defaults, so
  // this counts as a successful answer.
  transport->last().reply("");
  loop.runUntilIdle();
  EXPECT_FALSE(revoked.hasError());
  EXPECT_TRUE(registered.hasError());
}

// Uses three separate fakes, so finding a request on one of them also proves which transport the
// call went over.
TEST(LoginRemoteDatasource, SendsTheSignInAsTheAppAndListsByCustomer) {
  async::ManualEventLoop loop;
  auto auth = std::make_shared<rpc::testing::FakeTransport>();
  auto zones = std::make_shared<rpc::testing::FakeTransport>();
  auto branches = std::make_shared<rpc::testing::FakeTransport>();
  LoginRemoteDatasource remote(auth, zones, branches);

  auto login = remote.login("owner@venue.test", " pass ");
  EXPECT_EQ(auth->last().method->path, "/yosk.music.v1.AuthService/Login");
  const auto request = sent<v1::LoginRequest>(*auth);
  EXPECT_EQ(request.email(), "owner@venue.test");
  // The surrounding spaces must survive, which would fail if the datasource trimmed the password.
  EXPECT_EQ(request.password(), " pass ");
  EXPECT_EQ(request.client(), v1::LOGIN_CLIENT_APP);
  auth->last().fail(ConnectError(ConnectCode::unauthenticated, "invalid credentials"));

  auto listedZones = remote.listZones("cust-1");
  EXPECT_EQ(sent<v1::ListZonesRequest>(*zones).customer_id(), "cust-1");
  auto listedBranches = remote.listBranches("cust-1");
  EXPECT_EQ(sent<v1::ListBranchesRequest>(*branches).customer_id(), "cust-1");
  zones->last().reply("");
  branches->last().reply("");
  // One run settles the failed login and both listings, showing that the login error stays with
  // its own future.
  loop.runUntilIdle();
  EXPECT_TRUE(async::isError<ConnectError>(login.errorPtr()));
  EXPECT_FALSE(listedZones.hasError());
  EXPECT_FALSE(listedBranches.hasError());
}

}  // namespace
}  // namespace yosk::pairing
