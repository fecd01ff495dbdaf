/*
 * Builds the player's downloader asynchronously and ties its shutdown to the provider's disposal.
 * The builder watches its collaborators, registers the disposal callback, then awaits the cache
 * and the HTTP client before it creates the downloader. Both sides share one Built record: the
 * callback reads what has been built, and the builder reads whether disposal came first.
 */
#include "features/player/data/cache/track_downloader_provider.h"

#include "core/logging/logging_providers.h"
#include "features/player/data/audio/engine/audio_engine_provider.h"
#include "features/player/data/cache/stream_authorization_repository.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/player/data/cache/track_downloader_impl.h"
#include "features/player/data/cache/track_transfer_coordinator.h"
#include "features/player/data/cache/transfer_participant_port.h"

namespace yosk::player::cache {

namespace {

// What the provider has built so far, for its disposal.
struct Built {
  std::shared_ptr<TrackDownloaderImpl> downloader;
  std::shared_ptr<network::HttpClient> client;
  // Set by the disposal callback and read by the builder after its last await, to learn that the
  // callback has already run.
  bool gone = false;
};

// Closes the client only once dispose() has completed, since fetches being cancelled still use it.
// Without a downloader it does nothing, which is the case when disposal comes during an await.
void shutDown(const std::shared_ptr<Built>& built, const logging::ScopedAppLogger& logger) {
  auto downloader = built->downloader;
  auto client = built->client;
  if (!downloader) return;
  auto closing = downloader->dispose().then([client] { client->close(); });
  closing.onComplete([logger](const async::Future<void>& closed) {
    if (closed.hasError()) logger.warn(TrackDownloaderImpl::kLogTag, "close downloader failed", closed.errorPtr());
  });
}

}  // namespace

const di::FutureProvider<std::shared_ptr<TrackDownloader>> trackDownloaderProvider(
    "trackDownloaderProvider", [](di::Ref ref) -> async::Future<std::shared_ptr<TrackDownloader>> {
      // What can throw at once first: a cache future started before a throw
      // would fail unobserved.
      auto transfers = ref.watch(trackTransferCoordinatorProvider);
      auto port = ref.watch(transferParticipantPortProvider);
      auto repository = ref.watch(streamAuthorizationRepositoryProvider);
      auto createClient = ref.watch(audioHttpClientFactoryProvider);
      auto logger = ref.watch(logging::deviceRuntimeLoggerProvider);
      auto cacheLoading = ref.watch(trackCacheManagerProvider.future());

      // Registered before the first await, so that a downloader built after
      // the provider was disposed is shut down too.
      auto built = std::make_shared<Built>();
      ref.onDispose([built, logger] {
        built->gone = true;
        shutDown(built, logger);
      });

      std::shared_ptr<TrackCacheManager> cache = co_await cacheLoading;
      auto creating = createClient();
      built->client = co_await creating;
      built->downloader = TrackDownloaderImpl::create(TrackDownloaderCollaborators{
          .cache = std::move(cache),
          .transfers = std::move(transfers),
          .port = std::move(port),
          .fetchPolicy = std::make_shared<TrackFetchPolicy>(built->client, std::move(repository)),
      });
      // Disposed during an await: the callback found no downloader then, so this call does the
      // closing. Otherwise the callback does it later.
      if (built->gone) shutDown(built, logger);
      co_return built->downloader;
    });

}  // namespace yosk::player::cache
