#pragma once
// One player's downloads: the queue of explicit downloads, their statuses,
// and the list of completed ones (downloadsControllerProvider).
//
// Thread: the loop thread. Jobs run one at a time per player, in the order
// they were queued, and wait while the downloader's admission is closed.
// A job protects the track in the cache for its whole life (so nothing
// evicts it between its installation and its pin), fetches it as an
// explicit download at the current download quality, pins it for this
// player (owner = the storage namespace, or "single"), records it, and
// reports it. Operations may be called before the list has loaded: they
// wait for it. Detached work ends in its own handler, logged under
// "downloads".
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/di/di.h"
#include "features/player/data/cache/track_cache_manager.h"
#include "features/player/data/cache/track_downloader.h"
#include "features/player/data/downloads/downloaded_track.h"
#include "features/player/data/downloads/downloads_registry.h"
#include "features/reporting/domain/download_event_reporter.h"

namespace yosk::player::downloads {

using DownloadStatusMap = std::map<std::string, TrackDownloadStatus>;

// Every track's status that is not `none`, as the controller keeps it.
class DownloadStatusBoard : public di::Notifier<DownloadStatusMap> {
 public:
  DownloadStatusMap build() override { return {}; }
  void set(const std::string& trackId, const TrackDownloadStatus& status);
};

class DownloadsController : public di::AsyncNotifier<std::vector<DownloadedTrack>>,
                            public std::enable_shared_from_this<DownloadsController> {
 public:
  static constexpr const char* kLogTag = "downloads";
  // How often a waiting job looks at the downloader's admission again, and
  // how often a running one measures its progress.
  static constexpr async::Duration kAdmissionPollInterval = std::chrono::seconds(1);
  static constexpr async::Duration kProgressInterval = std::chrono::seconds(1);

  // The completed downloads whose track is cached, in download order.
  async::Future<std::vector<DownloadedTrack>> build() override;

  // Queues each track that is neither downloaded nor queued (nor running).
  void downloadAll(std::vector<PlayerTrack> tracks);
  void download(PlayerTrack track);
  // Queues a failed track again; nothing for any other.
  void retry(const std::string& trackId);
  // Stops the track's job (queued or running) or forgets its failure. A
  // download being fetched again because its file was lost is given up like
  // deleteDownload.
  void cancel(const std::string& trackId);
  // Stops any job of the track, drops its record and its pin, removes it
  // from the cache when no other player pins it and nothing reads it, and
  // reports it as no longer downloaded. Fails when the records could not be
  // written.
  async::Future<void> deleteDownload(std::string trackId);
  // deleteDownload for every download of the group, and cancel for its
  // queued tracks; fails with the first failure once all were tried.
  async::Future<void> deleteGroup(DownloadGroupKey group);
  // After the host cleared its audio data: every job stops and every record
  // goes, so that nothing is fetched again. Answers the records removed; the
  // clear reports them as no longer downloaded. Fails when the records could
  // not be written.
  async::Future<std::vector<DownloadedTrack>> forgetAllDownloads();
  // Every download that failed for want of a connection is queued once more.
  void notifyConnectivityRestored();
  // A record whose track left the cache: it no longer counts as downloaded
  // and is queued again. Nothing for a track without a record, or cached.
  async::Future<void> markMissing(std::string trackId);

  TrackDownloadStatus statusOf(const std::string& trackId) const;
  // The tracks with a job or a failure, not in the list: the running one,
  // the queued ones in queue order, then the failed ones. Their statuses
  // change on downloadStatusBoardProvider.
  std::vector<PlayerTrack> pendingTracks() const;

 private:
  struct Failure {
    PlayerTrack track;
    DownloadFailureKind kind = DownloadFailureKind::other;
  };
  struct Running {
    std::string trackId;
    PlayerTrack track;
    std::shared_ptr<cache::EncryptedFetchCancellation> cancellation;
    async::Promise<void> done;
  };

  void enqueue(PlayerTrack track);
  void pump();
  async::Future<void> runJobs();
  async::Future<void> runJob(PlayerTrack track);
  // Removes a queued job or a failure of the track; cancels a running job
  // and gives the future of its end.
  std::optional<async::Future<void>> stopJob(const std::string& trackId);
  async::Future<void> deleteOne(std::string trackId);
  void onCacheChanged();
  void tryPendingRemovals();
  void queueIfMissing(const DownloadedTrack& record);
  void measureProgress(const PlayerTrack& track, AudioQuality quality);
  void report(const std::string& trackId, bool downloaded, std::int64_t bytes);
  void refresh(const std::string& trackId);
  void publishList();
  std::vector<DownloadedTrack> visible() const;
  bool isQueued(const std::string& trackId) const;
  std::vector<Failure>::iterator failureOf(const std::string& trackId);
  template <class T>
  void detachLogged(async::Future<T> future, std::string what);

  // Set once the list has loaded.
  std::shared_ptr<DownloadsRegistry> registry_;
  std::shared_ptr<cache::TrackCacheManager> cache_;
  std::shared_ptr<DownloadStatusBoard> board_;
  std::optional<async::Future<std::shared_ptr<cache::TrackDownloader>>> downloader_;
  std::optional<async::Future<std::shared_ptr<reporting::DownloadEventReporter>>> reporter_;
  std::string owner_;
  async::Promise<void> ready_;
  bool disposed_ = false;

  std::deque<PlayerTrack> queue_;
  std::optional<Running> running_;
  double progress_ = 0;
  async::Timer progressTimer_;
  bool pumping_ = false;
  std::vector<Failure> failures_;
  // Downloads whose track is no longer cached.
  std::set<std::string> missing_;
  // Deleted downloads left in the cache while something read it.
  std::set<std::string> pendingRemovals_;
  async::Subscription cacheChanges_;
};

}  // namespace yosk::player::downloads
