/*
 * Drives a player runtime through build, start, shutdown and dispose, with recording owners in
 * place of the real features and a manual event loop that moves asynchronous steps only when a
 * test runs it. The fixture's eager providers write to a shared event log, the owners keep a call
 * list, and a subscription collects state names; the tests compare these with the expected order.
 * To look inside a running sequence, a test holds one step, checks what has happened so far and
 * releases it. Changes to owners, host or eager must come before build(), which reads them.
 */
#include "features/playback_host/runtime/device_runtime.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/async/testing/settle.h"
#include "core/di/di.h"
#include "core/storage/storage_providers.h"
#include "core/utils/errors.h"
#include "features/playback_host/runtime/device_runtime_providers.h"
#include "features/playback_host/runtime/testing/recording_runtime_owners.h"

namespace yosk::playback_host {
namespace {

using async::testing::UncaughtTrap;
using testing::HeldEagerService;
using testing::RecordingRuntimeOwners;

std::string messageOf(const std::exception_ptr& error) { return UncaughtTrap::message(error); }

DeviceRuntimeIdentity identityOf(const std::string& deviceId, std::int64_t credentialGeneration = 1,
                                 std::int64_t runtimeGeneration = 7) {
  // Tests rely on the defaults: transports must match credential generation 1, and the fence test
  // probes 6, 7 and 8 around runtime generation 7.
  return DeviceRuntimeIdentity("host-1", deviceId, "cust-1", "zone-1", "Bar " + deviceId, "Bar", "branch-1",
                               "Old Town", "windows", "/data/descriptor.json", credentialGeneration,
                               runtimeGeneration);
}

std::shared_ptr<player::cache::TransferParticipantPort> portOf(const DeviceRuntimeIdentity& identity) {
  // A participant is made of these four values, so a port built from an identity that differs in
  // just one of them no longer matches the runtime.
  return std::make_shared<player::cache::TransferParticipantPort>(player::cache::TransferParticipant{
      identity.hostId(), identity.deviceId(), identity.runtimeGeneration(), identity.credentialGeneration()});
}

// Records the creation and disposal of the providers a player's container makes.
struct Lifecycle {
  std::vector<std::string> events;
};

class DeviceRuntimeTest : public ::testing::Test {
 public:
  DeviceRuntimeTest() {
    lifecycle = std::make_shared<Lifecycle>();
    // The provider callbacks capture this shared pointer instead of the fixture, so the log stays
    // alive for as long as a provider or a pending dispose callback can write to it.
    auto log = lifecycle;
    first = di::Provider<int>("firstEager", [log](di::Ref ref) {
      log->events.push_back("build first");
      ref.onDispose([log] { log->events.push_back("dispose first"); });
      return 1;
    });
    second = di::Provider<int>("secondEager", [log, f = *first](di::Ref ref) {
      // Watching the first provider makes the second depend on it. This yields the value 1 + 1 = 2
      // that the tests read, and it is why the second is expected to be disposed before the first.
      const int base = ref.watch(f);
      log->events.push_back("build second");
      ref.onDispose([log] { log->events.push_back("dispose second"); });
      return base + 1;
    });
  }

  std::shared_ptr<DeviceRuntime> build(std::vector<DeviceRuntimeEagerProvider> eager = {},
                                       std::vector<di::Override> playerOverrides = {}) {
    // An empty list stands for the default pair, so this helper cannot build a runtime without
    // eager providers; tests that want none call DeviceRuntime::build themselves.
    if (eager.empty()) eager = {*first, *second};
    return DeviceRuntime::build(std::move(eager), host, identity, std::move(playerOverrides), owners->handles(),
                                portOf(identity));
  }

  void watchStates(const std::shared_ptr<DeviceRuntime>& runtime) {
    // Call this before start(). The Idle state the runtime already has is not reported, so the
    // expected lists begin with "Starting".
    stateSub = runtime->states().listen(
        [this](const DeviceRuntimeState& s) { states.push_back(deviceRuntimeStateName(s)); },
        [](std::exception_ptr) {});
  }

  // Declared first so that it is constructed before, and destroyed after, the fields below, whose
  // futures and subscriptions run on it.
  async::ManualEventLoop loop;
  std::shared_ptr<player::cache::TrackTransferCoordinator> coordinator =
      std::make_shared<player::cache::TrackTransferCoordinator>();
  // Uses coordinator in its initializer and therefore has to stay declared after it.
  HostServices host{std::make_shared<HostTransferCoordinator>(coordinator), {}};
  DeviceRuntimeIdentity identity = identityOf("dev-1");
  std::shared_ptr<RecordingRuntimeOwners> owners = std::make_shared<RecordingRuntimeOwners>();
  std::shared_ptr<Lifecycle> lifecycle;
  std::optional<di::Provider<int>> first;
  std::optional<di::Provider<int>> second;
  // Filled by the table of failed starts; left empty, it makes build() fall back to the default
  // pair.
  std::vector<DeviceRuntimeEagerProvider> eager;
  async::Subscription stateSub;
  std::vector<std::string> states;
};

TEST_F(DeviceRuntimeTest, BuildRefusesMismatchesAndDuplicateOverrides) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<DeviceRuntime>(DeviceRuntimeTest&)> build;
    std::string message;
  };
  const Case cases[] = {
      {"rpc generation",
       [](DeviceRuntimeTest& t) {
         // Owners made with generation 2 face an identity with credential generation 1. The
         // gateway handle comes from the matching owners, so the rpc transport is the single
         // mismatch and its message is the one expected.
         auto stale = std::make_shared<RecordingRuntimeOwners>(2);
         auto handles = stale->handles();
         handles.gatewayTransport = t.owners->handles().gatewayTransport;
         return DeviceRuntime::build({}, t.host, t.identity, {}, handles, portOf(t.identity));
       },
       "rpc transport generation does not match Device runtime identity"},
      {"gateway generation",
       [](DeviceRuntimeTest& t) {
         auto handles = t.owners->handles();
         // The mirrored case: the rpc transport matches and the gateway transport alone carries
         // generation 2.
         handles.gatewayTransport = std::make_shared<RecordingRuntimeOwners>(2)->handles().gatewayTransport;
         return DeviceRuntime::build({}, t.host, t.identity, {}, handles, portOf(t.identity));
       },
       "gateway transport generation does not match Device runtime identity"},
      {"participant of an older runtime",
       [](DeviceRuntimeTest& t) {
         // Host, device and credential generation all match; only runtime generation 6 differs
         // from 7. A port left over from an earlier run of the same player must be refused.
         return DeviceRuntime::build({}, t.host, t.identity, {}, t.owners->handles(), portOf(identityOf("dev-1", 1, 6)));
       },
       "Transfer participant does not match Device runtime identity"},
      {"participant of another player",
       [](DeviceRuntimeTest& t) {
         return DeviceRuntime::build({}, t.host, t.identity, {}, t.owners->handles(), portOf(identityOf("dev-2")));
       },
       "Transfer participant does not match Device runtime identity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.build(*this);
      ADD_FAILURE() << "built";
    } catch (const ArgumentError& e) {
      // Only ArgumentError is caught here; an exception of another type leaves the loop and fails
      // the test.
      EXPECT_STREQ(e.what(), c.message.c_str());
    }
  }

  // A player override of a provider the runtime sets itself, or one given twice.
  EXPECT_THROW(build({}, {deviceRuntimeIdentityProvider.overrideWithValue(identityOf("dev-2"))}), ArgumentError);
  // The two values differ, and neither the first nor the last wins: the build throws.
  EXPECT_THROW(build({}, {storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::optional<std::string>("a")),
                          storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::optional<std::string>("b"))}),
               ArgumentError);
}

TEST_F(DeviceRuntimeTest, StartCreatesTheEagerProvidersOnceAndBecomesReady) {
  auto runtime = build();
  watchStates(runtime);
  EXPECT_TRUE(std::holds_alternative<DeviceRuntimeIdle>(runtime->state()));
  // The container can be read while the runtime is still Idle, so the identity and start reason
  // are in place before an eager provider is built.
  EXPECT_EQ(runtime->container()->read(deviceRuntimeIdentityProvider), identity);
  EXPECT_EQ(runtime->container()->read(deviceRuntimeStartReasonProvider), DeviceRuntimeStartReason::coldStart);

  auto started = runtime->start();
  // A second call during a running start joins it and returns the same future, which is why each
  // build event appears once below.
  EXPECT_TRUE(started.isSameAs(runtime->start()));
  // The loop has not run yet, so this also shows that start() builds the eager providers
  // synchronously, in list order.
  EXPECT_EQ(lifecycle->events, (std::vector<std::string>{"build first", "build second"}));
  // The second provider already exists with the value 2, but readIfReady goes by the runtime's
  // state and gives nothing before Ready.
  EXPECT_EQ(runtime->readIfReady(*second), std::nullopt) << "Starting";
  async::testing::settle(loop, started);
  EXPECT_EQ(states, (std::vector<std::string>{"Starting", "Ready"}));
  EXPECT_EQ(runtime->readIfReady(*second), 2);

  async::testing::settle(loop, runtime->shutdown());
  EXPECT_EQ(runtime->readIfReady(*second), std::nullopt) << "Stopped";
  // After a shutdown, start() fails with an error of its own instead of handing back the future of
  // the earlier successful start.
  const auto refused = async::testing::settleError(loop, runtime->start());
  EXPECT_EQ(messageOf(refused), "Device runtime dev-1 cannot start after shutdown");
}

TEST_F(DeviceRuntimeTest, StartReasonComesFromTheHostServices) {
  // The host has to be replaced before build(), since the start reason is taken from the services
  // passed there.
  host = host.forStart(DeviceRuntimeStartReason::outputRecovery);
  auto runtime = build();
  EXPECT_EQ(runtime->container()->read(deviceRuntimeStartReasonProvider), DeviceRuntimeStartReason::outputRecovery);
  EXPECT_EQ(runtime->container()->read(hostServicesProvider).transferCoordinator(), host.transferCoordinator());
}

TEST_F(DeviceRuntimeTest, FailedStartsLandInTheFailedStateAndOneLogRecord) {
  struct Case {
    const char* name;
    std::function<void(DeviceRuntimeTest&)> arrange;
    std::string error;
    // True where the error is also expected to reach the uncaught error trap. That holds for a
    // provider whose build throws, but not for a failing eager service or failing logger.
    bool uncaught;
  };
  const auto broken = di::Provider<int>("brokenEager", [](di::Ref) -> int { throw StateError("no engine"); });
  const Case cases[] = {
      {"an eager provider's build fails",
       [&broken](DeviceRuntimeTest& t) { t.eager = {*t.first, broken, *t.second}; }, "no engine", true},
      {"an eager service fails",
       [](DeviceRuntimeTest& t) {
         auto service = std::make_shared<HeldEagerService>();
         service->promise.completeError(std::make_exception_ptr(std::runtime_error("gateway down")));
         t.owners->eagerServices.push_back(service);
       },
       "gateway down", false},
      {"logging the failure fails too",
       [](DeviceRuntimeTest& t) {
         auto service = std::make_shared<HeldEagerService>();
         service->promise.completeError(std::make_exception_ptr(std::runtime_error("gateway down")));
         t.owners->eagerServices.push_back(service);
         t.owners->loggingFails = true;
       },
       "Device runtime failed and the failure could not be logged", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh owners for each case, because held services, the loggingFails flag and the logged
    // failures would otherwise carry over into the next one. Clearing eager brings back the
    // default pair for cases that set none.
    owners = std::make_shared<RecordingRuntimeOwners>();
    eager.clear();
    c.arrange(*this);
    // Created inside the loop so that its count covers this case alone.
    UncaughtTrap trap;
    auto runtime = build(eager);
    async::testing::settle(loop, runtime->start());
    ASSERT_TRUE(std::holds_alternative<DeviceRuntimeFailed>(runtime->state()));
    // The failure is read from the Failed state, not from the start's future. When logging fails
    // as well, the state holds the combined error in place of "gateway down".
    EXPECT_EQ(messageOf(std::get<DeviceRuntimeFailed>(runtime->state()).error), c.error);
    // The attempt to log counts even in the case where logging itself fails, so the number is 1
    // throughout.
    EXPECT_EQ(owners->failuresLogged.size(), 1u);
    EXPECT_EQ(trap.errors.size(), c.uncaught ? 1u : 0u);
    EXPECT_EQ(runtime->readIfReady(*first), std::nullopt);
    // A failed runtime keeps its container until it is shut down.
    EXPECT_FALSE(runtime->container()->isDisposed());
    async::testing::settle(loop, runtime->shutdown());
    EXPECT_TRUE(std::holds_alternative<DeviceRuntimeStopped>(runtime->state()));
  }
}

TEST_F(DeviceRuntimeTest, AnAsynchronousEagerProviderThatFailsDuringTheStartFailsIt) {
  async::Promise<int> late;
  // Building this provider succeeds, as it merely returns a pending future; the error arrives
  // later through the promise.
  const auto lateEager = di::FutureProvider<int>("lateEager", [late](di::Ref) { return late.future(); });
  auto service = std::make_shared<HeldEagerService>();
  owners->eagerServices.push_back(service);
  auto runtime = build({*first, lateEager, *second});
  auto started = runtime->start();
  loop.runUntilIdle();
  late.completeError(std::make_exception_ptr(StateError("no schedule")));
  loop.runUntilIdle();
  // The service is released only after the late error has been delivered. Completing it earlier
  // could let the start finish before the provider fails, and the test would no longer cover a
  // failure during the start.
  service->promise.complete();
  async::testing::settle(loop, started);
  ASSERT_TRUE(std::holds_alternative<DeviceRuntimeFailed>(runtime->state()))
      << "a broken player must not be shown as ready";
  EXPECT_EQ(messageOf(std::get<DeviceRuntimeFailed>(runtime->state()).error), "no schedule");
  async::testing::settle(loop, runtime->shutdown());
}

TEST_F(DeviceRuntimeTest, ShutdownDuringStartEndsFailedThenStopped) {
  auto service = std::make_shared<HeldEagerService>();
  owners->eagerServices.push_back(service);
  auto runtime = build();
  watchStates(runtime);
  auto started = runtime->start();
  loop.runUntilIdle();
  EXPECT_TRUE(std::holds_alternative<DeviceRuntimeStarting>(runtime->state()));

  // Keeps the shutdown open in its first asynchronous step, so that the start ends while the
  // shutdown is still under way.
  owners->hold("persistRetryIntent");
  auto stopping = runtime->shutdown();
  EXPECT_TRUE(stopping.isSameAs(runtime->shutdown()));
  // The fence closes within the shutdown() call itself, before the loop runs again.
  EXPECT_FALSE(runtime->acceptsGeneration(identity.runtimeGeneration()));
  service->promise.complete();
  async::testing::settle(loop, started);
  ASSERT_TRUE(std::holds_alternative<DeviceRuntimeFailed>(runtime->state()));
  EXPECT_EQ(messageOf(std::get<DeviceRuntimeFailed>(runtime->state()).error), "Device runtime dev-1 stopped during startup");

  owners->release("persistRetryIntent");
  async::testing::settle(loop, stopping);
  // The start, interrupted after "Stopping", reports "Failed" when its service completes; the
  // released shutdown then reports "Stopping" again before "Stopped". A watcher must therefore not
  // take Failed as the last state.
  EXPECT_EQ(states, (std::vector<std::string>{"Starting", "Stopping", "Failed", "Stopping", "Stopped"}));
}

TEST_F(DeviceRuntimeTest, DisposeDuringStartStaysStopped) {
  auto service = std::make_shared<HeldEagerService>();
  owners->eagerServices.push_back(service);
  auto runtime = build();
  auto started = runtime->start();
  loop.runUntilIdle();
  // The service is still held here, so dispose() has to finish without waiting for the start.
  async::testing::settle(loop, runtime->dispose());
  service->promise.complete();
  async::testing::settle(loop, started);
  // The start that ends afterwards must neither replace Stopped with Failed nor log a failure.
  EXPECT_TRUE(std::holds_alternative<DeviceRuntimeStopped>(runtime->state()));
  EXPECT_TRUE(owners->failuresLogged.empty());
}

TEST_F(DeviceRuntimeTest, StartIsRefusedOnceShutdownHasBegunInAnyForm) {
  const std::vector<std::pair<const char*, std::function<void(DeviceRuntime&)>>> beginnings = {
      {"shutdown", [](DeviceRuntime& r) { r.shutdown().ignore(); }},
      {"dispose", [](DeviceRuntime& r) { r.dispose().ignore(); }},
      {"closed admissions through the port", [](DeviceRuntime& r) { r.shutdownPort()->closeAdmissions(); }},
  };
  for (const auto& [name, begin] : beginnings) {
    SCOPED_TRACE(name);
    auto runtime = build();
    begin(*runtime);
    EXPECT_EQ(messageOf(async::testing::settleError(loop, runtime->start())),
              "Device runtime dev-1 cannot start after shutdown");
    EXPECT_FALSE(std::holds_alternative<DeviceRuntimeStarting>(runtime->state()));
    // Ends each runtime before the next is built; for the "dispose" case this is a second call,
    // which must also settle.
    async::testing::settle(loop, runtime->dispose());
  }
}

TEST_F(DeviceRuntimeTest, ShutdownRunsTheFixedOrderGroupByGroup) {
  auto runtime = build();
  async::testing::settle(loop, runtime->start());
  // Drops the build events, so a later entry can only come from disposal.
  lifecycle->events.clear();
  const auto participant = portOf(identity);
  // Read now because the container is disposed by the end of the shutdown.
  const auto port = runtime->container()->read(player::cache::transferParticipantPortProvider);

  owners->hold("persistRetryIntent");
  owners->hold("drain");
  owners->hold("drainSources");
  auto stopping = runtime->shutdown();
  // Checked before the loop runs: the transfer port is already invalid when shutdown() returns.
  EXPECT_FALSE(port->isValid());
  EXPECT_FALSE(runtime->acceptsGeneration(identity.runtimeGeneration()));
  loop.runUntilIdle();
  EXPECT_EQ(owners->calls, (std::vector<std::string>{"closeAdmissions", "requestStopAndMute", "persistRetryIntent"}));

  owners->release("persistRetryIntent");
  loop.runUntilIdle();
  // Three earlier calls plus these two make 5, with the new ones at indexes 3 and 4. Only drain is
  // held, so it alone keeps the next group waiting.
  EXPECT_EQ(owners->calls.size(), 5u) << "drain and releaseSlots start together";
  EXPECT_EQ(owners->calls[3], "drain");
  EXPECT_EQ(owners->calls[4], "releaseSlots");

  owners->release("drain");
  loop.runUntilIdle();
  // drainSources is held, yet the four calls after it are recorded too, so this group starts
  // together and does not run one by one.
  EXPECT_EQ(std::vector<std::string>(owners->calls.begin() + 5, owners->calls.end()),
            (std::vector<std::string>{"drainSources", "releaseAll", "closeStreams", "rpc.close", "gateway.close"}));
  EXPECT_TRUE(lifecycle->events.empty()) << "nothing is disposed before the last group ends";

  owners->release("drainSources");
  async::testing::settle(loop, stopping);
  EXPECT_TRUE(std::holds_alternative<DeviceRuntimeStopped>(runtime->state()));
  // Disposal runs against the build order, so the dependent provider goes before the one it
  // watches.
  EXPECT_EQ(lifecycle->events, (std::vector<std::string>{"dispose second", "dispose first"}));
  EXPECT_TRUE(runtime->container()->isDisposed());

  // Nothing runs a second time.
  const auto callsAfter = owners->calls;
  EXPECT_TRUE(stopping.isSameAs(runtime->shutdown()));
  async::testing::settle(loop, runtime->dispose());
  loop.runUntilIdle();
  // Neither a repeated shutdown() nor a dispose() after it reaches the owners again.
  EXPECT_EQ(owners->calls, callsAfter);
  EXPECT_EQ(lifecycle->events.size(), 2u);
}

TEST_F(DeviceRuntimeTest, ShutdownCollectsEveryFailureAndStillStops) {
  struct Case {
    std::vector<std::string> failing;
    std::string error;
  };
  const Case cases[] = {
      {{}, ""},
      {{"releaseSlots", "drainSources"}, "DeviceRuntimeShutdownException(2 failures)"},
      {{"closeAdmissions", "requestStopAndMute", "persistRetryIntent"}, "DeviceRuntimeShutdownException(3 failures)"},
      // The two transports fail inside closeStreams: one failure of it.
      {{"rpc.close", "gateway.close"}, "DeviceRuntimeShutdownException(1 failures)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    owners = std::make_shared<RecordingRuntimeOwners>();
    for (const auto& name : c.failing) owners->fail(name);
    auto runtime = build();
    async::testing::settle(loop, runtime->start());
    auto stopping = runtime->shutdown();
    loop.runUntilIdle();
    ASSERT_TRUE(stopping.isCompleted());
    EXPECT_TRUE(std::holds_alternative<DeviceRuntimeStopped>(runtime->state()));
    // Two immediate calls, persistRetryIntent, drain, releaseSlots, drainSources, releaseAll,
    // closeStreams and the two transport closes make 10. A failing step must not keep later ones
    // from running.
    EXPECT_EQ(owners->calls.size(), 10u) << "every operation ran";
    if (c.error.empty()) {
      EXPECT_FALSE(stopping.hasError());
      continue;
    }
    ASSERT_TRUE(stopping.hasError());
    EXPECT_EQ(messageOf(stopping.errorPtr()), c.error);
    try {
      std::rethrow_exception(stopping.errorPtr());
    } catch (const DeviceRuntimeShutdownException& e) {
      // Both transport errors are gathered in an inner exception, which becomes the single outer
      // failure named closeStreams: the outer message counts 1, the inner one 2.
      if (c.failing[0] == "rpc.close") {
        EXPECT_EQ(e.failures()[0].operation, "closeStreams");
        EXPECT_EQ(messageOf(e.failures()[0].error), "DeviceRuntimeShutdownException(2 failures)");
      } else {
        // The first recorded failure must be the first name in the case's list, so those names
        // have to be given in shutdown order.
        EXPECT_EQ(e.failures()[0].operation, c.failing[0]);
      }
    }
  }
}

TEST_F(DeviceRuntimeTest, DisposeAloneNeverFailsAndShutdownAfterItRunsNothing) {
  auto runtime = build();
  async::testing::settle(loop, runtime->start());
  auto disposing = runtime->dispose();
  async::testing::settle(loop, disposing);
  EXPECT_TRUE(std::holds_alternative<DeviceRuntimeStopped>(runtime->state()));
  EXPECT_EQ(lifecycle->events,
            (std::vector<std::string>{"build first", "build second", "dispose second", "dispose first"}));
  // Once dispose() has begun, shutdown() returns that same future, so the owners see no calls at
  // all.
  EXPECT_TRUE(runtime->shutdown().isSameAs(disposing));
  loop.runUntilIdle();
  EXPECT_TRUE(owners->calls.empty());
  EXPECT_EQ(runtime->deviceId(), "dev-1");
}

TEST_F(DeviceRuntimeTest, GenerationFenceDropsLateCallbacks) {
  auto runtime = build();
  async::testing::settle(loop, runtime->start());
  EXPECT_TRUE(runtime->acceptsGeneration(7));
  EXPECT_FALSE(runtime->acceptsGeneration(6));
  // Acceptance needs an exact match, so a newer generation is refused just like an older one.
  EXPECT_FALSE(runtime->acceptsGeneration(8));

  // A client's answer carries the generation it was asked under and acts
  // only while the runtime accepts it.
  std::vector<std::string> acted;
  // The generation is captured when the question is asked, not when the answer arrives; checking
  // the runtime's current value then would prove nothing about the asker.
  auto answer = async::delay(std::chrono::seconds(1)).then([&acted, runtime, generation = identity.runtimeGeneration()] {
    if (runtime->acceptsGeneration(generation)) acted.push_back("late answer");
  });
  runtime->shutdownPort()->closeAdmissions();
  EXPECT_EQ(runtime->shutdownPort()->deviceId(), "dev-1");
  // The immediate call alone moves the state to Stopping, without a shutdown() having been
  // started.
  EXPECT_TRUE(std::holds_alternative<DeviceRuntimeStopping>(runtime->state()));
  loop.advance(std::chrono::seconds(2));
  loop.runUntilIdle();
  EXPECT_TRUE(answer.isCompleted());
  // The callback did run, since the answer completed; the closed fence alone kept it from acting.
  EXPECT_TRUE(acted.empty());
  for (std::int64_t g : {6, 7, 8}) EXPECT_FALSE(runtime->acceptsGeneration(g));
  // A shutdown begun through the port can still be completed by the runtime's own shutdown().
  async::testing::settle(loop, runtime->shutdown());
}

TEST(RuntimeGenerationFence, RefusesGenerationsBelowOne) {
  try {
    // 0 is the largest value refused, which pins the limit exactly.
    RuntimeGenerationFence fence(0);
    ADD_FAILURE() << "accepted";
  } catch (const ArgumentError& e) {
    EXPECT_EQ(e.name(), "runtimeGeneration");
    EXPECT_STREQ(e.what(), "Must be positive");
  }
}

}  // namespace
}  // namespace yosk::playback_host
