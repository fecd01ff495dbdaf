#pragma once
// The host's application service: owns the roster of players for the life of
// the process, commits every configuration change as the next manifest
// generation on one chain, starts the players whose outputs are present once
// the window shows, watches each runtime, recovers the host from damaged
// routing or manifests, and publishes one immutable snapshot that every host
// screen reads.
//
// Loop thread only; no locks. Chains serialise what must not interleave
// (manifest commits, output operations). Snapshot listeners never run inside
// publish: the stream delivers later, in publishing order.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "core/async/stream.h"
#include "core/di/di.h"
#include "core/network/identity/device_runtime_credential.h"
#include "features/playback_host/application/host_account_operations.h"
#include "features/playback_host/application/host_output_ports.h"
#include "features/playback_host/application/host_presentation_failure.h"
#include "features/playback_host/application/host_presentation_snapshot.h"
#include "features/playback_host/application/host_setup_requests.h"
#include "features/playback_host/application/host_startup_outcome.h"
#include "features/playback_host/application/outputs/host_chosen_outputs.h"
#include "features/playback_host/application/outputs/host_device_output_log.h"
#include "features/playback_host/application/outputs/host_output_recovery.h"
#include "features/playback_host/application/outputs/inactive_route_retarget.h"
#include "features/playback_host/application/outputs/output_selection_policy.h"
#include "features/playback_host/application/outputs/single_mode_auto_move_guard.h"
#include "features/playback_host/application/outputs/single_mode_return_schedule.h"
#include "features/playback_host/application/playback_host_controller.h"
#include "features/pairing/data/provisioning_values.h"
#include "features/playback_host/data/device_provisioning_coordinator.h"
#include "features/playback_host/routing/device_output_rebind_coordinator.h"
#include "features/playback_host/routing/output_routing_store.h"
#include "features/playback_host/routing/windows_endpoint_inventory.h"
#include "features/playback_host/storage/host_manifest_store.h"

namespace yosk::playback_host {

// The result of a recovery: one player of the recovered configuration.
struct HostSetupCompletion {
  std::string deviceId;
  std::string deviceName;
  std::string zoneName;
  bool operator==(const HostSetupCompletion&) const = default;
};

enum class HostDeviceRemovalState { removed, pendingNetwork };

// `pendingNetwork`: the service did not confirm; the manifest still names the
// player as pending removal and the next removal resumes at the revoke.
struct HostDeviceRemovalResult {
  HostDeviceRemovalState state;
  bool operator==(const HostDeviceRemovalResult&) const = default;
};

// The output rebind of one running player (its engine, its admission).
using DeviceOutputRebindCoordinatorFactory =
    std::function<async::Future<std::shared_ptr<DeviceOutputRebindCoordinator>>(std::shared_ptr<DeviceRuntime>)>;

using PlaybackHostControllerFactory = std::function<std::unique_ptr<PlaybackHostController>(
    const HostManifest& manifest, const std::vector<DeviceRuntimeDescriptor>& descriptors)>;

class WindowsHostCoordinator {
 public:
  static constexpr const char* kAppVersion = "0.17.1";
  static constexpr const char* kRoutingNote = "Output routing requires recovery.";
  static constexpr const char* kOutputTag = "playback_host.output";
  static constexpr const char* kRuntimeTag = "playback_host.runtime";
  static constexpr const char* kSignOutTag = "playback_host.signout";
  static constexpr const char* kRemovalTag = "playback_host.removal";

  struct Collaborators {
    PlaybackHostControllerFactory controllerFactory;
    std::unique_ptr<PlaybackHostController> controller = nullptr;
    std::shared_ptr<HostManifestStore> manifestStore;
    // This computer's installation id (the manifest's host id), or none.
    std::function<async::Future<std::optional<std::string>>()> readInstallationId;
    std::shared_ptr<OutputRoutingStore> routingStore;
    std::shared_ptr<HostRoutingBindingPort> bindings;
    std::shared_ptr<WindowsEndpointInventory> inventory;
    // The outputs the customers chose.
    std::shared_ptr<HostOutputPreferences> outputPreferences;
    DeviceOutputRebindCoordinatorFactory rebindCoordinatorFactory = nullptr;
    std::string hostName;
    HostStartupOutcome startupOutcome;
    // Which player's media session the system's controls show (none: no player).
    std::function<void(const std::optional<std::string>& deviceId)> mediaSelector = nullptr;
    // Releases what departed players hold of the schedule audio; the source
    // gives the live players' ids, or none to release nothing.
    std::function<async::Future<void>(std::function<std::optional<std::set<std::string>>()> liveDeviceIds)>
        releaseScheduleAudio = nullptr;
    // Given for the manifest-recovery outcome.
    std::function<async::Future<HostManifestRepairResult>()> manifestRepair = nullptr;
    // Given for the upgrade outcomes.
    std::function<async::Future<HostManifestLoaded>()> legacyRecovery = nullptr;
    // The two-second listen test on one listed output.
    std::function<async::Future<void>(const WindowsEndpointOption&)> listenTest = nullptr;
    // The setup account's sign-in, restore and refresh; none leaves the host
    // without a setup account.
    std::shared_ptr<WindowsHostAccountGateway> accountGateway = nullptr;
    // A provisioning coordinator for one setup action, over a transport with
    // the setup bearer proof when one is given.
    std::function<std::shared_ptr<DeviceProvisioningCoordinator>(std::optional<std::string> bearerProof)>
        provisioningFactory = nullptr;
    // The players' credentials, cleared when a player leaves the host.
    std::shared_ptr<network::DeviceCredentialSink> credentials = nullptr;
    // Removes what a removed or signed-out player left on this computer.
    std::function<async::Future<void>(const std::string& deviceId)> purgeRemovedDevice = nullptr;
    // Removes the host state of these players (and of every player on disk)
    // once the host is signed out.
    std::function<async::Future<void>(std::vector<std::string> deviceIds)> removeHostState = nullptr;
    // Told the names of the players still playing when the user asks to exit.
    std::function<async::Future<void>(std::vector<std::string> playingNames)> exitCallback = nullptr;
  };

  // ArgumentError("hostName", "must be non-empty text") for an empty or
  // untrimmed host name.
  explicit WindowsHostCoordinator(Collaborators collaborators);
  ~WindowsHostCoordinator();
  WindowsHostCoordinator(const WindowsHostCoordinator&) = delete;
  WindowsHostCoordinator& operator=(const WindowsHostCoordinator&) = delete;

  // Once; a second call returns at once.
  async::Future<void> initialize();
  bool initialized() const { return initialized_; }

  const HostPresentationSnapshot& snapshot() const { return current_; }
  async::Stream<HostPresentationSnapshot> changes() const { return snapshots_.stream(); }
  void publish();
  HostSurface surface() const;

  PlaybackHostController* controller() const { return controller_.get(); }
  const HostStartupOutcome& startupOutcome() const { return outcome_; }
  const std::optional<std::string>& routingNote() const { return routingNote_; }

  DeviceRuntimeRosterEntryPtr entry(const std::string& deviceId) const;
  std::optional<DeviceRuntimeDescriptor> descriptor(const std::string& deviceId) const;
  bool isPendingRemoval(const std::string& deviceId) const;
  std::optional<DeviceStartupSkipReason> skipReason(const std::string& deviceId) const;
  bool isWatched(const std::string& deviceId) const { return watchers_.count(deviceId) > 0; }

  void requireInitialized() const;
  void requireNotPendingRemoval(const std::string& deviceId) const;
  std::shared_ptr<DeviceRuntime> requireStartedRuntime(const DeviceRuntimeRosterEntryPtr& entry) const;

  // --- Manifest commits ---
  async::Future<void> commitManifest(std::vector<DeviceRuntimeDescriptor> descriptors,
                                     std::optional<std::string> pendingRemovalDeviceId, UsageMode usageMode,
                                     std::optional<std::string> selectedDeviceId = std::nullopt,
                                     std::optional<std::string> operationId = std::nullopt);
  template <class F>
  auto enqueueManifestCommit(F task) {
    return manifestChain_.run(std::move(task));
  }
  std::vector<DeviceRuntimeDescriptor> keepingRevoked(std::vector<DeviceRuntimeDescriptor> descriptors) const;
  async::Future<void> persistRevocation(std::shared_ptr<DeviceRuntime> runtime);
  std::optional<std::set<std::string>> liveScheduleAudioDeviceIds() const;
  async::Future<void> releaseScheduleAudioOfDepartedDevices();

  // --- Starting, watching, recovering ---
  async::Future<void> startInitiallyPresentRuntimes();
  async::Future<void> startPresentRuntimes(std::map<WindowsEndpointId, RoutingGeneration> rememberedGenerations);
  std::vector<std::string> unboundDeviceIds() const;
  void settleStartupPass();
  void watchRuntime(const std::shared_ptr<DeviceRuntime>& runtime);
  void unwatchRuntime(const std::string& deviceId);
  // A successful recovery starts a refresh of the zone device counts, not awaited.
  async::Future<HostSetupCompletion> recover();

  // --- Setup account (host_account_operations.h) ---
  async::Future<HostAuthorization> authenticate(std::string email, std::string password) {
    return account_.authenticate(std::move(email), std::move(password));
  }
  async::Future<void> restoreAccount() { return account_.restoreAccount(); }
  async::Future<void> refreshZoneQuotas() { return account_.refreshZoneQuotas(); }
  WindowsHostAccountOperations& account() { return account_; }
  std::shared_ptr<DeviceProvisioningCoordinator> provisioning(std::optional<std::string> bearerProof) const;
  // The setup account's authorisation, or none while none is signed in.
  const std::optional<HostAuthorization>& authorization() const { return account_.currentAuthorization(); }

  // --- Pairing and setup commit (windows_host_coordinator_setup.cpp) ---
  async::Future<HostPairingChallenge> beginPairing();
  async::Future<HostPairingPollResult> pollPairing(std::string pairingSessionId);
  // Wipes every open pairing session's secret and forgets the sessions.
  void clearTransientSetup();
  async::Future<HostSetupCompletion> commit(HostSetupCommitRequest request);
  async::Future<void> changeUsageMode(std::string authorizationId, UsageMode usageMode);
  bool hasPairingSession(const std::string& pairingSessionId) const {
    return pairingSessions_.count(pairingSessionId) > 0;
  }

  // --- Player operations (windows_host_coordinator_operations.cpp) ---
  // Play or pause a running player; unknown unless its runtime is ready.
  async::Future<void> togglePlayback(std::string deviceId);
  // Makes the player the selected one; one selection at a time.
  async::Future<void> selectDeviceView(std::string deviceId);
  // Removes the player from this computer and the service, with the setup
  // account of that authorisation.
  async::Future<HostDeviceRemovalResult> remove(std::string authorizationId, std::string deviceId);
  async::Future<HostDeviceRemovalResult> finalizeRemoval(std::string deviceId);
  // The single-mode player signed out from inside its runtime: the whole
  // host signs out. unsupported in multi mode or for another player.
  async::Future<void> signOutSingleDevice(std::string deviceId);
  // Hands the names of the playing players, in roster order, to the exit callback.
  async::Future<void> requestExit();

  // --- Output operations ---
  // Lists the outputs again; every list invalidates the selection ids of
  // the lists before it.
  async::Future<std::vector<HostAudioEndpoint>> list();
  // The listen test on a listed output; the duration is always the test's own.
  async::Future<void> play(std::chrono::milliseconds duration, std::string selectionId);
  // HostPresentationFailure outputUnavailable for an unknown selection id.
  WindowsEndpointOption selection(const std::string& selectionId) const;
  // HostPresentationFailure outputUnavailable when the output is no longer listed.
  void requireCurrentSelection(const WindowsEndpointOption& option) const;
  std::optional<std::string> ownerFor(const WindowsEndpointOption& option) const;
  std::optional<std::string> ownerOf(const WindowsEndpointId& endpoint) const;
  // Moves the player to a listed output (the console's pick).
  async::Future<void> rebind(std::string deviceId, std::string selectionId);
  // The console's "look for the bound output again".
  async::Future<void> retryBoundOutput(std::string deviceId);
  // Re-arms the player's route and restarts its runtime on it; on the output
  // queue. Gives the generation of the new activation request.
  async::Future<RoutingGeneration> boundOutputRetry(std::string deviceId,
                                                    DeviceRuntimeStartReason reason = DeviceRuntimeStartReason::coldStart);
  async::Future<void> commitOutputBindingReference(std::string deviceId);
  bool isBlockedOutput(const std::string& deviceId) const { return blockedOutputPlayers_.count(deviceId) > 0; }
  bool isStarting(const std::string& deviceId) const { return startingPlayers_.count(deviceId) > 0; }
  HostChosenOutputs& chosenOutputs() { return *chosen_; }
  SingleModeReturnSchedule& returnSchedule() { return *returns_; }

  // --- Inventory events and automatic moves ---
  void onEndpointInventoryChanged();
  void reviseOutputInventory();
  void logOutputPresenceChanges();
  void recoverReturnedOutputs();
  void recoverMissingSingleModeOutput();
  void reconsiderReturns();
  std::optional<SingleModeOutputTarget> returnTargetFor(const std::string& deviceId) const;
  async::Future<void> returnToChosenOutput(std::string deviceId);
  async::Future<bool> moveAwayFromMissingOutput(std::string deviceId);
  std::optional<SingleModeOutputTarget> missingOutputTargetFor(const std::string& deviceId) const;
  std::optional<SingleModeOutputTarget> singleModeTargetFor(const std::string& deviceId,
                                                            const OutputRouteState& route) const;
  std::optional<WindowsEndpointOption> currentSystemDefault() const;
  bool isSingleModeSelection(const std::string& deviceId) const;
  // HostPresentationFailure outputUnavailable without a route.
  OutputRouteState route(const std::string& deviceId) const;
  async::Future<bool> adoptSystemDefaultOutput(std::string deviceId);
  async::Future<void> releaseOrphanRoutesOn(WindowsEndpointId endpoint, std::string deviceId);
  async::Future<void> releaseSignedOutRoutes();
  std::int64_t outputInventoryRevision() const { return inventoryRevision_; }

  // --- Output recovery ---
  HostOutputRecovery& outputRecovery();
  void requestOutputRecovery(const std::string& deviceId);
  bool canRecoverOutput(const std::string& deviceId) const;
  async::Future<RoutingGeneration> rebuildForRecovery(std::string deviceId);
  bool outputRecoveryFailed(const std::string& deviceId, std::exception_ptr error,
                            logging::OptionalStackTrace stackTrace);
  async::Future<void> discardRebuiltDevice(std::string deviceId);
  async::Future<void> resumeRecoveredDevice(std::string deviceId);

  // Output operations and output-dependent starts run here one at a time.
  template <class F>
  auto enqueueOutputOperation(F task) {
    return outputQueue_.run(std::move(task));
  }

 private:
  // Lets the setup tests watch a pairing session's secret being wiped.
  friend struct PairingSessionsAccess;
  struct Watcher {
    std::vector<di::ProviderSubscription> listeners;
    async::Subscription state;
  };

  void buildOutputState();
  async::Future<void> runInitialize();
  async::Future<void> runPlay(WindowsEndpointOption option);
  async::Future<void> runRebind(std::string deviceId, WindowsEndpointOption option);
  async::Future<void> lockedRebind(std::string deviceId, WindowsEndpointOption option);
  async::Future<void> restartOnBoundOutput(std::string deviceId, WindowsEndpointId endpoint);
  async::Future<void> rebindPresentRoute(std::string deviceId, WindowsEndpointId endpoint, OutputRouteState route,
                                         bool resume);
  async::Future<void> rebindInactiveRoute(std::string deviceId, WindowsEndpointId endpoint);
  async::Future<void> runRetryBoundOutput(std::string deviceId);
  async::Future<RoutingGeneration> runBoundOutputRetry(std::string deviceId, DeviceRuntimeStartReason reason);
  async::Future<RoutingGeneration> boundOutputRetryBody(std::string deviceId, DeviceRuntimeStartReason reason);
  async::Future<void> runReturnToChosenOutput(std::string deviceId);
  async::Future<void> retarget(PlaybackHostDeviceId player, WindowsEndpointId endpoint);
  async::Future<void> saveRoutes();
  async::Future<HostDeviceRemovalResult> runRemove(std::string authorizationId, std::string deviceId);
  async::Future<void> revokeAtService(std::shared_ptr<AccountSession> session, std::string deviceId);
  async::Future<HostDeviceRemovalResult> runFinalizeRemoval(std::string deviceId);
  async::Future<void> runSelectDeviceView(std::string deviceId);
  static async::Future<void> nowPlayingSettles(const std::shared_ptr<DeviceRuntime>& runtime);
  async::Future<void> runSignOutSingleDevice(std::string deviceId);
  async::Future<void> removeRouteOf(std::string deviceId);
  async::Future<RoutingGeneration> runRebuildForRecovery(std::string deviceId);
  async::Future<bool> runMoveAwayForRecovery(std::string deviceId);
  DeviceRuntimeStartReason restartReason(const std::string& deviceId) const;
  bool hasRuntime(const std::string& deviceId) const;
  std::optional<WindowsOutputIdentity> chosenOutputOf(const std::string& deviceId) const;
  std::string outputText(const SingleModeOutputTarget& target) const;
  async::Future<void> commitManifestLocked(std::vector<DeviceRuntimeDescriptor> descriptors,
                                           std::optional<std::string> pendingRemovalDeviceId, UsageMode usageMode,
                                           std::optional<std::string> selectedDeviceId,
                                           std::optional<std::string> operationId);
  async::Future<void> commitRevocationLocked(std::string deviceId);
  std::int64_t generationBase() const;
  std::map<WindowsEndpointId, RoutingGeneration> presentRouteGenerations() const;
  DeviceRuntimeView runtimeView(const DeviceRuntimeRosterEntryPtr& entry) const;
  HostDeviceView row(const DeviceRuntimeRosterEntryPtr& entry) const;
  void warnOutputAbsent(const std::string& deviceId, const WindowsEndpointId& endpoint);
  void outputWarning(const std::string& deviceId, const std::string& message);
  HostSetupCompletion completionFor(const DeviceRuntimeDescriptor& descriptor) const;
  HostSetupCompletion selectedCompletion() const;
  async::Future<HostSetupCompletion> adoptRecovered(HostManifestLoaded loaded);
  async::Future<HostSetupCompletion> runRecovery();
  async::Future<HostPairingChallenge> runBeginPairing();
  async::Future<HostPairingPollResult> runPollPairing(std::string pairingSessionId);
  std::shared_ptr<AccountSession> setupAccountFor(const std::string& authorizationId,
                                                  const std::optional<std::string>& pairingSessionId) const;
  void validateRequestLocation(const HostSetupCommitRequest& request, const AccountSession& session) const;
  async::Future<HostSetupCompletion> provisionAndCommit(HostSetupCommitRequest request, WindowsEndpointOption option,
                                                        std::shared_ptr<AccountSession> session);
  async::Future<ProvisioningCompletion> finalizePairing(std::string pairingSessionId);
  async::Future<HostSetupCompletion> commitProvisioned(ProvisioningCompletion completion, WindowsEndpointOption option,
                                                       UsageMode usageMode);
  async::Future<DeviceRuntimeDescriptor> newDescriptor(DeviceProvisioningMetadata metadata, std::int64_t generation);
  async::Future<void> runChangeUsageMode(std::string authorizationId, UsageMode usageMode);

  PlaybackHostControllerFactory controllerFactory_;
  std::unique_ptr<PlaybackHostController> controller_;
  std::shared_ptr<HostManifestStore> manifestStore_;
  std::function<async::Future<std::optional<std::string>>()> readInstallationId_;
  std::shared_ptr<OutputRoutingStore> routing_;
  std::shared_ptr<HostRoutingBindingPort> bindings_;
  std::shared_ptr<WindowsEndpointInventory> inventory_;
  std::string hostName_;
  HostStartupOutcome outcome_;
  std::function<void(const std::optional<std::string>&)> mediaSelector_;
  std::function<async::Future<void>(std::function<std::optional<std::set<std::string>>()>)> releaseScheduleAudio_;
  std::function<async::Future<HostManifestRepairResult>()> manifestRepair_;
  std::function<async::Future<HostManifestLoaded>()> legacyRecovery_;
  std::function<async::Future<void>(const WindowsEndpointOption&)> listenTest_;
  std::shared_ptr<HostOutputPreferences> outputPreferences_;
  DeviceOutputRebindCoordinatorFactory rebindCoordinatorFactory_;
  std::map<std::string, WindowsEndpointOption> endpointSelections_;
  std::int64_t selectionCounter_ = 0;
  std::int64_t inventoryChangeCount_ = 0;

  std::optional<std::string> routingNote_;
  bool initialized_ = false;
  std::optional<async::Future<void>> initializing_;
  HostPresentationSnapshot current_;
  async::StreamController<HostPresentationSnapshot> snapshots_ =
      async::StreamController<HostPresentationSnapshot>::broadcast();
  std::map<std::string, Watcher> watchers_;
  std::map<std::string, DeviceStartupSkipReason> skipReasons_;
  std::set<std::string> startingPlayers_;
  std::set<std::string> blockedOutputPlayers_;
  std::optional<std::map<WindowsEndpointId, RoutingGeneration>> initialRouteGenerations_;
  async::SerialQueue manifestChain_;
  async::SerialQueue outputQueue_;
  std::int64_t inventoryRevision_ = 0;
  std::optional<std::string> inventorySignature_;
  std::map<std::string, bool> outputPresence_;
  std::shared_ptr<HostDeviceOutputLog> outputLog_;
  std::unique_ptr<SingleModeAutoMoveGuard> guard_;
  std::unique_ptr<SingleModeReturnSchedule> returns_;
  std::unique_ptr<HostChosenOutputs> chosen_;
  std::shared_ptr<OutputRoutingBindingPersistence> persistence_;
  std::unique_ptr<InactiveRouteRetarget> retarget_;
  std::unique_ptr<HostOutputRecovery> recovery_;
  std::optional<async::Subscription> inventoryChanges_;
  std::optional<async::Subscription> inventoryErrors_;
  std::function<std::shared_ptr<DeviceProvisioningCoordinator>(std::optional<std::string>)> provisioningFactory_;
  WindowsHostAccountOperations account_;
  std::shared_ptr<network::DeviceCredentialSink> credentials_;
  std::function<async::Future<void>(const std::string&)> purgeRemovedDevice_;
  std::function<async::Future<void>(std::vector<std::string>)> removeHostState_;
  std::function<async::Future<void>(std::vector<std::string>)> exitCallback_;
  async::SerialQueue removalQueue_;
  async::SerialQueue selectionChain_;
  // Open pairings by pairing session id; in memory only.
  struct PairingSession {
    std::shared_ptr<DeviceProvisioningCoordinator> provisioning;
    std::shared_ptr<pairing::ModernPairingSession> session;
    async::MonoTime expiresAt;
    std::shared_ptr<AccountSession> account = nullptr;  // set once approved
  };
  std::map<std::string, PairingSession> pairingSessions_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace yosk::playback_host
