/*
 * Wires the player's engine from the collaborators the container holds. The engine provider
 * collects the ones it can have at once, awaits the track cache and the gain store, and keeps them
 * all in one EngineInputs value. A factory closing over that value runs buildEngine for the first
 * engine and is then handed to the replaceable engine for later ones. The crossfade flag, the slot
 * for the finished engine and the disposed flag are held through shared pointers, because the
 * build, the crossfade listener and the dispose callback reach them at different times.
 */
#include "features/player/data/audio/engine/audio_engine_provider.h"

#include "core/logging/logging_providers.h"
#include "core/network/audio/audio_http_client.h"
#include "features/playback_host/routing/windows_route_adapter_provider.h"
#include "features/player/data/audio/engine/replaceable_audio_engine.h"
#include "features/player/data/audio/quenza_deck.h"
#include "features/player/data/cache/cache_providers.h"
#include "features/player/data/cache/cache_reconciliation_readiness_provider.h"
#include "features/player/data/cache/stream_authorization_repository.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/player/data/cache/track_transfer_coordinator.h"
#include "features/player/data/cache/transfer_participant_port.h"
#include "features/player/data/loudness/queue_projection_registry_provider.h"
#include "features/player/data/loudness/track_gain_store.h"
#include "features/player/platform/media_session/device_media_session.h"
#include "features/settings/application/stream_quality_controller.h"
#include "quenza/audio_player.h"

namespace yosk::player {

namespace {

// What every engine of one player runtime shares.
struct EngineInputs {
  std::shared_ptr<cache::StreamAuthorizationRepository> repository;
  // Null, like gains, until the provider has awaited it; the factory copies the struct after that,
  // so buildEngine finds both set.
  std::shared_ptr<cache::TrackCacheManager> cache;
  std::shared_ptr<cache::ContentKeyVault> vault;
  std::shared_ptr<cache::TrackTransferCoordinator> transfers;
  std::shared_ptr<cache::TransferParticipantPort> port;
  std::shared_ptr<DeviceMediaSession> mediaSession;
  std::shared_ptr<QueueProjectionConsumerRegistry> queueProjections;
  std::shared_ptr<cache::CacheReconciliationReadiness> readiness;
  std::shared_ptr<TrackGainStore> gains;
  std::function<bool()> crossfadeEnabled;
  // A reader rather than a value: it looks the setting up at each call, so a quality changed after
  // the build is seen by the next call.
  AudioQualityReader quality;
  AudioHttpClientFactory createClient;
  AudioDeckFactory makeDeck;
  logging::ScopedAppLogger logger;
};

// Takes its arguments by value because the coroutine suspends while the client is created, when
// references to a caller's locals could dangle. The selected deck is made at once, the standby
// deck when the engine calls its factory. A null route gives both decks a null adapter.
async::Future<std::shared_ptr<AudioEngine>> buildEngine(EngineInputs in, std::shared_ptr<EngineOutputRoute> route) {
  auto creating = in.createClient();
  std::shared_ptr<network::HttpClient> client = co_await creating;
  auto resolver = AudioSourceResolver::create(AudioSourceResolverCollaborators{
      in.repository, in.cache, in.vault, client, in.transfers, in.port, in.logger, in.quality});
  auto adapter = route ? route->adapter() : nullptr;
  // Copied into locals so that each lambda below captures just the pointers it uses and keeps them
  // alive.
  auto logger = in.logger;
  auto cacheManager = in.cache;
  auto readiness = in.readiness;
  auto gains = in.gains;
  auto makeDeck = in.makeDeck;
  co_return AudioEngine::create(AudioEngineCollaborators{
      .selectedDeck = makeDeck(logger, adapter, playback_host::WindowsRouteRole::selected),
      .standbyDeckFactory =
          [makeDeck, logger, adapter]() -> std::shared_ptr<PlaybackAudioDeck> {
            // Both decks get the same adapter; the role is what tells them apart.
            return makeDeck(logger, adapter, playback_host::WindowsRouteRole::standby);
          },
      .route = route,
      .prepareSource = preparationBy(resolver),
      .removeCachedTrack = [cacheManager](const std::string& id) { return cacheManager->remove(id); },
      .mediaSession = in.mediaSession,
      .queueProjections = in.queueProjections,
      .readiness = [readiness] { return readiness->future(); },
      .crossfadeEnabled = in.crossfadeEnabled,
      .gainLookup = [gains](const std::string& id) { return gains->gainDbFor(id); },
      .closeAudioClient =
          [client] {
            // Closes the same client the resolver was given. The close runs inside the call, so
            // the returned future is already complete.
            client->close();
            return async::Future<void>::value();
          },
      .logger = logger,
  });
}

}  // namespace

const di::Provider<AudioHttpClientFactory> audioHttpClientFactoryProvider(
    "audioHttpClientFactoryProvider", [](di::Ref) -> AudioHttpClientFactory {
      // Captures nothing, so the coroutine does not depend on the lambda object outliving its
      // suspension.
      return []() -> async::Future<std::shared_ptr<network::HttpClient>> {
        auto creating = network::createAudioHttpClient();
        std::shared_ptr<network::HttpClient> client = co_await creating;
        co_return client;
      };
    });

const di::Provider<AudioDeckFactory> audioDeckFactoryProvider(
    "audioDeckFactoryProvider", [](di::Ref) -> AudioDeckFactory {
      return [](logging::ScopedAppLogger logger, std::shared_ptr<playback_host::WindowsRouteAdapter> adapter,
                playback_host::WindowsRouteRole role) -> std::shared_ptr<PlaybackAudioDeck> {
        return QuenzaDeck::create(quenza::AudioPlayer::create(), std::move(logger), std::move(adapter), role);
      };
    });

const di::FutureProvider<std::shared_ptr<PlaybackEngine>> audioEngineProvider(
    "audioEngineProvider", [](di::Ref ref) -> async::Future<std::shared_ptr<PlaybackEngine>> {
      // Both loads are requested before either is awaited, so neither has to wait for the other to
      // begin.
      auto cacheLoading = ref.watch(cache::trackCacheManagerProvider.future());
      auto gainsLoading = ref.watch(trackGainStoreProvider.future());
      // Read once as the starting value; later changes come through the listener below, which also
      // passes them to the running engine.
      auto crossfade = std::make_shared<bool>(ref.read(crossfadeEnabledProvider));
      EngineInputs in{
          .repository = ref.watch(cache::streamAuthorizationRepositoryProvider),
          .cache = nullptr,
          .vault = ref.watch(cache::contentKeyVaultProvider),
          .transfers = ref.watch(cache::trackTransferCoordinatorProvider),
          .port = ref.watch(cache::transferParticipantPortProvider),
          .mediaSession = ref.watch(mediaHandlerProvider),
          .queueProjections = ref.watch(queueProjectionConsumerRegistryProvider),
          .readiness = ref.watch(cache::cacheReconciliationReadinessProvider),
          .gains = nullptr,
          // Asked at every position tick of every deck: the value the
          // listener below keeps, not a lookup in the container.
          .crossfadeEnabled = [crossfade] { return *crossfade; },
          .quality = [ref] { return ref.read(settings::streamQualityControllerProvider); },
          .createClient = ref.watch(audioHttpClientFactoryProvider),
          .makeDeck = ref.watch(audioDeckFactoryProvider),
          .logger = ref.watch(logging::deviceRuntimeLoggerProvider),
      };
      auto adapter = ref.watch(playback_host::windowsRouteAdapterProvider);

      // Registered before the first await, so that an engine built after the
      // provider was disposed is disposed too.
      auto built = std::make_shared<std::shared_ptr<ReplaceableAudioEngine>>();
      auto gone = std::make_shared<bool>(false);
      // If the build is still running the slot is empty, so the flag alone is left behind and the
      // end of the build acts on it.
      ref.onDispose([built, gone] {
        *gone = true;
        if (*built) (*built)->dispose().ignore();
      });
      ref.listen(crossfadeEnabledProvider, [built, crossfade](const std::optional<bool>&, const bool& enabled) {
        *crossfade = enabled;
        // Before the first engine exists updating the flag is enough, since the engine asks for it
        // through crossfadeEnabled.
        if (!*built) return;
        try {
          (*built)->applyCrossfadeEnabled(enabled).ignore();
        } catch (const StateError&) {
          // Refused while rebinding; the next engine reads the live setting.
        }
      });

      // Both fields must be filled before the factory is made, because its capture copies the
      // struct as it is then.
      in.cache = co_await cacheLoading;
      in.gains = co_await gainsLoading;
      ReplaceableAudioEngine::EngineFactory factory = [in](std::shared_ptr<EngineOutputRoute> route) {
        return buildEngine(in, std::move(route));
      };
      std::shared_ptr<EngineOutputRoute> route;
      // Without an adapter the route stays null and the decks are made unrouted.
      if (adapter) route = std::make_shared<WindowsEngineOutputRoute>(adapter);
      auto building = factory(route);
      // If this throws, the slot stays empty and the dispose callback has no engine to dispose.
      auto first = co_await building;
      auto session = in.mediaSession;
      ReplaceableAudioEngine::MediaSessionDisposer disposer;
      if (session) disposer = [session] { return session->dispose(); };
      auto engine = ReplaceableAudioEngine::create(factory, disposer, first, in.logger);
      *built = engine;
      // Nothing suspends between filling the slot and this check. A disposal during an earlier
      // await is handled here, a later one by the callback.
      if (*gone) engine->dispose().ignore();
      co_return engine;
    });

}  // namespace yosk::player
