/*
 * Prepares a playable source for a track in two attempts, first the cached file and then the
 * remote service, and returns it in a lease. A null lease from the cached attempt is the signal to
 * go remote, while an exception from it ends the preparation. Both attempts carry the same
 * generation number and cancellation token, and the token is checked again after waits, since a
 * request may arrive during any of them. Each attempt works under a cache protection that either
 * moves into the lease or is given back.
 */
#include "features/player/data/audio/resolution/audio_source_resolver.h"

#include <exception>
#include <optional>
#include <string>

#include "core/async/attempt.h"
#include "core/utils/errors.h"
#include "features/player/data/audio/download_through_session.h"
#include "features/player/data/audio/downloading_audio_source.h"
#include "features/player/data/audio/encrypted_file_audio_source.h"
#include "features/player/data/audio/http_audio_source.h"
#include "features/player/data/cache/cache_errors.h"
#include "gen/rpc/abort_signal.h"

namespace yosk::player {
namespace {

using cache::CacheProtectionLease;
using cache::StreamAuthorization;

void throwIfCancelled(const PreparationCancellation& cancellation, const std::string& trackId) {
  if (cancellation.isRequested()) throw PreparationCancelledException(trackId);
}

// Gives the protection back after a failure; what the release itself runs
// into must not hide the failure, which the caller rethrows.
async::Future<void> releaseQuietly(std::shared_ptr<CacheProtectionLease> protection) {
  // The attempt keeps a failed release as a value; it is awaited so the release has finished, but
  // its outcome is not read.
  auto releasing = async::attempt([&] { return protection->dispose(); });
  co_await releasing;
}

// An abort signal that fires when the preparation is cancelled.
rpc::AbortSignal abortSignalOf(const PreparationCancellation& cancellation) {
  rpc::AbortController abort;
  if (cancellation.isRequested()) {
    abort.abort(std::make_exception_ptr(cache::AudioFetchAborted()));
  } else {
    // A token dropped without a request breaks its promise: no abort then.
    cancellation.signal().onComplete([abort](const async::Future<void>& signalled) {
      // The callback holds its own copy of the controller because it may run long after this
      // function has returned.
      if (!signalled.hasError()) abort.abort(std::make_exception_ptr(cache::AudioFetchAborted()));
    });
  }
  return abort.signal();
}

cache::TransferPurpose transferPurposeOf(PreparedSourcePurpose purpose) {
  return purpose == PreparedSourcePurpose::active ? cache::TransferPurpose::activePlayback
                                                  : cache::TransferPurpose::standbyPreparation;
}

}  // namespace

// Calls `new` directly because the constructor is private and out of reach for `std::make_shared`.
// The shared pointer is required: `prepare` calls `shared_from_this`.
std::shared_ptr<AudioSourceResolver> AudioSourceResolver::create(AudioSourceResolverCollaborators with) {
  return std::shared_ptr<AudioSourceResolver>(new AudioSourceResolver(std::move(with)));
}

// The fetch policy is built from `with_`, not from the parameter, which has been moved from by
// then. This relies on `with_` being declared before `fetchPolicy_`.
AudioSourceResolver::AudioSourceResolver(AudioSourceResolverCollaborators with)
    : with_(std::move(with)),
      fetchPolicy_(std::make_shared<cache::TrackFetchPolicy>(with_.audioClient, with_.repository)) {}

async::Future<std::shared_ptr<PreparedSourceLease>> AudioSourceResolver::prepare(
    PlayerTrack track, std::shared_ptr<PreparationCancellation> cancellation, PreparedSourcePurpose purpose,
    std::any mediaItem, bool bypassCache) {
  // The loop is the one that was current when the resolver was constructed, so construction
  // belongs on the same thread as this call.
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // Keeps the resolver alive across the waits below, also for the member coroutines called from
  // here, which use `this` without holding a reference of their own.
  const auto self = shared_from_this();
  const std::string trackId = track.id;
  // Taken before the first wait, so overlapping preparations get different numbers: the first two
  // get 0 and 1. A preparation that fails still uses its number up.
  const std::int64_t generation = nextGeneration_++;

  auto protecting = with_.cache->protect(trackId);
  std::shared_ptr<CacheProtectionLease> protection = co_await protecting;
  // The failure is held as a value because the protection must be released with `co_await`, which
  // is not allowed inside a catch handler. `mediaItem` is copied here since the remote attempt may
  // still need it.
  auto tryingCache =
      async::attempt(cachedLease(trackId, generation, cancellation, protection, mediaItem, bypassCache));
  auto cached = co_await tryingCache;
  if (cached.failed()) {
    auto releasing = releaseQuietly(protection);
    co_await releasing;
    cached.rethrowIfFailed();
  }
  // The lease already holds the protection, so it must not be disposed on this path.
  if (cached.value()) co_return cached.value();

  // The remote attempt takes a protection of its own once it knows what to
  // build; none is held while the service is asked.
  auto releasing = protection->dispose();
  // Unlike the quiet release above, an error here is passed on, as there is no earlier failure for
  // it to hide.
  co_await releasing;
  protection.reset();
  auto remote = remoteLease(trackId, generation, cancellation, purpose, std::move(mediaItem));
  co_return co_await remote;
}

async::Future<std::shared_ptr<PreparedSourceLease>> AudioSourceResolver::cachedLease(
    std::string trackId, std::int64_t generation, std::shared_ptr<PreparationCancellation> cancellation,
    std::shared_ptr<CacheProtectionLease> protection, std::any mediaItem, bool bypassCache) {
  throwIfCancelled(*cancellation, trackId);
  if (!bypassCache) {
    auto binding = std::make_shared<AudioSourceBinding>(trackId, generation, PlaybackSourceType::cacheHit);
    auto finding = cachedSource(trackId, protection, binding, std::move(mediaItem));
    auto source = co_await finding;
    if (source) {
      // The request may have come while the file was being checked; the finished source is then
      // dropped instead of leased.
      throwIfCancelled(*cancellation, trackId);
      co_return std::make_shared<PreparedSourceLease>(std::move(source), trackId, binding, protection);
    }
  }
  // Stops a cancelled preparation before it turns to the service, also when the cache was
  // bypassed.
  throwIfCancelled(*cancellation, trackId);
  co_return nullptr;
}

async::Future<std::shared_ptr<quenza::StreamAudioSource>> AudioSourceResolver::cachedSource(
    std::string trackId, std::shared_ptr<CacheProtectionLease> protection, std::shared_ptr<AudioSourceBinding> binding,
    std::any mediaItem) {
  // Looked up through the lease: the file cannot be evicted from here on.
  const std::optional<cache::CachedTrack> entry = protection->entry();
  if (!entry) co_return nullptr;
  const cache::ContentKeyLookup found = with_.vault->lookup(trackId);
  if (!found.key) {
    // A degraded vault may only have lost the key; the reconciliation fetches it.
    if (!found.degraded) {
      auto removing = with_.cache->remove(trackId);
      co_await removing;
    }
    co_return nullptr;
  }
  // The key is tried on the file before a source is built, so a mismatch leads to the remote
  // attempt instead of a failing playback. Only a file that passes is counted as used below.
  auto checking = checkCachedFile(entry->file, *found.key, codec_);
  const CachedFileCheck check = co_await checking;
  if (check == CachedFileCheck::undecryptable) {
    auto removing = with_.cache->remove(trackId);
    co_await removing;
    co_return nullptr;
  }
  // A file that cannot be read now may be readable later: it stays.
  if (check == CachedFileCheck::unreadable) co_return nullptr;
  // The use counts at once; the index write behind it is not worth waiting for.
  async::detach(with_.cache->touch(trackId));
  co_return std::make_shared<EncryptedFileAudioSource>(entry->file, *found.key, with_.cache->contentTypeFor(trackId),
                                                       std::move(binding), std::move(mediaItem), codec_);
}

// Asks for the stream and translates two failures: an aborted fetch becomes the same cancellation
// exception the checkpoints throw, and a missing URL becomes a `StateError`. Others pass
// unchanged.
async::Future<StreamAuthorization> AudioSourceResolver::authorize(
    std::string trackId, AudioQuality quality, std::shared_ptr<PreparationCancellation> cancellation) {
  // Carries a cancellation into the running request, which would otherwise go on until the next
  // checkpoint.
  const rpc::AbortSignal abort = abortSignalOf(*cancellation);
  auto authorizing = async::attempt([&] { return fetchPolicy_->authorizeStream(trackId, quality, abort); });
  auto authorized = co_await authorizing;
  if (authorized.failed()) {
    if (async::isError<cache::AudioFetchAborted>(authorized.error())) throw PreparationCancelledException(trackId);
    if (async::isError<cache::MissingStreamUrlException>(authorized.error())) {
      throw StateError("no stream url for " + trackId);
    }
    authorized.rethrowIfFailed();
  }
  co_return std::move(authorized.value());
}

async::Future<std::shared_ptr<PreparedSourceLease>> AudioSourceResolver::remoteLease(
    std::string trackId, std::int64_t generation, std::shared_ptr<PreparationCancellation> cancellation,
    PreparedSourcePurpose purpose, std::any mediaItem) {
  // Read once, so the authorisation, the session and later URL refreshes agree even if the setting
  // changes meanwhile.
  const AudioQuality quality = with_.quality();
  auto authorizing = authorize(trackId, quality, cancellation);
  // No protection is held yet, so a failure up to this point can leave directly.
  const StreamAuthorization authorization = co_await authorizing;
  // The runtime closed meanwhile: nothing of this player may fetch any more.
  if (!with_.port->isCurrent(with_.port->participant())) throw PreparationCancelledException(trackId);

  auto protecting = with_.cache->protect(trackId);
  std::shared_ptr<CacheProtectionLease> protection = co_await protecting;
  std::shared_ptr<PreparedSourceLease> lease;
  // Filled in the catch handler and rethrown after the release, which needs `co_await` and so has
  // to happen outside the handler.
  std::exception_ptr failure;
  try {
    // Inside the try block on purpose: a cancellation during the wait for the protection must
    // still release it.
    throwIfCancelled(*cancellation, trackId);
    // A track the cache cannot hold (its id too long or not UTF-8) plays
    // without caching: a download-through would write the whole file and
    // then fail to promote it.
    const bool encrypted = authorization.isEncrypted() && cache::TrackCacheManager::canCache(trackId);
    // The same flag sets the binding's type and picks the branch below, so the two cannot
    // disagree. An encrypted stream with a cacheable id gives `downloadThrough`; the other
    // combinations give `direct`.
    auto binding = std::make_shared<AudioSourceBinding>(
        trackId, generation, encrypted ? PlaybackSourceType::downloadThrough : PlaybackSourceType::direct);
    if (encrypted) {
      DownloadThroughTrack track;
      track.trackId = trackId;
      track.quality = quality;
      track.purpose = transferPurposeOf(purpose);
      track.url = authorization.url;
      track.contentType = authorization.contentType;
      // Captures the repository and plain values instead of `this`, so it does not depend on the
      // resolver's lifetime. Only the fresh URL is taken; the session keeps the content key it is
      // created with.
      track.refreshUrl = [repository = with_.repository, trackId, quality] {
        return repository->authorize(trackId, quality).then([](const StreamAuthorization& fresh) { return fresh.url; });
      };
      auto session = DownloadThroughSession::create(
          std::move(track), cache::ContentKey::fromBytes(authorization.contentKey.bytes()),
          DownloadThroughCollaborators{with_.cache, fetchPolicy_, with_.coordinator, with_.port, with_.logger, codec_});
      auto source = std::make_shared<DownloadingAudioSource>(std::move(session), binding, std::move(mediaItem));
      // The callback shares ownership of the source, so the source is still there when it is asked
      // to cancel and drain. The lease over a cached file is given no such callback.
      lease = std::make_shared<PreparedSourceLease>(source, trackId, binding, protection,
                                                    [source] { return source->cancelAndDrain(); });
    } else {
      // This refresh goes through the fetch policy, not straight to the repository, and passes no
      // abort signal: the preparation's cancellation does not reach it.
      cache::UrlRefresher refresh = [policy = fetchPolicy_, trackId, quality] {
        return policy->authorizeStream(trackId, quality).then([](const StreamAuthorization& fresh) { return fresh.url; });
      };
      auto source = std::make_shared<HttpAudioSource>(authorization.url, authorization.contentType, fetchPolicy_,
                                                      std::move(refresh), binding, with_.logger, std::move(mediaItem));
      lease = std::make_shared<PreparedSourceLease>(source, trackId, binding, protection,
                                                    [source] { return source->cancelAndDrain(); });
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    auto releasing = releaseQuietly(protection);
    co_await releasing;
    std::rethrow_exception(failure);
  }
  co_return lease;
}

AudioSourceResolverFactory::AudioSourceResolverFactory(std::shared_ptr<cache::StreamAuthorizationRepository> repository,
                                                       std::shared_ptr<cache::TrackCacheManager> cache,
                                                       std::shared_ptr<cache::ContentKeyVault> vault,
                                                       std::shared_ptr<cache::TrackTransferCoordinator> coordinator,
                                                       std::shared_ptr<cache::TransferParticipantPort> port,
                                                       logging::ScopedAppLogger logger)
    : repository_(std::move(repository)),
      cache_(std::move(cache)),
      vault_(std::move(vault)),
      coordinator_(std::move(coordinator)),
      port_(std::move(port)),
      logger_(std::move(logger)) {}

// Each call gives a new resolver with its own fetch policy and generations starting at 0, while
// the cache, vault, coordinator and port are shared between them.
std::shared_ptr<AudioSourceResolver> AudioSourceResolverFactory::create(std::shared_ptr<network::HttpClient> audioClient,
                                                                        AudioQualityReader quality) const {
  // Initialised by position, so the order must follow the fields of
  // `AudioSourceResolverCollaborators`.
  return AudioSourceResolver::create(
      {repository_, cache_, vault_, std::move(audioClient), coordinator_, port_, logger_, std::move(quality)});
}

}  // namespace yosk::player
