// The account sign-in over a scripted account and in-memory stores: what each
// account offers, registration, a full zone, failures and leaving the screen.
#include "features/pairing/application/login_controller.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "features/pairing/testing/pairing_fakes.h"

namespace yosk::pairing {
namespace {

using network::PairedDeviceInfo;
using Registration = testing::ScriptedLoginRepository::Registration;

// Drives the controller through its provider, with the repository and both stores replaced. The
// loop runs only when a test says so, which lets a test look at the state before an answer is
// handled.
class LoginControllerTest : public ::testing::Test {
 protected:
  // The subscription goes before the container it belongs to, and the loop then runs what disposal
  // left queued while it and the stores still exist.
  ~LoginControllerTest() override {
    screen.reset();
    container.reset();
    loop.runUntilIdle();
  }
  void open() {
    container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        deviceLoginRepositoryProvider.overrideWithValue(std::shared_ptr<DeviceLoginRepository>(account)),
        network::deviceTokenStoreProvider.overrideWithValue(std::shared_ptr<network::DeviceTokenStore>(tokens)),
        network::pairedDeviceStoreProvider.overrideWithValue(std::shared_ptr<network::PairedDeviceStore>(pairings)),
    });
    // The empty listener stands for the open screen: the provider is auto-disposed, so something
    // has to listen for the controller to live on between two reads.
    screen = std::make_unique<di::ProviderSubscription>(
        container->listen(loginControllerProvider, [](const auto&, const LoginState&) {}));
    loop.runUntilIdle();
  }
  // Dropping the subscription disposes the controller, while the container stays, so the session
  // and the stores can still be read.
  void leave() {
    screen.reset();
    loop.runUntilIdle();
  }
  LoginState state() { return container->read(loginControllerProvider); }
  std::shared_ptr<LoginController> controller() { return container->read(loginControllerProvider.notifier()); }
  std::optional<std::string> bearer() { return container->read(network::onboardingSessionProvider); }
  void signIn(const std::string& password = "right") {
    controller()->submit("owner@venue.test", password);
    loop.runUntilIdle();
  }
  // Covers three kinds of branch: b1 with two zones shows a zone list, b2 with one goes straight
  // to the name, and b3 with none is not offered.
  void twoBranches() {
    account->branches = {{"b1", "Downtown"}, {"b2", "Airport"}, {"b3", "Closed"}};
    account->zones = {{"z1", "Lobby", "b1"}, {"z2", "Bar", "b1"}, {"z3", "Gate", "b2"}};
  }

  async::ManualEventLoop loop;
  // Shared by both stores, so their writes appear in one common order.
  std::vector<std::string> writes;
  std::shared_ptr<testing::ScriptedLoginRepository> account = std::make_shared<testing::ScriptedLoginRepository>();
  std::shared_ptr<testing::MemoryStore<std::string>> tokens =
      std::make_shared<testing::MemoryStore<std::string>>(writes, "token");
  std::shared_ptr<testing::MemoryStore<PairedDeviceInfo>> pairings =
      std::make_shared<testing::MemoryStore<PairedDeviceInfo>>(writes, "pairing");
  std::unique_ptr<di::ProviderContainer> container;
  std::unique_ptr<di::ProviderSubscription> screen;
};

// The steps depend on how many branches have zones and how many zones remain. With one branch and
// one zone both lists are skipped; with b1, b2 and an empty b3, the two branches with zones are
// offered.
TEST_F(LoginControllerTest, EachAccountShapeLeadsToItsChoice) {
  struct Case {
    const char* name;
    std::vector<BranchOption> branches;
    std::vector<ZoneOption> zones;
    LoginStatus status;
    std::vector<BranchOption> offeredBranches;
    std::vector<std::string> offeredZones;
    std::string selectedZone;
    bool canChooseAnotherZone;
  };
  const std::vector<Case> cases = {
      {"one branch, one zone", {{"b1", "Downtown"}}, {{"z1", "Lobby", "b1"}}, LoginStatus::namingDevice, {}, {},
       "z1", false},
      {"branches without zones are not offered",
       {{"b1", "Downtown"}, {"b2", "Empty"}},
       {{"z1", "Lobby", "b1"}, {"z2", "Bar", "b1"}},
       LoginStatus::selectingZone, {}, {"z1", "z2"}, "", false},
      {"no branch has a zone: all zones",
       {{"b1", "Downtown"}},
       {{"z1", "Lobby", "bx"}, {"z2", "Bar", "by"}},
       LoginStatus::selectingZone, {}, {"z1", "z2"}, "", false},
      {"two branches with zones",
       {{"b1", "Downtown"}, {"b2", "Airport"}, {"b3", "Closed"}},
       {{"z1", "Lobby", "b1"}, {"z3", "Gate", "b2"}},
       LoginStatus::selectingBranch, {{"b1", "Downtown"}, {"b2", "Airport"}}, {}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    account->branches = c.branches;
    account->zones = c.zones;
    // Builds a new container for each case, so no login state carries over. The account object is
    // shared and is therefore refilled above.
    open();
    signIn();
    const auto s = state();
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.branches, c.offeredBranches);
    std::vector<std::string> zoneIds;
    for (const auto& z : s.zones) zoneIds.push_back(z.zoneId);
    EXPECT_EQ(zoneIds, c.offeredZones);
    EXPECT_EQ(s.selectedZoneId, c.selectedZone);
    // The default name is filled in when a zone is selected, so the other steps have none to
    // check.
    if (c.status == LoginStatus::namingDevice) {
      EXPECT_EQ(s.deviceName, "Yosk Player (windows)");
    }
    EXPECT_EQ(s.canChooseAnotherZone, c.canChooseAnotherZone);
    // The session is open at each of these steps, because the registration still needs the
    // account's token.
    EXPECT_EQ(bearer(), "account-token-for-owner@venue.test");
  }
}

// Walks both ways out of the branch list and shows that back() works from the lists already
// fetched: no loop run is needed after it.
TEST_F(LoginControllerTest, ABranchWithOneZoneGoesToTheNameAndBackReturnsToTheBranches) {
  twoBranches();
  open();
  signIn();
  controller()->selectBranch("b2");
  EXPECT_EQ(state().status, LoginStatus::namingDevice);
  EXPECT_EQ(state().selectedZoneId, "z3");
  // Airport has one zone, but the account has three, so another one can be chosen.
  EXPECT_TRUE(state().canChooseAnotherZone);
  controller()->back();
  EXPECT_EQ(state().status, LoginStatus::selectingBranch);
  controller()->selectBranch("b1");
  EXPECT_EQ(state().status, LoginStatus::selectingZone);
  EXPECT_EQ(state().zones.size(), 2u);
  // An empty id is ignored and the list stays as it was.
  controller()->selectZone("");
  EXPECT_EQ(state().status, LoginStatus::selectingZone);
  controller()->selectZone("z2");
  EXPECT_EQ(state().status, LoginStatus::namingDevice);
  EXPECT_EQ(state().selectedZoneId, "z2");
}

TEST_F(LoginControllerTest, RegisteringStoresTheTokenBeforeThePairingAndEndsTheAccountSession) {
  account->branches = {{"b1", "Downtown"}};
  account->zones = {{"z1", "Lobby", "b1"}};
  open();
  signIn();
  // Trimming leaves nothing, so no registration starts.
  controller()->confirmName("   ");
  EXPECT_EQ(state().status, LoginStatus::namingDevice) << "a name of only spaces does nothing";
  EXPECT_TRUE(account->registrations.empty());
  controller()->confirmName("  Front desk ");
  // Checked before the loop runs: the status changes within confirmName() itself, which is what
  // blocks a second press.
  EXPECT_EQ(state().status, LoginStatus::registering);
  loop.runUntilIdle();
  EXPECT_EQ(state().status, LoginStatus::success);
  EXPECT_EQ(account->registrations, (std::vector<Registration>{{"z1", "Front desk", "windows", "0.17.1"}}));
  // The common list shows the token written first.
  EXPECT_EQ(writes, (std::vector<std::string>{"token", "pairing"}));
  // The expected token and device id end in the zone's id, so they also show which zone was
  // registered.
  EXPECT_EQ(tokens->value, "ydt_z1");
  ASSERT_TRUE(pairings->value);
  EXPECT_EQ(pairings->value->deviceId, "dev-z1");
  EXPECT_EQ(pairings->value->name, "Front desk");
  EXPECT_EQ(bearer(), std::nullopt);
}

// Airport's only zone is full, so the registration is refused after the zone step was skipped. The
// refusal must leave the token in place, or the second attempt could not be made without signing
// in again.
TEST_F(LoginControllerTest, AFullZoneKeepsTheSignInAndAnotherZoneCanBeChosen) {
  twoBranches();
  account->fullZones = {"z3"};
  open();
  signIn();
  controller()->selectBranch("b2");
  controller()->confirmName("Gate player");
  loop.runUntilIdle();
  EXPECT_EQ(state().status, LoginStatus::namingDevice);
  EXPECT_EQ(state().errorMessage, "zoneFull");
  // The typed name is passed to the registration but not put into the state, so the default is
  // still there.
  EXPECT_EQ(state().deviceName, "Yosk Player (windows)");
  EXPECT_EQ(state().selectedZoneId, "z3");
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(bearer(), "account-token-for-owner@venue.test");

  controller()->back();
  EXPECT_EQ(state().status, LoginStatus::selectingBranch);
  // The message belongs to the refused attempt and must not follow the user to the branch list.
  EXPECT_EQ(state().errorMessage, std::nullopt);
  controller()->selectBranch("b1");
  controller()->selectZone("z1");
  controller()->confirmName("Lobby player");
  loop.runUntilIdle();
  EXPECT_EQ(state().status, LoginStatus::success);
  EXPECT_EQ(tokens->value, "ydt_z1");
}

// A failure before any device exists leaves nothing to save, so reset() takes its second path and
// empties everything.
TEST_F(LoginControllerTest, AWrongPasswordFailsAndTryAgainReturnsToAnEmptyForm) {
  twoBranches();
  open();
  signIn("wrong");
  EXPECT_EQ(state().status, LoginStatus::error);
  EXPECT_EQ(state().errorMessage, "[unauthenticated] invalid credentials");
  EXPECT_EQ(bearer(), std::nullopt);
  controller()->reset();
  EXPECT_EQ(state(), LoginState{});
}

// The list calls succeed here, yet there is nothing to register into, so the session ends without
// an error status.
TEST_F(LoginControllerTest, AnAccountWithoutZonesEndsTheAccountSession) {
  account->branches = {{"b1", "Downtown"}};
  open();
  signIn();
  EXPECT_EQ(state().status, LoginStatus::emptyZones);
  EXPECT_EQ(bearer(), std::nullopt);
  controller()->reset();
  EXPECT_EQ(state().status, LoginStatus::idle);
}

// The token store succeeds and the pairing store fails, which leaves the device half saved.
// reset() must then finish the save, not clear the sign-in.
TEST_F(LoginControllerTest, AFailedStoreShowsTheErrorAndTryAgainStoresTheSameDevice) {
  account->branches = {{"b1", "Downtown"}};
  account->zones = {{"z1", "Lobby", "b1"}};
  pairings->failWrites = true;
  open();
  signIn();
  controller()->confirmName("Front desk");
  loop.runUntilIdle();
  EXPECT_EQ(state().status, LoginStatus::error);
  EXPECT_EQ(state().errorMessage, "pairing write failed");
  // A failed write is not listed, so this shows that the token had been taken before the pairing
  // failed.
  EXPECT_EQ(writes, std::vector<std::string>{"token"});

  pairings->failWrites = false;
  controller()->reset();
  // The retry shows the waiting state at once, before the loop runs.
  EXPECT_EQ(state().status, LoginStatus::registering);
  loop.runUntilIdle();
  EXPECT_EQ(state().status, LoginStatus::success);
  EXPECT_EQ(account->registrations.size(), 1u) << "no second registration";
  ASSERT_TRUE(pairings->value);
  EXPECT_EQ(pairings->value->deviceId, "dev-z1");
}

// Holds back the service's answer so that the screen can be left in between. The late answer then
// meets a disposed flow and must reach neither store.
TEST_F(LoginControllerTest, LeavingTheScreenEndsTheAccountSessionAndDropsLateAnswers) {
  account->branches = {{"b1", "Downtown"}};
  account->zones = {{"z1", "Lobby", "b1"}};
  account->holdRegistration = true;
  open();
  signIn();
  controller()->confirmName("Front desk");
  loop.runUntilIdle();
  // Makes sure the registration was really sent; otherwise the rest would pass without testing a
  // late answer.
  ASSERT_EQ(account->held.size(), 1u);
  leave();
  EXPECT_EQ(bearer(), std::nullopt);
  // The answer is a complete, valid device, so the empty list below is due to the dispose and not
  // to a failed registration.
  account->held[0].complete(PairedDevice{"dev-z1", "z1", "Lobby", "Front desk", "windows", "active", "ydt_z1"});
  loop.runUntilIdle();
  EXPECT_TRUE(writes.empty());
}

}  // namespace
}  // namespace yosk::pairing
