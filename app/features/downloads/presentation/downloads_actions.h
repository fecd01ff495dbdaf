#pragma once
// What the download widgets and the downloads screen ask of a player's
// downloads. Contract: loop thread only; each call starts the operation and
// returns its future, which fails with the operation's error. The models
// never await them: DownloadsActionLauncher logs a failure instead.
#include <string>
#include <vector>

#include "core/async/future.h"
#include "features/player/domain/player_track.h"

namespace yosk::downloads {

class DownloadsActions {
 public:
  virtual ~DownloadsActions() = default;
  // Queues each track that is neither downloaded nor queued.
  virtual async::Future<void> downloadAll(std::vector<player::PlayerTrack> tracks) = 0;
  virtual async::Future<void> download(player::PlayerTrack track) = 0;
  virtual async::Future<void> retry(std::string trackId) = 0;
  virtual async::Future<void> cancel(std::string trackId) = 0;
  virtual async::Future<void> deleteDownload(std::string trackId) = 0;
  // The tracks of one group, in download order.
  virtual async::Future<void> deleteGroup(std::vector<std::string> trackIds) = 0;
  // Plays a group's downloaded tracks (the downloads playback launcher).
  virtual async::Future<void> playGroup(player::PlaybackContext context) = 0;
};

}  // namespace yosk::downloads
