#pragma once
// Chooses and builds the source a deck plays for one track. The cache comes
// first: a cached container whose vault key opens it plays as an
// EncryptedFileAudioSource. Otherwise the service authorises a stream: an
// encrypted one plays through a download-through session (and fills the
// cache), a plain one, or one whose track id the cache cannot hold, through
// an HttpAudioSource. The answer is a lease that
// keeps the track protected in the cache until the deck disposes it.
//
// Thread: the loop thread only (asserted in debug builds). One resolver per
// engine; preparations run independently, only the source generation (0, 1,
// 2, ...) is shared.
// Protection: taken before anything is looked at, released before the remote
// attempt takes its own, handed over in the lease; every failure releases
// the one it holds before the error passes on.
// The cache: a keyless entry is removed only while the vault is not degraded
// (a degraded vault may merely lack the key); an undecryptable container is
// removed; a container that cannot be read stays.
// Failures: PreparationCancelledException at every checkpoint once the
// cancellation is requested (also when it aborts the authorisation, or when
// the player's transfer participant is no longer current); StateError "no
// stream url for <id>" for an authorisation without URL; the cache's, the
// repository's and the fetch policy's other errors unchanged. No key, token
// or URL reaches a text.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "core/network/http/http_client.h"
#include "features/player/data/audio/audio_source_binding.h"
#include "features/player/data/audio/crossfade/crossfade_contracts.h"
#include "features/player/data/audio/prepared_source_lease.h"
#include "features/player/data/cache/content_key_vault.h"
#include "features/player/data/cache/encrypted_chunk_codec.h"
#include "features/player/data/cache/stream_authorization_repository.h"
#include "features/player/data/cache/track_cache_manager.h"
#include "features/player/data/cache/track_fetch_policy.h"
#include "features/player/data/cache/track_transfer_coordinator.h"
#include "features/player/data/cache/transfer_participant_port.h"
#include "features/player/domain/audio_quality.h"
#include "features/player/domain/player_track.h"
#include "quenza/audio_source.h"

namespace yosk::player {

// The selected deck's load, or the other deck's preparation for a crossfade
// (which never bypasses the cache).
enum class PreparedSourcePurpose { active, standby };

// The player's stream quality setting as it is now.
using AudioQualityReader = std::function<AudioQuality()>;

struct AudioSourceResolverCollaborators {
  std::shared_ptr<cache::StreamAuthorizationRepository> repository;
  std::shared_ptr<cache::TrackCacheManager> cache;
  std::shared_ptr<cache::ContentKeyVault> vault;
  // The engine's own audio client; the resolver's fetch policy runs over it.
  std::shared_ptr<network::HttpClient> audioClient;
  std::shared_ptr<cache::TrackTransferCoordinator> coordinator;
  std::shared_ptr<cache::TransferParticipantPort> port;
  logging::ScopedAppLogger logger;
  AudioQualityReader quality;
};

class AudioSourceResolver : public std::enable_shared_from_this<AudioSourceResolver> {
 public:
  static std::shared_ptr<AudioSourceResolver> create(AudioSourceResolverCollaborators with);
  AudioSourceResolver(const AudioSourceResolver&) = delete;
  AudioSourceResolver& operator=(const AudioSourceResolver&) = delete;

  // A lease over the track's source. `mediaItem` becomes the source's tag.
  // With `bypassCache` the cached file is not tried (the track stays
  // protected all the same).
  async::Future<std::shared_ptr<PreparedSourceLease>> prepare(PlayerTrack track,
                                                              std::shared_ptr<PreparationCancellation> cancellation,
                                                              PreparedSourcePurpose purpose, std::any mediaItem,
                                                              bool bypassCache = false);

 private:
  explicit AudioSourceResolver(AudioSourceResolverCollaborators with);

  // The lease over the cached file, or null when there is none to play.
  async::Future<std::shared_ptr<PreparedSourceLease>> cachedLease(
      std::string trackId, std::int64_t generation, std::shared_ptr<PreparationCancellation> cancellation,
      std::shared_ptr<cache::CacheProtectionLease> protection, std::any mediaItem, bool bypassCache);
  async::Future<std::shared_ptr<quenza::StreamAudioSource>> cachedSource(
      std::string trackId, std::shared_ptr<cache::CacheProtectionLease> protection,
      std::shared_ptr<AudioSourceBinding> binding, std::any mediaItem);
  async::Future<std::shared_ptr<PreparedSourceLease>> remoteLease(
      std::string trackId, std::int64_t generation, std::shared_ptr<PreparationCancellation> cancellation,
      PreparedSourcePurpose purpose, std::any mediaItem);
  async::Future<cache::StreamAuthorization> authorize(std::string trackId, AudioQuality quality,
                                                      std::shared_ptr<PreparationCancellation> cancellation);

  AudioSourceResolverCollaborators with_;
  std::shared_ptr<cache::TrackFetchPolicy> fetchPolicy_;
  cache::EncryptedChunkCodec codec_;
  std::int64_t nextGeneration_ = 0;
  async::EventLoop* loop_ = &async::EventLoop::current();
};

// What the engine builds its resolver from: the player's collaborators now,
// the engine's own audio client and the quality reader when it is built.
class AudioSourceResolverFactory {
 public:
  AudioSourceResolverFactory(std::shared_ptr<cache::StreamAuthorizationRepository> repository,
                             std::shared_ptr<cache::TrackCacheManager> cache,
                             std::shared_ptr<cache::ContentKeyVault> vault,
                             std::shared_ptr<cache::TrackTransferCoordinator> coordinator,
                             std::shared_ptr<cache::TransferParticipantPort> port, logging::ScopedAppLogger logger);

  std::shared_ptr<AudioSourceResolver> create(std::shared_ptr<network::HttpClient> audioClient,
                                              AudioQualityReader quality) const;

 private:
  std::shared_ptr<cache::StreamAuthorizationRepository> repository_;
  std::shared_ptr<cache::TrackCacheManager> cache_;
  std::shared_ptr<cache::ContentKeyVault> vault_;
  std::shared_ptr<cache::TrackTransferCoordinator> coordinator_;
  std::shared_ptr<cache::TransferParticipantPort> port_;
  logging::ScopedAppLogger logger_;
};

}  // namespace yosk::player
