#pragma once
// What the download widgets and the downloads screen read of a player's
// downloads. Contract: loop thread only; current() is the latest value;
// changes() delivers every later value (no replay of the current one) and
// ends when the source goes. The source outlives the models reading it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "features/downloads/presentation/download_status.h"
#include "features/player/domain/player_track.h"

namespace yosk::downloads {

// A track the downloads know: finished, queued, running or failed.
struct DownloadEntry {
  player::PlayerTrack track;
  DownloadStatus status;
  bool operator==(const DownloadEntry&) const = default;
};

struct DownloadsSnapshot {
  // In download order (the order the tracks were handed to the downloads).
  std::vector<DownloadEntry> entries;
  // The status of every track the downloads know, by track id; a track not
  // listed has none.
  std::map<std::string, DownloadStatus> statuses;
  // The track cache: what it holds and its capacity.
  std::int64_t usedBytes = 0;
  std::int64_t limitBytes = 0;
  bool operator==(const DownloadsSnapshot&) const = default;

  DownloadStatus statusOf(const std::string& trackId) const {
    const auto found = statuses.find(trackId);
    return found == statuses.end() ? DownloadStatus::none() : found->second;
  }
};

class DownloadsScreenSource {
 public:
  virtual ~DownloadsScreenSource() = default;
  virtual DownloadsSnapshot current() const = 0;
  virtual async::Stream<DownloadsSnapshot> changes() const = 0;
};

}  // namespace yosk::downloads
