/*
 * Turns the service's handle and lease answers into StreamAuthorization values. Each public method
 * builds its request and passes the pending call to a coroutine, which waits for the answer,
 * copies out the fields and the key, then blanks the key inside the decoded message. Stream and
 * download handles share one template; a lease has its own coroutine, because one answer covers
 * several tracks. A handle's loudness goes to the gain recorder on the side, and a failure there
 * ends as a logged warning, not as a failed authorisation.
 */
#include "features/player/data/cache/stream_authorization_repository.h"

#include <openssl/crypto.h>

#include "core/logging/logging_providers.h"
#include "core/network/rpc/service_providers.h"
#include "core/utils/errors.h"
#include "gen/timestamps.h"

namespace yosk::player::cache {
namespace {

using music::v1::StreamHandle;

// clear() alone would set the length to zero and leave the secret in the buffer, so the bytes are
// overwritten first, while size() still covers them. OPENSSL_cleanse is used because a compiler
// may drop a plain memset whose result is not read.
void wipe(std::string* secret) {
  if (!secret->empty()) OPENSSL_cleanse(secret->data(), secret->size());
  secret->clear();
}

// Protobuf gives a default message for an unset field, which would read as the epoch and so as an
// expiry long past. The has_ flag passed as `present` keeps "none" apart from that.
std::optional<StreamAuthorization::Instant> instantOf(bool present, const google::protobuf::Timestamp& timestamp) {
  if (!present) return std::nullopt;
  return music::v1::toDateTime(timestamp);
}

void recordLoudness(const StreamHandle& handle, const std::string& trackId, const TrackGainRecorder& recordGain,
                    const logging::ScopedAppLogger& logger) {
  if (!handle.has_loudness()) return;
  const auto& loudness = handle.loudness();
  TrackGainRecord entry{loudness.gain_db(), loudness.analyzer_version(),
                        instantOf(loudness.has_measured_at(), loudness.measured_at())};
  // A recorder may fail by throwing or through its future. Both become a failed future here, so
  // the one handler below covers them and a throw cannot reach the authorisation.
  async::Future<void> recorded = [&] {
    try {
      return recordGain(trackId, entry);
    } catch (...) {
      return async::Future<void>::error(std::current_exception());
    }
  }();
  // Logger and id are captured by copy, because the handler may run after the coroutine that
  // started the record has returned.
  recorded.catchError([logger, trackId](std::exception_ptr error) {
    logger.warn(StreamAuthorizationRepositoryImpl::kLoudnessLogTag,
                "stream handle loudness was not recorded for " + trackId, error);
  });
}

// Reads only `handle`. The decoded answer is taken in place (not copied) so
// that its key bytes can be wiped.
template <class Response>
async::Future<StreamAuthorization> authorizationFrom(async::Future<Response> call, std::string trackId,
                                                     AudioQuality quality, StreamAuthorizationOrigin origin,
                                                     TrackGainRecorder recordGain, logging::ScopedAppLogger logger) {
  // Waiting on a void future derived from the call avoids copying the answer and its key. A failed
  // call throws at co_await, so nothing below runs and no loudness is recorded.
  auto arrived = call.then([](const Response&) {});
  co_await arrived;
  // This call's future is held here alone: its answer is the only copy of the
  // key, wiped in place below.
  StreamHandle& handle = *const_cast<Response&>(call.get()).mutable_handle();
  StreamAuthorization authorization;
  authorization.trackId = trackId;
  authorization.quality = quality;
  authorization.url = handle.url();
  authorization.contentType = handle.content_type();
  authorization.contentKey = AuthorizationKey(handle.content_key());
  authorization.keyScheme = handle.key_scheme();
  authorization.expiresAt = instantOf(handle.has_expires_at(), handle.expires_at());
  authorization.origin = origin;
  // Must follow the copy into contentKey above; the other way round the authorisation would get an
  // empty key.
  wipe(handle.mutable_content_key());
  recordLoudness(handle, trackId, recordGain, logger);
  co_return authorization;
}

async::Future<std::vector<StreamAuthorization>> authorizationsFrom(
    async::Future<music::v1::GetOfflineLeaseResponse> call) {
  auto arrived = call.then([](const music::v1::GetOfflineLeaseResponse&) {});
  co_await arrived;
  music::v1::OfflineLease& lease =
      *const_cast<music::v1::GetOfflineLeaseResponse&>(call.get()).mutable_lease();
  const auto expiresAt = instantOf(lease.has_expires_at(), lease.expires_at());
  std::vector<StreamAuthorization> out;
  out.reserve(static_cast<std::size_t>(lease.tracks_size()));
  for (auto& track : *lease.mutable_tracks()) {
    StreamAuthorization authorization;
    authorization.trackId = track.track_id();
    authorization.contentKey = AuthorizationKey(track.content_key());
    // Set here and not read from the track, so for a leased track isEncrypted() turns on the key's
    // length alone.
    authorization.keyScheme = std::string(kEncryptedKeyScheme);
    authorization.expiresAt = expiresAt;
    authorization.origin = StreamAuthorizationOrigin::offlineLease;
    wipe(track.mutable_content_key());
    out.push_back(std::move(authorization));
  }
  co_return out;
}

}  // namespace

music::v1::AudioQuality protocolQualityOf(AudioQuality quality) {
  switch (quality) {
    case AudioQuality::mp3128: return music::v1::AUDIO_QUALITY_MP3_128;
    case AudioQuality::mp3320: return music::v1::AUDIO_QUALITY_MP3_320;
    case AudioQuality::lossless: return music::v1::AUDIO_QUALITY_LOSSLESS;
  }
  // Reached only by a value outside the enum. The authorize methods convert before they make the
  // call, so this is thrown straight at their caller and not through the future.
  throw ArgumentError("quality", "unknown audio quality");
}

StreamAuthorizationRepositoryImpl::StreamAuthorizationRepositoryImpl(music::v1::CatalogServiceClient catalog,
                                                                     music::v1::PlaybackServiceClient playback,
                                                                     TrackGainRecorder recordGain,
                                                                     logging::ScopedAppLogger logger)
    : catalog_(std::move(catalog)),
      playback_(std::move(playback)),
      recordGain_(std::move(recordGain)),
      logger_(std::move(logger)) {}

async::Future<StreamAuthorization> StreamAuthorizationRepositoryImpl::authorize(std::string trackId,
                                                                                AudioQuality quality) {
  music::v1::GetStreamHandleRequest request;
  request.set_track_id(trackId);
  request.set_quality(protocolQualityOf(quality));
  // The request already holds its own copy of the id, so the id can be moved here. Recorder and
  // logger are copied into the coroutine, which therefore does not touch the repository once this
  // returns.
  return authorizationFrom(catalog_.getStreamHandle(request), std::move(trackId), quality,
                           StreamAuthorizationOrigin::streamHandle, recordGain_, logger_);
}

async::Future<StreamAuthorization> StreamAuthorizationRepositoryImpl::authorizeDownload(std::string trackId,
                                                                                        AudioQuality quality) {
  music::v1::GetDownloadHandleRequest request;
  request.set_track_id(trackId);
  request.set_quality(protocolQualityOf(quality));
  return authorizationFrom(catalog_.getDownloadHandle(request), std::move(trackId), quality,
                           StreamAuthorizationOrigin::downloadHandle, recordGain_, logger_);
}

async::Future<std::vector<StreamAuthorization>> StreamAuthorizationRepositoryImpl::leaseOffline(
    std::vector<std::string> trackIds) {
  music::v1::GetOfflineLeaseRequest request;
  for (auto& id : trackIds) request.add_track_ids(std::move(id));
  return authorizationsFrom(playback_.getOfflineLease(request));
}

// The failure sits in the recorder and not in building it, so a repository can be made, and can
// authorise, before the binding exists.
const di::Provider<TrackGainRecorder> trackGainRecorderProvider("trackGainRecorderProvider", [](di::Ref) {
  return TrackGainRecorder([](std::string, TrackGainRecord) -> async::Future<void> {
    return async::Future<void>::error(StateError("trackGainRecorderProvider is not bound to the track gain store"));
  });
});

const di::Provider<std::shared_ptr<StreamAuthorizationRepository>> streamAuthorizationRepositoryProvider(
    "streamAuthorizationRepositoryProvider", [](di::Ref ref) -> std::shared_ptr<StreamAuthorizationRepository> {
      return std::make_shared<StreamAuthorizationRepositoryImpl>(
          music::v1::CatalogServiceClient(ref.watch(network::catalogServiceClientProvider)),
          music::v1::PlaybackServiceClient(ref.watch(network::playbackServiceClientProvider)),
          ref.watch(trackGainRecorderProvider), ref.watch(logging::deviceRuntimeLoggerProvider));
    });

}  // namespace yosk::player::cache
