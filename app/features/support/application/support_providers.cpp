/*
 * Wires the support objects of one player container together. The session controller reaches the
 * playback lifecycle through two small ports; the lifecycle takes snapshots from the playback
 * runtime and restores through the restorer, which uses that same runtime and the snapshot store.
 * Device control joins the controller, lifecycle and player, and the overrides at the end expose
 * it to the gateway. Dependencies taken with watch cause a rebuild when they change, while those
 * read inside a lambda are looked up at the time of the call.
 */
#include "features/support/application/support_providers.h"

#include "core/logging/logging_providers.h"
#include "core/network/identity/device_identity.h"
#include "core/storage/storage_providers.h"
#include "features/gateway/application/gateway_providers.h"
#include "features/gateway/application/live_log_providers.h"
#include "features/player/application/playback_options_controller.h"
#include "features/player/application/playback_source_attribution.h"
#include "features/player/application/volume_controller.h"
#include "features/player/presentation/screens/binding/player_screen_binding_providers.h"
#include "features/support/data/gateway_support_session_gateway.h"
#include "features/support/data/shared_preferences_support_playback_snapshot_store.h"

namespace yosk::support {

namespace {

// Gives an empty string when the player is not paired, which SupportPlaybackRuntime::snapshot()
// refuses with an ArgumentError. The pairing is read afresh at each call, so a changed pairing
// needs no rebuild of the callers.
std::string pairingIdOf(di::Ref ref) {
  auto pairing = ref.read(network::pairedDeviceControllerProvider.notifier())->currentPairing();
  return pairing ? pairing->deviceId : std::string();
}

// Both ports look the lifecycle up at each call.
class LifecycleActivationPort final : public SupportSessionActivation {
 public:
  // Only the ref is stored, so building the session controller does not build the lifecycle with
  // its restorer, runtime and store. The lookup happens in capture() or rollback().
  explicit LifecycleActivationPort(di::Ref ref) : ref_(ref) {}
  async::Future<bool> capture(const SupportSession& session) override {
    return ref_.read(supportPlaybackLifecycleProvider)->captureBeforeActivation(session);
  }
  async::Future<void> rollback(const SupportSession& session) override {
    return ref_.read(supportPlaybackLifecycleProvider)->discardForLocalOverride(session);
  }

 private:
  di::Ref ref_;
};

class LifecycleRestorationPort final : public SupportSessionRestoration {
 public:
  explicit LifecycleRestorationPort(di::Ref ref) : ref_(ref) {}
  async::Future<SupportSessionRestorationOutcome> restore(const SupportSession& session,
                                                          const music::v1::DeviceCommand& command) override {
    // The lifecycle takes the command first and the session second, the reverse of this port's
    // order.
    return ref_.read(supportPlaybackLifecycleProvider)->restore(command, session);
  }

 private:
  di::Ref ref_;
};

}  // namespace

// The session controller, playback runtime and device control share this one clock object, so
// lease checks and schedule lookups go by the same server time.
const di::Provider<std::shared_ptr<SupportServerClock>> supportServerClockProvider(
    "supportServerClockProvider", [](di::Ref) { return std::make_shared<SupportServerClock>(); });

const di::Provider<std::shared_ptr<SupportSessionGateway>> supportSessionGatewayProvider(
    "supportSessionGatewayProvider", [](di::Ref ref) -> std::shared_ptr<SupportSessionGateway> {
      return std::make_shared<GatewaySupportSessionGateway>(ref.watch(gateway::gatewayClientProvider));
    });

const di::Provider<std::shared_ptr<SupportSessionActivation>> supportSessionActivationPortProvider(
    "supportSessionActivationPortProvider",
    [](di::Ref ref) -> std::shared_ptr<SupportSessionActivation> { return std::make_shared<LifecycleActivationPort>(ref); });

const di::Provider<std::shared_ptr<SupportSessionRestoration>> supportSessionRestorationPortProvider(
    "supportSessionRestorationPortProvider", [](di::Ref ref) -> std::shared_ptr<SupportSessionRestoration> {
      return std::make_shared<LifecycleRestorationPort>(ref);
    });

const di::Provider<std::shared_ptr<SupportSessionController>> supportSessionControllerProvider(
    "supportSessionControllerProvider", [](di::Ref ref) {
      auto client = ref.watch(gateway::gatewayClientProvider);
      auto controller = std::make_shared<SupportSessionController>(
          ref.watch(supportSessionGatewayProvider), ref.watch(supportServerClockProvider), client->clientInstanceId(),
          ref.watch(supportSessionActivationPortProvider), ref.watch(supportSessionRestorationPortProvider));
      // The handler holds its own shared pointer, so the controller still exists when dispose() is
      // called on it.
      ref.onDispose([controller] { controller->dispose(); });
      return controller;
    });

const di::StreamProvider<SupportSessionState> supportSessionStateProvider(
    "supportSessionStateProvider", [](di::Ref ref) {
      auto controller = ref.watch(supportSessionControllerProvider);
      // The current state first: the controller's stream carries only later ones.
      auto replay = std::make_shared<async::StreamController<SupportSessionState>>(
          async::StreamController<SupportSessionState>::singleSubscription());
      // Listening starts before the current state is read below, so no change can be missed
      // between the two. The callback holds the replay controller weakly: the subscription does
      // not keep it alive, and an event arriving after it is gone is dropped.
      auto forwarding = std::make_shared<async::Subscription>(controller->states().listen(
          [weak = replay->weak()](const SupportSessionState& s) {
            if (auto c = weak.lock()) c->add(s);
          }));
      replay->add(controller->state());
      ref.onDispose([replay, forwarding] {
        // Forwarding stops before the stream is closed, so no state can be added to a closed
        // controller.
        forwarding->cancel();
        replay->close();
      });
      return replay->stream();
    });

const di::Provider<std::optional<SupportSessionLease>> activeSupportSessionLeaseProvider(
    "activeSupportSessionLeaseProvider", [](di::Ref ref) -> std::optional<SupportSessionLease> {
      const auto state = ref.watch(supportSessionStateProvider);
      const auto* value = state.settled();
      if (!value) value = state.value();
      // An error gives no lease even if an earlier value is still available, so a lease is not
      // reported on the strength of a state that has since failed.
      if (!value || state.hasError()) return std::nullopt;
      return value->lease;
    });

const di::Provider<std::shared_ptr<SupportPlaybackSnapshotStore>> supportPlaybackSnapshotStoreProvider(
    "supportPlaybackSnapshotStoreProvider", [](di::Ref ref) -> std::shared_ptr<SupportPlaybackSnapshotStore> {
      // The preferences are passed as a future, so the store can be created before they have
      // loaded.
      return std::make_shared<SharedPreferencesSupportPlaybackSnapshotStore>(
          ref.read(storage::sharedPreferencesProvider.future()), ref.read(logging::deviceRuntimeLoggerProvider));
    });

const di::Provider<std::shared_ptr<SupportPlaybackRuntime>> supportPlaybackRuntimeProvider(
    "supportPlaybackRuntimeProvider", [](di::Ref ref) {
      // The player and the clock are fixed when the runtime is built. The rest are lambdas that
      // read at call time: a volume or track change does not rebuild the runtime, and a snapshot
      // still sees the latest values.
      SupportPlaybackRuntimeBindings b;
      b.player = ref.watch(player::nowPlayingNotifierProvider.notifier());
      b.settledNowPlaying = [ref]() -> std::optional<player::NowPlaying> {
        const auto value = ref.read(player::nowPlayingNotifierProvider);
        // Without a settled value the snapshot gets no current track and its intended-playing flag
        // is false, whatever the player is about to do.
        if (const auto* settled = value.settled()) return *settled;
        return std::nullopt;
      };
      b.options = [ref] { return ref.read(player::playerPlaybackOptionsProvider); };
      b.volume = [ref] { return ref.read(player::volumeControllerProvider); };
      b.setMuted = [ref](bool muted) { return ref.read(player::volumeControllerProvider.notifier())->setMuted(muted); };
      b.attribution = [ref] { return ref.read(player::playbackSourceAttributionProvider); };
      b.stations = [ref] { return ref.read(gateway::remoteStationPortProvider); };
      b.schedule = [ref] { return ref.read(supportOwnScheduleProvider); };
      b.pairingId = [ref] { return pairingIdOf(ref); };
      b.clock = ref.watch(supportServerClockProvider);
      return std::make_shared<SupportPlaybackRuntime>(std::move(b));
    });

const di::Provider<std::shared_ptr<SupportPlaybackRestorer>> supportPlaybackRestorerProvider(
    "supportPlaybackRestorerProvider", [](di::Ref ref) {
      return std::make_shared<SupportPlaybackRestorer>(ref.watch(supportPlaybackSnapshotStoreProvider),
                                                       ref.watch(supportPlaybackRuntimeProvider));
    });

const di::Provider<std::shared_ptr<SupportPlaybackLifecycle>> supportPlaybackLifecycleProvider(
    "supportPlaybackLifecycleProvider", [](di::Ref ref) {
      auto runtime = ref.watch(supportPlaybackRuntimeProvider);
      SupportPlaybackLifecycleBindings b;
      b.restorer = ref.watch(supportPlaybackRestorerProvider);
      // The runtime is captured by shared pointer and comes from the same provider the restorer
      // watches, so capture and restore work on the same player.
      b.snapshot = [runtime](const std::string& session, const std::string& client) {
        return runtime->snapshot(session, client);
      };
      b.pairingId = [ref] { return pairingIdOf(ref); };
      b.clientInstanceId = [ref] { return ref.read(gateway::gatewayClientProvider)->clientInstanceId(); };
      b.evaluator = [ref] { return ref.read(supportLocalScheduleEvaluatorProvider); };
      return std::make_shared<SupportPlaybackLifecycle>(std::move(b));
    });

const di::Provider<std::shared_ptr<HealthDiagnosticsCoordinator>> supportHealthDiagnosticsProvider(
    "supportHealthDiagnosticsProvider", [](di::Ref) { return std::shared_ptr<HealthDiagnosticsCoordinator>(); });

const di::Provider<std::shared_ptr<SupportDeviceControl>> supportDeviceControlProvider(
    "supportDeviceControlProvider", [](di::Ref ref) {
      // Designated initializers must follow the order in which Parts declares its members. The
      // entries given as lambdas are looked up when device control calls them, so those ports are
      // not created here and may change later without a rebuild.
      SupportDeviceControl::Parts parts{
          .controller = ref.watch(supportSessionControllerProvider),
          .gateway = ref.watch(supportSessionGatewayProvider),
          .clock = ref.watch(supportServerClockProvider),
          .lifecycle = ref.watch(supportPlaybackLifecycleProvider),
          .player = ref.watch(player::nowPlayingNotifierProvider.notifier()),
          .stations = [ref] { return ref.read(gateway::remoteStationPortProvider); },
          .liveLog = [ref] { return ref.read(gateway::liveLogSessionProvider); },
          .health = [ref] { return ref.read(gateway::remoteHealthPortProvider); },
          .diagnostics = [ref] { return ref.read(supportHealthDiagnosticsProvider); },
          .logger = ref.read(logging::deviceRuntimeLoggerProvider),
      };
      return SupportDeviceControl::create(std::move(parts));
    });

const di::Provider<std::shared_ptr<SupportAudioMaintenancePort>> supportAudioMaintenancePortProvider(
    "supportAudioMaintenancePortProvider", [](di::Ref ref) -> std::shared_ptr<SupportAudioMaintenancePort> {
      return ref.read(supportDeviceControlProvider);
    });

const di::Provider<std::shared_ptr<SupportLocalActionRunner>> supportLocalActionProvider(
    "supportLocalActionProvider", [](di::Ref ref) {
      // Answers from the state at the time of the local action. Both active and restoring count; a
      // state that is loading without a value, has failed or is in another phase gives false.
      auto needs = [ref] {
        const auto state = ref.read(supportSessionStateProvider);
        const auto* value = state.value();
        if (!value || state.hasError()) return false;
        return value->phase == SupportSessionPhase::active || value->phase == SupportSessionPhase::restoring;
      };
      // Device control is looked up when the preparation runs, so creating the runner does not
      // create it.
      auto prepare = [ref] { return ref.read(supportDeviceControlProvider)->prepareLocalOverride(); };
      return std::make_shared<SupportLocalActionRunner>(needs, prepare);
    });

std::vector<di::Override> supportRuntimeOverrides() {
  return {
      gateway::remoteSupportPortProvider.overrideWith([](di::Ref ref) -> std::shared_ptr<gateway::RemoteSupportPort> {
        return ref.watch(supportDeviceControlProvider);
      }),
      gateway::supportLiveLogPermitProvider.overrideWith([](di::Ref ref) -> gateway::SupportLiveLogPermit {
        // Rebuilt on every support state: the live log re-checks its permit then.
        ref.watch(supportSessionStateProvider);
        // The permit reads the controller and clock at each call instead of keeping the lease it
        // was built with. A lease can run out merely because time passes, with no new support
        // state to trigger a rebuild, so the time has to be checked at the call.
        return [ref](const std::string& sessionId) {
          const auto controller = ref.read(supportSessionControllerProvider);
          const auto lease = controller->lease();
          const auto now = controller->clock()->serverNow();
          // Lease and time are tested before they are dereferenced, so a missing one means
          // refusal. A lease for session A refuses a request naming session B, and a matching one
          // must still permit live logs for this client instance at this moment.
          return lease && now && lease->session.id == sessionId &&
                 lease->permits(SupportSessionScope::liveLogs, controller->clientInstanceId(), *now);
        };
      }),
      player::localActionRunnerProvider.overrideWith([](di::Ref ref) -> std::shared_ptr<player::LocalActionRunner> {
        return ref.watch(supportLocalActionProvider);
      }),
  };
}

}  // namespace yosk::support
