/*
 * Rebuilds the whole snapshot from the container whenever the list, the status board or the cache
 * reports a change. Nothing is patched in place, so the order of those reports does not matter.
 * The controller's enums and statuses are translated to the screen's own on the way.
 */
#include "features/downloads/presentation/binding/bound_downloads_screen_source.h"

#include <set>

#include "features/player/data/downloads/downloads_providers.h"

namespace yosk::downloads {

namespace pd = player::downloads;
using player::cache::TrackCacheManager;

namespace {

DownloadFailureKind failureKindOf(pd::DownloadFailureKind kind) {
  switch (kind) {
    case pd::DownloadFailureKind::storageFull: return DownloadFailureKind::storageFull;
    case pd::DownloadFailureKind::noConnection: return DownloadFailureKind::noConnection;
    case pd::DownloadFailureKind::other: break;
  }
  // Reached by the kind "other" and by a value outside the enum.
  return DownloadFailureKind::other;
}

}  // namespace

// Progress is carried over only while downloading, and the failure kind, flag and message only
// after a failure.
DownloadStatus downloadStatusOf(const pd::TrackDownloadStatus& status) {
  switch (status.state) {
    case pd::TrackDownloadState::queued: return DownloadStatus::queued();
    case pd::TrackDownloadState::downloading: return DownloadStatus::downloading(status.progress);
    case pd::TrackDownloadState::downloaded: return DownloadStatus::downloaded();
    case pd::TrackDownloadState::failed:
      return DownloadStatus::failed(failureKindOf(status.failure), status.actionable, status.message);
    case pd::TrackDownloadState::none: break;
  }
  return DownloadStatus::none();
}

BoundDownloadsScreenSource::BoundDownloadsScreenSource(di::ProviderContainer& container) : container_(container) {
  list_ = container_.listen(pd::downloadsControllerProvider, [this](const auto&, const auto&) { update(); });
  board_ = container_.listen(pd::downloadStatusBoardProvider, [this](const auto&, const auto&) { update(); });
  cache_.follow(container_, [this] { update(); });
  // Fills the first snapshot, so current() is usable as soon as the constructor returns.
  update();
}

void BoundDownloadsScreenSource::update() {
  DownloadsSnapshot next;
  const auto statuses = container_.read(pd::downloadStatusBoardProvider);
  // Statuses have to be complete before entries are added, because each entry looks its own up in
  // this map.
  for (const auto& [id, status] : statuses) next.statuses.emplace(id, downloadStatusOf(status));
  std::set<std::string> listed;
  const auto add = [&](const player::PlayerTrack& track) {
    // The first mention of an id wins. Finished downloads are added before pending tracks, so a
    // track in both appears once, in its finished place.
    if (!listed.insert(track.id).second) return;
    next.entries.push_back({track, next.statusOf(track.id)});
  };
  const auto list = container_.read(pd::downloadsControllerProvider);
  if (list.hasValue()) {
    for (const auto& download : *list.value()) add(download.track);
  }
  for (const auto& track : container_.read(pd::downloadsControllerProvider.notifier())->pendingTracks()) add(track);
  // Until the cache has loaded, both figures keep their defaults.
  if (const auto* cache = cache_.get()) {
    next.usedBytes = cache->totalBytes();
    next.limitBytes = cache->maxBytes();
  }
  // Several sources may report the same change; only the report that alters the snapshot reaches
  // listeners.
  if (next == snapshot_) return;
  // Stored before it is announced: the stream is synchronous, so a listener that calls current()
  // already sees the new snapshot.
  snapshot_ = std::move(next);
  changes_.add(snapshot_);
}

}  // namespace yosk::downloads
