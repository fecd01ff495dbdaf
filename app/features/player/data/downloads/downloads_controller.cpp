/*
 * Runs one player's download queue and derives each track's status from the running job, the
 * queue, the failures and the records. enqueue adds a track and pump starts runJobs, which passes
 * tracks one at a time to runJob. Methods change this shared state first, then call refresh for
 * the status board or publishList for the list. Operations that need the records wait on ready_,
 * which build completes. A deletion stops the job, drops record and pin, and removes the cached
 * track once nothing is being read.
 */
#include "features/player/data/downloads/downloads_controller.h"

#include <algorithm>

#include "core/async/attempt.h"
#include "core/logging/app_logger.h"
#include "core/storage/file_io.h"
#include "features/player/data/cache/cache_reconciliation_readiness_provider.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/player/data/cache/track_downloader_provider.h"
#include "features/player/data/downloads/downloads_providers.h"
#include "features/settings/application/download_quality_controller.h"

namespace yosk::player::downloads {

using logging::Log;

namespace {

// What a second of audio weighs at each quality, to turn the bytes written so
// far into a share of the whole (the downloader tells no length).
std::int64_t bytesPerSecond(AudioQuality quality) {
  // Bits over eight: 16,000, 40,000 and 112,500 bytes a second. Lossless audio has no fixed rate,
  // so its figure is an estimate.
  switch (quality) {
    case AudioQuality::mp3128: return 128'000 / 8;
    case AudioQuality::mp3320: return 320'000 / 8;
    case AudioQuality::lossless: return 900'000 / 8;
  }
  return 128'000 / 8;
}

// Answers the largest matching temporary file, not the sum: files of 300 and 900 bytes give 900.
// No match gives 0.
std::int64_t writtenBytes(const std::filesystem::path& folder, const std::string& prefix) {
  std::int64_t largest = 0;
  try {
    for (const auto& name : storage::fileio::listRegularFiles(folder)) {
      if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 || !name.ends_with(".tmp")) {
        continue;
      }
      // The file may vanish between the listing and this call; the error code lets it be skipped
      // without a throw.
      std::error_code ec;
      const auto size = std::filesystem::file_size(folder / name, ec);
      if (!ec) largest = std::max(largest, static_cast<std::int64_t>(size));
    }
  } catch (const std::exception&) {
    // No reading this time; the next tick tries again.
  }
  return largest;
}

}  // namespace

void DownloadStatusBoard::set(const std::string& trackId, const TrackDownloadStatus& status) {
  if (!mounted()) return;
  auto next = state();
  if (status.state == TrackDownloadState::none) {
    // Erasing an absent track changes nothing, so the state is not set again.
    if (next.erase(trackId) == 0) return;
  } else {
    next[trackId] = status;
  }
  setState(std::move(next));
}

template <class T>
void DownloadsController::detachLogged(async::Future<T> future, std::string what) {
  future.onComplete([what = std::move(what)](const async::Future<T>& done) {
    if (done.hasError()) Log::warn(kLogTag, what + " failed", done.errorPtr());
  });
}

async::Future<std::vector<DownloadedTrack>> DownloadsController::build() {
  // Holds the controller across the suspensions below; the other coroutines here do the same.
  const auto self = shared_from_this();
  owner_ = ref().read(storage::deviceRuntimeStorageNamespaceProvider).value_or(cache::kSinglePlayerOwner);
  board_ = ref().read(downloadStatusBoardProvider.notifier());
  // The downloader is requested but not awaited, so the list can load without it. runJobs awaits
  // it and handles its failure.
  downloader_ = ref().read(cache::trackDownloaderProvider.future());
  downloader_->ignore();
  reporter_ = ref().read(reporting::downloadEventReporterProvider.future());
  reporter_->ignore();
  // The weak pointer keeps this callback from prolonging the controller's life. A running job is
  // only asked to stop; it still goes through its own cleanup.
  ref().onDispose([weak = weak_from_this()] {
    const auto controller = weak.lock();
    if (!controller) return;
    controller->disposed_ = true;
    controller->cacheChanges_ = {};
    controller->progressTimer_.cancel();
    if (controller->running_) controller->running_->cancellation->cancel();
  });
  // Both loads are requested before either is awaited, so neither has to wait for the other to
  // begin.
  auto registryLoad = ref().read(downloadsRegistryProvider.future());
  auto cacheLoad = ref().read(cache::trackCacheManagerProvider.future());
  registry_ = co_await registryLoad;
  cache_ = co_await cacheLoad;
  if (disposed_) co_return visible();

  cacheChanges_ = cache_->changes().listen([weak = weak_from_this()](const std::int64_t&) {
    if (const auto controller = weak.lock()) controller->onCacheChanged();
  }, [](std::exception_ptr) {});
  // Records outlive the cached tracks they describe, so each is checked on loading and a lost
  // track is queued again. publishList does nothing yet, because ready_ is still open; the
  // returned list carries the result.
  for (const auto& record : registry_->records()) {
    if (cache_->has(record.track.id)) {
      refresh(record.track.id);
    } else {
      queueIfMissing(record);
    }
  }
  ready_.complete();
  // Tracks queued before registry_ was set found pump unwilling to start, so it is called again
  // here.
  pump();
  co_return visible();
}

// --- Operations -----------------------------------------------------------------

void DownloadsController::downloadAll(std::vector<PlayerTrack> tracks) {
  for (auto& track : tracks) download(std::move(track));
}

void DownloadsController::download(PlayerTrack track) {
  // Before the registry has loaded this check cannot tell, so the track is queued; runJob drops it
  // later if it is recorded and cached.
  if (registry_ && registry_->find(track.id) && !missing_.contains(track.id)) return;
  enqueue(std::move(track));
}

void DownloadsController::retry(const std::string& trackId) {
  const auto failure = failureOf(trackId);
  if (failure == failures_.end()) return;
  // A copy, because enqueue erases the failure this track lives in.
  auto track = failure->track;
  enqueue(std::move(track));
}

void DownloadsController::cancel(const std::string& trackId) {
  // Stopping only the job would leave the record, and the next build would queue the track again.
  if (missing_.contains(trackId)) {
    detachLogged(deleteDownload(trackId), "giving up the download of " + trackId);
    return;
  }
  // The job's end is not awaited: a running track still shows as downloading until runJob clears
  // it and refreshes.
  if (auto ending = stopJob(trackId)) ending->ignore();
  refresh(trackId);
}

async::Future<void> DownloadsController::deleteDownload(std::string trackId) {
  const auto self = shared_from_this();
  auto loaded = ready_.future();
  co_await loaded;
  auto deleting = deleteOne(trackId);
  co_await deleting;
}

async::Future<void> DownloadsController::deleteGroup(DownloadGroupKey group) {
  const auto self = shared_from_this();
  auto loaded = ready_.future();
  co_await loaded;
  // Ids are gathered first, since cancel changes the queue that is being walked.
  std::vector<std::string> jobs;
  if (running_ && downloadGroupKeyOf(running_->track) == group) jobs.push_back(running_->trackId);
  for (const auto& track : queue_) {
    if (downloadGroupKeyOf(track) == group) jobs.push_back(track.id);
  }
  for (const auto& id : jobs) cancel(id);
  // Copied out as well, because each deletion removes a record.
  std::vector<std::string> ids;
  for (const auto& record : registry_->records()) {
    if (downloadGroupKeyOf(record.track) == group) ids.push_back(record.track.id);
  }
  std::exception_ptr first;
  for (const auto& id : ids) {
    auto deleting = async::attempt(deleteOne(id));
    auto deleted = co_await deleting;
    if (deleted.failed() && !first) first = deleted.error();
  }
  if (first) std::rethrow_exception(first);
}

async::Future<std::vector<DownloadedTrack>> DownloadsController::forgetAllDownloads() {
  const auto self = shared_from_this();
  auto loaded = ready_.future();
  co_await loaded;
  // Noted before the containers are emptied, so that these statuses can be refreshed afterwards.
  std::vector<std::string> touched;
  for (const auto& track : queue_) touched.push_back(track.id);
  for (const auto& failure : failures_) touched.push_back(failure.track.id);
  queue_.clear();
  failures_.clear();
  if (running_) {
    touched.push_back(running_->trackId);
    running_->cancellation->cancel();
    // A job cancelled while it writes its record still completes that record. Waiting for its end
    // puts the record in the snapshot below and lets removeAll take it.
    auto ended = running_->done.future();
    co_await ended;
  }
  const auto records = registry_->records();
  auto forgetting = async::attempt(registry_->removeAll());
  missing_.clear();
  pendingRemovals_.clear();
  publishList();
  for (const auto& id : touched) refresh(id);
  for (const auto& record : records) refresh(record.track.id);
  // Awaited after publishing, so a slow or failed write does not hold back the list and statuses.
  auto forgot = co_await forgetting;
  forgot.rethrowIfFailed();
  co_return records;
}

void DownloadsController::notifyConnectivityRestored() {
  // Copied first, because enqueue erases entries from failures_.
  std::vector<PlayerTrack> again;
  for (const auto& failure : failures_) {
    if (failure.kind == DownloadFailureKind::noConnection) again.push_back(failure.track);
  }
  for (auto& track : again) enqueue(std::move(track));
}

async::Future<void> DownloadsController::markMissing(std::string trackId) {
  const auto self = shared_from_this();
  auto loaded = ready_.future();
  co_await loaded;
  if (const auto record = registry_->find(trackId); record && !cache_->has(trackId)) queueIfMissing(*record);
}

TrackDownloadStatus DownloadsController::statusOf(const std::string& trackId) const {
  // The order matters: a lost download has a record while it is fetched again, and must show as
  // downloading, queued or failed before the record is considered.
  if (running_ && running_->trackId == trackId) return TrackDownloadStatus::downloading(progress_);
  if (isQueued(trackId)) return TrackDownloadStatus::queued();
  for (const auto& failure : failures_) {
    if (failure.track.id == trackId) return TrackDownloadStatus::failed(failure.kind);
  }
  if (registry_ && registry_->find(trackId) && !missing_.contains(trackId)) return TrackDownloadStatus::downloaded();
  return TrackDownloadStatus::none();
}

std::vector<PlayerTrack> DownloadsController::pendingTracks() const {
  std::vector<PlayerTrack> tracks;
  if (running_) tracks.push_back(running_->track);
  tracks.insert(tracks.end(), queue_.begin(), queue_.end());
  for (const auto& failure : failures_) tracks.push_back(failure.track);
  return tracks;
}

// --- Jobs -------------------------------------------------------------------------

void DownloadsController::enqueue(PlayerTrack track) {
  if (disposed_) return;
  const std::string id = track.id;
  // A track has at most one job, so a second request is dropped. A new attempt also clears the old
  // failure.
  if ((running_ && running_->trackId == id) || isQueued(id)) return;
  if (const auto failure = failureOf(id); failure != failures_.end()) failures_.erase(failure);
  queue_.push_back(std::move(track));
  refresh(id);
  pump();
}

void DownloadsController::pump() {
  // pumping_ allows one runJobs at a time; a track added while it runs is picked up by its loop.
  if (pumping_ || disposed_ || !registry_ || queue_.empty()) return;
  pumping_ = true;
  detachLogged(runJobs(), "running the download queue");
}

async::Future<void> DownloadsController::runJobs() {
  const auto self = shared_from_this();
  // Clears the flag on every way out, exceptions included; otherwise pump would never start again.
  // Declared after self, it is destroyed first, while the controller is still held.
  struct Done {
    DownloadsController* controller;
    ~Done() { controller->pumping_ = false; }
  } done{this};
  auto getting = async::attempt(*downloader_);
  auto got = co_await getting;
  if (got.failed()) Log::warn(kLogTag, "the track downloader is not available", got.error());
  while (!queue_.empty() && !disposed_) {
    // Without a downloader each queued track fails as `other`, which notifyConnectivityRestored
    // does not queue again.
    if (got.failed()) {
      auto track = queue_.front();
      queue_.pop_front();
      failures_.push_back({track, DownloadFailureKind::other});
      refresh(track.id);
      continue;
    }
    // The track stays in the queue during the wait, so cancel can still remove it.
    if (!got.value()->admissionOpen()) {
      auto waited = async::delay(kAdmissionPollInterval);
      co_await waited;
      continue;
    }
    auto track = queue_.front();
    queue_.pop_front();
    auto job = runJob(std::move(track));
    co_await job;
  }
}

async::Future<void> DownloadsController::runJob(PlayerTrack track) {
  const auto self = shared_from_this();
  const std::string id = track.id;
  const auto downloader = downloader_->get();
  if (registry_->find(id) && !missing_.contains(id) && cache_->has(id)) {
    refresh(id);
    co_return;
  }
  // Read when the job starts, so a changed setting also applies to tracks already waiting.
  const AudioQuality quality = ref().read(settings::downloadQualityControllerProvider);
  running_.emplace(Running{id, track, std::make_shared<cache::EncryptedFetchCancellation>(), {}});
  // These copies are needed after running_ has been reset.
  const auto cancellation = running_->cancellation;
  const auto finished = running_->done;
  progress_ = 0;
  refresh(id);

  // Held until the pin is in place: nothing evicts the track in between.
  std::shared_ptr<cache::CacheProtectionLease> lease;
  // The first failed step is kept here as a value instead of thrown, so later steps are skipped
  // but the lease and running_ are still cleaned up.
  std::exception_ptr failure;
  auto protecting = async::attempt(cache_->protect(id));
  auto protectedTrack = co_await protecting;
  if (protectedTrack.failed()) {
    failure = protectedTrack.error();
  } else {
    lease = protectedTrack.value();
  }
  if (!failure) {
    progressTimer_ = async::Timer::periodic(kProgressInterval, [this, track, quality] { measureProgress(track, quality); });
    auto fetching = async::attempt(downloader->fetch(id, cancellation, cache::EncryptedFetchPurpose::explicitDownload,
                                                     quality));
    auto fetched = co_await fetching;
    progressTimer_.cancel();
    if (fetched.failed()) failure = fetched.error();
  }
  // Sampled once after the fetch. A cancel that arrives during pinning or recording does not undo
  // them; deleteOne waits for the job's end and then removes the record.
  const bool canceled = cancellation->isCancellationRequested() || disposed_;
  std::optional<DownloadedTrack> record;
  if (!failure && !canceled) {
    auto pinning = async::attempt(cache_->pin(owner_, id));
    auto pinned = co_await pinning;
    if (pinned.failed()) failure = pinned.error();
  }
  if (!failure && !canceled) {
    const auto now = std::chrono::floor<std::chrono::milliseconds>(async::EventLoop::current().wallNow());
    record = DownloadedTrack{track, quality, cache_->entryBytes(id).value_or(0), now};
    auto recording = async::attempt(registry_->put(*record));
    auto recorded = co_await recording;
    if (recorded.failed()) {
      failure = recorded.error();
      // Takes back both record and pin, so the track is not left pinned without a record. With no
      // record, the job ends in the failure branch below.
      record.reset();
      auto forgetting = async::attempt(registry_->remove(id));
      auto forgot = co_await forgetting;
      if (forgot.failed()) Log::warn(kLogTag, "dropping the record of " + id + " failed", forgot.error());
      auto unpinning = async::attempt(cache_->unpin(owner_, id));
      auto unpinned = co_await unpinning;
      if (unpinned.failed()) Log::warn(kLogTag, "unpin failed for " + id, unpinned.error());
    }
  }
  if (lease) {
    auto releasing = async::attempt(lease->dispose());
    auto released = co_await releasing;
    if (released.failed()) Log::warn(kLogTag, "releasing the protection of " + id + " failed", released.error());
  }

  // Cleared after the lease is released and before the removals and the refresh:
  // tryPendingRemovals forgets a running track's id, and statusOf would still answer downloading.
  running_.reset();
  tryPendingRemovals();
  if (record) {
    // visible() leaves out missing tracks, so this comes before publishing.
    missing_.erase(id);
    publishList();
    report(id, true, record->bytes);
  } else if (canceled) {
    // Nothing to show: a cancel leaves the track as it was before it was queued.
  } else if (async::isError<cache::TrackDownloadException>(failure) && !downloader->admissionOpen()) {
    // Closed for maintenance while it ran: it waits at the head of the queue.
    queue_.push_front(track);
  } else {
    // Neither recorded nor cancelled means a step failed, so failure is set here.
    const auto kind = downloadFailureKindOf(failure);
    Log::warn(kLogTag, "download of " + id + " failed", failure);
    failures_.push_back({track, kind});
  }
  refresh(id);
  // Completed last, so whoever waits for the job finds running_ empty and the record settled.
  finished.complete();
}

std::optional<async::Future<void>> DownloadsController::stopJob(const std::string& trackId) {
  std::erase_if(queue_, [&](const PlayerTrack& t) { return t.id == trackId; });
  if (const auto failure = failureOf(trackId); failure != failures_.end()) failures_.erase(failure);
  if (running_ && running_->trackId == trackId) {
    running_->cancellation->cancel();
    return running_->done.future();
  }
  return std::nullopt;
}

async::Future<void> DownloadsController::deleteOne(std::string trackId) {
  const auto self = shared_from_this();
  // The running job may still pin and record the track, so the record is looked up only after its
  // end.
  if (auto ending = stopJob(trackId)) {
    auto ended = *ending;
    co_await ended;
  }
  const auto record = registry_->find(trackId);
  if (!record) {
    refresh(trackId);
    co_return;
  }
  // Read while the track is still cached; the recorded size stands in when the cache has no entry.
  const std::int64_t bytes = cache_->entryBytes(trackId).value_or(record->bytes);
  missing_.erase(trackId);
  // Its result is checked last: a failed write still lets the unpin, the removal and the report go
  // ahead before the caller gets the error.
  auto forgetting = async::attempt(registry_->remove(trackId));
  publishList();
  refresh(trackId);
  auto unpinning = async::attempt(cache_->unpin(owner_, trackId));
  auto unpinned = co_await unpinning;
  if (unpinned.failed()) Log::warn(kLogTag, "unpin failed for " + trackId, unpinned.error());
  // Comes after the unpin, because tryPendingRemovals drops the id of a track that is still
  // pinned.
  pendingRemovals_.insert(trackId);
  tryPendingRemovals();
  report(trackId, false, bytes);
  auto forgot = co_await forgetting;
  forgot.rethrowIfFailed();
}

void DownloadsController::tryPendingRemovals() {
  if (!cache_ || pendingRemovals_.empty()) return;
  const auto pinned = cache_->pinnedTrackIds();
  // The cache tells protected bytes, not which tracks are protected: remove
  // only while nothing reads any track, and leave the rest for later (or for
  // eviction, which now may take them).
  const bool nothingRead = cache_->protectedBytes() == 0;
  for (auto it = pendingRemovals_.begin(); it != pendingRemovals_.end();) {
    const std::string id = *it;
    // Pinned, recorded again, running, queued or already gone from the cache: in each case the
    // pending removal is dropped for good.
    const bool keep = std::find(pinned.begin(), pinned.end(), id) != pinned.end() || registry_->find(id) ||
                      (running_ && running_->trackId == id) || isQueued(id) || !cache_->has(id);
    if (keep) {
      it = pendingRemovals_.erase(it);
      continue;
    }
    if (!nothingRead) {
      ++it;
      continue;
    }
    // The id leaves the set before the removal starts, so a later pass does not start it twice.
    it = pendingRemovals_.erase(it);
    detachLogged(cache_->remove(id), "removing the deleted download " + id);
  }
}

void DownloadsController::onCacheChanged() {
  if (disposed_ || !registry_) return;
  for (const auto& record : registry_->records()) {
    if (!missing_.contains(record.track.id) && !cache_->has(record.track.id)) queueIfMissing(record);
  }
  tryPendingRemovals();
}

void DownloadsController::queueIfMissing(const DownloadedTrack& record) {
  // Only the first sighting logs and publishes. The track is queued either way, so markMissing can
  // restart a refetch that failed.
  const bool first = missing_.insert(record.track.id).second;
  if (first) {
    Log::warn(kLogTag, "the download of " + record.track.id + " is no longer cached; it is fetched again");
    publishList();
  }
  enqueue(record.track);
}

void DownloadsController::measureProgress(const PlayerTrack& track, AudioQuality quality) {
  // Without a known duration there is no expected size, and progress stays at 0.
  if (!running_ || running_->trackId != track.id || !cache_ || !track.hasKnownDuration()) return;
  const auto seconds = std::chrono::duration<double>(track.duration).count();
  const double expected = seconds * static_cast<double>(bytesPerSecond(quality));
  // The dot ends the name, so "ab." does not match the files of "abc".
  const std::string prefix = cache_->fileFor(track.id).filename().string() + ".";
  // At mp3128, 200 seconds are expected to weigh 3,200,000 bytes, so 1,600,000 written give 0.5.
  // The cap keeps a low estimate from showing completion early.
  const double share = std::min(0.99, static_cast<double>(writtenBytes(cache_->folder(), prefix)) / expected);
  // Progress never moves back within a job, even if a smaller file is measured.
  if (share <= progress_) return;
  progress_ = share;
  refresh(track.id);
}

void DownloadsController::report(const std::string& trackId, bool downloaded, std::int64_t bytes) {
  // Waits for the reporter to load. A failure is only logged and leaves the download as it is.
  auto reported = reporter_->then([trackId, downloaded, bytes](const std::shared_ptr<reporting::DownloadEventReporter>& r) {
    return r->enqueueDownload(trackId, downloaded, bytes);
  });
  reported.onComplete([](const async::Future<void>& done) {
    if (done.hasError()) Log::warn(kLogTag, "download event was not reported", done.errorPtr());
  });
}

// --- State ------------------------------------------------------------------------

void DownloadsController::refresh(const std::string& trackId) {
  // The status is computed from the current fields, so callers change those before calling.
  if (board_ && !disposed_) board_->set(trackId, statusOf(trackId));
}

void DownloadsController::publishList() {
  if (!disposed_ && ready_.isCompleted()) setState(di::AsyncValue<std::vector<DownloadedTrack>>::data(visible()));
}

std::vector<DownloadedTrack> DownloadsController::visible() const {
  std::vector<DownloadedTrack> out;
  if (!registry_) return out;
  for (const auto& record : registry_->records()) {
    if (!missing_.contains(record.track.id)) out.push_back(record);
  }
  return out;
}

bool DownloadsController::isQueued(const std::string& trackId) const {
  return std::any_of(queue_.begin(), queue_.end(), [&](const PlayerTrack& t) { return t.id == trackId; });
}

// The iterator holds only until failures_ changes; callers use it or copy from it first.
std::vector<DownloadsController::Failure>::iterator DownloadsController::failureOf(const std::string& trackId) {
  return std::find_if(failures_.begin(), failures_.end(), [&](const Failure& f) { return f.track.id == trackId; });
}

}  // namespace yosk::player::downloads
