#pragma once
// What the download buttons and the downloads screen show and do, decided
// without a window.
#include <cstdint>
#include <string>
#include <vector>

#include "core/i18n/app_localizations.h"
#include "features/downloads/presentation/downloads_screen_source.h"
#include "features/player/domain/player_track.h"

namespace yosk::downloads {

// The localised text of a failure.
std::string downloadFailureText(DownloadFailureKind failure, const i18n::AppLocalizations& l10n);

// "<used> of <limit> used", sizes through formatBytes.
std::string usedOfLimitText(std::int64_t usedBytes, std::int64_t limitBytes, const i18n::AppLocalizations& l10n);

// --- PlaylistDownloadButton ---------------------------------------------------------------------

struct PlaylistDownloadButtonView {
  enum class Kind { downloaded, progress, download };
  Kind kind = Kind::download;
  // While in progress: the fraction of the tracks downloaded.
  double progress = 0;
  std::string tooltip;
  // The download icon in the warning colour: a failure the user can act on.
  bool warning = false;
  bool operator==(const PlaylistDownloadButtonView&) const = default;
};

// In this order: every track downloaded (and at least one) → the badge; any
// queued or downloading → the ring; else the download button, with the
// first actionable failure's text as its tooltip when there is one.
PlaylistDownloadButtonView presentPlaylistDownloadButton(const std::vector<player::PlayerTrack>& tracks,
                                                         const DownloadsSnapshot& downloads,
                                                         const i18n::AppLocalizations& l10n);

// --- TrackDownloadButton ------------------------------------------------------------------------

enum class TrackDownloadTap { download, cancel, retry, offerDelete };

struct TrackDownloadButtonView {
  enum class Kind { download, progress, downloaded, retry };
  Kind kind = Kind::download;
  double progress = 0;
  std::string tooltip;
  TrackDownloadTap tap = TrackDownloadTap::download;
  bool operator==(const TrackDownloadButtonView&) const = default;
};

// Queued counts as progress at 0; a tap during progress cancels; a
// downloaded track's tap offers "Delete download"; a failed one retries.
TrackDownloadButtonView presentTrackDownloadButton(const DownloadStatus& status, const i18n::AppLocalizations& l10n);

// --- DownloadsScreen ----------------------------------------------------------------------------

// The tracks of one channel (by id), or of one playlist name when they have
// no channel id, in download order.
struct DownloadGroup {
  std::string key;
  std::string channelId;
  std::string playlistName;
  std::vector<DownloadEntry> entries;
  bool operator==(const DownloadGroup&) const = default;
};

// Groups in the order their first track was downloaded.
std::vector<DownloadGroup> groupDownloads(const std::vector<DownloadEntry>& entries);

// What "Play" starts: the group's downloaded tracks in download order, its
// channel id (or "") and playlist name; no description or artwork, not a
// station.
player::PlaybackContext groupPlaybackContext(const DownloadGroup& group);
std::vector<std::string> groupTrackIds(const DownloadGroup& group);

struct DownloadTrackRowView {
  std::string trackId;
  std::string title;
  std::string artist;
  DownloadStatus::Kind kind = DownloadStatus::Kind::none;
  // The progress bar shows while queued or downloading.
  bool showProgress = false;
  double progress = 0;
  // Under the title: the failure's text, else nothing.
  std::string statusText;
  TrackDownloadButtonView button;
  bool operator==(const DownloadTrackRowView&) const = default;
};

struct DownloadGroupView {
  std::string key;
  std::string title;
  // Some track of it is downloaded.
  bool canPlay = false;
  std::vector<DownloadTrackRowView> rows;
  bool operator==(const DownloadGroupView&) const = default;
};

struct DownloadsScreenView {
  std::string usedText;
  bool empty = true;
  std::vector<DownloadGroupView> groups;
  bool operator==(const DownloadsScreenView&) const = default;
};

DownloadsScreenView presentDownloadsScreen(const DownloadsSnapshot& downloads, const i18n::AppLocalizations& l10n);

}  // namespace yosk::downloads
