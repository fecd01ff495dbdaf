/*
 * Decides what the download buttons and the downloads screen show, as plain functions from
 * statuses and a localisation to view structs. The screen is built by grouping the snapshot's
 * entries and presenting each entry as a row, with the same track button logic that is used on its
 * own elsewhere. The group helpers work on the same groups and supply what playing or deleting one
 * needs. Nothing is kept between calls, so equal input gives equal views.
 */
#include "features/downloads/presentation/downloads_presentation.h"

#include <algorithm>

#include "core/i18n/formatting.h"

namespace yosk::downloads {

using Kind = DownloadStatus::Kind;

std::string downloadFailureText(DownloadFailureKind failure, const i18n::AppLocalizations& l10n) {
  switch (failure) {
    case DownloadFailureKind::storageFull: return l10n.text("downloadFailedStorageFull");
    case DownloadFailureKind::noConnection: return l10n.text("downloadFailedNoConnection");
    case DownloadFailureKind::other: break;
  }
  return l10n.text("downloadFailedOther");
}

std::string usedOfLimitText(std::int64_t usedBytes, std::int64_t limitBytes, const i18n::AppLocalizations& l10n) {
  return l10n.format("downloadsUsedOfLimit",
                     {{"used", i18n::formatBytes(usedBytes)}, {"limit", i18n::formatBytes(limitBytes)}});
}

// Each occurrence in the list counts, so a track listed twice adds two to both the downloaded
// count and the size. The progress is a count of finished tracks; how far a single download has
// got does not enter it.
PlaylistDownloadButtonView presentPlaylistDownloadButton(const std::vector<player::PlayerTrack>& tracks,
                                                         const DownloadsSnapshot& downloads,
                                                         const i18n::AppLocalizations& l10n) {
  std::size_t downloaded = 0;
  bool running = false;
  const DownloadStatus* firstActionable = nullptr;
  std::vector<DownloadStatus> statuses;
  statuses.reserve(tracks.size());
  // The statuses are collected in full before the next loop, because firstActionable points into
  // this vector and a later reallocation would leave it dangling.
  for (const auto& track : tracks) statuses.push_back(downloads.statusOf(track.id));
  for (const auto& status : statuses) {
    if (status.kind == Kind::downloaded) ++downloaded;
    if (status.kind == Kind::queued || status.kind == Kind::downloading) running = true;
    if (status.kind == Kind::failed && status.actionable && !firstActionable) firstActionable = &status;
  }
  // Without the empty check a playlist with no tracks would match 0 == 0 and show the badge.
  if (!tracks.empty() && downloaded == tracks.size()) {
    return {PlaylistDownloadButtonView::Kind::downloaded, 1, l10n.text("downloadDownloaded"), false};
  }
  // A running track implies a non-empty list, so the division has a non-zero divisor. With 4
  // tracks, 1 downloaded and 1 queued, the ring stands at 0.25. A failure among the others stays
  // hidden until nothing is running.
  if (running) {
    return {PlaylistDownloadButtonView::Kind::progress, static_cast<double>(downloaded) / tracks.size(),
            l10n.text("downloadDownloading"), false};
  }
  if (firstActionable) {
    return {PlaylistDownloadButtonView::Kind::download, 0, downloadFailureText(firstActionable->failure, l10n), true};
  }
  return {PlaylistDownloadButtonView::Kind::download, 0, l10n.text("downloadPlaylist"), false};
}

TrackDownloadButtonView presentTrackDownloadButton(const DownloadStatus& status, const i18n::AppLocalizations& l10n) {
  using View = TrackDownloadButtonView;
  switch (status.kind) {
    case Kind::queued:
      return {View::Kind::progress, 0, l10n.text("downloadDownloading"), TrackDownloadTap::cancel};
    case Kind::downloading:
      // Clamped so that a reported 1.2 draws as a full ring, 1.0.
      return {View::Kind::progress, std::clamp(status.progress, 0.0, 1.0), l10n.text("downloadDownloading"),
              TrackDownloadTap::cancel};
    case Kind::downloaded:
      return {View::Kind::downloaded, 1, l10n.text("downloadDownloaded"), TrackDownloadTap::offerDelete};
    case Kind::failed:
      return {View::Kind::retry, 0, l10n.text("downloadRetry"), TrackDownloadTap::retry};
    case Kind::none: break;
  }
  return {View::Kind::download, 0, l10n.text("downloadTrack"), TrackDownloadTap::download};
}

// Entries for ch-1 "A", no channel "B" and ch-1 "C" give two groups: "channel:ch-1" with the first
// and third entry, and "playlist:B". A group keeps the playlist name of its first entry, here "A".
// Entries with neither channel id nor playlist name share the key "playlist:".
std::vector<DownloadGroup> groupDownloads(const std::vector<DownloadEntry>& entries) {
  std::vector<DownloadGroup> groups;
  for (const auto& entry : entries) {
    // Distinct prefixes: a playlist called like some channel id is another group.
    const std::string key = entry.track.channelId.empty() ? "playlist:" + entry.track.playlistName
                                                          : "channel:" + entry.track.channelId;
    auto found = std::find_if(groups.begin(), groups.end(), [&](const DownloadGroup& g) { return g.key == key; });
    if (found == groups.end()) {
      groups.push_back({key, entry.track.channelId, entry.track.playlistName, {}});
      // push_back may have moved the vector's storage, so the iterator is taken anew before it is
      // used.
      found = std::prev(groups.end());
    }
    found->entries.push_back(entry);
  }
  return groups;
}

// The result has tracks exactly when the screen's canPlay is true for the group, as both test for
// a downloaded entry; keep the two conditions alike.
player::PlaybackContext groupPlaybackContext(const DownloadGroup& group) {
  player::PlaybackContext context;
  context.channelId = group.channelId;
  context.channelName = group.playlistName;
  for (const auto& entry : group.entries) {
    if (entry.status.kind == Kind::downloaded) context.tracks.push_back(entry.track);
  }
  return context;
}

std::vector<std::string> groupTrackIds(const DownloadGroup& group) {
  std::vector<std::string> ids;
  for (const auto& entry : group.entries) ids.push_back(entry.track.id);
  return ids;
}

// DownloadsModel::groups() matches these groups and rows by index with its own groupDownloads
// result, so none may be skipped or reordered here.
DownloadsScreenView presentDownloadsScreen(const DownloadsSnapshot& downloads, const i18n::AppLocalizations& l10n) {
  DownloadsScreenView view;
  view.usedText = usedOfLimitText(downloads.usedBytes, downloads.limitBytes, l10n);
  view.empty = downloads.entries.empty();
  for (const auto& group : groupDownloads(downloads.entries)) {
    DownloadGroupView g;
    g.key = group.key;
    // The fallback title depends on the playlist name alone, so a group with a channel id but no
    // name gets it too.
    g.title = group.playlistName.empty() ? l10n.text("downloadsOtherGroup") : group.playlistName;
    for (const auto& entry : group.entries) {
      DownloadTrackRowView row;
      row.trackId = entry.track.id;
      row.title = entry.track.title;
      row.artist = entry.track.artist;
      row.kind = entry.status.kind;
      row.showProgress = entry.status.kind == Kind::queued || entry.status.kind == Kind::downloading;
      // A queued row shows its bar at 0; a progress value is used just while downloading.
      row.progress = entry.status.kind == Kind::downloading ? std::clamp(entry.status.progress, 0.0, 1.0) : 0;
      // The row names the failure, while its button carries the general retry label.
      if (entry.status.kind == Kind::failed) row.statusText = downloadFailureText(entry.status.failure, l10n);
      row.button = presentTrackDownloadButton(entry.status, l10n);
      if (entry.status.kind == Kind::downloaded) g.canPlay = true;
      g.rows.push_back(std::move(row));
    }
    view.groups.push_back(std::move(g));
  }
  return view;
}

}  // namespace yosk::downloads
