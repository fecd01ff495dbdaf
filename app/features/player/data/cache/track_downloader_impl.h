#pragma once
// The player's downloader over the host's cache and transfer coordinator.
//
// A fetch: refuse an explicit download while admission is closed; stop when
// cancelled; done when the track is cached; otherwise claim the track with
// the player's participant port. A joiner takes the owner's outcome (a
// cancelled owner means: claim again). An owner authorises (a download
// handle for explicit downloads, a stream handle for prefetches), opens the
// audio, encrypts it into a temporary of its own under the authorisation's
// key (a fresh random key when the audio is not encrypted), syncs it and
// commits it into the cache. A prefetch preempted by playback claims again.
//
// Failures: EncryptedFetchCanceled (token cancelled, or the downloader
// disposed), TransferSupersededException (the participation ended or the
// transfer was taken away), TrackDownloadException otherwise: its own texts
// ("track downloads are closed for maintenance", "no content length for
// <id>", "shared transfer committed but <id> is not cached") or "download of
// <id> failed" with the failure behind it as its cause. A before-promotion
// check's own error fails the fetch as it is. The temporary is always
// deleted; a held ownership is always released.
//
// Thread: the loop thread only (asserted in debug builds).
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/async/future.h"
#include "features/player/data/cache/container_file.h"
#include "features/player/data/cache/container_io.h"
#include "features/player/data/cache/track_cache_manager.h"
#include "features/player/data/cache/track_downloader.h"
#include "features/player/data/cache/track_fetch_policy.h"
#include "features/player/data/cache/track_transfer_coordinator.h"
#include "features/player/data/cache/transfer_participant_port.h"

namespace yosk::player::cache {

// The file a download is written to: a ContainerFileWriter in the program.
class DownloadFile : public ContainerOutput {
 public:
  // Forces data and size to the disk.
  virtual void sync() = 0;
  // Later calls do nothing.
  virtual void close() = 0;
};

// Creates (or truncates) the file at the path. Failures as ContainerFileWriter's.
using DownloadFileOpener = std::function<std::shared_ptr<DownloadFile>(const std::filesystem::path&)>;

// A ContainerFileWriter at the path.
std::shared_ptr<DownloadFile> openContainerDownloadFile(const std::filesystem::path& file);

struct TrackDownloaderCollaborators {
  std::shared_ptr<TrackCacheManager> cache;
  std::shared_ptr<TrackTransferCoordinator> transfers;
  std::shared_ptr<TransferParticipantPort> port;
  // Over the downloader's own audio HTTP client.
  std::shared_ptr<TrackFetchPolicy> fetchPolicy;
  DownloadFileOpener openFile = openContainerDownloadFile;
};

class TrackDownloaderImpl final : public TrackDownloader, public std::enable_shared_from_this<TrackDownloaderImpl> {
 public:
  static constexpr const char* kLogTag = "player.cache";
  // A body that brings no bytes for this long fails the download.
  static constexpr std::chrono::milliseconds kIdleDeadline{20'000};

  static std::shared_ptr<TrackDownloaderImpl> create(TrackDownloaderCollaborators with);

  using TrackDownloader::fetch;
  async::Future<void> fetch(std::string trackId, std::shared_ptr<EncryptedFetchCancellation> cancellation,
                            EncryptedFetchPurpose purpose, AudioQuality quality,
                            BeforePromotion beforePromotion = {}) override;

  bool admissionOpen() const override { return admissionOpen_; }
  void closeAdmission() override { admissionOpen_ = false; }
  void reopenAdmission() override { admissionOpen_ = true; }

  // Cancels every fetch under way (they fail with EncryptedFetchCanceled) and
  // refuses new ones the same way. Completes once those fetches have ended
  // and their responses are drained, so the HTTP client may then be closed.
  // Later calls answer the same completion.
  async::Future<void> dispose();

  TrackDownloaderImpl(const TrackDownloaderImpl&) = delete;
  TrackDownloaderImpl& operator=(const TrackDownloaderImpl&) = delete;

 private:
  struct Fetch;
  enum class OwnerResult { done, claimAgain };

  explicit TrackDownloaderImpl(TrackDownloaderCollaborators with);

  async::Future<void> run(std::shared_ptr<Fetch> fetch);
  async::Future<void> claimUntilSettled(std::shared_ptr<Fetch> fetch);
  async::Future<OwnerResult> transferAsOwner(std::shared_ptr<Fetch> fetch,
                                             std::shared_ptr<TransferOwnership> ownership);
  // One fetch or drain that dispose waits for has ended.
  void workEnded();

  TrackDownloaderCollaborators with_;
  async::EventLoop* loop_;
  bool admissionOpen_ = true;
  rpc::AbortController disposal_;
  // Fetches and drains under way.
  std::size_t running_ = 0;
  std::optional<async::Promise<void>> idle_;
  std::optional<async::Future<void>> disposedFuture_;
};

}  // namespace yosk::player::cache
