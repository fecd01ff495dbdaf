#pragma once
// Asks the service for authorisations to fetch tracks: a stream handle for
// playing, a download handle for keeping a track, an offline lease for the
// keys of several. One per player, over the player's catalogue and playback
// clients. Loop thread only.
//
// Failures: the call's error reaches the caller unchanged (ConnectError, a
// transport failure, FormatError for an answer that does not decode).
// Content keys and URLs never reach a log; the decoded answers' key bytes are
// wiped once copied.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "features/player/data/cache/stream_authorization.h"
#include "features/player/domain/audio_quality.h"
#include "gen/service_clients.h"

namespace yosk::player::cache {

// The loudness a handle carries, as the track gain store records it
// (`TrackGainStore::record` with a `TrackGainEntry` of the same three fields).
struct TrackGainRecord {
  double gainDb = 0;
  std::int64_t analyzerVersion = 0;
  std::optional<std::chrono::sys_time<std::chrono::microseconds>> measuredAt;
  bool operator==(const TrackGainRecord&) const = default;
};

// The port to the track gain store, so that this module does not depend on
// it: the player's runtime binds it to `TrackGainStore::record`.
using TrackGainRecorder = std::function<async::Future<void>(std::string trackId, TrackGainRecord entry)>;

class StreamAuthorizationRepository {
 public:
  virtual ~StreamAuthorizationRepository() = default;
  virtual async::Future<StreamAuthorization> authorize(std::string trackId, AudioQuality quality) = 0;
  virtual async::Future<StreamAuthorization> authorizeDownload(std::string trackId, AudioQuality quality) = 0;
  // One authorisation per leased track, in the answer's order: no URL, the
  // track's key under "AES-256-GCM", valid until the lease's end.
  virtual async::Future<std::vector<StreamAuthorization>> leaseOffline(std::vector<std::string> trackIds) = 0;
};

// The protocol's value for a quality setting; UNSPECIFIED is never sent.
music::v1::AudioQuality protocolQualityOf(AudioQuality quality);

class StreamAuthorizationRepositoryImpl final : public StreamAuthorizationRepository {
 public:
  static constexpr const char* kLoudnessLogTag = "player.loudness";

  // The handles' loudness goes to `recordGain`, started and not awaited; a
  // failure is a warning "stream handle loudness was not recorded for <id>".
  StreamAuthorizationRepositoryImpl(music::v1::CatalogServiceClient catalog, music::v1::PlaybackServiceClient playback,
                                    TrackGainRecorder recordGain, logging::ScopedAppLogger logger);

  async::Future<StreamAuthorization> authorize(std::string trackId, AudioQuality quality) override;
  async::Future<StreamAuthorization> authorizeDownload(std::string trackId, AudioQuality quality) override;
  async::Future<std::vector<StreamAuthorization>> leaseOffline(std::vector<std::string> trackIds) override;

 private:
  music::v1::CatalogServiceClient catalog_;
  music::v1::PlaybackServiceClient playback_;
  TrackGainRecorder recordGain_;
  logging::ScopedAppLogger logger_;
};

// Player: where the handles' loudness goes. Until the player's runtime binds
// it to the track gain store, every record fails with this state error (and
// is logged as not recorded).
extern const di::Provider<TrackGainRecorder> trackGainRecorderProvider;

// Player: the repository over the player's catalogue and playback clients
// (catalogServiceClientProvider, playbackServiceClientProvider), the gain
// recorder and the player's logger.
extern const di::Provider<std::shared_ptr<StreamAuthorizationRepository>> streamAuthorizationRepositoryProvider;

}  // namespace yosk::player::cache
