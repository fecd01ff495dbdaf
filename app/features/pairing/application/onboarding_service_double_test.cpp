// Code pairing and account sign-in against the service double: the app's own
// providers, datasources, controllers and identity stores over real HTTP,
// with the poll and expiry timers on the virtual clock. The double plays the
// dashboard: a code is approved, or expired, through its control endpoint.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/async/manual_event_loop.h"
#include "core/network/identity/device_identity.h"
#include "core/network/rpc/service_providers.h"
#include "core/network/testing/memory_secure_storage.h"
#include "core/network/testing/qt_test_support.h"
#include "features/pairing/application/login_controller.h"
#include "features/pairing/application/pairing_controller.h"
#include "features/pairing/data/device_remote_datasource.h"
#include "features/pairing/presentation/login_presentation.h"
#include "features/pairing/presentation/pairing_presentation.h"
#include "testing/service/service_double_client.h"

namespace yosk::pairing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Records the order in which keys were written.
class OrderedSecureStorage : public network::testing::MemorySecureStorage {
 public:
  // The key is noted before the write is passed on, so the list gives the order of the requests,
  // not of their completion.
  std::vector<std::string> written;
  async::Future<void> write(const std::string& key, const std::string& value,
                            const storage::SecureStorageOptions& options) override {
    written.push_back(key);
    return MemorySecureStorage::write(key, value, options);
  }
};

// The app's device datasource, counting the polls answered, so that a test
// moves the clock on only once a poll is over.
class CountedPolls : public DeviceRemoteDatasource {
 public:
  // The counter is shared with the fixture, which reads it while the datasource itself lives
  // inside the container.
  CountedPolls(std::shared_ptr<rpc::Transport> transport, std::shared_ptr<int> answered)
      : DeviceRemoteDatasource(std::move(transport)), answered_(std::move(answered)) {}
  async::Future<music::v1::PollPairingResponse> pollPairing(const std::string& pairingSessionId) override {
    // Counts refused polls as well as successful ones, which the test of the expired code relies
    // on. The callback holds its own pointer to the counter, so it does not depend on this object
    // still being there.
    return DeviceRemoteDatasource::pollPairing(pairingSessionId).whenComplete([answered = answered_] { ++*answered; });
  }

 private:
  std::shared_ptr<int> answered_;
};

const i18n::AppLocalizations& english() { return i18n::lookupAppLocalizations({"en"}); }

// One customer: the branch "Old Town" with "Lobby" (room for two) and "Bar"
// (one device, already taken); a second customer's zone is never offered.
const json kVenue = json::parse(R"({
  "accounts": [{"email": "owner@venue.test", "password": "correct horse",
                "user": {"id": "user-1", "customerId": "cust-1", "email": "owner@venue.test"}}],
  "customers": [{"id": "cust-1", "name": "Cafe Mai"}],
  "branches": [{"id": "branch-1", "customerId": "cust-1", "name": "Old Town"}],
  "zones": [{"id": "zone-lobby", "customerId": "cust-1", "branchId": "branch-1", "name": "Lobby", "maxDevices": 2},
            {"id": "zone-bar", "customerId": "cust-1", "branchId": "branch-1", "name": "Bar", "maxDevices": 1},
            {"id": "zone-other", "customerId": "cust-2", "branchId": "branch-9", "name": "Elsewhere"}],
  "devices": [{"id": "dev-existing", "zoneId": "zone-bar", "name": "Bar speakers", "status": "DEVICE_STATUS_ACTIVE"}]
})");

// Joins two clocks: timers follow the virtual loop and move only when a test advances it, while
// HTTP answers take real time and are waited for with settle().
class OnboardingServiceDoubleTest : public ::testing::Test {
 protected:
  // Qt's networking needs an application object, so it is created before the first test of the
  // suite.
  static void SetUpTestSuite() { network::testing::qtApp(); }

  // The environment variable and the storage instance are process-wide, so both are set before
  // open() creates any provider. The double keeps its data between calls, so it is reset before
  // the venue is seeded.
  OnboardingServiceDoubleTest() {
    ::setenv("YOSK_SERVICE_URL", double_.baseUrl().c_str(), 1);
    storage::SecureStoragePlatform::setInstance(secure);
    control("reset");
    control("seed", kVenue);
  }
  ~OnboardingServiceDoubleTest() override {
    screen.reset();
    container.reset();
    loop.runUntilIdle();
    // The instance is global; taking it back keeps this test's entries out of the next one.
    storage::SecureStoragePlatform::setInstance(nullptr);
  }

  // An operation that the double refuses surfaces as std::runtime_error, which the tests use to
  // show that a code can't be approved.
  json control(std::string_view op, const json& body = json::object()) {
    return json::parse(double_.control(op, body.dump()));
  }
  json doubleState() { return control("state")["state"]; }
  // The calls the double received, by "Service/Call".
  std::vector<json> received(const std::string& call) {
    // Kept in the order of the double's list, so index 0 is the first such call.
    std::vector<json> out;
    const json answer = control("state");
    for (const auto& r : answer["requests"]) {
      if (r["call"] == call) out.push_back(r);
    }
    return out;
  }

  // Runs the virtual loop and lets Qt's network I/O through, without moving
  // virtual time, until `done` holds (false after 10 real seconds).
  bool settle(const std::function<bool()>& done) {
    // The loop is run on each round, so work that an arrived answer queued there is done before
    // the condition is looked at.
    return network::testing::spinUntil([&] {
      loop.runUntilIdle();
      return done();
    });
  }

  // Mounts a screen's controller, as opening the screen does.
  template <class Provider>
  void open(const Provider& provider) {
    // Replaces just the device datasource, with a version that makes the same calls and counts
    // polls. The rest are the app's own providers.
    container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        deviceRemoteDatasourceProvider.overrideWith([answered = pollsAnswered](di::Ref ref) {
          return std::shared_ptr<DeviceRemoteDatasource>(
              std::make_shared<CountedPolls>(ref.watch(network::deviceServiceClientProvider), answered));
        })});
    // The subscription plays the open screen and keeps the auto-disposed controller alive until
    // the fixture is torn down.
    screen = std::make_unique<di::ProviderSubscription>(container->listen(provider, [](const auto&, const auto&) {}));
    loop.runUntilIdle();
  }

  // The next poll tick, and its answer.
  void nextPoll() {
    // Taken before the clock moves. The wait asks for exactly one more answer, so a tick that sent
    // none fails after the time limit. A failed ASSERT ends this helper, not the test that called
    // it.
    const int before = *pollsAnswered;
    loop.advance(kPairingPollInterval);
    ASSERT_TRUE(settle([&] { return *pollsAnswered == before + 1; }));
  }

  PairingState pairing() { return container->read(pairingControllerProvider); }
  PairingScreenView pairingScreen() { return presentPairingScreen(pairing(), english()); }
  LoginState login() { return container->read(loginControllerProvider); }
  LoginScreenView loginScreen() { return presentLoginScreen(login(), english()); }
  std::shared_ptr<LoginController> loginController() { return container->read(loginControllerProvider.notifier()); }
  bool loginReaches(LoginStatus status) {
    return settle([&] { return login().status == status; });
  }

  // Asks the controller for the token it holds now; the tests look at the storage entries
  // separately.
  std::optional<std::string> storedToken() {
    return container->read(network::deviceTokenControllerProvider.notifier())->currentToken();
  }
  std::optional<network::PairedDeviceInfo> storedPairing() {
    return container->read(network::pairedDeviceControllerProvider.notifier())->currentPairing();
  }

  // Declared first, so it is ready when the constructor body asks for its address.
  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  async::ManualEventLoop loop;
  std::shared_ptr<OrderedSecureStorage> secure = std::make_shared<OrderedSecureStorage>();
  std::shared_ptr<int> pollsAnswered = std::make_shared<int>(0);
  // The container and its subscription come after the loop and the storage, which they use, and so
  // would also be destroyed before them.
  std::unique_ptr<di::ProviderContainer> container;
  std::unique_ptr<di::ProviderSubscription> screen;
};

// Follows one code from display to claim. The answer to approvePairing carries the token and the
// device that the player should receive with its next poll, so the stored values are compared with
// it.
TEST_F(OnboardingServiceDoubleTest, ACodeApprovedThroughTheControlEndpointPairsThePlayer) {
  open(pairingControllerProvider);
  ASSERT_TRUE(settle([&] { return pairing().status == PairingStatus::waiting; }));
  // pairing() returns a temporary, so the session is copied out. The wait above makes sure that
  // there is one.
  const PairingSession session = *pairing().session;
  EXPECT_EQ(session.expiresInSeconds, 600);
  ASSERT_EQ(session.code.size(), 6u);
  // Finding no character outside the digits means that the code is purely numeric.
  EXPECT_EQ(session.code.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(pairingScreen().bodyText, "Waiting for the dashboard to claim this code…");

  // Not claimed yet: a poll changes nothing.
  nextPoll();
  // Compares the whole request, so an additional field would fail too.
  EXPECT_EQ(received("DeviceService/PollPairing")[0]["request"],
            (json{{"pairingSessionId", session.pairingSessionId}}));
  EXPECT_EQ(pairing().status, PairingStatus::waiting);

  // The dashboard claims the code read off the screen (shown spaced).
  std::string shown = pairingScreen().code;
  std::erase(shown, ' ');
  EXPECT_EQ(shown, session.code);
  // Sending the code as read off the screen also proves that the displayed text is enough to claim
  // it.
  const json claim = control("approvePairing", {{"code", shown}, {"deviceName", "Front desk"}});
  EXPECT_EQ(claim["pairingSessionId"], session.pairingSessionId);

  nextPoll();
  // nextPoll() waits for the poll's answer alone; the status may follow a little later, once the
  // controller has dealt with it.
  ASSERT_TRUE(settle([&] { return pairing().status == PairingStatus::claimed; }));
  EXPECT_EQ(pairingScreen().bodyText, "Paired. Starting the player…");
  const std::string token = claim["deviceToken"];
  EXPECT_EQ(storedToken(), token);
  // Looks at the storage entry itself, to show that the token was written out and not just held in
  // memory.
  EXPECT_EQ(secure->entries[network::kDeviceTokenKey], token);
  const auto saved = storedPairing();
  ASSERT_TRUE(saved);
  const auto& info = *saved;
  EXPECT_EQ((std::vector<std::string>{info.deviceId, info.zoneId, info.zoneName, info.name, info.platform, info.status}),
            (std::vector<std::string>{claim["device"]["id"].get<std::string>(), "zone-lobby", "Lobby", "Front desk", "windows", "active"}));
  EXPECT_EQ(secure->written, (std::vector<std::string>{network::kDeviceTokenKey, network::kPairedDeviceKey}));
  // The service knows the token as that device's, in the first zone.
  EXPECT_EQ(doubleState()["deviceTokens"][token], info.deviceId);

  // Claimed codes are not polled again, nor approved twice.
  loop.advance(10s);
  // The condition holds from the start, but the loop is still run once, which gives a stray poll
  // the chance to go out.
  EXPECT_TRUE(settle([] { return true; }));
  // One poll before the claim and one after it; the time that passed since then added none.
  EXPECT_EQ(received("DeviceService/PollPairing").size(), 2u);
  EXPECT_THROW(control("approvePairing", {{"code", shown}}), std::runtime_error);
}

// The code expires twice: first at the service, where the refused poll changes nothing on screen,
// then by the app's own countdown, which is what brings up the text.
TEST_F(OnboardingServiceDoubleTest, AnExpiredCodeShowsItsTextAndCannotBeApproved) {
  // Shortens the lifetime, so that one poll interval and two more seconds are enough to reach the
  // end.
  control("seed", {{"pairingLifetimeSeconds", 4}});
  open(pairingControllerProvider);
  ASSERT_TRUE(settle([&] { return pairing().status == PairingStatus::waiting; }));
  const PairingSession session = *pairing().session;
  EXPECT_EQ(session.expiresInSeconds, 4);

  // The service's clock runs out first: the poll is refused, silently.
  control("expire", {{"code", session.code}});
  nextPoll();
  // A refused poll is no reason to end the code early; the status waits for the countdown.
  EXPECT_EQ(pairing().status, PairingStatus::waiting);

  loop.advance(2s);
  ASSERT_TRUE(settle([&] { return pairing().status == PairingStatus::expired; }));
  const auto view = pairingScreen();
  EXPECT_EQ(view.bodyText, "This code expired. Request a new one.");
  EXPECT_TRUE(view.showRetry);
  EXPECT_EQ(view.retryLabel, "New code");
  EXPECT_THROW(control("approvePairing", {{"code", session.code}}), std::runtime_error);
  EXPECT_EQ(storedToken(), std::nullopt);
  // Neither the token nor the pairing was ever written.
  EXPECT_TRUE(secure->written.empty());
}

TEST_F(OnboardingServiceDoubleTest, AWrongPasswordShowsTheSignInFailure) {
  open(loginControllerProvider);
  loginController()->submit("owner@venue.test", "wrong horse");
  ASSERT_TRUE(loginReaches(LoginStatus::error));
  EXPECT_EQ(loginScreen().bodyText, "Sign-in failed. Check your credentials and try again.");
  EXPECT_EQ(container->read(network::onboardingSessionProvider), std::nullopt);
  // The sign-in fails before the lists are requested, so the double must not have seen such a
  // call.
  EXPECT_TRUE(received("ZoneService/ListZones").empty());
  EXPECT_TRUE(secure->written.empty());
}

// Bar allows one device and has one, so the service refuses the registration. The state must go
// back to the name form with a message, not to the general error.
TEST_F(OnboardingServiceDoubleTest, RegistrationIntoAFullZoneKeepsTheNameFormWithItsLine) {
  open(loginControllerProvider);
  loginController()->submit("owner@venue.test", "correct horse");
  // Old Town is the only branch, so the branch step is skipped and its two zones are offered. The
  // other customer's zone is missing from the choices below.
  ASSERT_TRUE(loginReaches(LoginStatus::selectingZone));
  EXPECT_EQ(loginScreen().choices,
            (std::vector<LoginChoiceView>{{"zone-lobby", "Lobby"}, {"zone-bar", "Bar"}}));
  loginController()->selectZone("zone-bar");
  ASSERT_EQ(login().status, LoginStatus::namingDevice);
  loginController()->confirmName("Second bar player");
  // Waits for the message because the status was namingDevice before the attempt too and would not
  // show by itself that an answer came.
  ASSERT_TRUE(settle([&] { return login().errorMessage.has_value(); }));

  EXPECT_EQ(login().status, LoginStatus::namingDevice);
  const auto view = loginScreen();
  EXPECT_EQ(view.zoneFullText,
            "This zone is at its device limit. Choose another zone, or free up a device on it first.");
  EXPECT_TRUE(view.showChooseAnotherZone);
  // The form is shown anew, filled with the state's name again.
  EXPECT_EQ(login().deviceName, "Yosk Player (windows)");
  EXPECT_TRUE(secure->written.empty());
  // Still just the device from the seed: the refusal registered nothing.
  EXPECT_EQ(doubleState()["devices"].size(), 1u);
  // Still signed in, so another zone can be chosen.
  EXPECT_TRUE(container->read(network::onboardingSessionProvider).has_value());
  loginController()->back();
  // With a single branch, back() leads to the zone list and not to a branch list.
  EXPECT_EQ(login().status, LoginStatus::selectingZone);
}

// Checks the whole way from the password to the saved pairing, including which token the requests
// carried and that the account's session ends afterwards.
TEST_F(OnboardingServiceDoubleTest, SignInAndRegistrationSaveTheTokenThenThePairing) {
  open(loginControllerProvider);
  loginController()->submit("owner@venue.test", "correct horse");
  ASSERT_TRUE(loginReaches(LoginStatus::selectingZone));
  loginController()->selectZone("zone-lobby");
  EXPECT_EQ(login().deviceName, "Yosk Player (windows)");
  loginController()->confirmName("Lobby player");
  ASSERT_TRUE(loginReaches(LoginStatus::success));
  // The screen shows the registering line in the success state as well.
  EXPECT_EQ(loginScreen().bodyText, "Registering this device…");

  // The lists and the registration went out under the account's token.
  const auto registrations = received("DeviceService/RegisterDevice");
  ASSERT_EQ(registrations.size(), 1u);
  const std::string bearer = registrations[0]["headers"]["authorization"];
  // A search from the back that is limited to position 0 can match only at the start, so this
  // tests for a prefix. The rest of the token differs and is not compared.
  EXPECT_EQ(bearer.rfind("Bearer access-", 0), 0u) << bearer;
  // The same header on both calls shows that the session lasted from the lists to the
  // registration.
  EXPECT_EQ(received("ZoneService/ListZones")[0]["headers"]["authorization"], bearer);
  // The platform and the version come from the datasource, since the repository ignores the ones
  // it is given.
  EXPECT_EQ(registrations[0]["request"], (json{{"zoneId", "zone-lobby"}, {"deviceName", "Lobby player"},
                                               {"platform", "windows"}, {"appVersion", "0.17.1"}}));
  // The account's token is gone by now; from here on the device's own token counts.
  EXPECT_EQ(container->read(network::onboardingSessionProvider), std::nullopt);

  EXPECT_EQ(secure->written, (std::vector<std::string>{network::kDeviceTokenKey, network::kPairedDeviceKey}));
  const auto token = storedToken();
  ASSERT_TRUE(token);
  const auto saved = storedPairing();
  ASSERT_TRUE(saved);
  const auto& info = *saved;
  // The double must know the stored token as belonging to the stored device, so the two were saved
  // from the same registration.
  EXPECT_EQ(doubleState()["deviceTokens"][*token], info.deviceId);
  EXPECT_EQ((std::vector<std::string>{info.zoneId, info.zoneName, info.name, info.platform, info.status}),
            (std::vector<std::string>{"zone-lobby", "Lobby", "Lobby player", "windows", "active"}));
  // This test never advances the virtual clock, so the time of pairing can be compared exactly.
  // The cast brings the clock's value to microseconds for that.
  EXPECT_EQ(info.pairedAt, std::chrono::time_point_cast<std::chrono::microseconds>(loop.wallNow()));
}

}  // namespace
}  // namespace yosk::pairing
