/*
 * Builds the fixed settings of the media session and of the shared audio session and applies them.
 * initYoskAudioService ties a new handler to the given service and answers with a future that is
 * already complete, while configureAudioSession passes on the future of the session's own
 * configure call.
 */
#include "features/player/platform/media_session/yosk_audio_service.h"

#include <chrono>
#include <utility>

namespace yosk::player {

MediaSessionConfig yoskMediaSessionConfig() {
  using namespace std::chrono_literals;
  return MediaSessionConfig{
      .resumeOnNotificationClick = true,
      .notificationChannelId = "co.yosk.zuv.audio",
      .notificationChannelName = "YOSK ZUV",
      .notificationIcon = "mipmap/ic_launcher",
      .showNotificationBadge = false,
      .notificationClickStartsApp = true,
      .ongoingNotification = true,
      .stopForegroundOnPause = true,
      .fastForwardInterval = 10s,
      .rewindInterval = 10s,
      .preloadArtwork = false,
  };
}

AudioSessionConfiguration musicAudioSessionConfiguration() {
  return AudioSessionConfiguration{
      .category = AudioSessionCategory::playback,
      .mode = AudioSessionMode::defaultMode,
      .contentType = AudioContentType::music,
      .usage = AudioUsage::media,
      .flags = 0,
      .focusGain = AudioFocusGain::gain,
  };
}

async::Future<std::shared_ptr<YoskAudioHandler>> initYoskAudioService(std::shared_ptr<MediaSessionService> service) {
  auto handler = std::make_shared<YoskAudioHandler>(service);
  // The handler owns the service: the service holds it weakly.
  service->start(yoskMediaSessionConfig(), [weak = std::weak_ptr<YoskAudioHandler>(handler)](MediaButton button) {
    // The weak pointer keeps the callback from owning the handler, which would close a cycle from
    // handler to service to callback. A press that comes after the handler is gone is ignored.
    if (auto h = weak.lock()) h->handleButton(button);
  });
  return async::Future<std::shared_ptr<YoskAudioHandler>>::value(std::move(handler));
}

async::Future<void> configureAudioSession() {
  return AudioSession::instance()->configure(musicAudioSessionConfiguration());
}

}  // namespace yosk::player
