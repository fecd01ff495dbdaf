/*
 * Builds runtimes through the factory on a test loop and checks what their containers hand out and
 * how they react to a refused credential. The rig supplies the factory, a fake credential store,
 * an HTTP recorder whose exchanges the tests answer by hand, and a log sink. Work moves only when
 * the loop is run, so the tests place an answer before or after a shutdown step by choosing when
 * to run it. A runtime from `build` is still Idle, while one from `started` has its eager
 * providers running.
 */
#include "features/playback_host/runtime/device_runtime_factory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/async/testing/recorder.h"
#include "core/async/testing/settle.h"
#include "core/logging/logging_providers.h"
#include "core/network/identity/device_identity.h"
#include "core/network/rpc/service_providers.h"
#include "core/storage/storage_providers.h"
#include "features/playback_host/routing/windows_route_adapter_provider.h"
#include "features/playback_host/runtime/device_runtime_output_rebind_admission.h"
#include "features/playback_host/runtime/device_runtime_providers.h"
#include "features/playback_host/runtime/host_owned_device_logout.h"
#include "features/playback_host/runtime/runtime_credential_adapters.h"
#include "features/playback_host/runtime/testing/device_runtime_factory_rig.h"
#include "features/player/data/audio/engine/audio_engine_provider.h"
#include "features/player/data/cache/stream_authorization_repository.h"
#include "features/player/data/loudness/track_gain_store.h"
#include "features/player/platform/media_session/device_media_session.h"
#include "features/settings/application/crossfade_controller.h"
#include "gen/service_descriptors.h"

namespace yosk::playback_host {
namespace {

using async::testing::settle;
using async::testing::settleError;

using testing::descriptor;
using testing::textOf;
using DeviceRuntimeFactoryTest = testing::DeviceRuntimeFactoryRig;

// Covers the two refusals that come before a runtime exists, and their order: the status is judged
// first, the credential only then.
TEST_F(DeviceRuntimeFactoryTest, OnlyAnActivePlayerWithAStoredCredentialIsBuilt) {
  for (auto status : {DeviceRuntimeStatus::revoked, DeviceRuntimeStatus::faulted,
                      DeviceRuntimeStatus::legacyIdentityUnverified}) {
    auto error = settleError(loop, factory.create(descriptor("d1", 1, status), "/d1.json", services));
    EXPECT_TRUE(async::isError<StateError>(error));
    EXPECT_EQ(textOf(error), "Device d1 is not active");
  }
  // Three refused builds and not one read: the status check comes before the store is touched.
  EXPECT_EQ(credentials->reads, 0);

  // This player is active but has no stored record, so it gets past the status check, and the
  // failure comes from the one read that follows.
  auto missing = settleError(loop, factory.create(descriptor("d3"), "/d3.json", services));
  EXPECT_TRUE(async::isError<DeviceRuntimeCredentialMissing>(missing)) << textOf(missing);
  EXPECT_EQ(credentials->reads, 1);
}

// Keeps the two generations apart, which would go unnoticed if both had the same number.
TEST_F(DeviceRuntimeFactoryTest, TheStoredCredentialsGenerationIsTheOneTheTransportsCarry) {
  // The stored credential has generation 5 and the descriptor below 3, so a mix-up of the two
  // shows in the identity or in the transports.
  credentials->records["d1"] = {"ydt_one", 5};
  auto runtime = build(descriptor("d1", 3));
  EXPECT_EQ(runtime->identity().credentialGeneration(), 5);
  EXPECT_EQ(runtime->identity().runtimeGeneration(), 3);
  EXPECT_TRUE(runtime->acceptsGeneration(3));
  auto& container = *runtime->container();
  for (const auto* provider : {&network::connectTransportProvider, &network::deviceGatewayTransportProvider}) {
    // The provider hands out the base type; the cast reaches the generation and also proves that
    // the player's own transport is there, not the one that refuses.
    auto transport = std::dynamic_pointer_cast<network::DeviceRuntimeTransport>(container.read(*provider));
    ASSERT_NE(transport, nullptr) << provider->name();
    EXPECT_EQ(transport->credentialGeneration(), 5) << provider->name();
  }
  // Two separate connections: the gateway must not share the main transport.
  EXPECT_NE(container.read(network::connectTransportProvider), container.read(network::deviceGatewayTransportProvider));
  // Building starts nothing; that takes a call of start.
  EXPECT_STREQ(deviceRuntimeStateName(runtime->state()).c_str(), "Idle");
}

TEST_F(DeviceRuntimeFactoryTest, SetupCallsAreRefusedAndPlayerCallsGoOutWithThePlayersToken) {
  auto runtime = build(descriptor("d1"));
  auto& container = *runtime->container();
  // One method serves all the calls in this test. What is checked is the transport behind each
  // provider, so it does not matter that the method belongs to another service.
  const auto& method = music::v1::DeviceService::ListDevices.info;
  for (const auto* provider :
       {&network::authServiceClientProvider, &network::zoneServiceClientProvider, &network::branchServiceClientProvider,
        &network::revokeTransportProvider, &network::revokeDeviceServiceClientProvider}) {
    // Both call shapes are tried, since a transport has a separate entry for each and both must
    // refuse.
    auto call = container.read(*provider)->unary(method, "", {});
    auto error = settleError(loop, call);
    EXPECT_TRUE(async::isError<StateError>(error)) << provider->name();
    EXPECT_EQ(textOf(error), "Setup or owner-authorized RPC is unavailable in Device runtime d1") << provider->name();
    auto stream = settleError(loop, container.read(*provider)->stream(method, "", {}));
    EXPECT_EQ(textOf(stream), "Setup or owner-authorized RPC is unavailable in Device runtime d1") << provider->name();
  }
  // The refusals were made locally: ten calls, five unary and five streaming, and no request
  // recorded.
  EXPECT_TRUE(http->exchanges.empty());

  const auto main = container.read(network::connectTransportProvider);
  const auto gateway = container.read(network::deviceGatewayTransportProvider);
  // Pairs each service client with the transport it must share. Comparing pointers shows that it
  // is the same object and not an equal second connection.
  const struct {
    const di::Provider<network::TransportPtr>* provider;
    network::TransportPtr transport;
  } own[] = {
      {&network::catalogServiceClientProvider, main},       {&network::channelServiceClientProvider, main},
      {&network::deviceServiceClientProvider, main},        {&network::playbackServiceClientProvider, main},
      {&network::scheduleServiceClientProvider, main},      {&network::stationServiceClientProvider, main},
      {&network::deviceGatewayServiceClientProvider, gateway},
  };
  for (const auto& o : own) EXPECT_EQ(container.read(*o.provider), o.transport) << o.provider->name();

  auto call = container.read(network::catalogServiceClientProvider)->unary(method, "", {});
  loop.runUntilIdle();
  ASSERT_EQ(http->exchanges.size(), 1u);
  EXPECT_EQ(http->last().request.headers.get("authorization"), "Device ydt_one");
  // An empty body is a valid protobuf message with all fields at their defaults, so the call
  // completes.
  http->last().reply(200, {{"content-type", "application/proto"}}, "");
  settle(loop, call);
}

// The token and pairing controllers work as usual inside a player, but the stores beneath them
// refuse to save, so a player cannot change who it is.
TEST_F(DeviceRuntimeFactoryTest, ThePlayersTokenAndPairingCannotBeRewrittenFromInside) {
  auto runtime = build(descriptor("d1"));
  auto& container = *runtime->container();
  auto tokens = container.read(network::deviceTokenControllerProvider.notifier());
  auto pairing = container.read(network::pairedDeviceControllerProvider.notifier());
  // Lets both controllers load from their stores before their values are read.
  loop.runUntilIdle();
  EXPECT_EQ(tokens->currentToken(), "ydt_one");
  auto paired = pairing->currentPairing();
  ASSERT_TRUE(paired);
  EXPECT_EQ(paired->deviceId, "d1");
  EXPECT_EQ(paired->zoneId, "zone-d1");
  EXPECT_EQ(paired->zoneName, "Bar d1");
  EXPECT_EQ(paired->name, "Player d1");
  EXPECT_EQ(paired->platform, "windows");
  EXPECT_EQ(paired->status, "active");

  // The save fails and the token in use stays the same, so a refused write leaves no half-made
  // change.
  EXPECT_EQ(textOf(settleError(loop, tokens->save("ydt_other"))),
            "Runtime credentials may only be rotated by a new Device descriptor");
  EXPECT_EQ(tokens->currentToken(), "ydt_one");
  auto other = *paired;
  other.name = "Renamed";
  EXPECT_EQ(textOf(settleError(loop, pairing->save(other))), "Runtime paired identity is immutable");

  // Forgetting the pairing touches the container's memory only.
  settle(loop, pairing->clear());
  EXPECT_EQ(pairing->currentPairing(), std::nullopt);
  // The store forgets as well as the controller, so a new read does not bring the pairing back.
  EXPECT_EQ(settle(loop, container.read(network::pairedDeviceStoreProvider)->read()), std::nullopt);
  // The credential on record is untouched: clearing the pairing is not a sign-out.
  EXPECT_EQ(credentials->records.count("d1"), 1u);
}

// The whole path of a refused credential: the 401 clears the stored record, marks the runtime
// revoked, clears the published token and ends in Stopped.
TEST_F(DeviceRuntimeFactoryTest, AnUnauthenticatedAnswerRevokesAndStopsTheRuntime) {
  auto runtime = started(descriptor("d1"));
  auto& container = *runtime->container();
  // Fetched while the container is alive, because it is disposed by the time the token is checked
  // again.
  auto tokens = container.read(network::deviceTokenControllerProvider.notifier());
  loop.runUntilIdle();
  ASSERT_EQ(tokens->currentToken(), "ydt_one");
  std::vector<std::string> states;
  auto watching = runtime->states().listen([&](const DeviceRuntimeState& s) { states.push_back(deviceRuntimeStateName(s)); });

  answerGatewayCalls();
  auto call = container.read(network::deviceServiceClientProvider)
                  ->unary(music::v1::DeviceService::ListDevices.info, "", {});
  loop.runUntilIdle();
  serviceCalls().back()->reply(401, {{"content-type", "application/json"}}, R"({"code":"unauthenticated","message":"revoked"})");
  loop.runUntilIdle();
  // The caller still gets its error; the revocation comes on top of it and does not replace it.
  EXPECT_NE(call.errorPtr(), nullptr);
  EXPECT_TRUE(runtime->serverRevocationRecorded());
  EXPECT_EQ(credentials->records.count("d1"), 0u);
  EXPECT_EQ(states.back(), "Stopped");
  EXPECT_FALSE(runtime->acceptsGeneration(1));
  EXPECT_EQ(tokens->currentToken(), std::nullopt);
  // When each step succeeds, nothing above info is logged. The next test shows the error that a
  // failed clear leaves.
  for (const auto& record : sink->records) {
    EXPECT_EQ(record.level, logging::LogLevel::info) << record.tag << " " << record.message;
  }
}

// The first clear, made by the transport, succeeds and the second, made through the token
// controller, fails. The stop must not depend on the second.
TEST_F(DeviceRuntimeFactoryTest, ARevokedPlayerWhoseTokenCannotBeClearedStillStops) {
  auto runtime = started(descriptor("d1"));
  credentials->clearsLeft = 1;  // the transport's own clear, then no more
  auto call = runtime->container()
                  ->read(network::deviceServiceClientProvider)
                  ->unary(music::v1::DeviceService::ListDevices.info, "", {});
  loop.runUntilIdle();
  http->last().reply(401, {{"content-type", "application/json"}}, R"({"code":"unauthenticated","message":"revoked"})");
  loop.runUntilIdle();
  call.ignore();
  EXPECT_TRUE(runtime->serverRevocationRecorded());
  EXPECT_EQ(deviceRuntimeStateName(runtime->state()), "Stopped");
  std::vector<std::string> errors;
  for (const auto& record : sink->records) {
    // Only errors count here; the ordinary records of start and shutdown are passed over.
    if (record.level != logging::LogLevel::error) continue;
    errors.push_back(record.tag + " " + record.message);
    // The error names the player it came from, which shows that the player's own logger was used
    // and not the host's.
    EXPECT_EQ(record.provenance, logging::LogProvenance::device("host-1", "d1"));
  }
  // Exactly one error: the failed clear is reported, and the shutdown that followed it has nothing
  // to add.
  EXPECT_EQ(errors, std::vector<std::string>{"playback_host.runtime Could not synchronize revoked Device token state"});
}

// The generation fence seen from outside: a late refusal must neither mark the runtime revoked nor
// set off a shutdown of its own.
TEST_F(DeviceRuntimeFactoryTest, AnUnauthenticatedAnswerAfterShutdownBeganDoesNothing) {
  auto runtime = started(descriptor("d1"));
  auto transport = runtime->container()->read(network::deviceServiceClientProvider);
  auto call = transport->unary(music::v1::DeviceService::ListDevices.info, "", {});
  loop.runUntilIdle();
  // Kept from before the closing, so that the answer can be given afterwards.
  auto exchange = http->exchanges.back();
  runtime->closeAdmissions();
  // The answer was on its way before the runtime closed its transports.
  exchange->reply(401, {{"content-type", "application/json"}}, R"({"code":"unauthenticated","message":"revoked"})");
  loop.runUntilIdle();
  EXPECT_FALSE(runtime->serverRevocationRecorded());
  // Stopping and not Stopped: only the admissions were closed, and the late answer did not carry
  // the shutdown on.
  EXPECT_STREQ(deviceRuntimeStateName(runtime->state()).c_str(), "Stopping");
  call.ignore();
}

// Follows one gain from the recorder that the stream handles use to the store that playback reads.
TEST_F(DeviceRuntimeFactoryTest, AStreamHandlesLoudnessReachesTheSharedTrackGainStore) {
  auto runtime = started(descriptor("d1"));
  auto& c = *runtime->container();
  const auto record = c.read(player::cache::trackGainRecorderProvider);
  // A gain of -6.5 dB from analyzer version 3, with no time of measurement.
  auto recording = record("t-1", {-6.5, 3, std::nullopt});
  // The recorder waits for the store to open, so the loop runs first; otherwise the flush could
  // come before there is anything to write.
  loop.runUntilIdle();
  auto flushed = durable->flush();  // the preferences' debounced write
  settle(loop, recording);
  const auto gains = settle(loop, c.read(player::trackGainStoreProvider.future()));
  EXPECT_EQ(gains->gainDbFor("t-1"), -6.5);
}

// One long scenario, because the later steps need two live players: separate parts, separate
// settings and tokens, and then the end of one without harm to the other.
TEST_F(DeviceRuntimeFactoryTest, TwoPlayersRunSideBySideEachWithItsOwnParts) {
  auto one = started(descriptor("d1"));
  auto two = started(descriptor("d2"));
  ASSERT_STREQ(deviceRuntimeStateName(one->state()).c_str(), "Ready");
  ASSERT_STREQ(deviceRuntimeStateName(two->state()).c_str(), "Ready");
  EXPECT_EQ(one->identity().deviceId(), "d1");
  EXPECT_EQ(two->identity().deviceId(), "d2");

  // Reads the same providers from either container, so that the two results can be compared part
  // by part.
  const auto parts = [](DeviceRuntime& r) {
    auto& c = *r.container();
    return std::make_tuple(c.read(network::connectTransportProvider), c.read(network::deviceGatewayTransportProvider),
                           c.read(player::mediaHandlerProvider), c.read(windowsRouteAdapterProvider),
                           c.read(storage::deviceRuntimeStorageNamespaceProvider),
                           c.read(logging::deviceRuntimeLoggerProvider).provenance(),
                           c.read(deviceRuntimeIdentityProvider).deviceId());
  };
  auto [mainA, gatewayA, mediaA, routeA, nsA, provA, idA] = parts(*one);
  auto [mainB, gatewayB, mediaB, routeB, nsB, provB, idB] = parts(*two);
  EXPECT_NE(mainA, mainB);
  EXPECT_NE(gatewayA, gatewayB);
  ASSERT_NE(mediaA, nullptr);
  EXPECT_NE(mediaA, mediaB);
  // Different pointers alone would not show a swap; the id proves that each session belongs to its
  // own player.
  EXPECT_EQ(std::dynamic_pointer_cast<player::BoundDeviceMediaSession>(mediaA)->deviceId(), "d1");
  EXPECT_EQ(std::dynamic_pointer_cast<player::BoundDeviceMediaSession>(mediaB)->deviceId(), "d2");
  ASSERT_NE(routeA, nullptr);
  EXPECT_NE(routeA, routeB);
  EXPECT_EQ(nsA, "d1");
  EXPECT_EQ(nsB, "d2");
  EXPECT_EQ(provA, logging::LogProvenance::device("host-1", "d1"));
  EXPECT_EQ(provB, logging::LogProvenance::device("host-1", "d2"));
  EXPECT_EQ(idA, "d1");
  EXPECT_EQ(idB, "d2");
  // Crossfade is off until a player's own choice turns it on for its engine alone.
  EXPECT_FALSE(one->container()->read(player::crossfadeEnabledProvider));
  // The choice is published before it is stored.
  one->container()->read(settings::crossfadeControllerProvider.notifier())->setEnabled(true).ignore();
  loop.runUntilIdle();
  EXPECT_TRUE(one->container()->read(player::crossfadeEnabledProvider));
  // The other player's engine keeps its setting, though both containers come from one factory.
  EXPECT_FALSE(two->container()->read(player::crossfadeEnabledProvider));

  // Each player's calls carry its own token.
  auto a = mainA->unary(music::v1::DeviceService::ListDevices.info, "", {});
  auto b = mainB->unary(music::v1::DeviceService::ListDevices.info, "", {});
  loop.runUntilIdle();
  const auto calls = serviceCalls();
  ASSERT_EQ(calls.size(), 2u);
  // The calls were made in the order one, two, so the first recorded is the first player's.
  EXPECT_EQ(calls[0]->request.headers.get("authorization"), "Device ydt_one");
  EXPECT_EQ(calls[1]->request.headers.get("authorization"), "Device ydt_two");
  a.ignore();
  b.ignore();

  // The player's sign-out is the host-owned one, on the host's callbacks.
  EXPECT_NE(std::dynamic_pointer_cast<HostOwnedDeviceLogout>(one->container()->read(deviceLogoutProvider.notifier())),
            nullptr);
  settle(loop, one->container()->read(hostDeviceSignOutProvider)("d1"));
  EXPECT_EQ(signedOut, std::vector<std::string>{"d1"});

  // Each container's rebind admission was bound to it.
  EXPECT_NO_THROW(one->outputRebindAdmission()->reopenAfterOutputRebind());

  // A second runtime of one player cannot take the media session the first holds.
  auto again = build(descriptor("d1"));
  {
    // A provider that fails to build throws to the reader and also reports to the uncaught-error
    // handling. The trap takes in that second report and lets its text be checked.
    async::testing::UncaughtTrap trap;
    EXPECT_THROW(again->container()->read(player::mediaHandlerProvider), StateError);
    EXPECT_EQ(trap.errors, std::vector<std::string>{"A media session is already bound for Device d1"});
  }

  // The shutdown closes the player's transports and releases its session.
  settle(loop, one->shutdown());
  // Only the stopped player's transport is closed; the other must go on working.
  EXPECT_TRUE(std::dynamic_pointer_cast<network::DeviceRuntimeTransport>(mainA)->isClosed());
  EXPECT_FALSE(std::dynamic_pointer_cast<network::DeviceRuntimeTransport>(mainB)->isClosed());
  // Binding the same player again would throw while its session was held, so success proves that
  // the disposal gave it back.
  EXPECT_NO_THROW(media->bind("d1")->dispose().ignore());
}

}  // namespace
}  // namespace yosk::playback_host
