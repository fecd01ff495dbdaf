#pragma once
// One player's downloader: fetches a track into the host-wide cache, as an
// explicit download (kept for offline use) or as a prefetch ahead of playback.
// It takes part in the host's transfers through the player's participant port,
// so one writer per track id fills the cache and the others join its outcome.
//
// Thread: the loop thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/track_cache_manager.h"
#include "features/player/domain/audio_quality.h"
#include "gen/rpc/abort_signal.h"

namespace yosk::player::cache {

enum class EncryptedFetchPurpose { explicitDownload, prefetch };

// One-shot: a second cancel does nothing.
class EncryptedFetchCancellation {
 public:
  void cancel();
  bool isCancellationRequested() const { return controller_.signal().aborted(); }
  // Fires once, on cancel, with AudioFetchAborted.
  rpc::AbortSignal signal() const { return controller_.signal(); }

 private:
  rpc::AbortController controller_;
};

// Runs under the cache's lock, just before the fetched file is installed,
// with the file's length and the cache as it stands; a throw refuses the
// installation and fails the fetch with that error. It must not await
// anything that takes the cache's lock.
using BeforePromotion = BeforePromotionCheck;

// What the prefetch runway of a player needs of its downloader.
class TrackDownloaderRunwayPort {
 public:
  virtual ~TrackDownloaderRunwayPort() = default;
  // `fetch` with the prefetch purpose.
  virtual async::Future<void> fetch(std::string trackId, BeforePromotion beforePromotion,
                                    std::shared_ptr<EncryptedFetchCancellation> cancellation,
                                    AudioQuality quality) = 0;
};

class TrackDownloader : public TrackDownloaderRunwayPort {
 public:
  // Completes once the track is cached (at once when it already is). Fails with
  // EncryptedFetchCanceled when cancelled, TransferSupersededException when the
  // player's participation ended, TrackDownloadException otherwise (its cause
  // kept), and refuses explicit downloads while admission is closed.
  virtual async::Future<void> fetch(std::string trackId, std::shared_ptr<EncryptedFetchCancellation> cancellation,
                                    EncryptedFetchPurpose purpose, AudioQuality quality,
                                    BeforePromotion beforePromotion = {}) = 0;

  async::Future<void> fetch(std::string trackId, BeforePromotion beforePromotion,
                            std::shared_ptr<EncryptedFetchCancellation> cancellation, AudioQuality quality) override {
    return fetch(std::move(trackId), std::move(cancellation), EncryptedFetchPurpose::prefetch, quality,
                 std::move(beforePromotion));
  }

  // Closed while the host clears its audio data: explicit downloads are
  // refused, prefetches still run (their callers stop first).
  virtual bool admissionOpen() const = 0;
  virtual void closeAdmission() = 0;
  virtual void reopenAdmission() = 0;
};

inline void EncryptedFetchCancellation::cancel() {
  if (!controller_.signal().aborted()) controller_.abort(std::make_exception_ptr(AudioFetchAborted()));
}

}  // namespace yosk::player::cache
