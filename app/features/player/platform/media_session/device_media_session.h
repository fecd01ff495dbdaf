#pragma once
// One player's media session, as its engine sees it: it publishes the
// player's transport and now-playing item, and hears the media actions meant
// for this player. Only the binding of the player the host shows reaches the
// desktop; the others' publications are dropped, so the engine publishes
// without asking which player is shown.
//
// Loop thread only. Nothing here throws once bound. After dispose() the
// publications are dropped and actions() ends.
#include <chrono>
#include <memory>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/di/di.h"
#include "features/player/domain/player_media_action.h"
#include "features/player/platform/media_session/media_session_service.h"

namespace yosk::player {

class DeviceMediaSession {
 public:
  virtual ~DeviceMediaSession() = default;
  virtual void publishTransport(std::chrono::microseconds bufferedPosition, bool playing,
                                std::chrono::microseconds position, MediaProcessingState processingState,
                                bool seekable) = 0;
  virtual void setNowPlaying(const MediaItem& item) = 0;
  // A broadcast stream; events arrive in a microtask, never inside the call
  // that caused them.
  virtual async::Stream<PlayerMediaAction> actions() const = 0;
  // Once; later calls answer the first call's future.
  virtual async::Future<void> dispose() = 0;
};

// The player's media session: none unless the player's runtime overrides it
// with its binding.
inline const auto mediaHandlerProvider = di::Provider<std::shared_ptr<DeviceMediaSession>>(
    "mediaHandlerProvider", [](di::Ref) -> std::shared_ptr<DeviceMediaSession> { return nullptr; });

}  // namespace yosk::player
