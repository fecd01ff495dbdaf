// The runtime's player-facing pieces over a real now-playing notifier and
// playback session: the provider handles, the output rebind admission and
// the host-owned sign-out.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/testing/recorder.h"
#include "core/async/testing/settle.h"
#include "core/network/identity/device_identity.h"
#include "core/network/identity/pending_device_revoke_store.h"
#include "core/network/rpc/device_runtime_transport.h"
#include "core/network/rpc/service_providers.h"
#include "core/storage/coalescing_preferences_writer.h"
#include "features/playback_host/runtime/device_runtime_output_rebind_admission.h"
#include "features/playback_host/runtime/device_runtime_provider_handles.h"
#include "features/playback_host/runtime/device_runtime_providers.h"
#include "features/playback_host/runtime/host_owned_device_logout.h"
#include "features/playback_host/runtime/testing/runtime_test_doubles.h"
#include "features/player/application/testing/now_playing_rig.h"

namespace yosk::playback_host {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using async::testing::UncaughtTrap;
using namespace std::chrono_literals;

std::string messageOf(const std::exception_ptr& error) { return UncaughtTrap::message(error); }

// The generation passed here is what credentialGeneration() later reports through the handles, so
// a test can tell that its own transport was handed on.
std::shared_ptr<network::DeviceRuntimeTransport> transportAt(std::int64_t generation) {
  return std::make_shared<network::DeviceRuntimeTransport>(generation, std::make_shared<testing::RevokeService>());
}

// Runs the provider handles and the rebind admission against the rig's notifier, session and
// recording engine, so the tests can compare the exact engine calls that a shutdown or rebind
// causes.
class PlayerRuntimeTest : public player::testing::NowPlayingRig {
 protected:
  // The rig's container as the shared container a runtime would own.
  std::shared_ptr<di::ProviderContainer> shared(const std::unique_ptr<di::ProviderContainer>& owned) {
    // The rig keeps ownership through its unique_ptr, so this alias has a deleter that does
    // nothing; a normal one would destroy the container twice. The alias is rebuilt only when the
    // rig's container is a different object, so repeated calls within a test share one control
    // block.
    if (!shared_ || shared_.get() != owned.get()) {
      shared_ = std::shared_ptr<di::ProviderContainer>(owned.get(), [](di::ProviderContainer*) {});
    }
    return shared_;
  }
  // Keeps the alias alive between calls. The handles and the admission store only a weak_ptr, so
  // if shared() returned a temporary that nobody kept, they would report the container as gone
  // right after bind.
  std::shared_ptr<di::ProviderContainer> shared_;
  // Created unbound for each test, because a set of handles can be bound only once. Both
  // transports carry generation 4.
  std::shared_ptr<DeviceRuntimeProviderHandles> handles = DeviceRuntimeProviderHandles::create(transportAt(4), transportAt(4));
};

TEST_F(PlayerRuntimeTest, HandlesCloseDrainAndReleaseThePlayersPlayback) {
  startedWith({"a", "b"});
  handles->bind(shared(container));
  const auto roles = handles->handles();
  EXPECT_EQ(roles.rpcTransport->credentialGeneration(), 4);
  EXPECT_TRUE(roles.eagerServices.empty());

  // A stop request is only a pause: the engine gets the paused intent and the pause, but its audio
  // is not released yet. Taking the calls here also empties the record for the drain checked
  // below.
  handles->requestStopAndMute();
  loop.runUntilIdle();
  EXPECT_THAT(engine->takeCalls(), ElementsAre("intent paused", "pause"));

  // The second call must be a no-op. It returns at the closed flag, so it adds nothing to the
  // engine calls expected below.
  handles->closeAdmissions();
  handles->closeAdmissions();
  // Both futures are requested before the loop runs again, while the drain begun by
  // closeAdmissions may still be under way. A second drain would show up as a repeated
  // stopAndReleaseAudio.
  auto sources = handles->drainSources();
  auto protection = handles->releaseAll();
  async::testing::settle(loop, sources);
  async::testing::settle(loop, protection);
  // One drain for the three of them.
  EXPECT_THAT(engine->takeCalls(), ElementsAre("intent paused", "pause", "stopAndReleaseAudio"));

  // Draining the audio does not give the playback slot back. That happens only when releaseSlots
  // ends the session, so the count goes from 0 to 1 across the next call.
  EXPECT_EQ(slots->released, 0);
  async::testing::settle(loop, handles->releaseSlots());
  EXPECT_EQ(slots->released, 1);
  // Neither a reporting service nor device streams run in this player.
  async::testing::settle(loop, handles->persistRetryIntent());
  async::testing::settle(loop, handles->drain());
  async::testing::settle(loop, handles->closeStreams());

  // With the real logger behind the handles, the failure must come out as an error line under the
  // runtime's tag. No stack trace is passed.
  handles->runtimeFailed(std::make_exception_ptr(std::runtime_error("engine gone")), std::nullopt);
  EXPECT_THAT(takeLog(), ::testing::Contains("E playback_host.runtime Device runtime failed"));
}

TEST_F(PlayerRuntimeTest, AnUnverifiedDrainIsAFailure) {
  startedWith({"a"});
  handles->bind(shared(container));
  auto admission = std::make_shared<DeviceRuntimeOutputRebindAdmission>();
  admission->bind(shared(container));
  // Set only after playback has started, so the start itself succeeds and just the later drain is
  // refused by the engine.
  engine->refuseSynchronously = true;
  EXPECT_EQ(messageOf(async::testing::settleError(loop, handles->drainSources())),
            "Device playback sources did not drain completely");
  EXPECT_EQ(messageOf(async::testing::settleError(loop, handles->releaseAll())),
            "Device playback sources did not drain completely");
  // The admission meets the same refusal but words it differently from the handles, so a log shows
  // whether a rebind or a shutdown got stuck.
  EXPECT_EQ(messageOf(async::testing::settleError(loop, admission->closeAndDrainForOutputRebind())),
            "Device playback did not drain for output rebind");
  // Admission stays closed: nothing starts.
  engine->refuseSynchronously = false;
  // Throws away what the refused drains recorded, so that the empty list expected below speaks for
  // resume() alone.
  engine->takeCalls();
  notifier()->resume();
  loop.runUntilIdle();
  EXPECT_THAT(engine->takeCalls(), IsEmpty());
}

TEST_F(PlayerRuntimeTest, OutputRebindClosesDrainsAndReopens) {
  startedWith({"a"});
  auto admission = std::make_shared<DeviceRuntimeOutputRebindAdmission>();
  admission->bind(shared(container));
  // Settling without an error means the snapshot was verified. The engine sees the same three
  // calls as in a shutdown drain, since both go through the notifier's closeAndDrainForAudioClear.
  async::testing::settle(loop, admission->closeAndDrainForOutputRebind());
  EXPECT_THAT(engine->takeCalls(), ElementsAre("intent paused", "pause", "stopAndReleaseAudio"));
  // The loop is not run between this call and the check, so reopening has to reach the engine
  // synchronously. It restores admission only and does not start playback.
  admission->reopenAfterOutputRebind();
  EXPECT_THAT(engine->takeCalls(), ElementsAre("reopenAudioAdmission"));
}

TEST_F(PlayerRuntimeTest, UnboundAndTwiceBoundUseIsRefused) {
  start();
  // The void methods throw straight away, so futureOf turns their exception into a failed future.
  // The others are called bare, which also checks that they report the missing binding through
  // their future instead of throwing at the caller.
  const std::vector<std::pair<const char*, std::function<async::Future<void>()>>> operations = {
      {"closeAdmissions", [&] { return async::futureOf([&] { handles->closeAdmissions(); }); }},
      {"requestStopAndMute", [&] { return async::futureOf([&] { handles->requestStopAndMute(); }); }},
      {"releaseSlots", [&] { return handles->releaseSlots(); }},
      {"drainSources", [&] { return handles->drainSources(); }},
      {"persistRetryIntent", [&] { return handles->persistRetryIntent(); }},
      {"drain", [&] { return handles->drain(); }},
      {"releaseAll", [&] { return handles->releaseAll(); }},
      {"closeStreams", [&] { return handles->closeStreams(); }},
      {"runtimeFailed", [&] { return async::futureOf([&] { handles->runtimeFailed(nullptr, std::nullopt); }); }},
  };
  for (const auto& [name, run] : operations) {
    SCOPED_TRACE(name);
    EXPECT_EQ(messageOf(async::testing::settleError(loop, run())), "Runtime provider handles are not bound");
  }
  // The refused calls above must leave the handles usable, so the first bind still succeeds and
  // only the second one throws.
  handles->bind(shared(container));
  try {
    handles->bind(shared(container));
    ADD_FAILURE() << "bound twice";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "Runtime provider handles already bound");
  }

  // The two methods report a missing binding differently: the close is a coroutine and fails
  // through its future, while the reopen is a plain function and throws at the call. Hence
  // settleError for one and try/catch for the other.
  DeviceRuntimeOutputRebindAdmission admission;
  EXPECT_EQ(messageOf(async::testing::settleError(loop, admission.closeAndDrainForOutputRebind())),
            "Output rebind admission is not bound");
  try {
    admission.reopenAfterOutputRebind();
    ADD_FAILURE() << "reopened unbound";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "Output rebind admission is not bound");
  }
  admission.bind(shared(container));
  EXPECT_THROW(admission.bind(shared(container)), StateError);
  UncaughtTrap trap;
  // A fresh container carries no override for the admission, so reading the provider runs its
  // default builder, which throws.
  di::ProviderContainer host;
  try {
    host.read(deviceRuntimeOutputRebindAdmissionProvider);
    ADD_FAILURE() << "read outside a runtime";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "Output rebind admission is only available inside a Device runtime");
  }
}

TEST_F(PlayerRuntimeTest, ReportingDrainIsBoundedByThreeSeconds) {
  auto reporting = std::make_shared<testing::HeldReportingPort>();
  // The override has to be in the list before start() builds the container. It replaces the
  // default of none, with which drain() would complete at once and the time limit would never come
  // into play.
  extraOverrides.push_back(deviceRuntimeReportingPortProvider.overrideWithValue(
      std::static_pointer_cast<DeviceRuntimeReportingPort>(reporting)));
  start();
  handles->bind(shared(container));

  async::testing::settle(loop, handles->persistRetryIntent());
  auto draining = handles->drain();
  // The port holds its drain open, so only the limit can end the wait: at 2900 ms the future is
  // still pending, and another 100 ms makes exactly the 3 s of kReportingDrainLimit.
  loop.advance(2900ms);
  EXPECT_FALSE(draining.isCompleted());
  loop.advance(100ms);
  loop.runUntilIdle();
  ASSERT_TRUE(draining.isCompleted());
  EXPECT_FALSE(draining.hasError()) << "running out of time is not a failure";
  // A drain that ends later, even badly, reaches nobody.
  reporting->drain.completeError(std::make_exception_ptr(std::runtime_error("late")));
  loop.runUntilIdle();

  // An error that arrives within the limit is not swallowed as a timeout is: the handler rethrows
  // it and the caller sees the original message.
  reporting->drainError = std::make_exception_ptr(std::runtime_error("queue file unwritable"));
  EXPECT_EQ(messageOf(async::testing::settleError(loop, handles->drain())), "queue file unwritable");
  // The drain that timed out counts as well, so two drain calls follow the single persist. The
  // handles do not remember an earlier drain and ask the port again each time.
  EXPECT_EQ(reporting->calls, (std::vector<std::string>{"persistRetryIntent", "drainForShutdown", "drainForShutdown"}));
}

// --- Host-owned sign-out --------------------------------------------------------------------------------------

class HostSignOutTest : public player::testing::NowPlayingRig {
 protected:
  // Starts a playing player whose sign-out is owned by the host. With nullopt for paired, the
  // pairing store is empty and the sign-out has to take the player id from the runtime identity,
  // dev-1. Without the host callbacks, the two host providers keep defaults that throw when read.
  void startPlayer(bool withHostCallbacks, std::optional<network::PairedDeviceInfo> paired) {
    // This assignment replaces whatever overrides were there, so the host callbacks have to be
    // appended after it, and all of them before start().
    extraOverrides = {
        deviceRuntimeIdentityProvider.overrideWithValue(
            DeviceRuntimeIdentity("host-1", "dev-1", "cust-1", "zone-1", "Front bar", "Bar", "branch-1", "Old Town",
                                  "windows", "/data/descriptor.json", 4, 2)),
        deviceLogoutProvider.overrideWith([] { return std::make_shared<HostOwnedDeviceLogout>(); }),
        network::deviceServiceClientProvider.overrideWithValue(std::static_pointer_cast<rpc::Transport>(service)),
        network::pendingDeviceRevokeStoreProvider.overrideWithValue(
            std::static_pointer_cast<network::PendingDeviceRevokeStore>(pending)),
        network::deviceTokenStoreProvider.overrideWithValue(std::static_pointer_cast<network::DeviceTokenStore>(
            std::make_shared<testing::MemoryValueStore<std::string>>(kToken))),
        network::pairedDeviceStoreProvider.overrideWithValue(std::static_pointer_cast<network::PairedDeviceStore>(
            std::make_shared<testing::MemoryValueStore<network::PairedDeviceInfo>>(paired))),
    };
    if (withHostCallbacks) {
      extraOverrides.push_back(hostDeviceSignOutProvider.overrideWithValue([this](const std::string& id) {
        hostCalls.push_back("signOut " + id);
        return async::Future<void>::value();
      }));
      extraOverrides.push_back(hostPendingRevokeRetryProvider.overrideWithValue([this] {
        hostCalls.push_back("retry");
        return async::Future<void>::value();
      }));
    }
    // Playback is really started so that the player holds a slot, which the sign-out can then be
    // seen to return.
    repository->add(player::testing::channel("ch-1", {"a"}));
    start();
    playing(repository->channels["ch-1"]);
    // The screen that offers the sign-out keeps it alive; the token it notes
    // is the published one.
    logoutSub = container->listen(deviceLogoutProvider, [](const auto&, const auto&) {});
    tokenSub = container->listen(network::deviceTokenControllerProvider, [](const auto&, const auto&) {});
    loop.runUntilIdle();
  }

  // The result tells whether the revoke was confirmed: true when the service answered, false when
  // it ran out of time. A failure in the host's part comes through as an error instead.
  async::Future<bool> signOut() { return container->read(deviceLogoutProvider.notifier())->signOut(); }
  // The sign-out removes the player's consent key and waits for that write.
  void letThePreferencesWrite() { loop.advance(storage::CoalescingPreferencesWriter::kMaxLatency); }

  static constexpr const char* kToken = "ydt_live-1";
  std::shared_ptr<testing::RevokeService> service = std::make_shared<testing::RevokeService>();
  std::shared_ptr<testing::MemoryPendingRevokeStore> pending = std::make_shared<testing::MemoryPendingRevokeStore>();
  // Both host callbacks write to this one list, so it shows their order as well as their number.
  std::vector<std::string> hostCalls;
  di::ProviderSubscription logoutSub;
  di::ProviderSubscription tokenSub;
};

// Only the id varies between pairings; the zone and the name match the runtime identity that
// startPlayer sets up.
network::PairedDeviceInfo pairedAs(const std::string& id) {
  network::PairedDeviceInfo info;
  info.deviceId = id;
  info.zoneId = "zone-1";
  info.name = "Front bar";
  info.status = "active";
  return info;
}

TEST_F(HostSignOutTest, RevokedSignOutHandsTheRemovalToTheHost) {
  startPlayer(true, pairedAs("dev-1"));
  // Consent is stored per player id. The entry for dev-2 is there to show that signing out dev-1
  // removes one key and not the whole group.
  setRaw("telemetry_consent.dev-1", "granted");
  setRaw("telemetry_consent.dev-2", "denied");
  // The future is kept unsettled at first because the sign-out waits for the preferences write,
  // which is due only once the writer's maximum latency has passed on the test clock.
  auto signingOut = signOut();
  letThePreferencesWrite();
  EXPECT_TRUE(async::testing::settle(loop, signingOut));
  EXPECT_EQ(raw("telemetry_consent.dev-1"), std::nullopt) << "the signed-out player's consent is gone";
  EXPECT_EQ(raw("telemetry_consent.dev-2"), "denied");
  EXPECT_EQ(service->revoked, (std::vector<std::string>{"dev-1"}));
  EXPECT_TRUE(pending->records.empty()) << "the pending record is discarded once revoked";
  EXPECT_EQ(slots->released, 1) << "the playback slot went back first";
  EXPECT_EQ(hostCalls, (std::vector<std::string>{"signOut dev-1"}));
}

TEST_F(HostSignOutTest, TimedOutRevokeStillSignsOutAndSchedulesOneRetry) {
  // The service never answers the revoke while this is set, so only the sign-out's own time limit
  // can move it on.
  service->hang = true;
  startPlayer(true, std::nullopt);
  auto signingOut = signOut();
  // After 4 s the sign-out is still waiting for the revoke, yet the pending record already exists.
  // It is stored before the outcome is known, with the id and token that a retry needs.
  loop.advance(4s);
  loop.runUntilIdle();
  EXPECT_FALSE(signingOut.isCompleted());
  ASSERT_EQ(pending->records.size(), 1u);
  EXPECT_EQ(pending->records[0].deviceId(), "dev-1") << "no pairing: the identity's player id";
  EXPECT_EQ(pending->records[0].token(), kToken);
  // The fifth second takes the revoke past its limit. The sign-out then goes on to the preferences
  // write and completes with false, because the revoke was never confirmed.
  loop.advance(1s);
  letThePreferencesWrite();
  EXPECT_FALSE(async::testing::settle(loop, signingOut));
  EXPECT_EQ(pending->records.size(), 1u) << "kept for the retry";
  // The host removes the player first and is asked for the retry afterwards, once. The successful
  // sign-out in the test above makes no retry call.
  EXPECT_EQ(hostCalls, (std::vector<std::string>{"signOut dev-1", "retry"}));
  // The held answer arrives after the sign-out has finished. Running the loop lets it be handled
  // while the fixture still exists.
  service->held.complete(music::v1::RevokeDeviceResponse().SerializeAsString());
  loop.runUntilIdle();
}

TEST_F(HostSignOutTest, WithoutTheHostCallbacksSignOutFailsAfterRevoking) {
  startPlayer(false, pairedAs("dev-1"));
  UncaughtTrap trap;
  auto signingOut = signOut();
  letThePreferencesWrite();
  EXPECT_EQ(messageOf(async::testing::settleError(loop, signingOut)),
            "hostDeviceSignOutProvider must be overridden in a Host-owned Device runtime");
  // The missing override is noticed only when the host's part is reached, so the revoke has
  // already gone out by the time the sign-out fails.
  EXPECT_EQ(service->revoked, (std::vector<std::string>{"dev-1"}));
  // The sign-out above stopped at the first missing callback, so the retry provider's own message
  // is checked by reading it directly from a container without overrides.
  di::ProviderContainer host;
  try {
    host.read(hostPendingRevokeRetryProvider);
    ADD_FAILURE() << "read without the host's override";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "hostPendingRevokeRetryProvider must be overridden in a Host-owned Device runtime");
  }
}

}  // namespace
}  // namespace yosk::playback_host
