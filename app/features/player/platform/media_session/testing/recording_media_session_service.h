#pragma once
// A media-session service that records what it was given and presses buttons
// on demand, as the desktop would (each press in a loop entry of its own).
#include <optional>
#include <utility>
#include <vector>

#include "core/async/event_loop.h"
#include "features/player/platform/media_session/media_session_service.h"

namespace yosk::player::testing {

class RecordingMediaSessionService final : public MediaSessionService {
 public:
  void start(const MediaSessionConfig& config, ButtonHandler onButton) override {
    startedWith = config;
    onButton_ = std::move(onButton);
  }
  void publishPlaybackState(const MediaPlaybackState& state) override { states.push_back(state); }
  void publishMediaItem(const std::optional<MediaItem>& item) override { items.push_back(item); }

  // Delivers a button the way a backend does; false before start().
  bool press(MediaButton button) {
    if (!onButton_) return false;
    async::EventLoop::current().runEntry([&] { onButton_(button); });
    return true;
  }

  std::optional<MediaSessionConfig> startedWith;
  std::vector<MediaPlaybackState> states;
  std::vector<std::optional<MediaItem>> items;

 private:
  ButtonHandler onButton_;
};

}  // namespace yosk::player::testing
