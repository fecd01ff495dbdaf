#pragma once
// The media-session service where the desktop offers none (no session bus):
// it shows nothing and delivers no button.
#include "features/player/platform/media_session/media_session_service.h"

namespace yosk::player {

class NoOpMediaSessionService final : public MediaSessionService {
 public:
  void start(const MediaSessionConfig&, ButtonHandler) override {}
  void publishPlaybackState(const MediaPlaybackState&) override {}
  void publishMediaItem(const std::optional<MediaItem>&) override {}
};

}  // namespace yosk::player
