#pragma once
// The values of one player's downloads: a completed download, the status a
// track's download button shows, and the groups the downloads screen lists
// and plays. Values only.
#include <chrono>
#include <compare>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "features/player/domain/audio_quality.h"
#include "features/player/domain/player_track.h"

namespace yosk::player::downloads {

using DownloadTime = std::chrono::sys_time<std::chrono::milliseconds>;

// A completed download: the track, the quality it was fetched at, the bytes
// the cache holds for it and when it finished.
struct DownloadedTrack {
  PlayerTrack track;
  AudioQuality quality = AudioQuality::mp3128;
  std::int64_t bytes = 0;
  DownloadTime downloadedAt{};

  bool operator==(const DownloadedTrack&) const = default;
};

// Why a download failed, for screens that show the message in another
// language than the English one the status carries.
enum class DownloadFailureKind { storageFull, noConnection, other };

inline constexpr const char* kStorageFullDownloadMessage =
    "Storage is full. Delete downloads or raise the storage limit.";
inline constexpr const char* kNoConnectionDownloadMessage =
    "No connection. The download is retried when the network is back.";
inline constexpr const char* kOtherDownloadFailureMessage = "This track could not be downloaded.";

// Storage full when the cause chain holds CacheStorageExhaustedException or a
// file-system error "no space left"; no connection when it holds a retryable
// transport error; other otherwise.
DownloadFailureKind downloadFailureKindOf(const std::exception_ptr& error);

enum class TrackDownloadState { none, queued, downloading, downloaded, failed };

struct TrackDownloadStatus {
  TrackDownloadState state = TrackDownloadState::none;
  // While downloading: 0..1.
  double progress = 0;
  // While failed: the English text, whether the person can do something about
  // it, and its kind.
  std::string message;
  bool actionable = false;
  DownloadFailureKind failure = DownloadFailureKind::other;

  static TrackDownloadStatus none() { return {}; }
  static TrackDownloadStatus queued() { return of(TrackDownloadState::queued); }
  static TrackDownloadStatus downloading(double progress) {
    auto status = of(TrackDownloadState::downloading);
    status.progress = progress;
    return status;
  }
  static TrackDownloadStatus downloaded() { return of(TrackDownloadState::downloaded); }
  // The message and actionable flag of the kind.
  static TrackDownloadStatus failed(DownloadFailureKind kind);

  bool isQueuedOrDownloading() const {
    return state == TrackDownloadState::queued || state == TrackDownloadState::downloading;
  }
  bool operator==(const TrackDownloadStatus&) const = default;

 private:
  static TrackDownloadStatus of(TrackDownloadState state) {
    TrackDownloadStatus status;
    status.state = state;
    return status;
  }
};

// Downloads group by channel id, and by playlist name when the track has no
// channel id.
struct DownloadGroupKey {
  std::string channelId;
  // Empty when the channel id is set.
  std::string playlistName;

  auto operator<=>(const DownloadGroupKey&) const = default;
};

DownloadGroupKey downloadGroupKeyOf(const PlayerTrack& track);

struct DownloadGroup {
  DownloadGroupKey key;
  // The first download's playlist name.
  std::string playlistName;
  // In download order.
  std::vector<PlayerTrack> tracks;

  bool operator==(const DownloadGroup&) const = default;
};

// The groups in the order of their first download.
std::vector<DownloadGroup> downloadGroupsOf(const std::vector<DownloadedTrack>& downloads);

// What playing a group plays: its channel id (or ""), its playlist name and
// its tracks in download order; no description, no artwork, not a station.
PlaybackContext downloadGroupContext(const DownloadGroup& group);

}  // namespace yosk::player::downloads
