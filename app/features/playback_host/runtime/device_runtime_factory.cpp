/*
 * Builds one player's DeviceRuntime from its descriptor, the host's services and the parts the
 * factory shares between players. The stored credential is read first and shapes the identity and
 * the transports; then a list of provider overrides is put together that decides what the player's
 * container sees, and the runtime is built from it. Some objects must exist before the runtime and
 * are tied to it afterwards: the slot through which a refused credential finds it, the provider
 * handles and the rebind admission. If binding the last two fails, the runtime is shut down before
 * the caller gets the error.
 */
#include "features/playback_host/runtime/device_runtime_factory.h"

#include <algorithm>

#include "core/async/attempt.h"
#include "core/logging/app_logger.h"
#include "core/logging/logging_providers.h"
#include "core/network/identity/device_identity.h"
#include "core/network/rpc/service_providers.h"
#include "core/storage/storage_providers.h"
#include "core/utils/errors.h"
#include "features/playback_host/routing/windows_audio_session_name.h"
#include "features/playback_host/routing/windows_route_adapter_provider.h"
#include "features/playback_host/runtime/device_control_streams.h"
#include "features/reporting/health/application/health_diagnostics_providers.h"
#include "features/playback_host/runtime/device_runtime_eager_providers.h"
#include "features/playback_host/runtime/device_runtime_output_rebind_admission.h"
#include "features/playback_host/runtime/device_runtime_provider_handles.h"
#include "features/playback_host/runtime/device_runtime_providers.h"
#include "features/playback_host/runtime/host_owned_device_logout.h"
#include "features/playback_host/runtime/runtime_credential_adapters.h"
#include "features/player/data/audio/engine/audio_engine_provider.h"
#include "features/player/data/cache/stream_authorization_repository.h"
#include "features/player/data/loudness/track_gain_store.h"
#include "features/player/platform/media_session/device_media_session.h"
#include "features/reporting/application/reporting_health_bridges.h"
#include "features/reporting/application/reporting_providers.h"
#include "features/schedule/application/local_schedule_evaluator.h"
#include "features/settings/application/crossfade_controller.h"
#include "features/station/application/station_play_attribution.h"
#include "features/station/application/station_remote_port.h"
#include "features/support/application/support_feature_bridges.h"
#include "features/support/application/support_providers.h"

namespace yosk::playback_host {
namespace {

constexpr const char* kTag = "playback_host.runtime";

// The runtime the player's transports report to, once it exists. Held
// weakly: the transports live inside the runtime's own container.
struct RuntimeSlot {
  std::weak_ptr<DeviceRuntime> runtime;
};

// The service refused the player's credential (its stored credential of
// that generation is already cleared): mark the runtime revoked, clear the
// published token, and stop it. Nothing once the runtime closes.
void onUnauthenticated(const std::shared_ptr<RuntimeSlot>& slot, const DeviceRuntimeIdentity& identity) {
  // The lock gives nothing before the slot is filled and after the runtime is gone. The generation
  // test drops an answer that arrives once closing has begun.
  auto runtime = slot->runtime.lock();
  if (!runtime || !runtime->acceptsGeneration(identity.runtimeGeneration())) return;
  // Recorded before the stop, because the host looks at it once the runtime is Stopped.
  runtime->recordServerRevocation();
  // Read while the container is alive: the shutdown ends with its disposal, and a failure of that
  // shutdown must still be logged.
  auto logger = runtime->container()->read(logging::deviceRuntimeLoggerProvider);
  // Captures nothing and takes both values as parameters. The coroutine outlives this function and
  // the closure object, so captures would dangle after the first suspension, while parameters live
  // in the coroutine frame. The pointer held there also keeps the runtime alive until the stop is
  // done.
  auto stop = [](std::shared_ptr<DeviceRuntime> runtime, logging::ScopedAppLogger logger) -> async::Future<void> {
    // The token goes first, since its controller lives in the container that the shutdown
    // disposes. A failed clear is only logged, so that the runtime still stops.
    auto clearing = async::attempt([&] {
      return runtime->container()->read(network::deviceTokenControllerProvider.notifier())->clear();
    });
    auto cleared = co_await clearing;
    if (cleared.failed()) logger.error(kTag, "Could not synchronize revoked Device token state", cleared.error());
    auto stopping = async::attempt([&] { return runtime->shutdown(); });
    auto stopped = co_await stopping;
    if (stopped.failed()) logger.error(kTag, "Could not cleanly stop revoked Device runtime", stopped.error());
  };
  async::detach(stop(std::move(runtime), std::move(logger)));
}

// The pairing that the player's container shows as its own, taken from the identity and not from
// storage. The status can be fixed because build lets only an active descriptor get this far.
network::PairedDeviceInfo pairingOf(const DeviceRuntimeIdentity& identity) {
  network::PairedDeviceInfo info;
  info.deviceId = identity.deviceId();
  info.zoneId = identity.zoneId();
  info.zoneName = identity.zoneName();
  info.name = identity.deviceName();
  info.platform = identity.platform();
  info.status = "active";
  return info;
}

}  // namespace

// What a build needs besides its own arguments. It is const and held by shared pointer, so copies
// of the factory and builds still under way use one object, and no build can change it for the
// next.
struct DeviceRuntimeFactory::Parts {
  network::DeviceRuntimeConnectClientFactory clientFactory;
  std::shared_ptr<network::ProvisionedDeviceRuntimeCredentialStore> credentialStore;
  std::shared_ptr<OutputRoutingStore> routingStore;
  std::shared_ptr<player::YoskAudioHandler> mediaHandler;
  TransferParticipantPortFactory participantPortFactory;
  std::vector<di::Override> hostOverrides;
};

// Parts is filled by position, so the arguments here must follow the order of its fields.
DeviceRuntimeFactory::DeviceRuntimeFactory(
    network::DeviceRuntimeConnectClientFactory clientFactory,
    std::shared_ptr<network::ProvisionedDeviceRuntimeCredentialStore> credentialStore,
    std::shared_ptr<OutputRoutingStore> routingStore, std::shared_ptr<player::YoskAudioHandler> mediaHandler,
    TransferParticipantPortFactory participantPortFactory, std::vector<di::Override> hostOverrides)
    : parts_(std::make_shared<const Parts>(Parts{std::move(clientFactory), std::move(credentialStore),
                                                 std::move(routingStore), std::move(mediaHandler),
                                                 std::move(participantPortFactory), std::move(hostOverrides)})) {}

async::Future<std::shared_ptr<DeviceRuntime>> DeviceRuntimeFactory::create(DeviceRuntimeDescriptor descriptor,
                                                                           std::string descriptorPath,
                                                                           HostServices hostServices) const {
  // Passes on a reference to the parts instead of `this`, so a build that waits for the credential
  // does not need the factory object to stay alive.
  return build(parts_, std::move(descriptor), std::move(descriptorPath), std::move(hostServices));
}

// A coroutine, so its arguments are taken by value to survive the suspension, and what is thrown
// inside reaches the caller as a failed future.
async::Future<std::shared_ptr<DeviceRuntime>> DeviceRuntimeFactory::build(std::shared_ptr<const Parts> parts,
                                                                          DeviceRuntimeDescriptor descriptor,
                                                                          std::string descriptorPath,
                                                                          HostServices hostServices) {
  const std::string deviceId = descriptor.deviceId();
  if (descriptor.status() != DeviceRuntimeStatus::active) throw StateError("Device " + deviceId + " is not active");

  auto credential =
      network::DeviceRuntimeCredential::create(deviceId, descriptor.generation(), parts->credentialStore);
  auto reading = credential->readBack();
  auto snapshot = co_await reading;
  if (!snapshot) throw DeviceRuntimeCredentialMissing(deviceId);

  // The runtime's generation comes from the descriptor, the credential's from what is stored. With
  // a descriptor of generation 3 and a stored credential of generation 5 the identity carries 3
  // and 5, and the transports must carry 5 or the runtime's construction refuses them.
  const auto identity = DeviceRuntimeIdentity::fromDescriptor(descriptor, snapshot->generation, descriptorPath);
  // The transports need their callback before there is a runtime, so the callback gets this slot,
  // still empty.
  auto slot = std::make_shared<RuntimeSlot>();
  auto bundle = parts->clientFactory.create(credential, [slot, identity] { onUnauthenticated(slot, identity); });
  auto denied = std::make_shared<DeniedRuntimeTransport>(deviceId);
  auto tokens = std::make_shared<RuntimeDeviceTokenStore>(credential);
  auto pairing = std::make_shared<RuntimePairedDeviceStore>(pairingOf(identity));
  auto rebindAdmission = std::make_shared<DeviceRuntimeOutputRebindAdmission>();

  // A provider may be overridden only once, so each group added below must bring providers that
  // the others do not, or be filtered first.
  std::vector<di::Override> overrides = hostServices.overrides();
  auto add = [&overrides](di::Override o) { overrides.push_back(std::move(o)); };
  add(deviceRuntimeOutputRebindAdmissionProvider.overrideWithValue(rebindAdmission));
  add(storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::optional<std::string>(deviceId)));
  // Runs at the first read, not when the container is built: binding takes the player's media
  // session, which has one holder at a time. The disposal gives it back, so that a later runtime
  // of the same player can bind it.
  add(player::mediaHandlerProvider.overrideWith(
      [handler = parts->mediaHandler, deviceId](di::Ref ref) -> std::shared_ptr<player::DeviceMediaSession> {
        auto session = handler->bind(deviceId);
        ref.onDispose([session] {
          auto disposing = session->dispose();
          disposing.catchError([](std::exception_ptr error) {
            logging::Log::warn(kTag, "Device media session dispose failed", error);
          });
        });
        return session;
      }));
  add(windowsRouteAdapterProvider.overrideWith(
      [store = parts->routingStore, name = identity.deviceName(), deviceId](di::Ref) {
        return WindowsRouteAdapter::create(windowsAudioSessionName(name), PlaybackHostDeviceId::parse(deviceId),
                                           *store);
      }));
  // The engine follows this player's own choice where its route can run two decks.
  add(player::crossfadeEnabledProvider.overrideWith(
      [](di::Ref ref) { return ref.watch(settings::crossfadeEffectiveEnabledProvider); }));
  for (auto& o : deviceRuntimeLoggingOverrides(identity)) add(std::move(o));
  add(network::deviceTokenStoreProvider.overrideWithValue(std::static_pointer_cast<network::DeviceTokenStore>(tokens)));
  add(network::pairedDeviceStoreProvider.overrideWithValue(
      std::static_pointer_cast<network::PairedDeviceStore>(pairing)));
  const network::TransportPtr main = bundle.main;
  const network::TransportPtr gateway = bundle.gateway;
  const network::TransportPtr refused = denied;
  add(network::connectTransportProvider.overrideWithValue(main));
  add(network::deviceGatewayTransportProvider.overrideWithValue(gateway));
  // Each service client is overridden with the transport it was made with: the gateway service has
  // the gateway transport, the others the main one.
  add(network::catalogServiceClientProvider.overrideWithValue(bundle.catalog.transport()));
  add(network::channelServiceClientProvider.overrideWithValue(bundle.channel.transport()));
  add(network::deviceServiceClientProvider.overrideWithValue(bundle.device.transport()));
  add(network::playbackServiceClientProvider.overrideWithValue(bundle.playback.transport()));
  add(network::scheduleServiceClientProvider.overrideWithValue(bundle.schedule.transport()));
  add(network::stationServiceClientProvider.overrideWithValue(bundle.station.transport()));
  add(network::deviceGatewayServiceClientProvider.overrideWithValue(bundle.deviceGateway.transport()));
  // Calls that belong to setup or to the owner get a transport that fails them with a StateError
  // before any request goes out.
  add(network::authServiceClientProvider.overrideWithValue(refused));
  add(network::zoneServiceClientProvider.overrideWithValue(refused));
  add(network::branchServiceClientProvider.overrideWithValue(refused));
  add(network::revokeTransportProvider.overrideWithValue(refused));
  add(network::revokeDeviceServiceClientProvider.overrideWithValue(refused));
  add(deviceLogoutProvider.overrideWith([] { return std::make_shared<HostOwnedDeviceLogout>(); }));
  // The loudness that the player's stream handles carry goes to the track
  // gain store it shares with the host.
  add(player::cache::trackGainRecorderProvider.overrideWith([](di::Ref ref) {
    // The store opens asynchronously. The write is chained to its future, so a gain that comes too
    // early is written later instead of lost, and the caller's future completes with that write.
    auto gains = ref.watch(player::trackGainStoreProvider.future());
    return player::cache::TrackGainRecorder([gains](std::string trackId, player::cache::TrackGainRecord record) {
      return gains.then([trackId = std::move(trackId), record](const std::shared_ptr<player::TrackGainStore>& store) {
        return store->record(trackId, {record.gainDb, record.analyzerVersion, record.measuredAt});
      });
    });
  }));
  add(deviceControlStreamsOverride());
  // A reporter the host hands over (a test's recorder) takes the place of the player's own.
  for (auto& o : reporting::reportingRuntimeOverrides()) {
    // Compared by name, both with the list so far and with the host's overrides, which are added
    // only at the end. Without the second test a provider could come in twice and the build be
    // refused.
    auto sameProvider = [&o](const di::Override& h) { return h.providerName() == o.providerName(); };
    if (std::none_of(overrides.begin(), overrides.end(), sameProvider) &&
        std::none_of(parts->hostOverrides.begin(), parts->hostOverrides.end(), sameProvider)) {
      // Plays of a station track carry its station and block.
      if (o.providerName() == reporting::playReporterProvider.name()) {
        add(station::stationAttributedPlayReporterOverride(reporting::reportingServicePlayReporter));
      } else {
        add(std::move(o));
      }
    }
  }
  add(schedule::remoteSchedulePortOverride());
  add(health::remoteHealthPortOverride());
  for (auto& o : reporting::reportingHealthBridgeOverrides()) {
    auto sameProvider = [&o](const di::Override& h) { return h.providerName() == o.providerName(); };
    // Only the host's overrides are looked through here; a name already in the list is not
    // filtered out.
    if (std::none_of(parts->hostOverrides.begin(), parts->hostOverrides.end(), sameProvider)) add(std::move(o));
  }
  add(station::remoteStationPortOverride());
  for (auto& o : support::supportRuntimeOverrides()) add(std::move(o));
  for (auto& o : support::supportFeatureBridgeOverrides()) add(std::move(o));
  // Copied, not moved: the same list serves the next player too.
  for (const auto& o : parts->hostOverrides) add(o);

  // Made from the transports alone, since the container does not exist yet.
  auto providerHandles = DeviceRuntimeProviderHandles::create(bundle.main, bundle.gateway);
  auto port = parts->participantPortFactory(identity);
  auto runtime = DeviceRuntime::build(deviceRuntimeEagerProviders(), hostServices, identity, std::move(overrides),
                                      providerHandles->handles(), port);
  slot->runtime = runtime;

  // The outcome is kept as a value because the cleanup below must be awaited, and C++ allows no
  // co_await inside a catch handler.
  auto binding = async::attempt([&]() -> async::Future<void> {
    providerHandles->bind(runtime->container());
    rebindAdmission->bind(runtime->container());
    return async::Future<void>::value();
  });
  auto bound = co_await binding;
  if (bound.failed()) {
    // The result of this shutdown is not looked at, so that the caller sees the binding error and
    // not one that followed from it.
    auto stopping = async::attempt([&] { return runtime->shutdown(); });
    co_await stopping;
    bound.rethrowIfFailed();
  }
  co_return runtime;
}

DeviceRuntimeBuilder DeviceRuntimeFactory::runtimeBuilder(
    std::function<std::string(const DeviceRuntimeDescriptor&)> descriptorPath) const {
  auto factory = *this;
  // Holds a copy of the factory, which is one shared pointer, and so may outlive the original. The
  // path is worked out anew at each call.
  return [factory, descriptorPath = std::move(descriptorPath)](const DeviceRuntimeDescriptor& descriptor,
                                                                const HostServices& hostServices) {
    return factory.create(descriptor, descriptorPath(descriptor), hostServices);
  };
}

}  // namespace yosk::playback_host
