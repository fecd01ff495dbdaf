#pragma once
// The desktop's media-session service: what the process shows in the media
// controls, and the buttons pressed there. The process has one service and one
// handler (YoskAudioHandler); only the handler talks to it.
//
// Contract of a backend:
// - Loop thread only. start() is called once, before any publication.
// - publishPlaybackState / publishMediaItem replace what is shown; they never
//   throw, and a service that cannot show something drops it.
// - Button events reach the handler given to start() on the loop thread, each
//   in a loop entry of its own (never inside a publish call), until the
//   service is destroyed.
// - A service without a desktop to talk to shows nothing and delivers no
//   button (NoOpMediaSessionService).
//
// Backends: qt_mpris_media_session_service.cpp (MPRIS on the session bus),
// no_op_media_session_service.h.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace yosk::player {

// The service's processing states of a player.
enum class MediaProcessingState { idle, loading, buffering, ready, completed };

// The service's standard transport controls.
enum class MediaControl { skipToPrevious, play, pause, skipToNext };

// What the service may offer beyond the controls.
enum class MediaSystemAction { seek };

// The transport shown in the media controls. The default value is what the
// service shows before anything was published.
struct MediaPlaybackState {
  std::vector<MediaControl> controls;
  std::vector<MediaSystemAction> systemActions;
  // The controls shown in the compact view, by index into `controls`.
  std::vector<int> compactActionIndices;
  MediaProcessingState processingState = MediaProcessingState::idle;
  bool playing = false;
  // The position when this state was published.
  std::chrono::microseconds updatePosition{0};
  std::chrono::microseconds bufferedPosition{0};

  bool operator==(const MediaPlaybackState&) const = default;
};

// The now-playing item. The engine sets id, title, album and artist; the
// service shows artwork and length when they are given.
struct MediaItem {
  std::string id;
  std::string title;
  std::string album;
  std::string artist;
  std::optional<std::string> artworkUrl;
  std::optional<std::chrono::microseconds> duration;

  bool operator==(const MediaItem&) const = default;
};

// Given to the service once, at start. Settings a backend has no use for are
// kept all the same.
struct MediaSessionConfig {
  bool resumeOnNotificationClick = false;
  std::string notificationChannelId;
  // The name the desktop shows for the app's media session.
  std::string notificationChannelName;
  std::string notificationIcon;
  bool showNotificationBadge = false;
  bool notificationClickStartsApp = false;
  bool ongoingNotification = false;
  bool stopForegroundOnPause = false;
  std::chrono::seconds fastForwardInterval{0};
  std::chrono::seconds rewindInterval{0};
  bool preloadArtwork = false;

  bool operator==(const MediaSessionConfig&) const = default;
};

// The buttons a service delivers, as the desktop names them.
enum class MediaButton { play, pause, playPause, stop, next, previous };

class MediaSessionService {
 public:
  using ButtonHandler = std::function<void(MediaButton)>;

  virtual ~MediaSessionService() = default;
  virtual void start(const MediaSessionConfig& config, ButtonHandler onButton) = 0;
  virtual void publishPlaybackState(const MediaPlaybackState& state) = 0;
  // None: nothing is playing.
  virtual void publishMediaItem(const std::optional<MediaItem>& item) = 0;
};

}  // namespace yosk::player
