// The setup account on the virtual clock against the in-memory setup
// service: sign-in, restore at start, one refresh at a time, the retry after
// a refresh, the stored refresh token, and the locations and zone counts.
#include "features/playback_host/application/host_account_operations.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "features/playback_host/application/host_presentation_failure.h"
#include "features/playback_host/application/testing/fake_setup_service.h"
#include "features/playback_host/data/testing/scripted_secure_storage.h"
#include "gen/service_clients.h"

namespace yosk::playback_host {
namespace {

using async::testing::settle;
using async::testing::settleError;
using Kind = HostPresentationFailureKind;

constexpr const char* kBranch = "1c7a9b4f-6d2e-4a3b-8f8c-4e5d6c7b8a91";

music::v1::Zone zone(const std::string& id, const std::string& branch, const std::string& name, int max) {
  music::v1::Zone z;
  z.set_id(id);
  z.set_branch_id(branch);
  z.set_name(name);
  z.set_max_devices(max);
  return z;
}

// An exception_ptr can only be read by throwing it again. Errors that are not a
// HostPresentationFailure also map to unknown, so a check for Kind::unknown says that no specific
// kind was reported, not which type was thrown.
Kind kindOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const HostPresentationFailure& f) {
    return f.kind();
  } catch (...) {
    return Kind::unknown;
  }
}

// Holds one service and one storage that outlive each host a test starts, so a second start() acts
// like a restart with the same account data. The default data has a zone with room, 1 device of 3,
// and a full one, 2 of 2. Pending work waits until a test drives the loop.
class HostAccountTest : public ::testing::Test {
 protected:
  HostAccountTest() {
    music::v1::Branch b;
    b.set_id(kBranch);
    b.set_name("Old Town");
    service->branches = {b};
    service->zones = {zone("zone-a", kBranch, "Front bar", 3), zone("zone-b", kBranch, "Terrace", 2)};
    service->devicesInZone = {{"zone-a", 1}, {"zone-b", 2}};
  }

  // A fresh host process over the same secure storage.
  std::unique_ptr<WindowsHostAccountOperations> start() {
    // The transport callback keeps its own pointer, so a host goes on talking to the service it
    // was started with even after a test replaces the member.
    auto svc = service;
    auto gateway = std::make_shared<WindowsHostAccountGateway>(
        service->publicTransport(), [svc](const std::string& proof) { return svc->bearerTransport(proof); },
        std::make_shared<SecureHostAccountRefreshStore>(storage));
    return std::make_unique<WindowsHostAccountOperations>(WindowsHostAccountOperations::Hooks{
        .gateway = gateway,
        .configuredCustomerId = [this] { return configuredCustomer; },
        .rosterDescriptors = [] { return std::vector<DeviceRuntimeDescriptor>{}; },
        .publish = [this] { ++published; },
    });
  }
  std::optional<std::string> stored() { return settle(loop, storage->read(kHostAccountRefreshEntry, {})); }
  // Asks the session for its transport on every call instead of keeping one, because
  // withAccountRefresh can run this operation a second time after a refresh.
  async::Future<music::v1::ListZonesResponse> listZones(const std::shared_ptr<AccountSession>& s) {
    music::v1::ListZonesRequest r;
    return music::v1::ZoneServiceClient(s->zoneTransport()).listZones(r);
  }

  async::ManualEventLoop loop;
  std::shared_ptr<testing::FakeSetupService> service = std::make_shared<testing::FakeSetupService>();
  std::shared_ptr<testing::ScriptedSecureStorage> storage = std::make_shared<testing::ScriptedSecureStorage>();
  std::optional<std::string> configuredCustomer;
  int published = 0;
};

TEST_F(HostAccountTest, SignInStoresTheRefreshTokenAndTheNextStartRestoresTheAccount) {
  auto ops = start();
  const auto authorization = settle(loop, ops->authenticate("  owner@cafe.test ", "secret"));
  EXPECT_EQ(authorization.customerName, "Cafe Lumen");
  EXPECT_TRUE(authorization.authorizationId.starts_with("account-"));
  ASSERT_EQ(authorization.locations.size(), 2u);
  EXPECT_EQ(authorization.locations[0],
            (HostLocationOption{"zone-a", kBranch, "Old Town", "zone-a", "Front bar", 1, 3, std::nullopt}));
  EXPECT_EQ(authorization.locations[1].registeredPlayers, 2) << "a full zone is still offered";
  EXPECT_EQ(stored(), "refresh-1");
  EXPECT_EQ(published, 1);

  auto restarted = start();
  // The new host has only the stored refresh-1 to start from. It trades that for access-2 and
  // refresh-2, and the session and both locations are back without a password.
  settle(loop, restarted->restoreAccount());
  ASSERT_TRUE(restarted->currentSession());
  EXPECT_EQ(restarted->currentAuthorization()->locations.size(), 2u);
  EXPECT_EQ(restarted->currentSession()->accessToken(), "access-2");
  EXPECT_EQ(stored(), "refresh-2") << "the refresh replaced the stored token";
}

TEST_F(HostAccountTest, SignInRefusals) {
  // The last two rows use credentials that work elsewhere, so the refusal there comes from the
  // customer the service names, not from the password.
  const struct {
    const char* what;
    std::string email, password;
    std::function<void(testing::FakeSetupService&)> script;
    std::optional<std::string> configured;
    Kind kind;
  } cases[] = {
      {"blank e-mail", "  ", "secret", {}, {}, Kind::authenticationDenied},
      {"empty password", "owner@cafe.test", "", {}, {}, Kind::authenticationDenied},
      {"wrong password", "owner@cafe.test", "wrong", {}, {}, Kind::authenticationDenied},
      {"blank customer name", "owner@cafe.test", "secret", [](auto& s) { s.customerName = "  "; }, {},
       Kind::authenticationDenied},
      {"another customer than the host's", "owner@cafe.test", "secret", {}, "5f0c2a1e-8b7d-4c3a-9e21-6d4b3a2c1f00",
       Kind::customerMismatch},
  };
  for (const auto& c : cases) {
    // A new service for each row, because a script changes it for good. The storage is shared, so
    // a token saved by one row would also show up in the later ones.
    service = std::make_shared<testing::FakeSetupService>();
    if (c.script) c.script(*service);
    configuredCustomer = c.configured;
    auto ops = start();
    EXPECT_EQ(kindOf(settleError(loop, ops->authenticate(c.email, c.password))), c.kind) << c.what;
    EXPECT_FALSE(stored()) << c.what;
    EXPECT_FALSE(ops->currentSession()) << c.what;
  }
}

TEST_F(HostAccountTest, RestoreWithoutATokenCallsNothing) {
  auto ops = start();
  settle(loop, ops->restoreAccount());
  EXPECT_FALSE(ops->currentSession());
  EXPECT_TRUE(service->calls.empty());
}

// A refused token is useless at the next start and is cleared, while an unreachable service says
// nothing about the token. The third and fourth rows are answers that arrive without an error but
// with an access token the host must not accept; they count as a refusal.
TEST_F(HostAccountTest, RestoreClearsARefusedTokenAndKeepsItThroughANetworkFailure) {
  music::v1::RefreshResponse deviceToken;
  deviceToken.set_access_token("ydl_VRVTPfMLMfiJSTuPHZ4BZlHXHvKRBIUGYCadBmghAq4");
  deviceToken.set_refresh_token("refresh-x");
  music::v1::RefreshResponse blanks;
  blanks.set_access_token(" access ");
  blanks.set_refresh_token("refresh-x");
  const struct {
    const char* what;
    std::optional<ConnectError> error;
    std::optional<music::v1::RefreshResponse> answer;
    bool kept;
  } cases[] = {
      {"permission denied", ConnectError(ConnectCode::permissionDenied, "revoked"), {}, false},
      {"unauthenticated", ConnectError(ConnectCode::unauthenticated, "unknown token"), {}, false},
      {"a device token as access token", {}, deviceToken, false},
      {"an access token with blanks", {}, blanks, false},
      {"network failure", ConnectError(ConnectCode::unavailable, "offline"), {}, true},
  };
  for (const auto& c : cases) {
    // Written again for each row, since the row before may have cleared it. Error and answer are
    // both assigned, so an empty one also resets what the last row set.
    settle(loop, storage->write(kHostAccountRefreshEntry, "refresh-old", {}));
    service->refreshError = c.error;
    service->refreshAnswer = c.answer;
    auto ops = start();
    settle(loop, ops->restoreAccount());
    EXPECT_FALSE(ops->currentSession()) << c.what;
    EXPECT_EQ(stored().has_value(), c.kept) << c.what;
  }
}

TEST_F(HostAccountTest, ConcurrentUnauthenticatedOperationsShareOneRefresh) {
  auto ops = start();
  settle(loop, ops->authenticate("owner@cafe.test", "secret"));
  auto session = ops->currentSession();
  service->expireAccess();
  const int before = service->count("Refresh");
  // Both operations are started before either is awaited, so they meet the expired access
  // together. The second has to join the running refresh; a refresh of its own would raise the
  // count to 2.
  auto first = ops->withAccountRefresh<music::v1::ListZonesResponse>(session, [&] { return listZones(session); });
  auto second = ops->withAccountRefresh<music::v1::ListZonesResponse>(session, [&] { return listZones(session); });
  EXPECT_EQ(settle(loop, first).zones_size(), 2);
  EXPECT_EQ(settle(loop, second).zones_size(), 2);
  EXPECT_EQ(service->count("Refresh") - before, 1);
  EXPECT_EQ(session->generation(), 1);
  EXPECT_EQ(stored(), session->refreshToken());
}

TEST_F(HostAccountTest, OnlyUnauthenticatedIsRetriedAndARejectedRefreshSignsOut) {
  auto ops = start();
  settle(loop, ops->authenticate("owner@cafe.test", "secret"));
  auto session = ops->currentSession();
  int runs = 0;
  // Permission denied is an answer about the operation, not about the access token, so a new token
  // cannot help: one run and no refresh.
  auto denied = ops->withAccountRefresh<int>(session, [&] {
    ++runs;
    return async::Future<int>::error(ConnectError(ConnectCode::permissionDenied, "no"));
  });
  EXPECT_TRUE(async::isError<ConnectError>(settleError(loop, denied)));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(service->count("Refresh"), 0);

  service->expireAccess();
  // Now the access has expired and the refresh is rejected too. The caller sees a ConnectError,
  // and session, authorization and stored token go together.
  service->refreshError = ConnectError(ConnectCode::unauthenticated, "refresh token rejected");
  auto refused = ops->withAccountRefresh<music::v1::ListZonesResponse>(session, [&] { return listZones(session); });
  EXPECT_TRUE(async::isError<ConnectError>(settleError(loop, refused)));
  EXPECT_FALSE(ops->currentSession());
  EXPECT_FALSE(ops->currentAuthorization());
  EXPECT_FALSE(stored());
}

TEST_F(HostAccountTest, ARestoreOverThirtySecondsIsAbandonedAndASignInWins) {
  settle(loop, storage->write(kHostAccountRefreshEntry, "refresh-0", {}));
  service->liveRefresh.insert("refresh-0");
  service->holdRefresh = true;
  auto ops = start();
  auto restoring = ops->restoreAccount();
  // The refresh is held, so only the clock can end the restore. It completes without error at 30
  // seconds, and the answer released afterwards comes too late to count.
  loop.advance(std::chrono::seconds(30));
  settle(loop, restoring);
  service->releaseRefreshes();
  loop.runUntilIdle();
  EXPECT_FALSE(ops->currentSession()) << "the late restore is not adopted";

  // A second restore is under way when the user signs in. The held refreshes are released only
  // after the sign-in has finished, and must not replace the newer session.
  auto again = ops->restoreAccount();
  loop.runUntilIdle();
  service->holdRefresh = false;
  const auto signedIn = settle(loop, ops->authenticate("owner@cafe.test", "secret"));
  service->releaseRefreshes();
  settle(loop, again);
  ASSERT_TRUE(ops->currentSession());
  EXPECT_EQ(ops->currentSession()->authorizationId(), signedIn.authorizationId);
}

TEST_F(HostAccountTest, ASecondSignInMakesTheFirstStale) {
  auto ops = start();
  service->listingError = nullptr;
  auto first = ops->authenticate("owner@cafe.test", "secret");
  auto second = ops->authenticate("owner@cafe.test", "secret");
  // The first attempt fails because it lost its turn, not because it was denied, so it carries no
  // specific kind. Its token must not stay in the storage in place of the second one's.
  EXPECT_EQ(kindOf(settleError(loop, first)), Kind::unknown);
  const auto adopted = settle(loop, second);
  EXPECT_EQ(ops->currentAuthorization()->authorizationId, adopted.authorizationId);
  EXPECT_EQ(stored(), ops->currentSession()->refreshToken());
}

TEST_F(HostAccountTest, APairingAuthorizationNeverRefreshes) {
  auto pairing = AccountSession::pairingAuthorization("c", "Cafe", "zone-a", "Bar");
  // The callback says that the attempt is still current, so the rejection comes from the session
  // itself.
  const auto error = settleError(loop, pairing->refresh([] { return true; }));
  ASSERT_TRUE(async::isError<AccountRefreshRejected>(error));
  try {
    std::rethrow_exception(error);
  } catch (const AccountRefreshRejected& r) {
    EXPECT_EQ(r.cause().code(), ConnectCode::unauthenticated);
    EXPECT_EQ(r.cause().message(), "Account refresh unavailable");
  }
  EXPECT_TRUE(pairing->authorizationId().starts_with("pairing-"));
  auto ops = start();
  EXPECT_EQ(kindOf(settleError(loop, ops->locationsFor(pairing))), Kind::authenticationDenied);
}

TEST_F(HostAccountTest, AStaleWriteOfTheRefreshTokenIsClearedAgain) {
  AccountRefreshPersistence persistence(std::make_shared<SecureHostAccountRefreshStore>(storage));
  bool current = true;
  // The callback reads current by reference, so the write starts with its turn and finds it lost
  // later. It then has to fail as stale and leave no token.
  auto writing = persistence.write("refresh-a", [&] { return current; });
  auto clearing = persistence.clear();
  current = false;  // lost its turn while the write runs
  EXPECT_TRUE(async::isError<StaleAccountAttempt>(settleError(loop, writing)));
  settle(loop, clearing);
  EXPECT_FALSE(stored());
  // Here the turn is lost from the start and no clear follows, so the write itself must leave
  // nothing behind.
  EXPECT_TRUE(async::isError<StaleAccountAttempt>(settleError(loop, persistence.write("refresh-b", [] { return false; }))));
  EXPECT_FALSE(stored());
}

TEST_F(HostAccountTest, LocationsLeaveOutZonesThatCannotTakeAPlayer) {
  music::v1::Branch blank;
  blank.set_id("branch-blank");
  blank.set_name("   ");
  service->branches.push_back(blank);
  // Each zone after the first breaks one rule: a branch the service does not list, a branch with a
  // blank name, room for 0 devices, no id, a blank name. Being full is no such rule, as the first
  // test shows.
  service->zones = {zone("zone-a", kBranch, "Front bar", 3), zone("zone-c", "missing-branch", "Kitchen", 2),
                    zone("zone-d", "branch-blank", "Hall", 2), zone("zone-e", kBranch, "Store", 0),
                    zone("", kBranch, "No id", 2), zone("zone-f", kBranch, "  ", 2)};
  auto ops = start();
  const auto authorization = settle(loop, ops->authenticate("owner@cafe.test", "secret"));
  ASSERT_EQ(authorization.locations.size(), 1u);
  EXPECT_EQ(authorization.locations[0].zoneId, "zone-a");
}

TEST_F(HostAccountTest, AnAdjustmentOvertakesARunningQuotaRefreshAndCountsStayAboveZero) {
  auto ops = start();
  settle(loop, ops->authenticate("owner@cafe.test", "secret"));
  service->devicesInZone["zone-a"] = 3;
  auto refreshing = ops->refreshZoneQuotas();
  // The count is 1 from the sign-in, and 1 - 5 would be -4, so it stops at 0. The refresh began
  // before the adjustment and may carry a count that does not include it, so its 3 is dropped; the
  // next refresh starts later and its 3 is taken.
  ops->adjustRetainedLocationCount("zone-a", -5);
  settle(loop, refreshing);
  EXPECT_EQ(ops->currentAuthorization()->locations[0].registeredPlayers, 0) << "the refresh's count was dropped";
  settle(loop, ops->refreshZoneQuotas());
  EXPECT_EQ(ops->currentAuthorization()->locations[0].registeredPlayers, 3);
  EXPECT_FALSE(ops->quotasStale());

  // A failed refresh completes without error. It marks the counts as stale and publishes once,
  // although no number changed.
  service->listingError = std::make_exception_ptr(ConnectError(ConnectCode::unavailable, "offline"));
  const int before = published;
  settle(loop, ops->refreshZoneQuotas());
  EXPECT_TRUE(ops->quotasStale());
  EXPECT_EQ(published, before + 1);
  EXPECT_EQ(ops->currentAuthorization()->locations[0].registeredPlayers, 3) << "the last known counts stay";
}

}  // namespace
}  // namespace yosk::playback_host
