#pragma once
// The downloads screen's port bound to a player's container: the list of
// downloadsControllerProvider, the tracks the controller still works on, the
// statuses of downloadStatusBoardProvider, and the track cache's used and
// limit bytes (followed through its change stream once it has loaded).
// "Used" is everything the cache holds (totalBytes), the figure its limit is
// enforced on, so that the line tells the disk the audio takes. Every change
// that changes the snapshot is delivered at once. Loop thread only; the
// container must outlive this object.
#include <memory>

#include "core/di/di.h"
#include "features/downloads/presentation/downloads_screen_source.h"
#include "features/downloads/presentation/binding/followed_track_cache.h"
#include "features/player/data/downloads/downloaded_track.h"

namespace yosk::downloads {

// The screen's status of one of the controller's statuses.
DownloadStatus downloadStatusOf(const player::downloads::TrackDownloadStatus& status);

class BoundDownloadsScreenSource final : public DownloadsScreenSource {
 public:
  explicit BoundDownloadsScreenSource(di::ProviderContainer& container);

  DownloadsSnapshot current() const override { return snapshot_; }
  async::Stream<DownloadsSnapshot> changes() const override { return changes_.stream(); }

 private:
  void update();

  di::ProviderContainer& container_;
  di::ProviderSubscription list_;
  di::ProviderSubscription board_;
  FollowedTrackCache cache_;
  DownloadsSnapshot snapshot_;
  async::StreamController<DownloadsSnapshot> changes_ =
      async::StreamController<DownloadsSnapshot>::broadcast(/*sync=*/true);
};

}  // namespace yosk::downloads
