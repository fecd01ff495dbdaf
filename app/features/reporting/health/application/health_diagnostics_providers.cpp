/*
 * Wires health diagnostics into dependency injection: one provider loads the durable queue, a
 * second builds and starts the coordinator on top of it, and an override hands the queue to the
 * gateway's remote health port. The coordinator build first attaches listeners that feed a shared
 * LiveState, then awaits the engine, cache, preferences, queue and pairing, and after that
 * assembles the upload chain, the probes and the context factory. The closures it creates read
 * LiveState when they are called, so they see consent and playback as they are then, not as they
 * were at build time.
 */
#include "features/reporting/health/application/health_diagnostics_providers.h"

#include "core/logging/logging_providers.h"
#include "core/network/audio/audio_http_client.h"
#include "core/network/http/qt_http_client.h"
#include "core/network/http/service_address.h"
#include "core/network/identity/device_identity.h"
#include "core/network/rpc/service_providers.h"
#include "core/storage/device_runtime_storage.h"
#include "core/storage/storage_providers.h"
#include "features/gateway/application/gateway_client.h"
#include "features/gateway/application/gateway_providers.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/data/audio/engine/audio_engine_provider.h"
#include "features/player/data/audio/engine/replaceable_audio_engine.h"
#include "features/player/data/audio/preview/quenza_decoder_smoke_adapter.h"
#include "features/player/data/cache/stream_authorization_repository.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/reporting/health/application/local_health_probes.h"
#include "features/reporting/health/application/network_health_probes.h"
#include "features/reporting/health/data/io_health_diagnostic_queue_storage.h"
#include "features/settings/application/telemetry_consent_providers.h"
#include "gen/service_clients.h"

namespace yosk::health {
namespace {

using namespace std::chrono;

// Bridges the player's decoder smoke test to the interface the probe context asks for. Both calls
// forward unchanged, and the shared pointer keeps the inner adapter alive as long as this one.
class QuenzaHealthDecoderSmokeAdapter final : public HealthDecoderSmokeAdapter {
 public:
  explicit QuenzaHealthDecoderSmokeAdapter(std::shared_ptr<player::QuenzaDecoderSmokeAdapter> inner)
      : inner_(std::move(inner)) {}
  async::Future<void> loadMutedAsset() override { return inner_->loadMutedAsset(); }
  async::Future<void> dispose() override { return inner_->dispose(); }

 private:
  std::shared_ptr<player::QuenzaDecoderSmokeAdapter> inner_;
};

// What the probe contexts and checks read of the player, kept current by
// listeners so that nothing holds the provider's Ref past its build.
struct LiveState {
  // Standing consent as last delivered by the settings listener. It starts as false, so nothing
  // counts as consented before the setting is known.
  bool autoShip = false;
  // Empty while the now-playing state has no settled value or no track.
  std::optional<std::string> currentTrackId;
  bool intendsToPlay = false;
  std::optional<std::string> firstQueuedTrackId;
  // Empty until the build has awaited the pairing, and also when no device is paired.
  std::string rememberedDeviceId;
  // Null until the build has started the coordinator, and again after disposal. The pairing
  // listener decides by this who does the clearing.
  std::shared_ptr<HealthDiagnosticsCoordinator> coordinator;
  std::shared_ptr<HealthReportingFlushHooks> flushHooks;
  // Kept so that disposal can remove the same hook object that was added.
  HealthFlushHook flushHook;
};

// The returned factory asks currentRoute on each call instead of once here, so a decoder check
// uses the route that is current when the check is made. An empty currentRoute gives a null route.
std::function<std::shared_ptr<HealthDecoderSmokeAdapter>()> routedDecoderSmokeAdapterFactory(
    std::function<std::shared_ptr<playback_host::WindowsRouteAdapter>()> currentRoute) {
  return [currentRoute = std::move(currentRoute)]() -> std::shared_ptr<HealthDecoderSmokeAdapter> {
    return std::make_shared<QuenzaHealthDecoderSmokeAdapter>(
        player::QuenzaDecoderSmokeAdapter::create(currentRoute ? currentRoute() : nullptr));
  };
}

// Serves as the context's apiClientFactory, so each call builds a new client instead of sharing
// one.
std::shared_ptr<network::HttpClient> makeApiClient() {
  network::QtHttpClientOptions options;
  options.connectionTimeout = 15s;
  options.security.trustSystemRoots = true;
  // The root the README's environment names for the bundled double, as every client of the app.
  if (auto extra = network::extraTrustedRootPem()) options.security.trustedCertificatesPem.push_back(*extra);
  return std::make_shared<network::QtHttpClient>(options);
}

}  // namespace

HealthTime SupportAwareHealthClock::now() const {
  if (support_) {
    // The estimate can be missing even when a support view exists, and then the local clock
    // answers. Two successive readings can therefore jump, backwards too, when the estimate comes
    // or goes.
    if (auto server = support_->serverNow()) return *server;
  }
  return systemHealthNow();
}

// Refuses unless everything is known: a missing session id, support view, server time or expiry
// each give false. The local clock is not used in place of the server's here, unlike in
// SupportAwareHealthClock.
bool healthTemporarySessionPermits(const HealthSupportSessionView* support, const HealthDiagnosticQueueEntry& entry) {
  const auto& f = entry.fields();
  if (!f.supportSessionId || !support) return false;
  const auto serverTime = support->serverNow();
  if (!serverTime) return false;
  // The expiry itself is already too late: an entry that expires at 12:00:00 is refused when the
  // server time reads 12:00:00.
  if (!f.expiresAt || *f.expiresAt <= *serverTime) return false;
  // Lease and expiry are judged against the one server time read above, so the clock cannot move
  // between the two checks.
  return support->permitsDiagnostics(*f.supportSessionId, *serverTime);
}

const di::FutureProvider<std::shared_ptr<HealthDiagnosticQueue>> healthDiagnosticsQueueProvider(
    "healthDiagnosticsQueueProvider", [](di::Ref ref) -> async::Future<std::shared_ptr<HealthDiagnosticQueue>> {
      const auto storageNamespace = ref.watch(storage::deviceRuntimeStorageNamespaceProvider);
      auto support = ref.watch(healthSupportSessionViewProvider);
      const auto folder = storage::deviceRuntimeStorageDirectoryForNamespace(storageNamespace, "reporting");
      // The queue's time callback captures this clock, and the coordinator build takes its clock
      // from queue->clock(), so queue, uploader and coordinator share one time source.
      auto clock = std::make_shared<SupportAwareHealthClock>(support);
      auto queue = std::make_shared<HealthDiagnosticQueue>(
          std::make_shared<IoHealthDiagnosticQueueStorage>(folder / "health_diagnostic_queue.json"),
          [clock] { return clock->now(); });
      // The provider completes after the load, so whoever awaits it gets a queue whose stored
      // entries have been read. A load that throws fails the provider.
      auto loading = queue->load();
      co_await loading;
      co_return queue;
    });

const di::FutureProvider<std::shared_ptr<HealthDiagnosticsCoordinator>> healthDiagnosticsCoordinatorProvider(
    "healthDiagnosticsCoordinatorProvider",
    [](di::Ref ref) -> async::Future<std::shared_ptr<HealthDiagnosticsCoordinator>> {
      auto gatewayClient = ref.watch(gateway::gatewayClientProvider);
      // The reporting service's transport: the player's gateway transport.
      auto reportingTransport = ref.watch(network::deviceGatewayTransportProvider);
      auto catalogTransport = ref.watch(network::catalogServiceClientProvider);
      // These futures are requested together and awaited further down, so the builds behind them
      // can overlap. It also keeps every use of ref ahead of the first suspension.
      auto engineLoading = ref.watch(player::audioEngineProvider.future());
      auto cacheLoading = ref.watch(player::cache::trackCacheManagerProvider.future());
      auto prefsLoading = ref.watch(storage::sharedPreferencesProvider.future());
      auto queueLoading = ref.watch(healthDiagnosticsQueueProvider.future());
      auto pairedLoading = ref.watch(network::pairedDeviceControllerProvider.future());
      auto bundleUploader = ref.watch(healthBundleUploaderProvider);
      auto support = ref.watch(healthSupportSessionViewProvider);
      auto flushHooks = ref.watch(healthReportingFlushHooksProvider);
      auto repository = ref.read(player::cache::streamAuthorizationRepositoryProvider);
      auto logger = std::make_shared<logging::ScopedAppLogger>(ref.watch(logging::deviceRuntimeLoggerProvider));

      // Listeners first, so that a withdrawal or an unpairing during the build is not lost.
      auto live = std::make_shared<LiveState>();
      // Firing at once puts the current setting into autoShip during the build, before the consent
      // check below can be consulted.
      ref.listen(
          settings::telemetryAutoShipProvider,
          [live, queueLoading](const std::optional<bool>& previous, const bool& next) {
            live->autoShip = next;
            // The first delivery has no previous value, so a setting that is already off at
            // startup purges nothing, while a later switch to off does. Chaining on queueLoading
            // lets the purge be requested while the queue is still loading.
            if (!next && previous) {
              queueLoading.then([](const std::shared_ptr<HealthDiagnosticQueue>& q) { return q->purgeStandingConsent(); })
                  .ignore();
            }
          },
          {.fireImmediately = true});
      ref.listen(
          player::nowPlayingNotifierProvider,
          [live](const auto&, const auto& next) {
            // Without a settled value the track is cleared and intendsToPlay becomes false,
            // instead of keeping the last known state.
            const player::NowPlaying* settled = next.settled();
            live->currentTrackId = settled && settled->track ? std::optional<std::string>(settled->track->id) : std::nullopt;
            live->intendsToPlay = settled && settled->intent == player::PlaybackIntent::playing;
          },
          {.fireImmediately = true});
      ref.listen(
          player::nowPlayingQueueProvider,
          [live](const auto&, const player::PlayerQueueView& next) {
            // The head of the queue is the track selector's second choice, after the current
            // track. An empty queue must reset it, or a probe would go on using a track that has
            // left the queue.
            live->firstQueuedTrackId =
                next.queue.empty() ? std::nullopt : std::optional<std::string>(next.queue.front().id);
          },
          {.fireImmediately = true});
      ref.listen(network::pairedDeviceControllerProvider, [live, queueLoading, prefsLoading](const auto& previous,
                                                                                            const auto& next) {
        const auto* now = next.value();
        // Returns while a device is paired. A missing value and a value that holds no device both
        // go on to the clearing below.
        if (now && *now) return;
        std::string deviceId = live->rememberedDeviceId;
        // Prefers the device of the state just left; the remembered id serves when that state
        // carries none.
        if (previous && previous->value() && *previous->value()) deviceId = (*previous->value())->deviceId;
        // Once the coordinator exists, the clearing is left to it. Before that, queue and counters
        // are cleared directly, each as soon as its own future completes.
        if (live->coordinator) {
          live->coordinator->clearPairing().ignore();
          return;
        }
        queueLoading.then([](const std::shared_ptr<HealthDiagnosticQueue>& q) { return q->purgeForUnpair(); }).ignore();
        prefsLoading
            .then([deviceId](const std::shared_ptr<storage::SharedPreferences>& prefs) {
              return SharedPreferencesHealthDiagnosticCounterStore(prefs).clear(deviceId);
            })
            .ignore();
      });
      ref.onDispose([live] {
        // Released here: the coordinator's context factory holds `live` too.
        auto coordinator = std::move(live->coordinator);
        live->coordinator.reset();
        if (live->flushHooks && live->flushHook) live->flushHooks->remove(std::move(live->flushHook));
        live->flushHook.reset();
        live->flushHooks.reset();
        // Disposal is asynchronous, and by now live has given up its reference. The callback's
        // capture keeps the coordinator alive until dispose() has ended.
        if (coordinator) coordinator->dispose().whenComplete([coordinator] {}).ignore();
      });

      // The listeners above can fire during any of these waits, which is why they cope with a
      // missing coordinator. If one of the awaited builds fails, this one fails too, before a
      // coordinator is made.
      auto engine = co_await engineLoading;
      auto cache = co_await cacheLoading;
      auto prefs = co_await prefsLoading;
      auto queue = co_await queueLoading;
      const std::optional<network::PairedDeviceInfo> paired = co_await pairedLoading;
      live->rememberedDeviceId = paired ? paired->deviceId : std::string();

      const HealthClock clock = queue->clock();
      // Reads the flag at call time, so a withdrawal shows at the next check. The transport, the
      // authorizer, the uploader and the coordinator all receive this same check.
      StandingConsentCheck standing = [live] { return live->autoShip; };
      auto transport = std::make_shared<StandingConsentHealthDiagnosticUploadTransport>(
          std::make_shared<ReportingHealthDiagnosticUploadTransport>(reportingTransport), standing);
      auto authorizer = std::make_shared<ConsentHealthDiagnosticUploadAuthorizer>(
          standing, [support](const HealthDiagnosticQueueEntry& entry) {
            // The lambda owns a reference to the support view, so the raw pointer is valid for the
            // call. A null view gives false, so no temporary-support entry is permitted.
            return async::Future<std::optional<bool>>::value(healthTemporarySessionPermits(support.get(), entry));
          });
      auto uploader = std::make_shared<HealthDiagnosticQueueUploader>(authorizer, clock, queue, transport, standing);
      auto correlation = std::make_shared<HealthDiagnosticBundleCorrelation>(uploader, bundleUploader, clock, queue);

      // The order of this list does not matter: the runner files the probes by kind and runs them
      // in kHealthProbeOrder.
      std::vector<std::shared_ptr<HealthProbe>> probes{
          std::make_shared<ApiTlsHealthProbe>(),
          std::make_shared<GatewayStreamHealthProbe>(seconds(30)),
          std::make_shared<SignedAudioCdnHealthProbe>(),
          std::make_shared<CacheDiskHealthProbe>(
              std::make_shared<IoDiagnosticsCacheFilesystem>(std::make_shared<IoDiagnosticsCacheAdapter>())),
          std::make_shared<DecoderHealthProbe>(),
      };
      auto runner = std::make_shared<HealthDiagnosticsRunner>(std::move(probes), logger);
      auto counters = std::make_shared<SharedPreferencesHealthDiagnosticCounterStore>(prefs);

      // Weak, because the coordinator keeps the closures below for as long as it lives. Strong
      // copies would hold the engine and the gateway client after their other owners let go.
      std::weak_ptr<player::PlaybackEngine> weakEngine = engine;
      std::weak_ptr<gateway::GatewayClient> weakGateway = gatewayClient;
      // Order of preference: current track, head of the queue, first pinned track, then the
      // catalog. The first three answer from local state, so the network request is made when none
      // of them has an id, for example with nothing playing, queued or pinned.
      auto selector = [live, cache, catalogTransport] {
        return std::make_shared<CompositeHealthTrackSelector>(
            std::vector<CompositeHealthTrackSelector::SyncSource>{
                [live] { return live->currentTrackId; },
                [live] { return live->firstQueuedTrackId; },
                [cache]() -> std::optional<std::string> {
                  const auto pinned = cache->pinnedTrackIds();
                  return pinned.empty() ? std::nullopt : std::optional<std::string>(pinned.front());
                }},
            [catalogTransport] {
              music::v1::ListTracksRequest request;
              // The first id is all that gets used, so one track is enough. An empty catalog gives
              // no track.
              request.set_page_size(1);
              return music::v1::CatalogServiceClient(catalogTransport)
                  .listTracks(request)
                  .then([](const music::v1::ListTracksResponse& r) -> std::optional<std::string> {
                    if (r.tracks_size() == 0) return std::nullopt;
                    return r.tracks(0).id();
                  });
            });
      };
      // Builds a new context on each call, so the gateway snapshot and playerIntendsToPlay are
      // those of the moment a run is set up. A value captured outside the lambda would stay frozen
      // at build time.
      HealthProbeContextFactory contextFactory = [live, weakGateway, weakEngine, repository, cache, logger, selector] {
        HealthProbeContext c;
        const auto base = network::apiBaseUri();
        c.apiBaseUri = {base.scheme, base.host, base.port};
        // If the client is gone, the context keeps its default snapshot.
        if (auto g = weakGateway.lock()) c.gatewaySnapshot = g->snapshot();
        // The local clock, not the queue's support-aware one. The runner stamps its results with
        // the same function, so times within a run stay comparable even if the server estimate
        // appears midway.
        c.clock = systemHealthNow;
        c.apiClientFactory = makeApiClient;
        c.audioClientFactory = [] {
          return network::createAudioHttpClient().then(
              [](const std::shared_ptr<network::AudioHttpClient>& a) { return std::shared_ptr<network::HttpClient>(a); });
        };
        c.fetchPolicyFactory = [](std::shared_ptr<network::HttpClient> client,
                                  std::shared_ptr<player::cache::StreamAuthorizationRepository> repo) {
          return std::make_shared<player::cache::TrackFetchPolicy>(std::move(client), std::move(repo));
        };
        c.trackSelector = selector();
        c.streamAuthorizationRepository = repository;
        c.trackCacheFolder = cache->folder();
        c.decoderSmokeAdapterFactory = routedDecoderSmokeAdapterFactory(
            [weakEngine]() -> std::shared_ptr<playback_host::WindowsRouteAdapter> {
              // The locked pointer keeps the engine alive through the cast and the call. An
              // expired engine and one that is not replaceable both make the cast yield null, and
              // then there is no route.
              auto engine = weakEngine.lock();
              auto* replaceable = dynamic_cast<player::ReplaceableAudioEngine*>(engine.get());
              return replaceable ? replaceable->currentWindowsRouteAdapter() : nullptr;
            });
        c.logger = logger;
        c.playerIntendsToPlay = live->intendsToPlay;
        c.stepBound = milliseconds(4'000);
        return async::Future<HealthProbeContext>::value(std::move(c));
      };

      // Without a pairing the coordinator gets the kUnpaired id, not the empty string that
      // rememberedDeviceId holds in that case.
      auto coordinator = std::make_shared<HealthDiagnosticsCoordinator>(
          correlation, contextFactory, counters, standing, uploader, clock,
          paired ? paired->deviceId : std::string(HealthDiagnosticsCoordinator::kUnpaired), queue, runner);
      // Both callbacks may be called after the gateway client has gone. They then give an initial
      // snapshot and the stream of a new controller to which nothing is added.
      coordinator->bindGateway({[weakGateway] {
                                  auto g = weakGateway.lock();
                                  return g ? g->snapshot() : gateway::GatewayConnectionSnapshot::initial("");
                                },
                                [weakGateway] {
                                  auto g = weakGateway.lock();
                                  return g ? g->connectionSnapshots()
                                           : async::StreamController<gateway::GatewayConnectionSnapshot>::broadcast().stream();
                                }});
      // Gateway and playback are bound before start(), so the coordinator has its inputs when it
      // begins.
      coordinator->bindPlayback(engine->incidentOutcomeStream(), engine->positionStream());
      coordinator->start();
      // From here on an unpairing goes through clearPairing(), and disposal finds the coordinator
      // to shut down.
      live->coordinator = coordinator;
      if (flushHooks) {
        // Weak, so that a registry holding the hook does not keep the coordinator alive. A flush
        // that comes after its end completes at once.
        std::weak_ptr<HealthDiagnosticsCoordinator> weak = coordinator;
        // Registry and hook are stored before add() is awaited, so a disposal during that wait can
        // still remove the hook.
        live->flushHooks = flushHooks;
        live->flushHook = std::make_shared<const std::function<async::Future<void>()>>([weak] {
          auto c = weak.lock();
          return c ? c->flushPending() : async::Future<void>::value();
        });
        auto registering = flushHooks->add(live->flushHook);
        co_await registering;
      }
      co_return coordinator;
    });

namespace {

// Holds the queue's future instead of the queue, so a purge that arrives while the queue is
// loading is carried out once it is ready.
class QueueHealthPort final : public gateway::RemoteHealthPort {
 public:
  explicit QueueHealthPort(async::Future<std::shared_ptr<HealthDiagnosticQueue>> queue) : queue_(std::move(queue)) {}
  async::Future<void> purgeTemporarySupportSession(const std::string& sessionId) override {
    // The session id is captured by copy, because the caller's string may be gone by the time the
    // queue is ready.
    return queue_.then([sessionId](const std::shared_ptr<HealthDiagnosticQueue>& q) {
      return q->purgeTemporarySupportSession(sessionId);
    });
  }

 private:
  async::Future<std::shared_ptr<HealthDiagnosticQueue>> queue_;
};

}  // namespace

// The port gets the future without awaiting it, so creating the port does not wait for the queue
// file.
di::Override remoteHealthPortOverride() {
  return gateway::remoteHealthPortProvider.overrideWith([](di::Ref ref) -> std::shared_ptr<gateway::RemoteHealthPort> {
    return std::make_shared<QueueHealthPort>(ref.watch(healthDiagnosticsQueueProvider.future()));
  });
}

}  // namespace yosk::health
