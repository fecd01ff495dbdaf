#pragma once
// The media-session service on Linux desktops: an MPRIS player on the D-Bus
// session bus (name org.mpris.MediaPlayer2.yosk_zuv, or that name with
// ".instance<pid>" when another process holds it; object
// /org/mpris/MediaPlayer2). The desktop reads the now-playing item and the
// transport from it, and its media keys and buttons arrive as MediaButtons.
//
// Loop thread only (the thread of the QCoreApplication and the QtEventLoop).
// Every call from the bus into app code runs through QtEventLoop::dispatch.
// Seeking is not offered: no media action seeks. Destroying the service
// gives the name up and leaves the bus.
#include <memory>
#include <string>

#include "features/player/platform/media_session/media_session_service.h"

namespace yosk::player {

class QtMprisMediaSessionService final : public MediaSessionService {
 public:
  // Connects to the session bus of DBUS_SESSION_BUS_ADDRESS and takes the
  // name; null when there is no such bus or no name could be had.
  static std::shared_ptr<QtMprisMediaSessionService> connect();
  ~QtMprisMediaSessionService() override;

  void start(const MediaSessionConfig& config, ButtonHandler onButton) override;
  void publishPlaybackState(const MediaPlaybackState& state) override;
  void publishMediaItem(const std::optional<MediaItem>& item) override;

  const std::string& busName() const { return busName_; }

  struct Impl;

 private:
  QtMprisMediaSessionService(std::unique_ptr<Impl> impl, std::string busName);
  std::unique_ptr<Impl> impl_;
  std::string busName_;
};

// The MPRIS service where a session bus is reachable; otherwise the no-op
// service, after one info line in the log. Never fails.
std::shared_ptr<MediaSessionService> connectDesktopMediaSessionService();

}  // namespace yosk::player
