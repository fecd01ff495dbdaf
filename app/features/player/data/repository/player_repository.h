#pragma once
// Where a player gets what it plays: a channel's playback context, or the
// first channel the service lists. Loop thread only.
#include <memory>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/player/domain/player_track.h"

namespace yosk::player {

class PlayerRepository {
 public:
  virtual ~PlayerRepository() = default;
  // ChannelHasNoTracks for an empty channel; other errors as they come.
  virtual async::Future<PlaybackContext> loadContext(const std::string& channelId) = 0;
  // The first channel the service lists; NoChannelsAvailable when none.
  virtual async::Future<PlaybackContext> loadDefaultContext() = 0;
};

// PlayerRepositoryImpl over the player's channel service client.
extern const di::Provider<std::shared_ptr<PlayerRepository>> playerRepositoryProvider;

}  // namespace yosk::player
