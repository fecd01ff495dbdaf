// The pairing flow on the virtual clock over a scripted service and in-memory
// stores: codes, poll timing, claims, expiry, and saves that fail.
#include "features/pairing/application/pairing_controller.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/network/identity/device_identity.h"
#include "core/utils/errors.h"
#include "features/pairing/application/pairing_repository.h"
#include "features/pairing/testing/pairing_fakes.h"

namespace yosk::pairing {
namespace {

using namespace std::chrono_literals;
using network::PairedDeviceInfo;
using testing::MemoryStore;
using testing::ScriptedPairingRepository;

// In order: device id, zone id, zone name, device name, platform, status and token; the first test
// checks that each reaches its store.
const PairedDevice kClaim{"dev-1", "zone-1", "Lobby", "Front desk", "windows", "active", "ydt_secret"};

// Runs the real controller in a provider container whose repository and two stores are replaced by
// fakes, with time moved by hand through the loop. Two sessions are scripted so that a second code
// request can be told from the first.
class PairingControllerTest : public ::testing::Test {
 protected:
  PairingControllerTest() {
    repository->sessions = {PairingSession{"ps-1", "ABC123", 60}, PairingSession{"ps-2", "XYZ789", 60}};
    container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        pairingRepositoryProvider.overrideWithValue(std::shared_ptr<PairingRepository>(repository)),
        network::deviceTokenStoreProvider.overrideWithValue(std::shared_ptr<network::DeviceTokenStore>(tokens)),
        network::pairedDeviceStoreProvider.overrideWithValue(std::shared_ptr<network::PairedDeviceStore>(pairings)),
    });
  }
  ~PairingControllerTest() override {
    // The screen lets go before its container, and the loop then runs what is left while the
    // stores and the loop still exist.
    screen.reset();
    container.reset();
    loop.runUntilIdle();
  }

  // Mounts the screen's controller and lets it request its first code.
  void open() {
    screen = std::make_unique<di::ProviderSubscription>(
        container->listen(pairingControllerProvider, [](const auto&, const PairingState&) {}));
    loop.runUntilIdle();
  }
  // Drops the fixture's subscription to the auto-disposed provider and runs the loop, so the
  // controller's dispose has happened on return.
  void leave() {
    screen.reset();
    loop.runUntilIdle();
  }
  PairingState state() { return container->read(pairingControllerProvider); }
  std::shared_ptr<PairingController> controller() { return container->read(pairingControllerProvider.notifier()); }

  // Order matters: members are destroyed in reverse, so the loop outlives the rest, and the write
  // log must exist before the two stores that are built with it. Sharing one log makes the order
  // of writes across both stores visible.
  async::ManualEventLoop loop;
  std::vector<std::string> writes;
  std::shared_ptr<ScriptedPairingRepository> repository = std::make_shared<ScriptedPairingRepository>();
  std::shared_ptr<MemoryStore<std::string>> tokens = std::make_shared<MemoryStore<std::string>>(writes, "token");
  std::shared_ptr<MemoryStore<PairedDeviceInfo>> pairings =
      std::make_shared<MemoryStore<PairedDeviceInfo>>(writes, "pairing");
  std::unique_ptr<di::ProviderContainer> container;
  std::unique_ptr<di::ProviderSubscription> screen;
};

TEST_F(PairingControllerTest, AClaimedCodeStoresTheTokenThenThePairingAndStopsPolling) {
  open();
  EXPECT_EQ(state().status, PairingStatus::waiting);
  EXPECT_EQ(state().session, (PairingSession{"ps-1", "ABC123", 60}));

  // Polls every 2 seconds from the code's arrival, with this session's id.
  loop.advance(1999ms);
  EXPECT_TRUE(repository->polledSessions.empty());
  // Completes the 2000 ms interval, so the first poll falls on its exact end and not at the code's
  // arrival.
  loop.advance(1ms);
  EXPECT_EQ(repository->polledSessions, std::vector<std::string>{"ps-1"});
  loop.advance(2s);
  EXPECT_EQ(repository->polledSessions.size(), 2u);

  // Polls at 2 and 4 seconds found no claim; the one at 6 seconds brings it, which makes the three
  // polls counted at the end.
  repository->claim = kClaim;
  loop.advance(2s);
  EXPECT_EQ(state().status, PairingStatus::claimed);
  EXPECT_EQ(state().session->code, "ABC123");
  EXPECT_EQ(writes, (std::vector<std::string>{"token", "pairing"}));
  EXPECT_EQ(tokens->value, "ydt_secret");
  ASSERT_TRUE(pairings->value);
  const auto& info = *pairings->value;
  EXPECT_EQ((std::vector<std::string>{info.deviceId, info.zoneId, info.zoneName, info.name, info.platform, info.status}),
            (std::vector<std::string>{"dev-1", "zone-1", "Lobby", "Front desk", "windows", "active"}));
  // The claim is saved at the 6 second tick, where the virtual clock still stands, so the times
  // can be compared exactly once cut to microseconds.
  EXPECT_EQ(info.pairedAt, std::chrono::time_point_cast<std::chrono::microseconds>(loop.wallNow()));

  // No more polls, and the code's expiry changes nothing.
  loop.advance(120s);
  EXPECT_EQ(repository->polledSessions.size(), 3u);
  EXPECT_EQ(state().status, PairingStatus::claimed);
}

TEST_F(PairingControllerTest, TheCodeExpiresAfterItsLifetimeOrFiveMinutesWithoutOne) {
  struct Case {
    int expiresInSeconds;
    std::chrono::seconds lifetime;
  };
  // Each case is checked one millisecond before and exactly at its end. The values 0 and -5 cover
  // both sides of the controller's test for a positive lifetime.
  for (const Case c : {Case{60, 60s}, Case{1, 1s}, Case{0, 300s}, Case{-5, 300s}}) {
    SCOPED_TRACE(c.expiresInSeconds);
    repository->sessions = {PairingSession{"ps", "CODE12", c.expiresInSeconds}};
    // Every case gets a new container and with it a new controller; the old screen is dropped
    // before the container it listens to.
    screen.reset();
    container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        pairingRepositoryProvider.overrideWithValue(std::shared_ptr<PairingRepository>(repository)),
        network::deviceTokenStoreProvider.overrideWithValue(std::shared_ptr<network::DeviceTokenStore>(tokens)),
        network::pairedDeviceStoreProvider.overrideWithValue(std::shared_ptr<network::PairedDeviceStore>(pairings)),
    });
    open();
    loop.advance(c.lifetime - 1ms);
    EXPECT_EQ(state().status, PairingStatus::waiting);
    loop.advance(1ms);
    EXPECT_EQ(state().status, PairingStatus::expired);
    EXPECT_EQ(state().session->code, "CODE12");
    // The fake's list keeps growing over the cases, so the check compares with the count at
    // expiry. Ten more seconds would hold five ticks if the poll timer were still running.
    const auto polls = repository->polledSessions.size();
    loop.advance(10s);
    EXPECT_EQ(repository->polledSessions.size(), polls);
  }
}

TEST_F(PairingControllerTest, NewCodeAfterExpiryReplacesTheSession) {
  open();
  loop.advance(60s);
  ASSERT_EQ(state().status, PairingStatus::expired);
  // Forgets the polls of the first code, so the list below shows that its timer no longer asks for
  // ps-1.
  repository->polledSessions.clear();
  controller()->start();
  // Checked before the loop runs: start() publishes the requesting state without waiting for the
  // service, and the old session is gone at once.
  EXPECT_EQ(state().status, PairingStatus::requesting);
  EXPECT_FALSE(state().session);
  loop.runUntilIdle();
  EXPECT_EQ(state().status, PairingStatus::waiting);
  EXPECT_EQ(state().session->code, "XYZ789");
  // Ticks at 2 and 4 seconds after the new code give two polls.
  loop.advance(4s);
  EXPECT_EQ(repository->polledSessions, (std::vector<std::string>{"ps-2", "ps-2"}));
}

TEST_F(PairingControllerTest, AFailedCodeRequestShowsTheErrorAndRetries) {
  repository->failStart = true;
  open();
  EXPECT_EQ(state().status, PairingStatus::error);
  EXPECT_EQ(state().errorMessage, "no code today");
  EXPECT_FALSE(state().session);
  repository->failStart = false;
  // No claim is held after a failed code request, so this start() asks for a code again; the
  // earlier error text must be gone once it arrives.
  controller()->start();
  loop.runUntilIdle();
  EXPECT_EQ(state().status, PairingStatus::waiting);
  EXPECT_EQ(state().errorMessage, std::nullopt);
}

TEST_F(PairingControllerTest, AFailedPollIsSilentAndASlowOneIsNeverOverlapped) {
  repository->holdPolls = true;
  open();
  loop.advance(2s);
  ASSERT_EQ(repository->held.size(), 1u);
  // The ticks at 4, 6 and 8 seconds find the poll running.
  loop.advance(7s);
  EXPECT_EQ(repository->held.size(), 1u);
  // Fails the first poll at 9 seconds, which frees the polling flag without touching the visible
  // state.
  repository->held[0].completeError(StateError("unavailable"));
  loop.runUntilIdle();
  EXPECT_EQ(state().status, PairingStatus::waiting);
  EXPECT_EQ(state().errorMessage, std::nullopt);
  // Reaches the tick at 10 seconds, the first one after the failure, and a second poll goes out.
  loop.advance(1s);
  EXPECT_EQ(repository->held.size(), 2u);
  repository->held[1].complete(std::optional<PairedDevice>(kClaim));
  loop.runUntilIdle();
  EXPECT_EQ(state().status, PairingStatus::claimed);
}

TEST_F(PairingControllerTest, APollThatReturnsAfterTheScreenWasLeftStoresNothing) {
  repository->holdPolls = true;
  open();
  loop.advance(2s);
  ASSERT_EQ(repository->held.size(), 1u);
  leave();
  // The answer does carry a device, but the flow is already disposed, so pollOnce() never begins
  // the saves. The unchanged count after ten seconds shows that the poll timer stopped as well.
  repository->held[0].complete(std::optional<PairedDevice>(kClaim));
  loop.advance(10s);
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(repository->held.size(), 1u);
}

TEST_F(PairingControllerTest, SavesOnceStartedFinishEvenWhenTheScreenIsLeft) {
  // Makes the token write last from 2 to 3 seconds, so the screen is left in the middle of it and
  // the pairing write has yet to begin.
  tokens->writeTime = 1s;
  repository->claim = kClaim;
  open();
  loop.advance(2s);
  leave();
  loop.advance(5s);
  EXPECT_EQ(writes, (std::vector<std::string>{"token", "pairing"}));
}

// Fails each of the two writes in turn. The token goes first, so its failure leaves the log empty,
// while a failed pairing write leaves the token already stored.
TEST_F(PairingControllerTest, AFailedSaveShowsTheErrorAndTheRetrySavesTheSameClaim) {
  struct Case {
    const char* name;
    bool failToken;
    std::vector<std::string> writesBeforeRetry;
    std::string message;
  };
  for (const auto& c : {Case{"token", true, {}, "token write failed"},
                        Case{"pairing", false, {"token"}, "pairing write failed"}}) {
    SCOPED_TRACE(c.name);
    // The stores, the log and the fake service are shared by both cases, so what the first one
    // left must be cleared.
    writes.clear();
    tokens->value.reset();
    pairings->value.reset();
    repository->starts = 0;
    repository->sessions = {PairingSession{"ps-1", "ABC123", 60}};
    repository->claim = kClaim;
    (c.failToken ? tokens->failWrites : pairings->failWrites) = true;
    screen.reset();
    container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        pairingRepositoryProvider.overrideWithValue(std::shared_ptr<PairingRepository>(repository)),
        network::deviceTokenStoreProvider.overrideWithValue(std::shared_ptr<network::DeviceTokenStore>(tokens)),
        network::pairedDeviceStoreProvider.overrideWithValue(std::shared_ptr<network::PairedDeviceStore>(pairings)),
    });
    open();
    loop.advance(2s);
    EXPECT_EQ(state().status, PairingStatus::error);
    EXPECT_EQ(state().errorMessage, c.message);
    EXPECT_EQ(writes, c.writesBeforeRetry);
    // Not waiting for ever: polling and the expiry have stopped.
    const auto polls = repository->polledSessions.size();
    loop.advance(120s);
    EXPECT_EQ(repository->polledSessions.size(), polls);
    EXPECT_EQ(state().status, PairingStatus::error);

    tokens->failWrites = pairings->failWrites = false;
    controller()->start();
    loop.runUntilIdle();
    EXPECT_EQ(state().status, PairingStatus::claimed);
    // Still the single code request from opening the screen: the retry saved the held claim and
    // did not ask for a new code.
    EXPECT_EQ(repository->starts, 1);
    EXPECT_EQ(tokens->value, "ydt_secret");
    ASSERT_TRUE(pairings->value);
    EXPECT_EQ(pairings->value->deviceId, "dev-1");
  }
}

TEST_F(PairingControllerTest, TheExpiryDuringASaveDoesNotExpireTheClaim) {
  // The claim arrives at 2 seconds and the token write lasts until 7, so the expiry at 3 seconds
  // falls inside the save.
  tokens->writeTime = 5s;
  repository->sessions = {PairingSession{"ps-1", "ABC123", 3}};
  repository->claim = kClaim;
  open();
  loop.advance(2s);
  loop.advance(2s);  // the code's lifetime ends while the token is written
  EXPECT_EQ(state().status, PairingStatus::waiting);
  // Moves from 4 to 9 seconds, past the end of the token write, and the pairing completes although
  // the code's lifetime is long over.
  loop.advance(5s);
  EXPECT_EQ(state().status, PairingStatus::claimed);
}

}  // namespace
}  // namespace yosk::pairing
