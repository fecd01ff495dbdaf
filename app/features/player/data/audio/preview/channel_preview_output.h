#pragma once
// The preview player of one player: the venue listens to a playlist's tracks
// on it while the player itself is not playing. It plays one track at a time
// on the player's own output and tells when that track completed or failed.
//
// Loop thread only. A newer play or stop overtakes an older play, which then
// ends quietly; after dispose every play fails.
#include <string>

#include "core/async/future.h"
#include "core/async/stream.h"

namespace yosk::player {

enum class ChannelPreviewOutputEvent { trackCompleted, trackFailed };

class ChannelPreviewOutput {
 public:
  virtual ~ChannelPreviewOutput() = default;

  // Completes once the track has started playing, or once a newer play or
  // stop overtook this one.
  virtual async::Future<void> play(std::string trackId) = 0;
  virtual async::Future<void> stop() = 0;
  // Broadcast; ends with dispose.
  virtual async::Stream<ChannelPreviewOutputEvent> events() const = 0;
  // Idempotent: every call answers the first one's completion.
  virtual async::Future<void> dispose() = 0;
};

}  // namespace yosk::player
