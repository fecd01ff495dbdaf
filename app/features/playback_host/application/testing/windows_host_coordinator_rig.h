/*
 * Builds a coordinator from parts that a test can read and script. Tests first prepare stored
 * state, routes and listed outputs, then call `make()` or `ready()`, drive the loop with `settle`,
 * and check rows, builds or the recorded callbacks. Persisted bindings and the live routing store
 * are separate, so a test sets up whichever its scenario reads, or both. Teardown runs in stages
 * on the same loop, so pending builds and shutdowns finish before the coordinator goes.
 */
#pragma once
// The coordinator's tests' rig: a coordinator over real runtimes without a
// player behind them, the real manifest store and chosen outputs in a
// temporary folder, in-memory bindings, the real inventory over a scripted
// host channel, and an output rebind that always promotes. Virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/app_logger.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/storage/testing/temp_dir.h"
#include "core/utils/errors.h"
#include "features/playback_host/application/testing/fake_output_ports.h"
#include "features/playback_host/application/testing/fake_runtime_builder.h"
#include "features/playback_host/application/testing/fake_setup_service.h"
#include "features/playback_host/data/testing/scripted_secure_storage.h"
#include "features/playback_host/application/windows_host_coordinator.h"
#include "features/player/application/output_route_recovery.h"

namespace yosk::playback_host::testing {

using async::testing::settle;
using async::testing::settleError;
using Kind = HostPresentationFailureKind;

// Turns a plain name into an endpoint id: `ep("d1")` is pulse/d1. Tests use the player's id as the
// sink name, which makes the expected route easy to derive.
inline WindowsEndpointId ep(const std::string& sink) { return WindowsEndpointId::parse("pulse/" + sink); }

// A player bound to the output of the same name (none: unbound).
inline DeviceRuntimeDescriptor player(const std::string& id, std::int64_t generation = 1, bool bound = true,
                               const std::string& customer = "cust-1", std::int64_t verifiedAt = 1'700'000'000'000) {
  // Descriptors are built from a set of fields, so a variation takes the fields out, changes them
  // and constructs a new descriptor.
  auto fields = testing::descriptor(id, generation, "host-1", customer).fields();
  // Replaces the context from the base descriptor, whose verification time is fixed, so a test can
  // make players verified at different times.
  fields.customerContext = VerifiedCustomerContext(customer, "Cafe Lotus", verifiedAt);
  // The reference follows the id, so d1 gets binding-d1. It is only a name in the descriptor; the
  // route itself is set up by `bindOutputs` or `routeOutputs`.
  if (bound) fields.outputBindingReference = "binding-" + id;
  return DeviceRuntimeDescriptor(fields);
}

inline HostManifest manifestOf(std::int64_t generation, const std::vector<DeviceRuntimeDescriptor>& players,
                        UsageMode mode = UsageMode::multi, std::optional<std::string> selected = std::nullopt,
                        std::optional<std::string> pending = std::nullopt) {
  auto fields = testing::manifest(generation, players, "host-1", "cust-1", mode).fields();
  // An omitted selection keeps the default of the first player; it does not clear it.
  if (selected) fields.selectedDeviceId = selected;
  fields.pendingRemovalDeviceId = pending;
  for (const auto& d : players) {
    // Binding references are derived from the descriptors, so the manifest cannot disagree with
    // them: with d1 bound and d2 unbound, only d1 and binding-d1 are added.
    if (d.outputBindingReference()) fields.bindingReferences.emplace_back(d.deviceId(), *d.outputBindingReference());
  }
  return HostManifest(fields);
}

// Writes the kind only when the error is a presentation failure and otherwise leaves the caller's
// value alone. The error is passed back so the call can be used inside another expression.
inline std::exception_ptr kindOf(std::exception_ptr error, Kind* kind) {
  try {
    std::rethrow_exception(error);
  } catch (const HostPresentationFailure& f) {
    *kind = f.kind();
  } catch (...) {
  }
  return error;
}

inline Kind failureKind(const std::exception_ptr& error) {
  // Starts at unknown, so an exception of another type is reported as that kind.
  Kind kind = Kind::unknown;
  if (!error) ADD_FAILURE() << "no error";
  kindOf(error, &kind);
  return kind;
}

// An output rebind whose every step succeeds: the route moves to the
// candidate and the candidate is promoted.
class PromotingRebindEngine final : public DeviceOutputRebindEngine {
 public:
  async::Future<void> qualifyRoutedOutput() override { return async::Future<void>::value(); }
  async::Future<void> dispose() override { return async::Future<void>::value(); }
};
// Hands out an engine without looking at the route it was asked for and counts promotions, which
// tells a finished rebind from one that was only started.
class PromotingRebindOwner final : public DeviceOutputRebindEngineOwner {
 public:
  async::Future<void> disposeCurrentAfterAdmissionClosed() override { return async::Future<void>::value(); }
  async::Future<std::shared_ptr<DeviceOutputRebindEngine>> buildPausedEngine(std::shared_ptr<WindowsRouteAdapter>) override {
    return async::Future<std::shared_ptr<DeviceOutputRebindEngine>>::value(std::make_shared<PromotingRebindEngine>());
  }
  void promotePausedEngine(std::shared_ptr<DeviceOutputRebindEngine>) override { ++promoted; }
  void faultOutputRebind(DeviceOutputRebindFault) override {}
  int promoted = 0;
};
// Closes and drains at once, so a rebind never waits for playback to stop.
class PromotingRebindAdmission final : public DeviceOutputRebindAdmission {
 public:
  async::Future<void> closeAndDrainForOutputRebind() override { return async::Future<void>::value(); }
  void reopenAfterOutputRebind() override {}
};
// Sends a rebind's save to the same in-memory bindings the coordinator loads from, so both see one
// state and `failSave` makes the rebind's save fail too.
class FakeBindingsPersistence final : public OutputRoutingBindingPersistence {
 public:
  // The base gets no store of its own; `persist` is overridden and goes to the fake bindings.
  explicit FakeBindingsPersistence(std::shared_ptr<FakeRoutingBindings> bindings)
      : OutputRoutingBindingPersistence(nullptr), bindings_(std::move(bindings)) {}
  async::Future<void> persist(const OutputRoutingSnapshot& snapshot) override { return bindings_->save(snapshot); }

 private:
  std::shared_ptr<FakeRoutingBindings> bindings_;
};

// The players' credentials: what was cleared, and a clear that fails.
class RecordingCredentials final : public network::DeviceCredentialSink {
 public:
  async::Future<std::optional<network::DeviceRuntimeStoredCredential>> readRuntimeCredential(const std::string&) override {
    return async::Future<std::optional<network::DeviceRuntimeStoredCredential>>::value(std::nullopt);
  }
  async::Future<void> clear(const std::string& deviceId) override {
    // The failure comes before the record, so `cleared` names only the players whose credentials
    // were really removed.
    if (failing) return async::Future<void>::error(failing);
    cleared.push_back(deviceId);
    return async::Future<void>::value();
  }
  std::vector<std::string> cleared;
  std::exception_ptr failing;
};

class WindowsHostCoordinatorTest : public ::testing::Test {
 protected:
  // The logger is installed globally before a test body runs, so what the coordinator logs while
  // it is being built also reaches `sink`.
  WindowsHostCoordinatorTest() {
    logger->addSink(sink);
    logging::AppLogger::install(logger);
  }
  ~WindowsHostCoordinatorTest() override {
    // Builds a test left on hold are delivered first, and the loop then runs their continuations,
    // so their runtimes can reach the roster before it is walked below.
    builds.release();
    loop.runUntilIdle();
    if (coordinator && coordinator->controller()) {
      for (const auto& e : coordinator->controller()->roster()) {
        // The result is dropped on purpose: a runtime scripted to fail its shutdown must not
        // disturb the teardown.
        if (e->runtime()) e->runtime()->shutdown().ignore();
      }
    }
    // Lets the shutdowns run out while the coordinator still exists. The loop runs once more after
    // the reset for work its destruction queued, and the logger is removed last so that this work
    // can still log.
    loop.runUntilIdle();
    coordinator.reset();
    loop.runUntilIdle();
    logging::AppLogger::uninstall();
  }

  // Routes for `players` on their own outputs, as the bindings file holds them.
  void bindOutputs(const std::vector<std::string>& players, std::int64_t generation = 5) {
    std::vector<OutputBinding> bindings;
    for (const auto& id : players) bindings.push_back({PlaybackHostDeviceId::parse(id), ep(id)});
    // Written straight into the fake instead of through `save`, so the `saves` count still starts
    // at zero and counts only what the coordinator stores.
    bindingsPort->stored = OutputRoutingSnapshot(generation, bindings);
  }
  // Fills the live routing store only. The bindings file stays as it was, so a test can set up a
  // route that is not persisted, or use `bindOutputs` for the reverse.
  void routeOutputs(const std::vector<std::string>& players) {
    for (const auto& id : players)
      routing->reserve({PlaybackHostDeviceId::parse(id), ep(id)}, {ep(id), WindowsEndpointPresence::present});
  }
  // The outputs the system lists, `defaultSink` flagged as its default.
  void listOutputs(const std::vector<std::string>& sinks, const std::string& defaultSink = "") {
    std::vector<WindowsRenderEndpoint> listed;
    for (const auto& s : sinks) listed.push_back({ep(s), "Speaker " + s, s == defaultSink, std::nullopt});
    // Sets what the next refresh finds and, once the inventory is subscribed, also pushes the list
    // as an event, so one call serves before and after start.
    inventory->list(listed);
  }
  // The player's route as the store holds it now.
  std::optional<WindowsEndpointId> endpointOf(const std::string& id) {
    // A player without a route gives nullopt, which tests can compare directly after an output was
    // taken away.
    auto state = routing->stateFor(PlaybackHostDeviceId::parse(id));
    if (!state) return std::nullopt;
    return state->binding.endpointId;
  }
  FakeNowPlaying& nowPlayingOf(const std::string& id) {
    // The cast holds because runtimes from `builds` override this provider with the fake. The
    // reference belongs to the runtime's container, so fetch it again after a retry has replaced
    // the runtime.
    return static_cast<FakeNowPlaying&>(
        *runtimeOf(id)->container()->read(player::nowPlayingNotifierProvider.notifier()));
  }
  void setPlaying(const std::string& id) {
    player::NowPlaying playing;
    playing.intent = player::PlaybackIntent::playing;
    nowPlayingOf(id).set(playing);
  }
  // The engine's report that the player's output went away.
  void engineLost(const std::string& id, bool resume) {
    // Goes through the provider in the player's own container, as an engine would report it;
    // `resume` is passed on as given.
    runtimeOf(id)->container()->read(player::outputRouteRecoveryProvider.notifier())->markLost(resume);
  }
  bool logged(const std::string& summary) {
    const auto all = sink->summaries();
    return std::find(all.begin(), all.end(), summary) != all.end();
  }

  // Controllers made through this share `services` and `builds`, so a controller the coordinator
  // creates later is recorded, held or failed like the first.
  PlaybackHostControllerFactory factory() {
    return [this](const HostManifest& m, const std::vector<DeviceRuntimeDescriptor>& d) {
      return std::make_unique<PlaybackHostController>(d, services, m, builds.builder());
    };
  }

  WindowsHostCoordinator& make(HostStartupOutcome outcome, std::string hostName = "Front desk") {
    std::unique_ptr<PlaybackHostController> controller;
    // Only a ready outcome brings a controller; with the others the coordinator starts without
    // one. It is built here because it reads the loaded manifest out of `outcome`, which is moved
    // away further down.
    if (const auto* ready = std::get_if<HostStartupReady>(&outcome))
      controller = factory()(ready->loaded.manifest, ready->loaded.descriptors);
    coordinator = std::make_unique<WindowsHostCoordinator>(WindowsHostCoordinator::Collaborators{
        .controllerFactory = factory(),
        .controller = std::move(controller),
        .manifestStore = manifestStore,
        .readInstallationId = [this] { return async::Future<std::optional<std::string>>::value(installationId); },
        .routingStore = routing,
        .bindings = bindingsPort,
        .inventory = inventory->inventory,
        .outputPreferences = preferences,
        .rebindCoordinatorFactory = rebindCoordinators,
        .hostName = std::move(hostName),
        .startupOutcome = std::move(outcome),
        .mediaSelector = [this](const std::optional<std::string>& id) { shownMedia.push_back(id.value_or("")); },
        .releaseScheduleAudio =
            [this](std::function<std::optional<std::set<std::string>>()> liveDeviceIds) {
              // The function is called at once, so the record shows who was live when the
              // reconciliation was requested, not when the test looks.
              retainedFor.push_back(liveDeviceIds());
              return async::Future<void>::value();
            },
        .manifestRepair = manifestRepair,
        .legacyRecovery = legacyRecovery,
        .listenTest =
            [this](const WindowsEndpointOption& option) {
              listened.push_back(option.endpointId.value());
              // Runs after the listen is recorded and before it is answered, which lets a test
              // change state or call the coordinator in the middle of a listen.
              if (duringListen) duringListen();
              // Read through the fixture on each call, so a test can make one listen fail and the
              // next succeed without building a new coordinator.
              return listenResult ? async::Future<void>::error(listenResult) : async::Future<void>::value();
            },
        .accountGateway = std::make_shared<WindowsHostAccountGateway>(
            setupService->publicTransport(),
            [svc = setupService](const std::string& proof) { return svc->bearerTransport(proof); },
            std::make_shared<SecureHostAccountRefreshStore>(secureStorage)),
        .credentials = credentials,
        .purgeRemovedDevice =
            [this](const std::string& id) {
              purged.push_back(id);
              return async::Future<void>::value();
            },
        .removeHostState =
            [this](std::vector<std::string> ids) {
              hostStateRemovals.push_back(std::move(ids));
              return async::Future<void>::value();
            },
        .exitCallback =
            [this](std::vector<std::string> names) {
              exits.push_back(std::move(names));
              return async::Future<void>::value();
            },
    });
    // Collects the snapshots in order, so a test can check the states passed through on the way
    // and not just the last one.
    snapshots = coordinator->changes().listen([this](const HostPresentationSnapshot& s) { published.push_back(s); });
    return *coordinator;
  }

  WindowsHostCoordinator& ready(std::vector<DeviceRuntimeDescriptor> players, UsageMode mode = UsageMode::multi,
                                std::optional<std::string> selected = std::nullopt,
                                std::optional<std::string> pending = std::nullopt) {
    // The manifest reaches the coordinator only as the startup outcome and is not written to
    // `manifestStore`. A test that needs it on disk has to save it itself.
    auto m = manifestOf(1, players, mode, selected, pending);
    return make(HostStartupReady{HostManifestLoaded{m, players}});
  }

  // An unknown id throws instead of giving an empty row, so a mistyped id ends the test with a
  // clear message.
  const HostDeviceView& rowOf(const std::string& id) {
    for (const auto& r : coordinator->snapshot().rows) {
      if (r.deviceId == id) return r;
    }
    throw StateError("no row " + id);
  }
  DeviceRuntimeView viewOf(const std::string& id) { return rowOf(id).runtimeView; }
  // A player in any other view gives nullopt, while an id without a row still throws through
  // `rowOf`. The view is kept in a local because `get_if` needs an object to point into.
  std::optional<DeviceStartupSkipReason> reasonOf(const std::string& id) {
    const auto view = viewOf(id);
    if (const auto* v = std::get_if<DeviceRuntimeNotStartedView>(&view)) return v->reason;
    return std::nullopt;
  }
  std::shared_ptr<DeviceRuntime> runtimeOf(const std::string& id) { return coordinator->entry(id)->runtime(); }
  // Ids in the order the builds were requested, repeats included: starting d1 and d2 and then
  // retrying d1 gives d1, d2, d1.
  std::vector<std::string> built() {
    std::vector<std::string> ids;
    for (const auto& b : builds.builds) ids.push_back(b.deviceId);
    return ids;
  }
  // Reads the manifest back from disk, so it shows what was saved and not what the coordinator
  // holds in memory. Anything but a loaded manifest throws from `std::get`.
  HostManifestLoaded stored() {
    auto loaded = settle(loop, manifestStore->load());
    return std::get<HostManifestLoaded>(loaded);
  }

  // Declared first, so it is destroyed after the other members, which may hold work or futures
  // tied to it.
  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  std::shared_ptr<logging::AppLogger> logger =
      std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  HostServices services{std::make_shared<HostTransferCoordinator>(
                            std::make_shared<player::cache::TrackTransferCoordinator>()),
                        {}};
  testing::FakeRuntimeBuilder builds;
  std::shared_ptr<HostManifestStore> manifestStore = std::make_shared<HostManifestStore>(dir.path());
  // Has to stand before `inventory`, whose initializer passes it on. The coordinator, the
  // inventory and the rebinds work on this one store.
  std::shared_ptr<OutputRoutingStore> routing = std::make_shared<OutputRoutingStore>();
  std::shared_ptr<testing::FakeRoutingBindings> bindingsPort = std::make_shared<testing::FakeRoutingBindings>();
  std::shared_ptr<testing::FakeEndpointInventory> inventory = std::make_shared<testing::FakeEndpointInventory>(routing);
  std::shared_ptr<HostOutputPreferences> preferences =
      std::make_shared<HostOutputPreferences>(std::make_shared<HostOutputPreferenceStore>(dir.path()));
  std::shared_ptr<PromotingRebindOwner> rebindOwner = std::make_shared<PromotingRebindOwner>();
  // Each rebind gets a new coordinator with its own admission but the same owner, so `rebinds`
  // counts attempts and `rebindOwner->promoted` counts those that went through. Both run across
  // the whole test and its players.
  DeviceOutputRebindCoordinatorFactory rebindCoordinators = [this](std::shared_ptr<DeviceRuntime>) {
    ++rebinds;
    return async::Future<std::shared_ptr<DeviceOutputRebindCoordinator>>::value(
        std::make_shared<DeviceOutputRebindCoordinator>(std::make_shared<PromotingRebindAdmission>(), "Player",
                                                        rebindOwner,
                                                        std::make_shared<FakeBindingsPersistence>(bindingsPort), *routing));
  };
  int rebinds = 0;
  // Equal to the host id that `player()` and `manifestOf()` use, so the installation matches the
  // manifest unless a test changes or clears it. It is read at each request.
  std::optional<std::string> installationId = "host-1";
  std::function<async::Future<HostManifestRepairResult>()> manifestRepair;
  std::function<async::Future<HostManifestLoaded>()> legacyRecovery;
  std::vector<std::string> shownMedia;
  std::vector<std::string> listened;
  std::function<void()> duringListen;
  std::exception_ptr listenResult;
  // The setup account's side of the service; its customer is the players'.
  std::shared_ptr<testing::FakeSetupService> setupService = [] {
    auto service = std::make_shared<testing::FakeSetupService>();
    service->customerId = "cust-1";
    return service;
  }();
  std::shared_ptr<testing::ScriptedSecureStorage> secureStorage = std::make_shared<testing::ScriptedSecureStorage>();
  std::shared_ptr<RecordingCredentials> credentials = std::make_shared<RecordingCredentials>();
  std::vector<std::string> purged;
  // The live players each schedule-audio reconciliation was given.
  std::vector<std::optional<std::set<std::string>>> retainedFor;
  std::vector<std::vector<std::string>> hostStateRemovals;
  std::vector<std::vector<std::string>> exits;
  std::unique_ptr<WindowsHostCoordinator> coordinator;
  std::vector<HostPresentationSnapshot> published;
  // Declared after `published`, so it is destroyed earlier and its callback cannot write to a list
  // that is gone.
  async::Subscription snapshots;
};

}  // namespace yosk::playback_host::testing
