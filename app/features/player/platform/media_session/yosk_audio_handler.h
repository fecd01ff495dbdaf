#pragma once
// The process's one handler of the media-session service, and the bindings it
// gives each player. The desktop's controls are process-wide but a process
// runs several players: each player binds once, and only the binding of the
// selected player (the one the host shows) publishes. Buttons pressed on the
// desktop go to the selected player's actions.
//
// Loop thread only. The handler lives for the process; a binding lives with
// its player's runtime, which disposes it.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/async/once_future.h"
#include "core/async/stream.h"
#include "core/di/di.h"
#include "core/utils/errors.h"
#include "features/player/platform/media_session/device_media_session.h"
#include "features/player/platform/media_session/media_session_service.h"

namespace yosk::player {

class YoskAudioHandler;

class BoundDeviceMediaSession final : public DeviceMediaSession {
 public:
  BoundDeviceMediaSession(std::weak_ptr<YoskAudioHandler> handler, std::string deviceId);

  void publishTransport(std::chrono::microseconds bufferedPosition, bool playing, std::chrono::microseconds position,
                        MediaProcessingState processingState, bool seekable) override;
  void setNowPlaying(const MediaItem& item) override;
  async::Stream<PlayerMediaAction> actions() const override { return actions_.stream(); }
  // Unregisters this binding (never a newer one of the same player), then
  // ends actions(); the future completes after the end reached its listeners.
  async::Future<void> dispose() override;

  const std::string& deviceId() const { return deviceId_; }

 private:
  friend class YoskAudioHandler;
  // The handler while this binding may publish: selected, not disposing.
  std::shared_ptr<YoskAudioHandler> publisher() const;

  std::weak_ptr<YoskAudioHandler> handler_;
  std::string deviceId_;
  async::StreamController<PlayerMediaAction> actions_ = async::StreamController<PlayerMediaAction>::broadcast();
  async::OnceFuture<void> disposed_;
};

class YoskAudioHandler : public std::enable_shared_from_this<YoskAudioHandler> {
 public:
  explicit YoskAudioHandler(std::shared_ptr<MediaSessionService> service);

  // One binding per player. ArgumentError ("deviceId") for an empty id;
  // StateError while the player has a binding that was not disposed.
  std::shared_ptr<BoundDeviceMediaSession> bind(const std::string& deviceId);
  // The player whose binding publishes, or none. ArgumentError for an empty
  // id. Nothing is republished: the next publication of the selected binding
  // shows.
  void selectDevice(const std::optional<std::string>& deviceId);

  const std::optional<std::string>& selectedDeviceId() const { return selectedDeviceId_; }
  // What the service was last given.
  const MediaPlaybackState& playbackState() const { return playbackState_; }
  const std::optional<MediaItem>& mediaItem() const { return mediaItem_; }

  // A button from the service: an action of the selected binding, if any.
  // Play-pause pauses while the published state is playing.
  void handleButton(MediaButton button);

 private:
  friend class BoundDeviceMediaSession;
  bool isSelected(const BoundDeviceMediaSession& binding) const;
  void publishPlaybackState(MediaPlaybackState state);
  void publishMediaItem(MediaItem item);

  std::shared_ptr<MediaSessionService> service_;
  std::map<std::string, std::shared_ptr<BoundDeviceMediaSession>> sessions_;
  std::optional<std::string> selectedDeviceId_;
  MediaPlaybackState playbackState_;
  std::optional<MediaItem> mediaItem_;
};

// Host-wide: the handler that start-up made. The host installs it as an
// override in its own container (and, for binding, in each player's);
// without one a read fails with this state error.
inline const auto yoskAudioHandlerProvider = di::Provider<std::shared_ptr<YoskAudioHandler>>(
    "yoskAudioHandlerProvider", [](di::Ref) -> std::shared_ptr<YoskAudioHandler> {
      throw StateError("yoskAudioHandlerProvider must be overridden by the host");
    });

}  // namespace yosk::player
