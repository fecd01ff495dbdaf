/*
 * Sorts a download error into one of three kinds, builds the failed status from that kind, and
 * gathers completed downloads into playable groups. The error is followed from cause to cause
 * until a storage or transport failure matches. Grouping relies on one key function, so that every
 * caller assigns a track to the same group.
 */
#include "features/player/data/downloads/downloaded_track.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "core/network/http/transport_failure.h"
#include "core/storage/file_system_error.h"
#include "features/player/data/cache/cache_errors.h"

namespace yosk::player::downloads {

namespace {

// The failure behind a wrapper that keeps one, or none.
std::exception_ptr causeOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const cache::TrackDownloadException& e) {
    return e.cause();
  } catch (const ConnectError& e) {
    return e.cause();
  } catch (...) {
    return nullptr;
  }
}

bool isStorageFull(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const cache::CacheStorageExhaustedException&) {
    return true;
  } catch (const storage::FileSystemError& e) {
    // A full disk and a used-up disk quota count alike.
    return e.osError() == ENOSPC || e.osError() == EDQUOT;
  } catch (...) {
    return false;
  }
}

}  // namespace

DownloadFailureKind downloadFailureKindOf(const std::exception_ptr& error) {
  // Bounded: a cause chain is short, and a cycle cannot be built from values.
  std::exception_ptr at = error;
  // The outer error is tested before its cause, so the first match from the outside decides.
  for (int depth = 0; at && depth < 16; ++depth, at = causeOf(at)) {
    if (isStorageFull(at)) return DownloadFailureKind::storageFull;
    if (network::isRetryableTransportError(at)) return DownloadFailureKind::noConnection;
  }
  return DownloadFailureKind::other;
}

TrackDownloadStatus TrackDownloadStatus::failed(DownloadFailureKind kind) {
  auto status = of(TrackDownloadState::failed);
  status.failure = kind;
  switch (kind) {
    case DownloadFailureKind::storageFull:
      status.message = kStorageFullDownloadMessage;
      status.actionable = true;
      break;
    case DownloadFailureKind::noConnection:
      status.message = kNoConnectionDownloadMessage;
      status.actionable = true;
      break;
    case DownloadFailureKind::other:
      status.message = kOtherDownloadFailureMessage;
      break;
  }
  return status;
}

DownloadGroupKey downloadGroupKeyOf(const PlayerTrack& track) {
  // Tracks of channel "c1" with playlist names "A" and "B" share the key {"c1", ""}, since the
  // name is left out.
  if (!track.channelId.empty()) return {track.channelId, ""};
  return {"", track.playlistName};
}

std::vector<DownloadGroup> downloadGroupsOf(const std::vector<DownloadedTrack>& downloads) {
  std::vector<DownloadGroup> groups;
  for (const auto& d : downloads) {
    const auto key = downloadGroupKeyOf(d.track);
    // A linear search keeps the groups in first-seen order, which a map sorted by key would lose.
    auto it = std::find_if(groups.begin(), groups.end(), [&](const DownloadGroup& g) { return g.key == key; });
    if (it == groups.end()) {
      groups.push_back({key, d.track.playlistName, {}});
      // push_back may move the elements, so the iterator is taken anew.
      it = std::prev(groups.end());
    }
    it->tracks.push_back(d.track);
  }
  return groups;
}

PlaybackContext downloadGroupContext(const DownloadGroup& group) {
  PlaybackContext context;
  context.channelId = group.key.channelId;
  context.channelName = group.playlistName;
  context.tracks = group.tracks;
  return context;
}

}  // namespace yosk::player::downloads
