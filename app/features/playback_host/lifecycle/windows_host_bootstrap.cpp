/*
 * Assembles the playback host in one coroutine, from the root container through the shared cache,
 * the runtime factory and the manifest load to a coordinator that is initialised before the result
 * is returned. Some container overrides need the coordinator, which is built much later, so they
 * reach it through a shared weak slot that is filled once it exists. The start-up outcome decides
 * whether the coordinator receives a ready controller, a manifest repair, a legacy recovery or
 * none of these. The small coroutines at the top turn store answers into the results those
 * callbacks return. An exception after the container is built disposes it and is rethrown to the
 * caller.
 */
#include "features/playback_host/lifecycle/windows_host_bootstrap.h"

#include "features/playback_host/lifecycle/host_audio_clear_roster.h"
#include "features/playback_host/lifecycle/host_output_adapters.h"

#include <set>
#include <utility>
#include <vector>

#include "core/async/attempt.h"
#include "core/logging/app_logger.h"
#include "core/logging/logging_providers.h"
#include "core/network/http/service_address.h"
#include "core/network/rpc/device_runtime_transport.h"
#include "core/network/rpc/service_providers.h"
#include "core/utils/errors.h"
#include "features/pairing/application/pending_device_revoke_retrier.h"
#include "features/playback_host/application/host_manifest_rebuild.h"
#include "features/playback_host/application/host_account_session.h"
#include "features/playback_host/data/device_provisioning_coordinator.h"
#include "features/playback_host/data/secure_device_credential_sink.h"
#include "features/playback_host/data/secure_host_account_refresh_store.h"
#include "features/playback_host/data/secure_provisioning_operation_store.h"
#include "features/playback_host/data/windows_recovery_key_owner.h"
#include "features/playback_host/lifecycle/host_startup_decision.h"
#include "features/playback_host/lifecycle/local_host_signed_out_cleanup.h"
#include "features/playback_host/lifecycle/local_removed_device_state_purge.h"
#include "features/playback_host/migration/legacy_host_migration_assembly.h"
#include "features/playback_host/routing/output_routing_binding_repository.h"
#include "features/playback_host/routing/output_routing_listen_test_service.h"
#include "features/playback_host/routing/windows_audio_session_name.h"
#include "features/playback_host/routing/windows_endpoint_inventory.h"
#include "features/playback_host/runtime/device_output_rebind_engine_owner.h"
#include "features/playback_host/presentation/port/host_presentation_port.h"
#include "features/playback_host/runtime/device_runtime_factory.h"
#include "features/playback_host/runtime/host_owned_device_logout.h"
#include "features/player/data/cache/cache_providers.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/player/data/cache/track_transfer_coordinator.h"
#include "features/player/data/downloads/removed_player_downloads.h"
#include "core/storage/device_runtime_storage.h"
#include "core/storage/storage_providers.h"
#include "features/player/data/loudness/track_gain_store.h"
#include "features/player/data/prefetch/prefetch_runway_slot.h"
#include "features/player/platform/media_session/yosk_audio_handler.h"
#include "features/schedule/application/host_schedule_audio_retention.h"
#include "features/schedule/application/schedule_audio_predownloader.h"

namespace yosk::playback_host {

namespace {

// The generation is part of the file name, so two generations of one device never share a file.
// Device a1 at generation 3 gives playback_host/devices/a1/descriptor.3.json under the application
// support folder.
std::string descriptorPath(const std::filesystem::path& appSupport, const DeviceRuntimeDescriptor& d) {
  return (appSupport / "playback_host" / "devices" / d.deviceId() /
          ("descriptor." + std::to_string(d.generation()) + ".json"))
      .string();
}

// Coroutines of their own, not lambdas: a coroutine lambda's captures die
// with the closure.
async::Future<HostManifestRepairResult> restoreLastValid(std::shared_ptr<HostManifestStore> store) {
  // The store is taken by value, so the coroutine frame owns a share of it until the recovery
  // completes, even if the callback that started it is gone by then.
  auto restoring = store->recoverLastValid();
  co_return HostManifestRepaired{co_await restoring};
}

// The rebuild's answer as the coordinator's recovery takes it. Without a
// player that can still play the host is signed out.
async::Future<HostManifestRepairResult> rebuildDamaged(HostStartupRebuild rebuild, HostStateRemoval removeHostState) {
  // Both callbacks are moved on into the rebuild and are empty or unspecified afterwards, so
  // nothing below may call them.
  auto rebuilding = rebuildDamagedManifest(std::move(rebuild), std::move(removeHostState));
  const auto outcome = co_await rebuilding;
  if (const auto* ready = std::get_if<HostStartupReady>(&outcome)) co_return HostManifestRepaired{ready->loaded};
  if (const auto* signedOut = std::get_if<HostStartupUnconfigured>(&outcome))
    co_return HostManifestRepairSignedOut{signedOut->generation};
  // Any outcome other than ready or unconfigured ends here as an exception, so a caller cannot
  // take an undecided rebuild for a repair or a sign-out.
  throw HostPresentationFailure(HostPresentationFailureKind::recoveryRequired);
}

// Gives three distinct answers: the bound device ids, an empty set when no bindings are stored,
// and nullopt when the load ended in any other way. Callers must keep the last two apart, because
// an empty set says that nothing is bound while nullopt says that it is not known.
async::Future<std::optional<std::set<std::string>>> boundDeviceIdsOf(
    std::shared_ptr<OutputRoutingBindingRepository> repository) {
  auto loading = repository->load();
  const auto load = co_await loading;
  if (const auto* loaded = std::get_if<OutputRoutingBindingsLoaded>(&load)) {
    // The set folds repeated devices: bindings for a, a and b give the two ids a and b.
    std::set<std::string> ids;
    for (const auto& b : loaded->snapshot.bindings()) ids.insert(b.deviceId.value());
    co_return ids;
  }
  if (std::holds_alternative<OutputRoutingBindingsAbsent>(load)) co_return std::set<std::string>{};
  co_return std::nullopt;
}

// Only reads: a store without an identity gives nullopt, and no identity is created on the way.
// Just the id is handed on, not the rest of what was read.
async::Future<std::optional<std::string>> installationIdOf(std::shared_ptr<SecureHostInstallationIdentityStore> store) {
  auto reading = store->read();
  const auto found = co_await reading;
  if (!found) co_return std::nullopt;
  co_return found->id();
}

}  // namespace

// The arguments are taken by value, so they stay valid in the coroutine frame across each
// suspension. The callbacks built here outlive that frame, so they capture copies or shared
// pointers and never refer to args itself.
async::Future<WindowsHostApplication> bootstrapWindowsHost(WindowsHostBootstrapArguments args) {
  // Read by the presentation port and the player sign-out once it exists.
  auto coordinatorSlot = std::make_shared<std::weak_ptr<WindowsHostCoordinator>>();
  // Looks the coordinator up at the moment of the call, so it can be captured long before the
  // coordinator exists. A call that comes too early, or after the last owner has let the
  // coordinator go, throws StateError. Capturing the slot and not the coordinator also keeps these
  // callbacks from extending its life.
  auto requireCoordinator = [coordinatorSlot] {
    auto coordinator = coordinatorSlot->lock();
    if (!coordinator) throw StateError("Windows host coordinator is not built yet");
    return coordinator;
  };

  std::vector<di::Override> overrides{
      hostPresentationPortProvider.overrideWith([requireCoordinator](di::Ref) -> std::shared_ptr<HostPresentationPort> {
        auto coordinator = requireCoordinator();
        // The port holds the coordinator alive with it.
        auto port = std::make_shared<PlaybackHostPresentationPort>(*coordinator);
        return std::shared_ptr<HostPresentationPort>(port, port.get());
      }),
      player::cache::contentKeyVaultProvider.overrideWithValue(args.vault),
      logging::logFileSinkProvider.overrideWithValue(args.logFileSink),
      player::yoskAudioHandlerProvider.overrideWithValue(args.audioHandler),
      // The audio-data clear drains every running player of the roster.
      hostAudioClearRosterOverride([coordinatorSlot] {
        std::vector<std::shared_ptr<DeviceRuntime>> runtimes;
        auto coordinator = coordinatorSlot->lock();
        // Unlike requireCoordinator this does not throw: without a coordinator, or with one that
        // has no controller, there are no running players and the empty list is the right answer.
        // The returned shared pointers keep the runtimes alive while the caller works through
        // them.
        if (!coordinator || !coordinator->controller()) return runtimes;
        for (const auto& entry : coordinator->controller()->roster()) runtimes.push_back(entry->runtime());
        return runtimes;
      }),
  };
  // The elements are moved out one by one, so args.hostOverrides must not be used after this loop.
  for (auto& o : args.hostOverrides) overrides.push_back(std::move(o));
  auto container = std::make_shared<di::ProviderContainer>(std::move(overrides));
  // Declared outside the try, as the container is, so that the failure path below can still
  // release both.
  std::shared_ptr<WindowsHostCoordinator> coordinator;
  std::exception_ptr failure;
  try {
    const auto http = container->read(network::connectHttpClientProvider);
    // The cache and the gain store load asynchronously and are awaited here, before anything is
    // built on them. What follows can then hand them out as finished values.
    auto loadingCache = container->read(player::cache::trackCacheManagerProvider.future());
    const auto cache = co_await loadingCache;
    auto loadingGains = container->read(player::trackGainStoreProvider.future());
    const auto gains = co_await loadingGains;
    const auto transfers = container->read(player::cache::trackTransferCoordinatorProvider);
    const auto slot = std::make_shared<player::prefetch::PrefetchRunwaySlot>();
    const auto scheduleAudio =
        std::make_shared<schedule::HostScheduleAudioRetention>(cache, container->read(logging::deviceRuntimeLoggerProvider));
    // Passes the instances resolved above to the player containers as fixed values, so that a
    // player uses the host's cache, gains and transfers and does not build its own. The runway
    // slot and the schedule lane are likewise created once, here.
    HostServices services(std::make_shared<HostTransferCoordinator>(transfers),
                          {
                              player::cache::contentKeyVaultProvider.overrideWithValue(args.vault),
                              player::cache::trackCacheManagerProvider.overrideWithValue(cache),
                              player::trackGainStoreProvider.overrideWithValue(gains),
                              player::cache::trackTransferCoordinatorProvider.overrideWithValue(transfers),
                              player::prefetch::prefetchRunwaySlotProvider.overrideWithValue(slot),
                              schedule::scheduleAudioHostLaneProvider.overrideWithValue(
                                  std::make_shared<schedule::ScheduleAudioHostLane>()),
                              logging::logFileSinkProvider.overrideWithValue(args.logFileSink),
                          });

    // The inventory and the listen tests receive this store by reference, which gives them no
    // ownership. The owning pointers go to the runtime factory and the coordinator.
    auto routing = std::make_shared<OutputRoutingStore>();
    auto endpoints = std::make_shared<WindowsEndpointInventory>(
        *routing, args.endpointChannel ? args.endpointChannel : std::make_shared<WindowsMethodChannelEndpointInventory>());
    auto repository = std::make_shared<OutputRoutingBindingRepository>(
        OutputRoutingBindingRepository::folderFor(args.applicationSupport));
    auto bindings = std::make_shared<RoutingBindingsPort>(repository);
    auto listenTests = std::make_shared<OutputRoutingListenTestService>(*routing, *endpoints);

    // One sink serves the runtime factory, the migration, the clean-up, the rebuild, the start-up
    // decision and the provisioning, so they all work on the same stored credentials.
    auto credentials = std::make_shared<SecureDeviceCredentialSink>(args.secureStorage);
    const std::string baseUrl = network::requireBaseUrl(network::apiBaseUri().text());
    // The retry callback below is kept by objects that can outlast this function. A weak pointer
    // lets it reach the container without keeping it alive.
    auto weakContainer = std::weak_ptr<di::ProviderContainer>(container);
    DeviceRuntimeFactory factory(
        network::DeviceRuntimeConnectClientFactory(container->read(network::serviceHttpClientMakerProvider), baseUrl),
        provisionedDeviceRuntimeCredentialStore(credentials),
        routing, args.audioHandler,
        [](const DeviceRuntimeIdentity& identity) {
          // A player takes part in the shared transfers under four values: host, device, runtime
          // generation and credential generation. The same device therefore gets a different
          // participant value once either generation changes.
          return std::make_shared<player::cache::TransferParticipantPort>(player::cache::TransferParticipant{
              identity.hostId(), identity.deviceId(), identity.runtimeGeneration(), identity.credentialGeneration()});
        },
        {
            hostDeviceSignOutProvider.overrideWithValue(HostDeviceSignOut([requireCoordinator](const std::string& id) {
              // The coordinator is looked up when the player signs out, because it does not exist
              // yet while this factory is being set up.
              return requireCoordinator()->signOutSingleDevice(id);
            })),
            hostPendingRevokeRetryProvider.overrideWithValue(HostPendingRevokeRetry([weakContainer] {
              auto host = weakContainer.lock();
              // With the container gone there is nothing left to retry with, so the call completes
              // at once and is not an error.
              if (!host) return async::Future<void>::value();
              return host->read(pairing::pendingDeviceRevokeRetrierProvider)->scheduleRetry();
            })),
        });
    auto builder = factory.runtimeBuilder(
        [appSupport = args.applicationSupport](const DeviceRuntimeDescriptor& d) { return descriptorPath(appSupport, d); });
    // Used below for a host that starts configured, and given to the coordinator so that it can
    // build controllers later by the same recipe. It captures the services and the builder by
    // copy, since both locals end with this function.
    PlaybackHostControllerFactory controllerFactory = [services, builder](const HostManifest& manifest,
                                                                          const std::vector<DeviceRuntimeDescriptor>& d) {
      return std::make_unique<PlaybackHostController>(d, services, manifest, builder);
    };

    auto manifestStore = std::make_shared<HostManifestStore>(args.applicationSupport);
    // The parts of the migration are used separately: its bootstrap by the start-up decision and
    // the legacy recovery, its identity source by the signed-out clean-up, and its journal store
    // by the manifest rebuild.
    const auto migration = buildLegacyHostMigration(args.applicationSupport, credentials, http, baseUrl,
                                                    args.installationIdentity, manifestStore, args.hostName);
    // What a signed-out host leaves behind goes, at start-up and at a sign-out.
    auto refreshStore = std::make_shared<SecureHostAccountRefreshStore>(args.secureStorage);
    // Shares its credential sink, refresh store and binding repository with the running host, so a
    // clean-up removes the state the host works with and not a second view of it.
    auto signedOutCleanup = std::make_shared<LocalHostSignedOutCleanup>(LocalHostSignedOutCleanup::Collaborators{
        .hostFolder = args.applicationSupport / "playback_host",
        .credentials = credentials,
        .refreshStore = refreshStore,
        .legacyIdentity = migration.identitySource,
        .removeRoutes = [repository] { return repository->removeAll(); },
    });
    // The rebuild works from what is on disk and in secure storage. The two callbacks add which
    // devices still have an output binding and whether migration journals remain, and both are
    // evaluated when called, not now.
    auto rebuild = std::make_shared<HostManifestRebuild>(
        std::make_shared<HostAreaScanner>(args.applicationSupport), manifestStore,
        std::make_shared<SecureHostStartupCredentials>(credentials),
        [repository] { return boundDeviceIdsOf(repository); },
        [journal = migration.journalStore] {
          // True as soon as one journal file is listed, and false for an empty list.
          return async::futureOf([journal] { return !journal->listJournalFiles().empty(); });
        });
    // Kept as named callbacks because the start-up decision and the later repair both need them;
    // the coordinator gets the removal as well. The same code then runs whichever path asks for
    // it.
    HostStartupRebuild runRebuild = [rebuild] { return rebuild->rebuild(); };
    HostStateRemoval removeHostState = [signedOutCleanup](std::vector<std::string> ids) {
      return signedOutCleanup->removeHostState(std::move(ids));
    };
    auto loading = manifestStore->load();
    auto load = co_await loading;
    // The load result is moved into the decision, so from here on only the outcome may be
    // consulted.
    auto deciding = resolveHostStartup(std::make_shared<SecureHostStartupCredentials>(credentials),
                                       HostStartupMigration::of(migration.bootstrap), std::move(load), runRebuild,
                                       removeHostState);
    auto outcome = co_await deciding;
    // The controller stays null and the repair stays empty unless the outcome fills one of them;
    // the coordinator is built either way.
    std::unique_ptr<PlaybackHostController> controller;
    std::function<async::Future<HostManifestRepairResult>()> repair;
    if (const auto* ready = std::get_if<HostStartupReady>(&outcome)) {
      // Builds the roster's controller from the manifest and descriptors the decision settled on,
      // which need not be those of the first load.
      controller = controllerFactory(ready->loaded.manifest, ready->loaded.descriptors);
    } else if (const auto* damaged = std::get_if<HostStartupManifestRecoveryRequired>(&outcome)) {
      // Chooses the repair but does not run it. If the damaged load still knew a last valid
      // generation, say 4, the repair restores from the store; if it knew none, the manifest has
      // to be rebuilt, and that can end in a signed-out host.
      if (damaged->lastValidGeneration) {
        repair = [manifestStore] { return restoreLastValid(manifestStore); };
      } else {
        repair = [runRebuild, removeHostState] { return rebuildDamaged(runRebuild, removeHostState); };
      }
    }

    // The setup account and the provisioning of new players.
    auto setupTransports = std::make_shared<SetupConnectTransportFactory>(http, baseUrl);
    // Writes to the same refresh store that the signed-out clean-up holds, so a sign-out also
    // covers the account signed in through this gateway.
    auto accountGateway =
        std::make_shared<WindowsHostAccountGateway>(setupTransports->createPublic(), setupTransports, refreshStore);

    // What a removed player leaves behind.
    auto purge = std::make_shared<LocalRemovedDeviceStatePurge>(LocalRemovedDeviceStatePurge::Collaborators{
        .runtimeRoot = args.applicationSupport / storage::kDeviceRuntimeFolderName,
        .preferences = container->read(storage::sharedPreferencesProvider.future()),
        .releasePins = [cache](const std::string& owner) { return player::downloads::purgeRemovedPlayerDownloads(cache, owner); },
        .releaseRetention = [cache](const std::string& owner) { return cache->releaseRetention(owner); },
    });
    auto recoveryKeys = std::make_shared<WindowsRecoveryKeyOwner>(args.secureStorage);
    auto operations =
        std::make_shared<SecureProvisioningOperationStore>(args.secureStorage, kHostSetupProvisioningScope);
    auto deviceTransports = std::make_shared<network::LegacyDeviceConnectTransportFactory>(http, baseUrl);
    // Each call builds a fresh provisioning coordinator over the same key owner, operation store
    // and credential sink, so what one attempt stored is there for the next.
    auto provisioningFactory = [setupTransports, recoveryKeys, operations, credentials, deviceTransports,
                                identityStore = args.installationIdentity](std::optional<std::string> bearerProof) {
      // With a bearer proof the transport is created for that proof; without one the public
      // transport is used.
      auto transport = bearerProof ? setupTransports->create(*bearerProof) : setupTransports->createPublic();
      auto remote = std::make_shared<pairing::DeviceProvisioningRemoteDatasource>(
          transport, [deviceTransports](const DeviceScopedCredential& credential) {
            // The device transport is made per credential, when the datasource asks for one,
            // because the token is not known until then.
            return deviceTransports->create(credential.deviceToken());
          });
      return std::make_shared<DeviceProvisioningCoordinator>(
          DeviceProvisioningCoordinator::Collaborators{remote, recoveryKeys, identityStore, operations, credentials});
    };

    std::function<async::Future<HostManifestLoaded>()> legacyRecovery;
    // Must be checked before the coordinator is built, since the outcome is moved into it. Both
    // upgrade outcomes get the same recovery; for any other outcome the callback stays empty.
    if (std::holds_alternative<HostStartupUpgradeResuming>(outcome) ||
        std::holds_alternative<HostStartupUpgradeRecoveryRequired>(outcome)) {
      legacyRecovery = [bootstrap = migration.bootstrap] { return recoverLegacyUpgrade(bootstrap); };
    }
    // Local shares for the callbacks below to capture, so that they do not depend on args.
    auto identity = args.installationIdentity;
    auto handler = args.audioHandler;
    coordinator = std::make_shared<WindowsHostCoordinator>(WindowsHostCoordinator::Collaborators{
        .controllerFactory = controllerFactory,
        .controller = std::move(controller),
        .manifestStore = manifestStore,
        .readInstallationId = [identity] { return installationIdOf(identity); },
        .routingStore = routing,
        .bindings = bindings,
        .inventory = endpoints,
        .outputPreferences = std::make_shared<HostOutputPreferences>(
            std::make_shared<HostOutputPreferenceStore>(args.applicationSupport)),
        .rebindCoordinatorFactory =
            [repository, routing](std::shared_ptr<DeviceRuntime> runtime) {
              // Runs once per runtime handed in: the rebind uses that runtime's own container and
              // a session name derived from its device name, while the stored bindings and the
              // routing store are common to all players.
              return deviceOutputRebindCoordinatorFor(
                  runtime->container(), windowsAudioSessionName(runtime->identity().deviceName()),
                  std::make_shared<OutputRoutingBindingPersistence>(repository), *routing);
            },
        .hostName = args.hostName,
        .startupOutcome = std::move(outcome),
        .mediaSelector = [handler](const std::optional<std::string>& id) { handler->selectDevice(id); },
        // Schedule audio retained for players no longer on the roster is let go.
        .releaseScheduleAudio =
            [scheduleAudio](std::function<std::optional<std::set<std::string>>()> liveDeviceIds) {
              return scheduleAudio->reconcile(std::move(liveDeviceIds));
            },
        .manifestRepair = std::move(repair),
        .legacyRecovery = std::move(legacyRecovery),
        .listenTest =
            [listenTests](const WindowsEndpointOption& option) { return listenTests->listen(option); },
        .accountGateway = accountGateway,
        .provisioningFactory = provisioningFactory,
        .credentials = credentials,
        .purgeRemovedDevice = [purge](const std::string& id) { return purge->purge(id); },
        .removeHostState = removeHostState,
        .exitCallback = args.exitHost,
    });
    *coordinatorSlot = coordinator;
    // The slot has been filled by now, so both this hook and the initialisation can already reach
    // the coordinator through the container.
    if (args.coordinatorCreated) args.coordinatorCreated(coordinator);
    // Awaited inside the try, so a failed initialisation takes the same clean-up path as a failed
    // build.
    auto initializing = coordinator->initialize();
    co_await initializing;
  } catch (...) {
    // Only stored here. By this point the locals of the try block, such as the services and the
    // stores, have released their shares, and the clean-up then runs outside the handler.
    failure = std::current_exception();
  }
  if (failure) {
    // Nothing of a failed build stays subscribed or alive.
    coordinator.reset();
    // Comes after the coordinator's release, because the coordinator was built from objects this
    // container supplied.
    container->dispose();
    std::rethrow_exception(failure);
  }
  // The slot refers to the coordinator only weakly, so the caller has to keep its share for as
  // long as the screens run. Once the last share is gone, requireCoordinator throws and the clear
  // roster is empty.
  co_return WindowsHostApplication{container, coordinator};
}

}  // namespace yosk::playback_host
